#pragma once

#include "network/BaseAccountHandler.h"

#include <QNetworkReply>
#include <QPointer>
#include <QUrl>

class AzureRequestInterceptor;

// The consumer login: an authorization-code flow with PKCE at the consumer identity service. The
// interceptor catches the code at the redirect; the handler trades it for the id token (the
// back-office token) and reads the user's profile from the back end.
class AzureAccountHandler : public BaseAccountHandler {
    Q_OBJECT
public:
    // Takes over the model; the interceptor becomes a child of the parent (the login screen).
    AzureAccountHandler(AccountModelInterface* model, AbstractNetworkManagerInterface* networkManager,
        const QString& redirectAddress, QObject* parent);
    ~AzureAccountHandler() override;

    AzureRequestInterceptor* GetRequestInterceptor() const;

    // The sign-in page's address for a new attempt, with a fresh state and code challenge.
    QUrl NewAuthorizeAddress();

    void RequestInfo();

public Q_SLOTS:
    void OnReceivedAuthorizationCode();
    void OnAccessTokenResponse();
    void ProcessInfoResponse();
    void HandleErrorExtended(QNetworkReply::NetworkError code);

private:
    QPointer<AzureRequestInterceptor> m_interceptor;
    QString m_redirectAddress;
    QString m_codeVerifier;
};
