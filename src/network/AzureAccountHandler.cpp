/*
 * Runs the consumer sign-in from the address of the sign-in page to the loaded profile.
 * NewAuthorizeAddress prepares an attempt, the interceptor's signal starts the token exchange, the
 * token response stores the id token and calls RequestInfo, and the profile response ends with
 * SuccessfullyLoggedIn. The steps share the account model, which carries the code and the token
 * from one to the next, and m_codeVerifier, which ties the page's address to the later exchange.
 * Network errors of both requests are reported by HandleErrorExtended, so the finished slots just
 * return on an error.
 */
#include "network/AzureAccountHandler.h"

#include "core/LogCategories.h"
#include "core/SettingKeys.h"
#include "network/AccountModel.h"
#include "network/LoginRequestInterceptor.h"
#include "network/NetworkManagerInterface.h"

#include <QJsonObject>
#include <QThread>

// The parent goes to the interceptor alone and not to the base class, so the interceptor can be
// deleted with the login screen while the handler lives on. That is why it is held in a QPointer.
AzureAccountHandler::AzureAccountHandler(AccountModelInterface* model,
    AbstractNetworkManagerInterface* networkManager, const QString& redirectAddress, QObject* parent)
    : BaseAccountHandler(model, networkManager)
    , m_interceptor(new AzureRequestInterceptor(model, redirectAddress, parent))
    , m_redirectAddress(redirectAddress)
{
    connect(m_interceptor, &AzureRequestInterceptor::ExtractedAuthorizationCode, this,
        &AzureAccountHandler::OnReceivedAuthorizationCode);
    connect(m_interceptor, &AzureRequestInterceptor::ServerErrorOccurred, this,
        &AccountHandlerInterface::ServerErrorOccurred);
}

AzureAccountHandler::~AzureAccountHandler() = default;

// Null once the interceptor's parent has deleted it.
AzureRequestInterceptor* AzureAccountHandler::GetRequestInterceptor() const { return m_interceptor; }

QUrl AzureAccountHandler::NewAuthorizeAddress()
{
    const QString state = RandomUrlSafeText();
    // The verifier stays here until the exchange; only its S256 challenge goes into the address. A
    // further call replaces it, so a code obtained through an earlier address no longer fits the
    // verifier that is sent.
    m_codeVerifier = RandomUrlSafeText();
    if (m_interceptor) {
        // Handed over before the address is returned, so the interceptor holds the state before a
        // page can redirect with it.
        m_interceptor->ExpectState(state);
    }
    return AddressWithQuery(
        JoinAddress(ReadSetting(SettingKeys::AzureLogin).toString(), QStringLiteral("oauth2/v2.0/authorize")),
        {
            { QStringLiteral("p"), QStringLiteral("B2C_1A_SIGNUP_SIGNIN") },
            { QStringLiteral("client_id"), ReadSetting(SettingKeys::AzureConsumerKey).toString() },
            { QStringLiteral("nonce"), QStringLiteral("defaultNonce") },
            { QStringLiteral("redirect_uri"), m_redirectAddress },
            { QStringLiteral("scope"), QStringLiteral("openid") },
            { QStringLiteral("response_type"), QStringLiteral("code") },
            { QStringLiteral("prompt"), QStringLiteral("login") },
            { QStringLiteral("state"), state },
            { QStringLiteral("code_challenge"), CodeChallenge(m_codeVerifier) },
            { QStringLiteral("code_challenge_method"), QStringLiteral("S256") },
        });
}

void AzureAccountHandler::OnReceivedAuthorizationCode()
{
    // The address has to be complete before the code and the verifier are cleared below, since it
    // reads both.
    const QUrl address = AddressWithQuery(JoinAddress(ReadSetting(SettingKeys::AzureLogin).toString(),
                                              QStringLiteral("B2C_1A_SIGNUP_SIGNIN/oauth2/v2.0/token")),
        {
            { QStringLiteral("grant_type"), QStringLiteral("authorization_code") },
            { QStringLiteral("client_id"), ReadSetting(SettingKeys::AzureConsumerKey).toString() },
            { QStringLiteral("redirect_uri"), ReadSetting(SettingKeys::AzureCallback).toString() },
            { QStringLiteral("code"),
                m_accountModel->GetToken(AccountModelInterface::AZURE_AUTHORIZATION_CODE) },
            { QStringLiteral("code_verifier"), m_codeVerifier },
        });
    // The code and its verifier serve one exchange only.
    m_accountModel->SetToken(AccountModelInterface::AZURE_AUTHORIZATION_CODE, QString());
    m_codeVerifier.clear();
    QPointer<AzureAccountHandler> self(this);
    // The callback may run after the handler is gone, so it captures a QPointer and leaves the
    // reply unwired in that case.
    m_networkManager->SendRequest(QNetworkRequest(address), [self](QNetworkReply* reply) {
        if (!self) {
            return;
        }
        connect(reply, &QNetworkReply::finished, self, &AzureAccountHandler::OnAccessTokenResponse);
        connect(reply, &QNetworkReply::errorOccurred, self, &AzureAccountHandler::HandleErrorExtended);
    });
}

void AzureAccountHandler::OnAccessTokenResponse()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    // An error has its own signal, wired to HandleErrorExtended, so nothing is reported here.
    if (!reply || reply->error() != QNetworkReply::NoError) {
        return;
    }
    const QByteArray body = reply->readAll();
    if (body.isEmpty()) {
        return;
    }
    const QJsonObject object = m_networkManager->JsonObjectFromByteArray(body);
    m_accountModel->SetToken(
        AccountModelInterface::BACKOFFICE_TOKEN, object.value(QStringLiteral("id_token")).toString());
    // Must follow SetToken: the profile address is built from the account id in the token just
    // stored.
    RequestInfo();
}

void AzureAccountHandler::RequestInfo()
{
    QNetworkRequest request
        = m_networkManager->CreateRequest(AccountProfileAddress(ReadBaseAddress(SettingKeys::GatewayApi),
            m_accountModel->GetAccountId(AccountModelInterface::BACKOFFICE_TOKEN)));
    m_accountModel->AddBearerAuthentication(request);
    QPointer<AzureAccountHandler> self(this);
    m_networkManager->SendRequest(request, [self](QNetworkReply* reply) {
        if (!self) {
            return;
        }
        connect(reply, &QNetworkReply::finished, self, &AzureAccountHandler::ProcessInfoResponse);
        connect(reply, &QNetworkReply::errorOccurred, self, &AzureAccountHandler::HandleErrorExtended);
    });
}

// Fills the model from the profile and announces the login. It relies on sender() being the reply,
// so it works only as a slot of the reply's signal.
void AzureAccountHandler::ProcessInfoResponse()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply) {
        qCWarning(LogCategoryServer) << "Entered Process info response without a valid sender";
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        return;
    }
    const QJsonObject object = m_networkManager->ReadJsonObject(reply);
    m_accountModel->SetName(object.value(QStringLiteral("givenName")).toString(),
        object.value(QStringLiteral("surname")).toString());
    // The avatar stays in its text form: toLatin1 turns the characters into bytes and decodes
    // nothing.
    m_accountModel->SetPicture(object.value(QStringLiteral("avatar")).toString().toLatin1());
    qCInfo(LogCategoryServer) << "Logged in successfully" << m_accountModel->GetUserName();
    // Name and picture are set first, so a directly connected listener finds the profile filled
    // in.
    Q_EMIT SuccessfullyLoggedIn();
    // The identity service's page settles before the window moves on.
    QThread::msleep(1000);
}

// Logs the error and picks the text for the signal. Missing content and an internal server error
// are logged only and leave the text empty.
void AzureAccountHandler::HandleErrorExtended(QNetworkReply::NetworkError code)
{
    QString text;
    switch (code) {
    case QNetworkReply::HostNotFoundError:
        qCCritical(LogCategoryServer) << "Host not found";
        text = QStringLiteral("tuvoError_ServerNotFound");
        break;
    case QNetworkReply::ContentNotFoundError:
        qCWarning(LogCategoryServer) << "Content not found";
        break;
    case QNetworkReply::AuthenticationRequiredError:
        qCWarning(LogCategoryServer) << "Login failed for" << m_accountModel->GetUserName()
                                     << "Invalid user name or password";
        text = QStringLiteral("tuvoLabel_InvalidUsername");
        break;
    case QNetworkReply::InternalServerError:
        qCWarning(LogCategoryServer) << "Internal server error";
        break;
    default:
        qCCritical(LogCategoryServer) << "Received unhandled error:" << NetworkErrorName(code);
        text = QStringLiteral("tuvoError_ReplyFromServer");
        break;
    }
    // Emitted for every code, so a listener must expect an empty text: a host that is not found
    // arrives as tuvoError_ServerNotFound, an internal server error as an empty string.
    Q_EMIT ServerErrorOccurred(text);
}
