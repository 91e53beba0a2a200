#pragma once

#include <QString>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

class AccountModelInterface;
class QWebEngineUrlRequestInfo;

// Watches every request of a sign-in page in the embedded browser: steers the identity service's
// own pages and catches what the service hands back at the application's redirect address. The
// redirect request itself is always blocked, so the code or the tokens never travel on to whatever
// listens at that address.
class LoginRequestInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    // The log prefix names the flow ("AzureRequestInterceptor:").
    LoginRequestInterceptor(const QString& logPrefix, AccountModelInterface* model,
        const QString& redirectAddress, QObject* parent);
    ~LoginRequestInterceptor() override;

    // A new sign-in attempt: only a redirect carrying this state is accepted, once.
    void ExpectState(const QString& state);

    // Scheme, host, port and path equal the redirect address's (query and fragment aside).
    bool IsRedirect(const QUrl& url) const;

Q_SIGNALS:
    void ServerErrorOccurred(QString ErrorInfo);
    void ShowReloadButton();
    void ApplicationAccessDenied();
    void ReloadLoginPage();

protected:
    // The address without query and fragment: the redirect's carry the code or the tokens.
    void LogRequest(const QUrl& url) const;
    // The page rules both flows share.
    void ApplyPageRules(QWebEngineUrlRequestInfo& info);
    // True when the state is the expected one; the expectation is used up either way.
    bool TakeExpectedState(const QString& state);

    AccountModelInterface* m_accountModel;
    QUrl m_redirectAddress;

private:
    QString m_logPrefix;
    QString m_expectedState;
};

// The consumer flow: the authorization code arrives in the redirect's query.
class AzureRequestInterceptor : public LoginRequestInterceptor {
    Q_OBJECT
public:
    AzureRequestInterceptor(AccountModelInterface* model, const QString& redirectAddress, QObject* parent);

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

Q_SIGNALS:
    void ExtractedAuthorizationCode();
    // Part of the interface both flows share; the consumer flow never catches tokens.
    void ExtractedOathToken();
};

// The partner flow: the id token and the access token arrive in the redirect's fragment.
class SalesforceRequestInterceptor : public LoginRequestInterceptor {
    Q_OBJECT
public:
    SalesforceRequestInterceptor(
        AccountModelInterface* model, const QString& redirectAddress, QObject* parent);

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

Q_SIGNALS:
    void ExtractedOathToken();
    // A page the portal wants shown in the user's own browser.
    void OpenInBrowser(QUrl Address);
};

// Random text for a state or a code verifier: the bytes' base64url form without padding.
QString RandomUrlSafeText(int bytes = 32);
// The PKCE challenge of a code verifier (S256: base64url of its SHA-256, no padding).
QString CodeChallenge(const QString& verifier);
// The base address with exactly one "/" before the path.
QString JoinAddress(const QString& base, const QString& path);
// The address followed by "?" and the items, each name and value percent-encoded.
QUrl AddressWithQuery(const QString& address, const QList<QPair<QString, QString>>& items);
