#pragma once

#include "support/FakeBackEnd.h"

#include <QString>

// The consumer identity service on loopback: a sign-in page whose form redirects the browser to
// the application's redirect address with a code, and a token endpoint that checks the code and
// its PKCE verifier and answers with an id token carrying the account claim. Set "azure/login" to
// TenantAddress().
class FakeConsumerIdentity {
public:
    enum class Redirect { WithCode, WithoutCode, WrongState };

    FakeConsumerIdentity();
    bool Start();
    QString TenantAddress() const { return m_server.BaseAddress(); }
    FakeBackEnd& Server() { return m_server; }

    static QString AuthorizePath() { return QStringLiteral("oauth2/v2.0/authorize"); }
    static QString TokenPath() { return QStringLiteral("B2C_1A_SIGNUP_SIGNIN/oauth2/v2.0/token"); }

    // The sign-in page sends its form by itself (tests) or waits for a click (pictures).
    bool autoSubmit = true;
    Redirect redirect = Redirect::WithCode;
    // The token endpoint's status; anything but 200 answers with an error body.
    int tokenStatus = 200;
    QString clientId = QStringLiteral("5c0d7a31-92e8-4f6b-b3a4-1e27c9d08f55");
    QString accountId = QStringLiteral("account-42");
    // Made up to be found in any log line that would leak them.
    QString code = QStringLiteral("SECRET-CONSUMER-CODE-7f3a");
    QString IdToken() const;

private:
    FakeResponse Authorize(const RecordedRequest& request);
    FakeResponse SignIn(const RecordedRequest& request);
    FakeResponse Token(const RecordedRequest& request);

    FakeBackEnd m_server;
    QString m_challenge;
};

// The partner portal on loopback: a sign-in page whose form redirects to the redirect address with
// the tokens in the fragment and leaves a session cookie (with which the next sign-in page
// redirects at once), the available services, the identity record and the revocation. Set
// "salesforce/login" to PortalAddress().
class FakePartnerPortal {
public:
    // AccessDenied: the sign-in form leads to the portal's page that refuses the application.
    enum class Redirect { WithTokens, AccessTokenOnly, WrongState, AccessDenied };
    static QString DeniedPath() { return QStringLiteral("services/oauth2/denied"); }

    FakePartnerPortal();
    bool Start();
    QString PortalAddress() const { return m_server.BaseAddress(); }
    FakeBackEnd& Server() { return m_server; }

    static QString AuthorizePath() { return QStringLiteral("services/oauth2/authorize"); }
    static QString ServicesPath() { return QStringLiteral("services/data/v42.0/"); }
    static QString IdentityPath() { return QStringLiteral("id/00D5e000001/0055e000007"); }
    static QString RevokePath() { return QStringLiteral("services/oauth2/revoke"); }

    bool autoSubmit = true;
    Redirect redirect = Redirect::WithTokens;
    // Where the available services say the identity record is (the portal's own by default).
    QString identityAddress;
    QString idToken = QStringLiteral("SECRET-PARTNER-ID-TOKEN-91c2");
    QString accessToken = QStringLiteral("SECRET-PARTNER-ACCESS-TOKEN-44d0");
    QString session = QStringLiteral("SECRET-PORTAL-SESSION-5e1b");

    // Whether a request carried the portal's session cookie.
    bool HadSession(const RecordedRequest& request) const;

private:
    FakeResponse Authorize(const RecordedRequest& request);
    FakeResponse SignIn(const RecordedRequest& request);
    FakeResponse Bearer(const RecordedRequest& request, const QJsonObject& answer) const;
    FakeResponse Redirected(const QString& redirectUri, const QString& state) const;

    FakeBackEnd m_server;
};
