#pragma once

#include "model/FirmwareUpgradeInterface.h"

#include <QByteArray>
#include <QString>

class V9DeviceBaseDetector;

// Writes a firmware image into a V9 device over the CAN link, one 4-byte word per request, driven
// by the device's block requests. The transponder's bootloader speaks its own dialect (E1/E2/E3 on
// the bootloader ids); the Tarvo, the Belmix and the Corvane boards share the other (11/10 on the
// device's own ids).
class V9FirmwareUpgrade : public FirmwareUpgradeInterface {
    Q_OBJECT
public:
    explicit V9FirmwareUpgrade(V9DeviceBaseDetector* detector);
    ~V9FirmwareUpgrade() override = default;

    void ProcessResponse(qint32 id, qint32 length, const quint8* data) override;
    void StartUpgradingFirmware(QByteArray Firmware) override;
    void OnCancelUpgradingProcess() override;
    void Reset() override;

    bool IsRunning() const { return m_runState == Running; }

    // The transponder bootloader's unlock value, from the settings.
    static quint16 BootloaderKey();

public Q_SLOTS:
    // Reads the named file from the application folder and starts with its bytes.
    void StartUpgradingFirmware(const QString& FirmwareFileName);

private:
    enum RunState { Idle = 0, Running = 1, Cancelling = 2, Finished = 3 };

    void SendBlock(int block);
    void SendStart();
    void Finish();
    void Fail(const QString& reason);
    void Cancel();
    void ReportProgress(int block);
    // Word c of the image; bytes past the end read as erased flash (0xFF).
    void WordAt(int block, quint8* out) const;

    V9DeviceBaseDetector* m_detector;
    RunState m_runState = Idle;
    QByteArray m_image;
    quint8 m_progress = 0;
};
