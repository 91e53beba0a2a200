#pragma once

#include <QByteArray>
#include <QObject>

class DeviceModelInterface;
class FirmwareUpgradeInterface;

// One device's controller: it talks to the device through its protocol, follows its model and
// owns its firmware uploader.
class DeviceControllerInterface : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~DeviceControllerInterface() override = default;

    virtual void RequestVersion() = 0;
    virtual void RequestProductInfo() = 0;
    virtual void RequestDiagnosticUpload() = 0;
    virtual void ProcessReceivedMessage(QByteArray Message) = 0;
    virtual DeviceModelInterface* GetModel() = 0;
    // (Re)starts the single-shot timer after which UploadDiagnostics is emitted.
    virtual void StartDiagnosticsTimer() = 0;
    virtual FirmwareUpgradeInterface* GetFirmwareUpgrade() = 0;

Q_SIGNALS:
    // The device's state has settled: post its diagnostics report.
    void UploadDiagnostics();
};
