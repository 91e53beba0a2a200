#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>
#include <QString>

// What the application knows about the signed-in user: tokens, names, picture, login state and
// account kind, and the authentication headers built from them.
class AccountModelInterface : public QObject {
    Q_OBJECT
public:
    enum TokenKey : qint32 {
        BACKOFFICE_TOKEN = 0,
        SALESFORCE_ACCESS_TOKEN = 1,
        SALESFORCE_ID_TOKEN = 2,
        AZURE_AUTHORIZATION_CODE = 3,
    };
    Q_ENUM(TokenKey)

    using QObject::QObject;
    ~AccountModelInterface() override = default;

    virtual void SetToken(TokenKey key, const QString& token) = 0;
    virtual QString GetToken(TokenKey key) const = 0;
    virtual void AddBearerAuthentication(QNetworkRequest& request) = 0;
    virtual void AddAuthentication(QNetworkRequest& request, TokenKey key) = 0;
    virtual void Reset() = 0;
    virtual QString GetAccountId(TokenKey key) const = 0;
    virtual void SetName(const QString& firstName, const QString& lastName) = 0;
    virtual QString GetDisplayName() const = 0;
    virtual QString GetShortName() const = 0;
    virtual void SetPicture(const QByteArray& base64) = 0;
    virtual QByteArray GetPicture() const = 0;
    virtual void SetUserName(const QString& userName) = 0;
    virtual QString GetUserName() const = 0;
    virtual bool IsAzure() const = 0;
    virtual bool IsSalesforce() const = 0;
    virtual bool IsLoggedIn() const = 0;
    virtual bool IsLoggedOut() const = 0;
    virtual void SetLoggedIn() = 0;
    virtual void SetLoggedOut() = 0;

    // Registers TokenKey under "AccountModelInterface::TokenKey" for queued signals.
    static void RegisterMetaTypes();

Q_SIGNALS:
    void TokenUpdated(AccountModelInterface::TokenKey Token);
};

Q_DECLARE_METATYPE(AccountModelInterface::TokenKey)

// A null account model counts as logged out.
inline bool IsLoggedIn(const AccountModelInterface* model) { return model && model->IsLoggedIn(); }
