/*
 * Carries a portal login from the sign-in address to the success signal. NewAuthorizeAddress gives
 * the interceptor the state to expect; the interceptor's signal then starts two requests in turn,
 * one for the service list and one to the identity address found in it, which yields the names.
 * The finished handlers drive this chain and its ways out end in CompleteLogin, while the error
 * handlers only log. m_loginPending ties the chain together: the arrival of tokens sets it, and
 * the report or a log-out clears it.
 */
#include "network/SalesforceAccountHandler.h"

#include "core/LogCategories.h"
#include "core/SettingKeys.h"
#include "network/AccountModelInterface.h"
#include "network/LoggableUrl.h"
#include "network/LoginRequestInterceptor.h"
#include "network/NetworkManagerInterface.h"

#include <QJsonObject>

const QString SalesforceAccountHandler::ClientId
    = QStringLiteral("Zq7LwT2nVb8KcX4eHr6YpA1uJd9SfM3gNo5QiE0tWy_BkR2vLc8ZxP4hDn6TmG.Fj1sUa7KeV3qYw9Rb5NpOe");

namespace {
QString PortalAddress() { return ReadSetting(SettingKeys::SalesforceLogin).toString(); }

// Scheme, host and port must all agree. A missing port counts as the scheme's default: https
// without a port matches https with port 443, but not with port 8443. A subdomain counts as
// another host.
bool SameHost(const QUrl& a, const QUrl& b)
{
    const int defaultPort = a.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defaultPort) == b.port(defaultPort);
}
}

// The interceptor belongs to the parent, not to this handler, and may be gone first; the QPointer
// member then reads null.
SalesforceAccountHandler::SalesforceAccountHandler(AccountModelInterface* model,
    AbstractNetworkManagerInterface* networkManager, const QString& redirectAddress, QObject* parent)
    : BaseAccountHandler(model, networkManager)
    , m_interceptor(new SalesforceRequestInterceptor(model, redirectAddress, parent))
    , m_redirectAddress(redirectAddress)
{
    connect(m_interceptor, &SalesforceRequestInterceptor::ExtractedOathToken, this,
        &SalesforceAccountHandler::OnReceivedOauthToken);
    connect(m_interceptor, &SalesforceRequestInterceptor::ServerErrorOccurred, this,
        &AccountHandlerInterface::ServerErrorOccurred);
}

SalesforceAccountHandler::~SalesforceAccountHandler() = default;

SalesforceRequestInterceptor* SalesforceAccountHandler::GetRequestInterceptor() const
{
    return m_interceptor;
}

// Each call makes a new state. The interceptor gets it before the address is returned, so it knows
// the value before the page can redirect back.
QUrl SalesforceAccountHandler::NewAuthorizeAddress(qint64 nonce)
{
    const QString state = RandomUrlSafeText();
    if (m_interceptor) {
        m_interceptor->ExpectState(state);
    }
    return AddressWithQuery(JoinAddress(PortalAddress(), QStringLiteral("services/oauth2/authorize")),
        {
            { QStringLiteral("response_type"), QStringLiteral("token id_token") },
            { QStringLiteral("client_id"), ClientId },
            { QStringLiteral("redirect_uri"), m_redirectAddress },
            { QStringLiteral("display"), QStringLiteral("popup") },
            { QStringLiteral("login_hint"), QString() },
            { QStringLiteral("scope"), QStringLiteral("web openid api") },
            { QStringLiteral("nonce"), QString::number(nonce) },
            { QStringLiteral("state"), state },
        });
}

QNetworkRequest SalesforceAccountHandler::PortalRequest(const QUrl& address)
{
    QNetworkRequest request(address);
    m_accountModel->AddBearerAuthentication(request);
    return request;
}

void SalesforceAccountHandler::OnReceivedOauthToken()
{
    // Set before the request goes out, since CompleteLogin reports nothing without it.
    m_loginPending = true;
    // The callback runs later from the event loop, when this handler may already be deleted; the
    // QPointer then reads null and the reply stays unwired.
    QPointer<SalesforceAccountHandler> self(this);
    m_networkManager->SendRequest(
        PortalRequest(QUrl(JoinAddress(PortalAddress(), QStringLiteral("services/data/v42.0/")))),
        [self](QNetworkReply* reply) {
            if (!self) {
                return;
            }
            connect(reply, &QNetworkReply::finished, self,
                &SalesforceAccountHandler::HandleAvailableServiceResponse);
            connect(reply, &QNetworkReply::errorOccurred, self,
                &SalesforceAccountHandler::OnAvailableServiceError);
        });
}

// A failed request, an empty body or a missing identity ends the lookup but still completes the
// login: the names are optional.
void SalesforceAccountHandler::HandleAvailableServiceResponse()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply || reply->error() != QNetworkReply::NoError) {
        CompleteLogin();
        return;
    }
    const QByteArray body = reply->readAll();
    const QString identity = body.isEmpty()
        ? QString()
        : m_networkManager->JsonObjectFromByteArray(body).value(QStringLiteral("identity")).toString();
    if (identity.isEmpty()) {
        CompleteLogin();
        return;
    }
    const QUrl identityAddress(identity);
    // The address comes from the portal's reply; the access token goes to the portal only.
    if (!SameHost(identityAddress, QUrl(PortalAddress()))) {
        qCWarning(LogCategoryServer) << "The identity address" << LoggableUrl(identityAddress)
                                     << "is not on the portal's host; the names are not read";
        CompleteLogin();
        return;
    }
    RequestPersonalInformation(identityAddress);
}

// Sends the access token along and does not check the host itself, so the address must have passed
// SameHost first.
void SalesforceAccountHandler::RequestPersonalInformation(const QUrl& identityAddress)
{
    QPointer<SalesforceAccountHandler> self(this);
    m_networkManager->SendRequest(PortalRequest(identityAddress), [self](QNetworkReply* reply) {
        if (!self) {
            return;
        }
        connect(reply, &QNetworkReply::finished, self,
            &SalesforceAccountHandler::HandlePersonalInformationResponse);
        connect(reply, &QNetworkReply::errorOccurred, self,
            &SalesforceAccountHandler::OnPersonalInformationError);
    });
}

void SalesforceAccountHandler::HandlePersonalInformationResponse()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (reply && reply->error() == QNetworkReply::NoError) {
        const QByteArray body = reply->readAll();
        if (!body.isEmpty()) {
            const QJsonObject object = m_networkManager->JsonObjectFromByteArray(body);
            // A field the reply lacks arrives as an empty string. The names are set before
            // CompleteLogin, so the model has been given them when the success signal goes out.
            m_accountModel->SetName(object.value(QStringLiteral("first_name")).toString(),
                object.value(QStringLiteral("last_name")).toString());
        }
    }
    CompleteLogin();
}

void SalesforceAccountHandler::OnAvailableServiceError(QNetworkReply::NetworkError code)
{
    qCWarning(LogCategoryServer) << "Received" << NetworkErrorName(code)
                                 << "while requesting the available services";
}

void SalesforceAccountHandler::OnPersonalInformationError(QNetworkReply::NetworkError code)
{
    qCWarning(LogCategoryServer) << "Received" << NetworkErrorName(code)
                                 << "while requesting the personal information";
}

void SalesforceAccountHandler::CompleteLogin()
{
    if (!m_loginPending) {
        return;
    }
    // Cleared before the signal: a slot that reaches CompleteLogin again causes no second report,
    // and a login it starts keeps its own flag.
    m_loginPending = false;
    Q_EMIT SuccessfullyLoggedIn();
}

void SalesforceAccountHandler::LogOut()
{
    // Keeps a lookup still under way from reporting a login after the log-out.
    m_loginPending = false;
    const QString token = m_accountModel->GetToken(AccountModelInterface::SALESFORCE_ACCESS_TOKEN);
    // The token is percent-encoded because it sits in the query: "a+b" becomes "a%2Bb", where a
    // bare plus may be read as a space.
    const QString address = JoinAddress(PortalAddress(), QStringLiteral("services/oauth2/revoke?token="))
        + QString::fromLatin1(QUrl::toPercentEncoding(token));
    QPointer<SalesforceAccountHandler> self(this);
    m_networkManager->GetSimpleRequest(address, [self](QNetworkReply* reply) {
        if (!self) {
            return;
        }
        connect(reply, &QNetworkReply::finished, self, &SalesforceAccountHandler::HandleResponse);
        connect(reply, &QNetworkReply::errorOccurred, self, &SalesforceAccountHandler::OnRevokeAccessError);
    });
    // Does not wait for the revoke reply. The token is already copied into the address, so
    // whatever the base class does to the model cannot change the request.
    BaseAccountHandler::LogOut();
}

// Only logs: the local log-out is neither held up nor undone by a failed revoke.
void SalesforceAccountHandler::HandleResponse()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply) {
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        qCWarning(LogCategoryServer) << "Received" << LoggableText(reply->errorString())
                                     << "while in processing the received response";
        return;
    }
    const QByteArray body = reply->readAll();
    if (!body.isEmpty()) {
        qCInfo(LogCategoryServer) << "Received:" << body << "while revoking the Salesforce token";
    }
}

void SalesforceAccountHandler::OnRevokeAccessError(QNetworkReply::NetworkError code)
{
    qCWarning(LogCategoryServer) << "Received" << NetworkErrorName(code)
                                 << "while in revoking the access token";
}
