#pragma once

#include "support/FakeBackEnd.h"

#include "core/Paths.h"
#include "network/AccountModel.h"
#include "network/BackOfficeInterface.h"
#include "network/MemorySettings.h"
#include "network/NetworkManager.h"
#include "network/NetworkManagerInterface.h"
#include "network/SalesforceTokenExchange.h"

#include <QDateTime>
#include <QSettings>

// A back office with a logged-in account and nothing behind it (no uploader, no account model).
class LoggedInBackOffice : public BackOfficeInterface {
public:
    SalesforceTokenExchange* GetTokenExchange() override { return nullptr; }
    void LogOut() override { }
    AccountModelInterface* GetAccountModel() override { return nullptr; }
    DiagnosticsUploader* GetDiagnosticsUploader() override { return nullptr; }
    bool IsLoggedIn() override { return true; }
    QDateTime GetServerTime() override { return {}; }
    void OnChangedAccountHandler(AccountHandlerInterface*) override { }
    void OnDeviceScannerInterfaceDetected(DeviceScannerInterface*) override { }
    void SetServerTime(const QDateTime&) override { }
};

// A partner's back office without a back end behind it: its account is logged in or works offline.
class PartnerBackOffice : public BackOfficeInterface {
public:
    explicit PartnerBackOffice(bool loggedIn)
        : exchange(nullptr, QString(), this)
    {
        if (loggedIn) {
            account.SetLoggedIn();
        } else {
            account.SetLoggedOut();
        }
    }
    SalesforceTokenExchange* GetTokenExchange() override { return &exchange; }
    void LogOut() override { }
    AccountModelInterface* GetAccountModel() override { return &account; }
    DiagnosticsUploader* GetDiagnosticsUploader() override { return nullptr; }
    bool IsLoggedIn() override { return account.IsLoggedIn(); }
    QDateTime GetServerTime() override { return {}; }
    void OnChangedAccountHandler(AccountHandlerInterface*) override { }
    void OnDeviceScannerInterfaceDetected(DeviceScannerInterface*) override { }
    void SetServerTime(const QDateTime&) override { }

    SalesforceAccountModel account;
    SalesforceTokenExchange exchange;
};

// A window under test must not go asking for a newer application when it starts.
inline void SkipUpgradeCheck()
{
    QSettings ini(AppDirFile("settings.ini"), QSettings::IniFormat);
    ini.setValue("SkipCheckForUpgrade", true);
    ini.sync();
}

// A fresh real network manager that talks to the given back end.
inline void UseBackEndNetwork(MemorySettings* settings, const FakeBackEnd& backEnd)
{
    settings->SetValue("gatewayAPI", backEnd.BaseAddress());
    NetworkManagerInterface::DeleteInstance();
    NetworkManagerInterface::Install([] { return new NetworkManager(); });
}
