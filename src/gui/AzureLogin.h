#pragma once

#include "gui/BrowserLogin.h"
#include "gui/LoginManager.h"

class AzureAccountHandler;
class FactoryInterface;

// The consumer login: the consumer identity service's sign-in page in the embedded browser.
class AzureLogin : public BrowserLogin {
    Q_OBJECT
public:
    AzureLogin(FactoryInterface* factory, QWidget* parent);
    ~AzureLogin() override;

protected:
    QUrl NewAuthorizeAddress() override;

private:
    AzureAccountHandler* m_azureHandler = nullptr;
};

class AzureLoginManager : public LoginManager {
    Q_OBJECT
public:
    AzureLoginManager(FactoryInterface* factory, BackOfficeInterface* backOffice, QWidget* parent);

    void LoadWebPage();
};
