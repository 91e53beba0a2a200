#pragma once

#include "network/BaseAccountHandler.h"

#include <QNetworkReply>
#include <QPointer>
#include <QUrl>

class SalesforceRequestInterceptor;

// The partner login: an implicit flow at the partner portal. The interceptor catches the id token
// and the access token at the redirect; the handler asks the portal for the user's names and
// reports the login, also when that lookup fails. Log-out revokes the access token.
class SalesforceAccountHandler : public BaseAccountHandler {
    Q_OBJECT
public:
    // The portal's identifier of this desktop client (public: an implicit flow has no secret).
    static const QString ClientId;

    // Takes over the model; the interceptor becomes a child of the parent (the login screen).
    SalesforceAccountHandler(AccountModelInterface* model, AbstractNetworkManagerInterface* networkManager,
        const QString& redirectAddress, QObject* parent);
    ~SalesforceAccountHandler() override;

    SalesforceRequestInterceptor* GetRequestInterceptor() const;

    // The sign-in page's address for a new attempt, with a fresh state; the nonce is the time.
    QUrl NewAuthorizeAddress(qint64 nonce);

    void LogOut() override;
    void RequestPersonalInformation(const QUrl& identityAddress);

public Q_SLOTS:
    void OnReceivedOauthToken();
    void HandleAvailableServiceResponse();
    void OnAvailableServiceError(QNetworkReply::NetworkError code);
    void HandlePersonalInformationResponse();
    void OnPersonalInformationError(QNetworkReply::NetworkError code);
    void HandleResponse();
    void OnRevokeAccessError(QNetworkReply::NetworkError code);

private:
    // Reports the login once per caught set of tokens.
    void CompleteLogin();
    QNetworkRequest PortalRequest(const QUrl& address);

    QPointer<SalesforceRequestInterceptor> m_interceptor;
    QString m_redirectAddress;
    bool m_loginPending = false;
};
