#pragma once

#include <QDateTime>
#include <QObject>

class AccountHandlerInterface;
class AccountModelInterface;
class DeviceScannerInterface;
class DiagnosticsUploader;
class SalesforceTokenExchange;

// The session hub: the current account handler and its login state, log-out, the diagnostics
// uploader, the partner token exchange and the server clock.
class BackOfficeInterface : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~BackOfficeInterface() override = default;

    virtual SalesforceTokenExchange* GetTokenExchange() = 0;
    virtual void LogOut() = 0;
    // The current handler's account model; null without a handler.
    virtual AccountModelInterface* GetAccountModel() = 0;
    virtual DiagnosticsUploader* GetDiagnosticsUploader() = 0;
    virtual bool IsLoggedIn() = 0;
    virtual QDateTime GetServerTime() = 0;

public Q_SLOTS:
    virtual void OnChangedAccountHandler(AccountHandlerInterface* AccountHandler) = 0;
    virtual void OnDeviceScannerInterfaceDetected(DeviceScannerInterface* DeviceScanner) = 0;
    virtual void SetServerTime(const QDateTime& time) = 0;

Q_SIGNALS:
    void SuccessfullyLoggedIn();
    void ChangedAccountModel(AccountModelInterface* NewUserAccount);
    void SessionHasExpired();
};
