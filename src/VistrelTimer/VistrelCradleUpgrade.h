#pragma once

#include "VistrelTimer/VistrelTimerFirmwareUpgradeInterface.h"
#include "model/DeviceModelObserver.h"

#include <QPointer>

class VistrelCradleController;

// Feeds the cradle its own firmware in 16-byte blocks, each when the cradle asks for it with an
// "F" line. Lives on the "ProtocolThread", where the cradle's requests are parsed; other threads
// reach its slots queued. The upload ends when the cradle has confirmed the closing block (it
// asks for block 0xFFFF), not when that block is sent.
class CradleFirmwareUpgradeProtocol : public VistrelTimerFirmwareUpgradeInterface {
    Q_OBJECT
public:
    enum State_t { IDLE = 0, UPLOADING = 1, CANCELLED = 2, FINISHED = 3 };

    static constexpr int BlockSize = 16;
    static constexpr quint16 FinalIndex = 0xFFFF;

    explicit CradleFirmwareUpgradeProtocol(QObject* parent = nullptr);
    ~CradleFirmwareUpgradeProtocol() override;

    // `data` holds the requested block index, low byte first.
    void ProcessResponse(qint32 id, qint32 length, const quint8* data) override;
    void Reset() override;
    State_t GetState() const { return m_state; }

    // The bytes of one "+F" frame: the index, low byte first, and 16 image bytes.
    static QByteArray MakeBlock(quint16 index, const QByteArray& data);

public Q_SLOTS:
    void StartUpgradingFirmware(QByteArray Firmware) override;
    void OnCancelUpgradingProcess() override;

private:
    void HandleRequest(quint16 index);
    void SendBlock(quint16 index);
    void SendFinalBlock();
    void ReportProgress(qint64 offset);

    State_t m_state = IDLE;
    QByteArray m_image;
    quint8 m_progress = 0;
    // The data block sent last, and the request that the closing block answered (-1: none yet).
    int m_lastSent = -1;
    int m_finalRequest = -1;
};

// Compares the cradle's firmware with the latest one, announces an upgrade and starts it with the
// downloaded file. Lives on the owner's thread; it reaches the uploader queued.
class CradleFirmwareUpgradeController : public VistrelTimerFirmwareUpgradeControllerInterface,
                                        public DeviceModelObserver {
    Q_OBJECT
public:
    explicit CradleFirmwareUpgradeController(VistrelCradleController* scanner);
    ~CradleFirmwareUpgradeController() override;

    void StartUpgrade(FileInterface* file) override;

public Q_SLOTS:
    void SetLatestAvailableFirmwareVersion(QString AvailableVersion) override;
    void OnUpgradeButtonClicked() override;
    void OnCancel() override;
    void OnDeviceModelUpdated(unsigned What) override;

Q_SIGNALS:
    void Completed();
    void NotifyUpdateAvailable(QString CurrentVersion, QString AvailableVersion);

private:
    void CheckFirmware();
    void ReadCurrentVersion();
    void OnUploadEnded();
    void OnCradleLost();

    QPointer<VistrelCradleController> m_scanner;
    QPointer<FirmwareUpgradeInterface> m_uploader;
    QString m_currentVersion;
    QString m_availableVersion;
    QByteArray m_image;
    // Between a start handed to the uploader and its end.
    bool m_running = false;
};
