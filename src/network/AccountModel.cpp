/*
 * Stores the signed-in user's tokens, names, picture and login state, and builds request headers
 * from the tokens. The common model does the storing, while the Azure and Salesforce models choose
 * which token is the bearer token. Azure also reads the account identifier differently, from a
 * claim inside the token. Storing a token does not log the user in: SetLoggedIn must be called
 * before AddAuthentication adds its header.
 */
#include "network/AccountModel.h"

#include "core/LanguageInterface.h"
#include "core/LogCategories.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

void AccountModelInterface::RegisterMetaTypes()
{
    qRegisterMetaType<AccountModelInterface::TokenKey>("AccountModelInterface::TokenKey");
}

AccountModel::AccountModel(AccountKind kind, QObject* parent)
    : AccountModelInterface(parent)
    , m_accountKind(kind)
{
    RegisterMetaTypes();
}

AccountModel::~AccountModel() = default;

void AccountModel::SetToken(TokenKey key, const QString& token)
{
    m_tokens.insert(key, token);
    // Emitted on every call, even when the token is the same as before.
    Q_EMIT TokenUpdated(key);
}

QString AccountModel::GetToken(TokenKey key) const { return m_tokens.value(key); }

void AccountModel::AddAuthentication(QNetworkRequest& request, TokenKey key)
{
    if (IsLoggedIn()) {
        request.setRawHeader("X-QUELIX-Auth-Token", GetToken(key).toLatin1());
        m_unauthenticatedLogged = false;
    } else if (!m_unauthenticatedLogged) {
        // Logged for the first request without authentication; the flag then mutes the rest until
        // an authenticated request or a Reset clears it.
        qCInfo(LogCategoryServer) << "No authentication added";
        m_unauthenticatedLogged = true;
    }
}

// Drops the user's data and logs out, but emits no TokenUpdated for the tokens it removes.
void AccountModel::Reset()
{
    m_picture.clear();
    m_userName.clear();
    m_firstName.clear();
    m_lastName.clear();
    m_tokens.clear();
    m_loggedOut = 1;
    m_unauthenticatedLogged = false;
}

QString AccountModel::GetAccountId(TokenKey key) const
{
    const QString token = GetToken(key);
    const qsizetype separator = token.indexOf(QLatin1Char(';'));
    // The identifier is the text before the first semicolon: "abc;xyz" gives "abc", and a token
    // without a semicolon gives an empty text.
    return separator < 0 ? QString() : token.left(separator);
}

void AccountModel::SetName(const QString& firstName, const QString& lastName)
{
    m_firstName = firstName;
    m_lastName = lastName;
}

QString AccountModel::GetDisplayName() const
{
    if (IsLoggedIn()) {
        const QString name = m_firstName + QLatin1Char(' ') + m_lastName;
        // With both names empty the joined text is a single blank; trimming detects that, and the
        // translated text is returned instead, as it is when logged out.
        if (!name.trimmed().isEmpty()) {
            return name;
        }
    }
    return Languages::Instance()->Translate(QStringLiteral("tuvoButton_Back"));
}

QString AccountModel::GetShortName() const
{
    // "First" and "Last" give "F. Last"; an empty first name puts a blank in place of the initial,
    // which avoids reading at(0) of an empty string.
    const QChar initial = m_firstName.isEmpty() ? QLatin1Char(' ') : m_firstName.at(0);
    return QString(initial) + QStringLiteral(". ") + m_lastName;
}

void AccountModel::SetPicture(const QByteArray& base64)
{
    m_picture = base64.isEmpty() ? QByteArray() : QByteArray::fromBase64(base64);
}

QByteArray AccountModel::GetPicture() const { return m_picture; }

void AccountModel::SetUserName(const QString& userName) { m_userName = userName; }

QString AccountModel::GetUserName() const { return m_userName; }

bool AccountModel::IsAzure() const { return m_accountKind == AzureAccount; }

bool AccountModel::IsSalesforce() const { return m_accountKind == SalesforceAccount; }

bool AccountModel::IsLoggedIn() const { return m_loggedOut == 0; }

bool AccountModel::IsLoggedOut() const { return m_loggedOut == 1; }

void AccountModel::SetLoggedIn() { m_loggedOut = 0; }

void AccountModel::SetLoggedOut() { m_loggedOut = 1; }

void AccountModel::SetBearerHeader(QNetworkRequest& request, TokenKey key) const
{
    // setRawHeader replaces an earlier header of the same name, so repeated calls do not pile up.
    // A token that was never set leaves only "Bearer " as the value.
    request.setRawHeader(m_bearerHeaderName.toLatin1(), "Bearer " + GetToken(key).toLatin1());
}

AzureAccountModel::AzureAccountModel(QObject* parent)
    : AccountModel(AzureAccount, parent)
{
    qCDebug(LogCategoryBackoffice) << "Created Azure account model";
}

AzureAccountModel::~AzureAccountModel() { qCDebug(LogCategoryBackoffice) << "Destroyed Azure account model"; }

void AzureAccountModel::AddBearerAuthentication(QNetworkRequest& request)
{
    SetBearerHeader(request, BACKOFFICE_TOKEN);
}

QString AzureAccountModel::GetAccountId(TokenKey key) const
{
    // A JSON web token has three parts separated by dots, the second being the payload. Empty
    // parts are kept so that the count reflects the dots; any count but three gives an empty
    // identifier.
    const QStringList parts = GetToken(key).split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() != 3) {
        return {};
    }
    QByteArray payload = parts.at(1).toLatin1();
    // Tokens leave out the base64 padding, so it is restored up to a multiple of four: 10
    // characters get two signs, 11 get one.
    while (payload.size() % 4 != 0) {
        payload.append('=');
    }
    const auto decoded = QByteArray::fromBase64Encoding(
        payload, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return {};
    }
    // A payload that is not a JSON object, or lacks the claim, passes through as empty values and
    // ends as an empty text.
    return QJsonDocument::fromJson(*decoded)
        .object()
        .value(QStringLiteral("extension_quelixAccountId"))
        .toString();
}

void AzureAccountModel::Reset() { AccountModel::Reset(); }

SalesforceAccountModel::SalesforceAccountModel(QObject* parent)
    : AccountModel(SalesforceAccount, parent)
{
    qCDebug(LogCategoryBackoffice) << "Created Salesforce account model";
}

SalesforceAccountModel::~SalesforceAccountModel()
{
    qCDebug(LogCategoryBackoffice) << "Destroyed Salesforce account model";
}

void SalesforceAccountModel::AddBearerAuthentication(QNetworkRequest& request)
{
    SetBearerHeader(request, SALESFORCE_ACCESS_TOKEN);
}

QString AccountProfileAddress(const QString& baseAddress, const QString& accountId)
{
    // The parts are joined as they are, so the base address must end with a slash. An identifier
    // "a/b" becomes "a%2Fb" and stays one segment.
    return baseAddress + QStringLiteral("account/") + QString::fromLatin1(QUrl::toPercentEncoding(accountId));
}
