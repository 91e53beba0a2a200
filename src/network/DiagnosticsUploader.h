#pragma once

#include "model/SerialNumber.h"
#include "network/NetworkManagerInterface.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>

class AccountModelInterface;
class BackOfficeInterface;
class DeviceControllerInterface;
class DeviceModelInterface;
class DeviceScannerModelInterface;
class FactoryInterface;
class TarvoSpecification;
class TimerInterface;

// Posts the data of connected devices to the back end. Devices handed over are gathered until
// none has been handed over for BatchDelayMs, then one report covers them; device controllers of
// the serial-port families ask for reports of their own device; the Tarvo's log records are
// posted on request. Nothing is retried.
class DiagnosticsUploader : public QObject {
    Q_OBJECT
public:
    static constexpr int BatchDelayMs = 5000;

    DiagnosticsUploader(AbstractNetworkManagerInterface* networkManager, BackOfficeInterface* backOffice,
        FactoryInterface* factory);
    ~DiagnosticsUploader() override;

    // The registry of the scanner that announced itself last (not owned).
    void SetDevices(DeviceScannerModelInterface* devices);
    void PostDiagnosticsReport(const QJsonObject& report);
    // Posts the Tarvo's log records; the Tarvo model forgets them.
    void PostLogDiagnostics(TarvoSpecification* tarvo);

public Q_SLOTS:
    void OnDeviceConnected(DeviceModelInterface* Device);
    void OnDeviceDisconnected(DeviceModelInterface* Device);
    void OnDeviceConnected(SerialNumber_t ChipId);
    void OnDeviceDisconnected(SerialNumber_t ChipId);
    void OnLogOut();
    void OnChangedAccountModel(AccountModelInterface* NewUserAccount);
    void UploadDiagnosticForDevice();
    void OnTimeout();
    void ParseReportResponse();
    void ParseLogResponse();

Q_SIGNALS:
    void FinishPostingLogDiagnostics();

private:
    QJsonObject NewReport() const;
    qint64 Timestamp() const;
    void Post(const QJsonObject& body, bool bearer, const char* requestType, const char* logText,
        void (DiagnosticsUploader::*finished)());
    void LogFailure(QNetworkReply* reply, const char* what) const;

    AbstractNetworkManagerInterface* m_networkManager;
    BackOfficeInterface* m_backOffice;
    TimerInterface* m_timer;
    // Models are not owned and may be deleted before the timer fires: a deleted one drops out.
    QList<QPointer<DeviceModelInterface>> m_pending;
    QPointer<DeviceScannerModelInterface> m_devices;
    QPointer<AccountModelInterface> m_accountModel;
};
