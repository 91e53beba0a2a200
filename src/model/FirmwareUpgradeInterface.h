#pragma once

#include <QByteArray>
#include <QObject>

// Uploads a firmware image to one device block by block.
class FirmwareUpgradeInterface : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~FirmwareUpgradeInterface() override = default;

    // One device reply (CAN or message id, length, the reply's data bytes): sends the next block.
    virtual void ProcessResponse(qint32 id, qint32 length, const quint8* data) = 0;
    // Back to idle with progress 0.
    virtual void Reset() = 0;

public Q_SLOTS:
    // Emits StartFirmwareUpgrade, or FirmwareUpgradeFailed when the image is refused.
    virtual void StartUpgradingFirmware(QByteArray Firmware) = 0;
    // Emits FirmwareUpgradeCanceled.
    virtual void OnCancelUpgradingProcess() = 0;

Q_SIGNALS:
    void StartFirmwareUpgrade();
    // Emitted only when the percentage grows.
    void UpdateProgressFirmwareUpgrade(quint8 Percentage);
    void FirmwareUpgradeFinished();
    void FirmwareUpgradeCanceled();
    void FirmwareUpgradeFailed();
};
