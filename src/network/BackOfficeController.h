#pragma once

#include "network/BackOfficeInterface.h"

#include <QPointer>

#include <memory>

class ElapsedTimerInterface;
class FactoryInterface;

class BackOfficeController : public BackOfficeInterface {
    Q_OBJECT
public:
    explicit BackOfficeController(FactoryInterface* factory);
    ~BackOfficeController() override;

    SalesforceTokenExchange* GetTokenExchange() override;
    void LogOut() override;
    AccountModelInterface* GetAccountModel() override;
    DiagnosticsUploader* GetDiagnosticsUploader() override;
    bool IsLoggedIn() override;
    // The last server time advanced by the local monotonic clock; invalid before the first one.
    QDateTime GetServerTime() override;

public Q_SLOTS:
    void OnChangedAccountHandler(AccountHandlerInterface* AccountHandler) override;
    void OnDeviceScannerInterfaceDetected(DeviceScannerInterface* DeviceScanner) override;
    void SetServerTime(const QDateTime& time) override;
    void OnLoggedInSuccessfully();

private:
    // The login screens own the handlers; one may go before the controller learns of a new one.
    QPointer<AccountHandlerInterface> m_accountHandler;
    std::unique_ptr<SalesforceTokenExchange> m_tokenExchange;
    std::unique_ptr<DiagnosticsUploader> m_diagnosticsUploader;
    std::unique_ptr<ElapsedTimerInterface> m_elapsedTimer;
    QDateTime m_serverTime;
};
