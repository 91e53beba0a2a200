/*
 * Ties the current account handler to the parts that depend on the session. A new handler is
 * announced through ChangedAccountModel, which also gives the diagnostics uploader its account
 * model, and a handler's login is passed on as SuccessfullyLoggedIn, followed for Salesforce
 * accounts by a request for a further token. Detected scanners are wired to the uploader, which in
 * turn asks this object for the server time when it stamps a report.
 */
#include "network/BackOfficeController.h"

#include "core/ElapsedTimerInterface.h"
#include "core/FactoryInterface.h"
#include "core/LogCategories.h"
#include "core/SettingKeys.h"
#include "model/DeviceScannerInterface.h"
#include "network/AccountHandlerInterface.h"
#include "network/AccountModelInterface.h"
#include "network/DiagnosticsUploader.h"
#include "network/NetworkManagerInterface.h"
#include "network/SalesforceTokenExchange.h"

BackOfficeController::BackOfficeController(FactoryInterface* factory)
    : m_tokenExchange(std::make_unique<SalesforceTokenExchange>(
        NetworkManagerInterface::Instance(), ReadBaseAddress(SettingKeys::GatewayApi), this))
    , m_diagnosticsUploader(
          std::make_unique<DiagnosticsUploader>(NetworkManagerInterface::Instance(), this, factory))
    , m_elapsedTimer(factory->CreateElapsedTimer())
{
    connect(m_tokenExchange.get(), &SalesforceTokenExchange::SessionHasExpired, this,
        &BackOfficeInterface::SessionHasExpired);
    connect(this, &BackOfficeInterface::ChangedAccountModel, m_diagnosticsUploader.get(),
        &DiagnosticsUploader::OnChangedAccountModel);
    qCDebug(LogCategoryServer) << "Created back office controller";
}

BackOfficeController::~BackOfficeController()
{
    qCDebug(LogCategoryServer) << "Destroyed back office controller";
    // The uploader reads the server time through this object, which needs the elapsed timer, so
    // the uploader is destroyed before the timer.
    m_tokenExchange.reset();
    m_diagnosticsUploader.reset();
    m_elapsedTimer.reset();
}

SalesforceTokenExchange* BackOfficeController::GetTokenExchange() { return m_tokenExchange.get(); }

void BackOfficeController::LogOut()
{
    if (m_accountHandler) {
        m_accountHandler->LogOut();
    }
}

AccountModelInterface* BackOfficeController::GetAccountModel()
{
    return m_accountHandler ? m_accountHandler->GetAccountModel() : nullptr;
}

DiagnosticsUploader* BackOfficeController::GetDiagnosticsUploader() { return m_diagnosticsUploader.get(); }

// The leading :: selects the free function that takes a model; without it the member of the same
// name would be found. The model passed is null when there is no handler.
bool BackOfficeController::IsLoggedIn() { return ::IsLoggedIn(GetAccountModel()); }

void BackOfficeController::OnChangedAccountHandler(AccountHandlerInterface* AccountHandler)
{
    // The old handler is disconnected first, so its late logins are ignored. One that was already
    // deleted reads as null here and needs no disconnect.
    if (m_accountHandler) {
        disconnect(m_accountHandler, &AccountHandlerInterface::SuccessfullyLoggedIn, this,
            &BackOfficeController::OnLoggedInSuccessfully);
    }
    m_accountHandler = AccountHandler;
    if (!AccountHandler) {
        // Listeners are told of the null model too, so that the uploader drops the former account.
        Q_EMIT ChangedAccountModel(nullptr);
        return;
    }
    connect(AccountHandler, &AccountHandlerInterface::SuccessfullyLoggedIn, this,
        &BackOfficeController::OnLoggedInSuccessfully, Qt::UniqueConnection);
    // Sent after the member is set, so a listener that calls GetAccountModel gets the new model.
    Q_EMIT ChangedAccountModel(AccountHandler->GetAccountModel());
}

void BackOfficeController::OnLoggedInSuccessfully()
{
    Q_EMIT SuccessfullyLoggedIn();
    // Fetched after the signal, because a listener may have changed the handler meanwhile.
    AccountModelInterface* model = GetAccountModel();
    if (model && model->IsSalesforce() && model->IsLoggedIn()) {
        m_tokenExchange->RequestSalesforceOpenIdToken(QStringLiteral("auth/salesforce-openid-token"),
            model->GetToken(AccountModelInterface::SALESFORCE_ID_TOKEN));
        qCDebug(LogCategoryServer) << "SalesForceOpenID";
    }
}

void BackOfficeController::OnDeviceScannerInterfaceDetected(DeviceScannerInterface* DeviceScanner)
{
    if (!DeviceScanner) {
        return;
    }
    m_diagnosticsUploader->SetDevices(DeviceScanner->GetDeviceScannerModel());
    // The uploader's slots are overloaded for models and serial numbers, hence qOverload. The
    // unique connection keeps a scanner that is announced twice from being wired twice.
    connect(DeviceScanner, &DeviceScannerInterface::FoundNewDevice, m_diagnosticsUploader.get(),
        qOverload<SerialNumber_t>(&DiagnosticsUploader::OnDeviceConnected), Qt::UniqueConnection);
    // Direct, so the slot runs in the emitting thread during the signal; a queued call would look
    // the device up only later.
    connect(DeviceScanner, &DeviceScannerInterface::LostDevice, m_diagnosticsUploader.get(),
        qOverload<SerialNumber_t>(&DiagnosticsUploader::OnDeviceDisconnected),
        static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::UniqueConnection));
}

void BackOfficeController::SetServerTime(const QDateTime& time)
{
    m_serverTime = time;
    m_elapsedTimer->Start();
}

QDateTime BackOfficeController::GetServerTime()
{
    if (!m_serverTime.isValid()) {
        return {};
    }
    // With a stored time of 12:00:00 and 90000 ms elapsed since SetServerTime, the result is
    // 12:01:30.
    return m_serverTime.addMSecs(m_elapsedTimer->Elapsed());
}
