/*
 * Logs each request of a sign-in page, applies the page rules and then tests for the redirect
 * address. On a match the request is blocked, and its items are read from the query in the Azure
 * flow and from the fragment in the Salesforce flow. Accepted values go to the account model and a
 * signal follows; otherwise ServerErrorOccurred is emitted. ExpectState has to be called before
 * each attempt, because one redirect uses the state up. The free functions at the end produce the
 * random text, the challenge and the addresses for such a sign-in.
 */
#include "network/LoginRequestInterceptor.h"

#include "core/LogCategories.h"
#include "core/SettingKeys.h"
#include "network/AccountModelInterface.h"
#include "network/LoggableUrl.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QUrlQuery>
#include <QWebEngineUrlRequestInfo>

namespace {

QString NormalisedPath(const QUrl& url)
{
    const QString path = url.path(QUrl::FullyEncoded);
    return path.isEmpty() ? QStringLiteral("/") : path;
}

// The value of an item of a query or fragment text, fully decoded; null when absent.
QString ItemValue(const QUrlQuery& items, const QString& name)
{
    if (!items.hasQueryItem(name)) {
        return {};
    }
    const QString value = items.queryItemValue(name, QUrl::FullyDecoded);
    // An item without a value, as in "code=", gives an empty but non-null string, which keeps it
    // distinct from an absent one. The interceptors test isEmpty() and so treat both alike.
    return value.isNull() ? QStringLiteral("") : value;
}

} // namespace

LoginRequestInterceptor::LoginRequestInterceptor(
    const QString& logPrefix, AccountModelInterface* model, const QString& redirectAddress, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent)
    , m_accountModel(model)
    , m_redirectAddress(QUrl(redirectAddress))
    , m_logPrefix(logPrefix)
{
}

LoginRequestInterceptor::~LoginRequestInterceptor() = default;

void LoginRequestInterceptor::ExpectState(const QString& state) { m_expectedState = state; }

bool LoginRequestInterceptor::TakeExpectedState(const QString& state)
{
    // Without an expectation nothing matches, not even a redirect that has no state. After
    // ExpectState("abc"), a first "abc" gives true and a second one false; a first "xyz" gives
    // false and uses the expectation up as well.
    const bool matches = !m_expectedState.isEmpty() && state == m_expectedState;
    m_expectedState.clear();
    return matches;
}

bool LoginRequestInterceptor::IsRedirect(const QUrl& url) const
{
    if (!url.isValid() || !m_redirectAddress.isValid()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    const int defaultPort = scheme == QLatin1String("https") ? 443
        : scheme == QLatin1String("http")                    ? 80
                                                             : -1;
    return scheme == m_redirectAddress.scheme().toLower()
        && url.host().compare(m_redirectAddress.host(), Qt::CaseInsensitive) == 0
        && url.port(defaultPort) == m_redirectAddress.port(defaultPort)
        && NormalisedPath(url) == NormalisedPath(m_redirectAddress);
}

void LoginRequestInterceptor::LogRequest(const QUrl& url) const
{
    qCDebug(LogCategoryServer).noquote() << m_logPrefix << LoggableUrl(url);
}

void LoginRequestInterceptor::ApplyPageRules(QWebEngineUrlRequestInfo& info)
{
    const QString address = info.requestUrl().toString();
    if (address.endsWith(QLatin1String("portal/s/login/"))) {
        Q_EMIT ReloadLoginPage();
    }
    // The second condition ends the loop: the redirected request comes through here again, now
    // with the anchor, and must not be redirected once more.
    if (address.contains(QLatin1String("/s/login")) && !address.contains(QLatin1String("#login_section"))) {
        info.redirect(QUrl(address + QStringLiteral("#login_section")));
    }
    if (address.contains(QLatin1String("RemoteAccessErrorPage"))) {
        Q_EMIT ShowReloadButton();
    }
    if (address.contains(QLatin1String("OAUTH_APP_ACCESS_DENIED"))) {
        Q_EMIT ApplicationAccessDenied();
    }
}

AzureRequestInterceptor::AzureRequestInterceptor(
    AccountModelInterface* model, const QString& redirectAddress, QObject* parent)
    : LoginRequestInterceptor(QStringLiteral("AzureRequestInterceptor:"), model, redirectAddress, parent)
{
}

void AzureRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    const QUrl url = info.requestUrl();
    LogRequest(url);
    ApplyPageRules(info);
    if (!IsRedirect(url)) {
        return;
    }
    // Blocked ahead of the checks, so that a refused redirect does not load either.
    info.block(true);
    // Split while still encoded: a "%26" inside a value would otherwise turn into "&" and cut it
    // in two. ItemValue decodes afterwards.
    const QUrlQuery items(url.query(QUrl::FullyEncoded));
    const QString code = ItemValue(items, QStringLiteral("code"));
    // Taken outside the condition below, where a missing code would skip the call and leave the
    // state usable for another redirect.
    const bool stateMatches = TakeExpectedState(ItemValue(items, QStringLiteral("state")));
    if (code.isEmpty() || !stateMatches || !m_accountModel) {
        qCWarning(LogCategoryServer) << "The sign-in redirect was refused:"
                                     << (code.isEmpty() ? "it holds no code"
                                                        : "its state is not this sign-in's");
        Q_EMIT ServerErrorOccurred(QStringLiteral("Failed to obtain the access token from Azure"));
        return;
    }
    // Stored before the signal, so a directly connected slot already finds the code in the model.
    m_accountModel->SetToken(AccountModelInterface::AZURE_AUTHORIZATION_CODE, code);
    Q_EMIT ExtractedAuthorizationCode();
}

SalesforceRequestInterceptor::SalesforceRequestInterceptor(
    AccountModelInterface* model, const QString& redirectAddress, QObject* parent)
    : LoginRequestInterceptor(QStringLiteral("SalesforceRequestInterceptor:"), model, redirectAddress, parent)
{
}

void SalesforceRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    const QUrl url = info.requestUrl();
    LogRequest(url);
    if (url.toString().contains(QLatin1String("become-a-partner"))) {
        Q_EMIT OpenInBrowser(url);
        Q_EMIT ReloadLoginPage();
    }
    ApplyPageRules(info);
    if (!IsRedirect(url)) {
        return;
    }
    info.block(true);
    const QUrlQuery items(url.fragment(QUrl::FullyEncoded));
    const QString idToken = ItemValue(items, QStringLiteral("id_token"));
    const QString accessToken = ItemValue(items, QStringLiteral("access_token"));
    // As in the Azure flow, the state is used up even when a token is missing.
    const bool stateMatches = TakeExpectedState(ItemValue(items, QStringLiteral("state")));
    if (idToken.isEmpty() || accessToken.isEmpty() || !stateMatches || !m_accountModel) {
        qCWarning(LogCategoryServer) << "The sign-in redirect was refused:"
                                     << (idToken.isEmpty() || accessToken.isEmpty()
                                                ? "it lacks the id token or the access token"
                                                : "its state is not this sign-in's");
        Q_EMIT ServerErrorOccurred(QStringLiteral("Failed to obtain the access token from Salesforce"));
        return;
    }
    m_accountModel->SetToken(AccountModelInterface::SALESFORCE_ID_TOKEN, idToken);
    m_accountModel->SetToken(AccountModelInterface::SALESFORCE_ACCESS_TOKEN, accessToken);
    Q_EMIT ExtractedOathToken();
}

QString RandomUrlSafeText(int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; ++i) {
        // bounded(256) yields 0 to 255, so each byte value can occur. The default 32 bytes are 256
        // bits, which at 6 bits a character make 43 characters, the shortest length PKCE allows
        // for a verifier.
        data[i] = static_cast<char>(QRandomGenerator::system()->bounded(256));
    }
    return QString::fromLatin1(data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString CodeChallenge(const QString& verifier)
{
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString JoinAddress(const QString& base, const QString& path)
{
    QString tail = path;
    // Strips all leading slashes, not just one: "//a/b" becomes "a/b".
    while (tail.startsWith(QLatin1Char('/'))) {
        tail.remove(0, 1);
    }
    return WithTrailingSlash(base) + tail;
}

QUrl AddressWithQuery(const QString& address, const QList<QPair<QString, QString>>& items)
{
    QStringList parts;
    for (const auto& [name, value] : items) {
        // Encoding each part by itself keeps separators inside values apart from those added here:
        // "scope" with "a b&c" gives "scope=a%20b%26c".
        parts.append(
            QString::fromLatin1(QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value)));
    }
    // The address must not hold a "?" or "#" of its own. Strict mode makes a malformed address an
    // invalid QUrl instead of silently correcting it.
    return QUrl(address + QLatin1Char('?') + parts.join(QLatin1Char('&')), QUrl::StrictMode);
}
