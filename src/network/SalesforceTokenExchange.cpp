/*
 * Sends an id token to the back end as a bearer header and stores the token from the answer in the
 * account model. On a failed request two handlers run: the error handler sorts the code into
 * expired session, ignored or dialog, then ProcessOpenIdResponse reads the body and logs it. The
 * stored token changes only when a reply without error carries a non-empty one.
 */
#include "network/SalesforceTokenExchange.h"

#include "core/LogCategories.h"
#include "network/AccountModelInterface.h"
#include "network/BackOfficeInterface.h"
#include "network/LoggableUrl.h"

#include <QJsonDocument>
#include <QPointer>

// Holds plain pointers and deletes none of them, so the network manager and the back office must
// outlive this object; only the back office may be null.
SalesforceTokenExchange::SalesforceTokenExchange(AbstractNetworkManagerInterface* networkManager,
    const QString& baseAddress, BackOfficeInterface* backOffice)
    : m_baseAddress(baseAddress)
    , m_networkManager(networkManager)
    , m_backOffice(backOffice)
{
}

SalesforceTokenExchange::~SalesforceTokenExchange() = default;

void SalesforceTokenExchange::RequestSalesforceOpenIdToken(const QString& path, const QString& idToken)
{
    QNetworkRequest request { QUrl(m_baseAddress + path) };
    request.setRawHeader("Authorization", "Bearer " + idToken.toLatin1());
    QPointer<SalesforceTokenExchange> self(this);
    m_networkManager->SendRequest(request, [self](QNetworkReply* reply) {
        if (!self) {
            return;
        }
        connect(reply, &QNetworkReply::finished, self, &SalesforceTokenExchange::ProcessOpenIdResponse);
        connect(reply, &QNetworkReply::errorOccurred, self,
            &SalesforceTokenExchange::HandleErrorExtendedWithErrorDialog);
    });
}

void SalesforceTokenExchange::ProcessOpenIdResponse()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply) {
        return;
    }
    // Read before the error check, so that the body of a failed reply reaches the log too.
    const QJsonObject object = m_networkManager->ReadJsonObject(reply);
    if (reply->error() != QNetworkReply::NoError) {
        PrintErrorMessage(reply, QStringLiteral("ProcessOpenIdResponse"), object);
        return;
    }
    const QJsonValue token = object.value(QStringLiteral("token"));
    if (!token.isString() || token.toString().isEmpty()) {
        // A broken answer must not wipe the token the session holds.
        qCWarning(LogCategoryServer) << "ProcessOpenIdResponse: the answer holds no token";
        return;
    }
    // The model is looked up now, not when the request was sent; without a back office or model
    // the token is dropped.
    if (AccountModelInterface* model = m_backOffice ? m_backOffice->GetAccountModel() : nullptr) {
        model->SetToken(AccountModelInterface::BACKOFFICE_TOKEN, token.toString());
    }
    // Goes through QVariant because QJsonValue::toString() gives an empty text for a number: 1700
    // is logged as "1700".
    qCDebug(LogCategoryServer) << "ProcessOpenIdResponse:"
                               << object.value(QStringLiteral("subject")).toVariant().toString()
                               << object.value(QStringLiteral("validUntil")).toVariant().toString();
}

void SalesforceTokenExchange::HandleErrorExtendedWithErrorDialog(QNetworkReply::NetworkError code)
{
    HandleErrorExtended(qobject_cast<QNetworkReply*>(sender()), code, true);
}

// An expired session raises its own signal and a not-found answer raises none; both skip the
// dialog.
void SalesforceTokenExchange::HandleErrorExtended(
    QNetworkReply* reply, QNetworkReply::NetworkError code, bool showDialog)
{
    switch (code) {
    case QNetworkReply::ContentOperationNotPermittedError:
        qCInfo(LogCategoryServer) << "QUELIX Token has expired";
        Q_EMIT SessionHasExpired();
        return;
    case QNetworkReply::ContentNotFoundError:
        return;
    default:
        break;
    }
    // Stays 0 when no HTTP answer came: a refused connection, code 1, gives "Received unhandled
    // error:1 with code:0".
    const int status = reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
    const QString message = QStringLiteral("Received unhandled error:")
        + QString::number(static_cast<int>(code)) + QStringLiteral(" with code:") + QString::number(status);
    if (reply) {
        PrintErrorMessage(reply, QStringLiteral("HandleErrorExtended"), QJsonObject());
    }
    if (showDialog) {
        Q_EMIT ShowErrorDialog(message);
    }
}

// Dereferences the reply, so callers must rule out null first.
void SalesforceTokenExchange::PrintErrorMessage(
    QNetworkReply* reply, const QString& context, const QJsonObject& object)
{
    qCWarning(LogCategoryServer) << "Received" << LoggableErrorText(reply) << "while in" << context
                                 << "with code"
                                 << reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()
                                 << LoggableJson(object);
}
