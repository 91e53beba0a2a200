/*
 * Plays two browser sign-in services on top of FakeBackEnd. The consumer service hands out a code:
 * Authorize remembers the PKCE challenge and shows a form, SignIn redirects with the code, and
 * Token checks code and verifier before issuing an id token. The partner portal puts its tokens
 * straight into the redirect's fragment, sets a session cookie that lets a later Authorize skip
 * the form, and demands the access token for its services and identity answers. The constructors
 * register the handlers, which read the public fields at each request, so a test can change these
 * between steps.
 */
#include "support/FakeIdentityServices.h"

#include <QCryptographicHash>
#include <QJsonDocument>

namespace {

// A missing parameter gives an empty string. Percent escapes are decoded, but a "+" stays a "+".
QString Item(const RecordedRequest& request, const QString& name)
{
    return request.QueryItems().queryItemValue(name, QUrl::FullyDecoded);
}

// The unpadded URL-safe alphabet is the form used by JWT parts and PKCE challenges. With ordinary
// Base64 the comparison in Token would fail.
QByteArray UrlSafe(const QByteArray& data)
{
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// A sign-in page: a form that sends the state and the redirect address on to the sign-in path.
FakeResponse SignInPage(
    const QString& title, const QString& action, const RecordedRequest& request, bool autoSubmit)
{
    // A GET form sends only its own fields, so the state and the redirect address must travel as
    // hidden inputs to reach SignIn. Escaping keeps a quote in them from ending the attribute.
    // Passing all values in one arg() call keeps a "%1" inside a value from being replaced in
    // turn.
    const QString page
        = QStringLiteral(
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title>"
            "<style>body{font-family:sans-serif;margin:24px;color:#1b2529}"
            "input{display:block;width:90%;margin:6px 0 14px;padding:8px}"
            "button{padding:10px 24px;background:#1988c6;color:white;border:0;border-radius:5px}</style>"
            "</head><body><h2>%1</h2><form id=\"signin\" method=\"get\" action=\"/%2\">"
            "<input type=\"hidden\" name=\"state\" value=\"%3\">"
            "<input type=\"hidden\" name=\"redirect_uri\" value=\"%4\">"
            "<label>E-mail<input name=\"user\" value=\"rider@example.org\"></label>"
            "<label>Password<input type=\"password\" name=\"password\" value=\"\"></label>"
            "<button type=\"submit\">Sign in</button></form>%5</body></html>")
              .arg(title, action, Item(request, QStringLiteral("state")).toHtmlEscaped(),
                  Item(request, QStringLiteral("redirect_uri")).toHtmlEscaped(),
                  autoSubmit ? QStringLiteral("<script>document.getElementById('signin').submit()</script>")
                             : QString());
    return FakeResponse::Text(page.toUtf8(), 200, "text/html; charset=utf-8");
}

// The location goes out as it stands, so callers must have percent-encoded its parameters.
FakeResponse Found(const QString& location)
{
    FakeResponse response = FakeResponse::Text({}, 302, "text/html");
    response.headers.append({ "Location", location.toUtf8() });
    return response;
}

} // namespace

FakeConsumerIdentity::FakeConsumerIdentity()
{
    m_server.SetResponder(AuthorizePath(), [this](const RecordedRequest& r) { return Authorize(r); });
    m_server.SetResponder(QStringLiteral("signin"), [this](const RecordedRequest& r) { return SignIn(r); });
    m_server.SetResponder(TokenPath(), [this](const RecordedRequest& r) { return Token(r); });
}

bool FakeConsumerIdentity::Start() { return m_server.Start(); }

// Builds header, payload and signature joined by dots. The last part is plain encoded text, not a
// computed signature, so the token suits a client that just decodes the payload.
QString FakeConsumerIdentity::IdToken() const
{
    const QByteArray header = UrlSafe(R"({"alg":"none","typ":"JWT"})");
    const QByteArray payload = UrlSafe(QJsonDocument(
        QJsonObject { { "extension_quelixAccountId", accountId },
            { "sub", "SECRET-SUBJECT" } }).toJson(QJsonDocument::Compact));
    return QString::fromLatin1(header + '.' + payload + '.' + UrlSafe("SECRET-SIGNATURE"));
}

FakeResponse FakeConsumerIdentity::Authorize(const RecordedRequest& request)
{
    // The form does not pass the challenge on, so it is kept here for Token. Each new
    // authorization overwrites it, and only the latest one can be redeemed.
    m_challenge = Item(request, QStringLiteral("code_challenge"));
    return SignInPage(QStringLiteral("Quelix account"), QStringLiteral("signin"), request, autoSubmit);
}

FakeResponse FakeConsumerIdentity::SignIn(const RecordedRequest& request)
{
    QString state = Item(request, QStringLiteral("state"));
    if (redirect == Redirect::WrongState) {
        state = QStringLiteral("forged-state");
    }
    // Without a code the redirect carries an error instead, but still returns the state, so the
    // client can match it to its request.
    QString query = redirect == Redirect::WithoutCode
        ? QStringLiteral("error=access_denied")
        : QStringLiteral("code=") + QString::fromLatin1(QUrl::toPercentEncoding(code));
    query += QStringLiteral("&state=") + QString::fromLatin1(QUrl::toPercentEncoding(state));
    // The "?" is added unconditionally, so the redirect address must not have a query of its own.
    return Found(Item(request, QStringLiteral("redirect_uri")) + QLatin1Char('?') + query);
}

FakeResponse FakeConsumerIdentity::Token(const RecordedRequest& request)
{
    // All parameters are read from the request's query, not from its body. The 32-byte hash of the
    // verifier becomes 43 characters, to be compared with the stored challenge.
    const QByteArray verifier = Item(request, QStringLiteral("code_verifier")).toLatin1();
    const QString challenge
        = QString::fromLatin1(UrlSafe(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)));
    // A successful check does not use up the code: the same request can succeed again until a new
    // authorization changes the challenge.
    const bool valid = Item(request, QStringLiteral("grant_type")) == QLatin1String("authorization_code")
        && Item(request, QStringLiteral("client_id")) == clientId
        && Item(request, QStringLiteral("code")) == code && !verifier.isEmpty() && challenge == m_challenge;
    // A tokenStatus of 500 gives 500 even for a valid request; with 200, a wrong verifier gives
    // 400.
    if (tokenStatus != 200 || !valid) {
        return FakeResponse::Json({ { "error", "invalid_grant" } }, tokenStatus != 200 ? tokenStatus : 400);
    }
    return FakeResponse::Json({ { "id_token", IdToken() }, { "token_type", "Bearer" } });
}

FakePartnerPortal::FakePartnerPortal()
{
    m_server.SetResponder(AuthorizePath(), [this](const RecordedRequest& r) { return Authorize(r); });
    m_server.SetResponder(QStringLiteral("login"), [this](const RecordedRequest& r) { return SignIn(r); });
    // The address is put together per request rather than here, because the port is unknown until
    // Start.
    m_server.SetResponder(ServicesPath(), [this](const RecordedRequest& r) {
        return Bearer(r,
            { { "identity", identityAddress.isEmpty() ? m_server.Url(IdentityPath()) : identityAddress },
                { "sobjects", "/services/data/v42.0/sobjects" } });
    });
    m_server.SetResponder(IdentityPath(), [this](const RecordedRequest& r) {
        return Bearer(r, { { "first_name", "Pia" }, { "last_name", "Partner" } });
    });
    // Revoking changes neither the session nor the access token; a test can look for the recorded
    // request.
    m_server.SetResponse(RevokePath(), FakeResponse::Status(200));
    m_server.SetResponse(
        DeniedPath(), FakeResponse::Text("<html><body>denied</body></html>", 200, "text/html"));
}

bool FakePartnerPortal::Start() { return m_server.Start(); }

// Searches the whole Cookie header, so other cookies may stand beside it. Changing the session
// field makes cookies handed out earlier unknown.
bool FakePartnerPortal::HadSession(const RecordedRequest& request) const
{
    return QString::fromLatin1(request.Header("Cookie")).contains(QStringLiteral("sid=") + session);
}

// Browsers do not send the fragment to the server, so the tokens have to be read from the redirect
// address itself.
FakeResponse FakePartnerPortal::Redirected(const QString& redirectUri, const QString& state) const
{
    QString fragment
        = QStringLiteral("access_token=") + QString::fromLatin1(QUrl::toPercentEncoding(accessToken));
    if (redirect != Redirect::AccessTokenOnly) {
        fragment += QStringLiteral("&id_token=") + QString::fromLatin1(QUrl::toPercentEncoding(idToken));
    }
    fragment += QStringLiteral("&state=")
        + QString::fromLatin1(
            QUrl::toPercentEncoding(redirect == Redirect::WrongState ? QStringLiteral("forged") : state))
        + QStringLiteral("&token_type=Bearer");
    FakeResponse response = Found(redirectUri + QLatin1Char('#') + fragment);
    // "Path=/" makes the cookie return on every portal path, including the authorize page,
    // although the login path may have set it.
    response.headers.append(
        { "Set-Cookie", ("sid=" + session + "; Path=/; Max-Age=3600; HttpOnly").toUtf8() });
    return response;
}

FakeResponse FakePartnerPortal::Authorize(const RecordedRequest& request)
{
    // A browser that still holds the portal's session is signed in without a page.
    if (HadSession(request)) {
        return Redirected(
            Item(request, QStringLiteral("redirect_uri")), Item(request, QStringLiteral("state")));
    }
    return SignInPage(QStringLiteral("Quelix partner portal"), QStringLiteral("login"), request, autoSubmit);
}

FakeResponse FakePartnerPortal::SignIn(const RecordedRequest& request)
{
    // A refusal sets no cookie, so it does not by itself let the next authorization skip the form.
    if (redirect == Redirect::AccessDenied) {
        return Found(m_server.Url(DeniedPath()) + QStringLiteral("?error=OAUTH_APP_ACCESS_DENIED"));
    }
    return Redirected(Item(request, QStringLiteral("redirect_uri")), Item(request, QStringLiteral("state")));
}

FakeResponse FakePartnerPortal::Bearer(const RecordedRequest& request, const QJsonObject& answer) const
{
    // The header must match exactly, including the case of "Bearer"; a missing one compares as
    // empty and gets 401. Changing accessToken makes a token issued earlier fail here.
    if (request.Header("Authorization") != "Bearer " + accessToken.toLatin1()) {
        return FakeResponse::Json({ { "error", "INVALID_SESSION_ID" } }, 401);
    }
    return FakeResponse::Json(answer);
}
