#pragma once

#include "network/AccountModelInterface.h"

#include <QMap>

// The common account model. A new model is logged out with empty texts, picture and tokens.
class AccountModel : public AccountModelInterface {
    Q_OBJECT
public:
    enum AccountKind : qint32 { AzureAccount = 0, SalesforceAccount = 1 };

    explicit AccountModel(AccountKind kind, QObject* parent = nullptr);
    ~AccountModel() override;

    void SetToken(TokenKey key, const QString& token) override;
    QString GetToken(TokenKey key) const override;
    void AddBearerAuthentication(QNetworkRequest& request) override = 0;
    void AddAuthentication(QNetworkRequest& request, TokenKey key) override;
    void Reset() override;
    QString GetAccountId(TokenKey key) const override;
    void SetName(const QString& firstName, const QString& lastName) override;
    QString GetDisplayName() const override;
    QString GetShortName() const override;
    void SetPicture(const QByteArray& base64) override;
    QByteArray GetPicture() const override;
    void SetUserName(const QString& userName) override;
    QString GetUserName() const override;
    bool IsAzure() const override;
    bool IsSalesforce() const override;
    bool IsLoggedIn() const override;
    bool IsLoggedOut() const override;
    void SetLoggedIn() override;
    void SetLoggedOut() override;

protected:
    // Sets the bearer header to "Bearer " and the token of the key.
    void SetBearerHeader(QNetworkRequest& request, TokenKey key) const;

    QString m_firstName;
    QString m_lastName;
    QString m_bearerHeaderName = QStringLiteral("Authorization");
    QByteArray m_picture;
    QString m_userName;
    QMap<TokenKey, QString> m_tokens;
    qint32 m_loggedOut = 1;
    qint32 m_accountKind;
    // Requests without authentication are logged when they begin, not one line per request.
    bool m_unauthenticatedLogged = false;
};

// Consumer accounts: the identity service's id token is the bearer token and carries the account
// identifier as a claim.
class AzureAccountModel : public AccountModel {
    Q_OBJECT
public:
    explicit AzureAccountModel(QObject* parent = nullptr);
    ~AzureAccountModel() override;

    void AddBearerAuthentication(QNetworkRequest& request) override;
    QString GetAccountId(TokenKey key) const override;
    void Reset() override;
};

// Partner accounts: the partner portal's access token is the bearer token.
class SalesforceAccountModel : public AccountModel {
    Q_OBJECT
public:
    explicit SalesforceAccountModel(QObject* parent = nullptr);
    ~SalesforceAccountModel() override;

    void AddBearerAuthentication(QNetworkRequest& request) override;
};

// The profile address of an account: the base address, "account/" and the account identifier as
// one percent-encoded path segment (the identifier comes from a token and may hold any character).
QString AccountProfileAddress(const QString& baseAddress, const QString& accountId);
