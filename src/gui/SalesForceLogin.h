#pragma once

#include "gui/BrowserLogin.h"
#include "gui/LoginManager.h"

class DesktopServicesInterface;
class FactoryInterface;
class SalesforceAccountHandler;

// The partner login: the partner portal's sign-in page in the embedded browser, and the way to
// work offline without signing in.
class SalesForceLogin : public BrowserLogin {
    Q_OBJECT
public:
    // The portal sends the tokens to this address on the local machine.
    static const QString RedirectAddress;

    SalesForceLogin(FactoryInterface* factory, QWidget* parent);
    ~SalesForceLogin() override;

    // Where pages the portal wants in the user's own browser are opened (not owned).
    void SetDesktopServices(DesktopServicesInterface* desktopServices);

public Q_SLOTS:
    void OnLanguageChanged() override;

Q_SIGNALS:
    void WorkOffline();

protected:
    QUrl NewAuthorizeAddress() override;

private:
    void OpenInBrowser(const QUrl& address);

    SalesforceAccountHandler* m_salesforceHandler = nullptr;
    DesktopServicesInterface* m_desktopServices = nullptr;
    class QPushButton* m_workOffline = nullptr;
};

class SalesforceLoginManager : public LoginManager {
    Q_OBJECT
public:
    SalesforceLoginManager(FactoryInterface* factory, BackOfficeInterface* backOffice, QWidget* parent);

    void ReloadLoginPage();
    void SetDesktopServices(DesktopServicesInterface* desktopServices);

private:
    void OnWorkOffline();
};
