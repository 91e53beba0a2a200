#pragma once

#include "model/DeviceControllerInterface.h"
#include "model/DeviceModelObserver.h"

class DeviceProtocolInterface;
class QTimer;

// The base controller. A concrete controller connects its model's Updated to
// OnDeviceModelUpdated and its protocol's TransmitMessage to whatever writes its port.
class DeviceController : public DeviceControllerInterface, public DeviceModelObserver {
    Q_OBJECT
public:
    // The model and the protocol (which may be null) are not owned; the firmware uploader (which
    // may be null) is deleted with the controller.
    DeviceController(DeviceModelInterface* model, DeviceProtocolInterface* protocol,
        FirmwareUpgradeInterface* firmwareUpgrade);
    ~DeviceController() override;

    void RequestVersion() override;
    void RequestProductInfo() override;
    void RequestDiagnosticUpload() override;
    void ProcessReceivedMessage(QByteArray Message) override;
    DeviceModelInterface* GetModel() override;
    // Waits "collectDiagnosticsTimeoutMs" after the last call; may be called from any thread.
    void StartDiagnosticsTimer() override;
    FirmwareUpgradeInterface* GetFirmwareUpgrade() override;

public Q_SLOTS:
    // Any identity field (codes 0 to 6) restarts the diagnostics timer.
    void OnDeviceModelUpdated(unsigned What) override;

private:
    DeviceModelInterface* m_model;
    DeviceProtocolInterface* m_protocol;
    FirmwareUpgradeInterface* m_firmwareUpgrade;
    QTimer* m_diagnosticsTimer;
};
