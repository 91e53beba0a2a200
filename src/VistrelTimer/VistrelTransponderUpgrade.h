#pragma once

#include "VistrelTimer/VistrelTimerFirmwareUpgradeInterface.h"
#include "model/DeviceModelObserver.h"
#include "model/SerialNumber.h"

#include <QList>
#include <QMetaObject>
#include <QPointer>

#include <set>

class FactoryInterface;
class TimerInterface;
class VistrelCradleController;
class DeviceScannerModelInterface;
struct DeviceMapEntry;

// Uploads the firmware to one timer transponder through the cradle, as command 3 requests of 16
// bytes each, each block when the transponder asks for it. A block the cradle did not get through
// is sent again after 500 ms; the third failure in a row gives up. The transponder's answer must
// ask for the block after the one sent to count, and the upload ends only when the transponder
// has confirmed the closing block. Lives on the "ProtocolThread" with its transponder.
class VistrelTimerFirmwareUpgrade : public VistrelTimerFirmwareUpgradeInterface {
    Q_OBJECT
public:
    enum State_t { IDLE = 0, UPLOADING = 1, CANCELLED = 2, FINISHED = 3 };

    static constexpr int BlockSize = 16;
    static constexpr int RetryDelayMs = 500;
    static constexpr int MaximumFailures = 2;
    // Block offsets are 16 bits wide and the closing index 0xFFFF must point beyond the image.
    static constexpr int MaximumImageSize = 0xFFF0 - BlockSize;
    static constexpr quint8 FailedMarker = 'E';

    // The factory is not owned.
    VistrelTimerFirmwareUpgrade(SerialNumber_t serialNumber, FactoryInterface* factory);
    ~VistrelTimerFirmwareUpgrade() override;

    // `data`: the reply of command 3 (command, serial number, the requested index low and high),
    // or its copy with "E" in byte 0 when the request failed. `id` 3 marks a transponder's reply,
    // 0 a request of the uploader's own.
    void ProcessResponse(qint32 id, qint32 length, const quint8* data) override;
    void Reset() override;
    State_t GetState() const { return m_state; }

public Q_SLOTS:
    void StartUpgradingFirmware(QByteArray Firmware) override;
    void OnCancelUpgradingProcess() override;
    void DelayTimerTimeOut();

private:
    void SendBlock(quint8 low, quint8 high);
    QByteArray Request(quint8 low, quint8 high, const QByteArray& data) const;
    void OwnRequest(quint8 low, quint8 high);

    SerialNumber_t m_serialNumber;
    FactoryInterface* m_factory;
    State_t m_state = IDLE;
    QByteArray m_image;
    quint8 m_progress = 0;
    int m_failures = 0;
    bool m_continued = true;
    quint8 m_failedBlock[2] = { 0, 0 };
    TimerInterface* m_retryTimer = nullptr;
    // The index the transponder asks for when it got the block in flight; 0xFFFF after the final.
    int m_expected = -1;
    bool m_finalSent = false;
};

// Finds the outdated timer transponders and upgrades them one at a time, lowest serial number
// first. Lives on the owner's thread and reaches the uploaders queued; while it runs it holds the
// cradle controller in transponder firmware mode, and it lets go of that at the end, on cancel,
// on the cradle's loss and when it is deleted.
class VistrelTimerFirmwareUpgradeController : public VistrelTimerFirmwareUpgradeControllerInterface,
                                              public DeviceModelObserver {
    Q_OBJECT
public:
    explicit VistrelTimerFirmwareUpgradeController(VistrelCradleController* scanner);
    ~VistrelTimerFirmwareUpgradeController() override;

    void StartUpgrade(FileInterface* file) override;
    void FindOutdatedTransponders();

    // Overall percentage in 8-bit arithmetic, as the progress bar shows it.
    static quint8 OverallProgress(quint8 percentage, quint8 done, quint8 remaining);

public Q_SLOTS:
    void SetLatestAvailableFirmwareVersion(QString AvailableVersion) override;
    void OnUpgradeButtonClicked() override;
    void OnCancel() override;
    void OnDeviceModelUpdated(unsigned What) override;
    void StartNextFirmwareUpdate();
    void UpdateProgressFirmwareUpgrade(quint8 Percentage);
    void OnVistrelFailedToDeliverUpgradePackages();
    void OnLostDevices(std::set<SerialNumber_t> Devices);

Q_SIGNALS:
    void Completed(uint NumberOfCompletedVistrels, uint NumberOfFailedVistrels);
    void ShowUpdateFirmwareDialog(
        int NumberOfOutdatedVistrels, QString CurrentVersion, QString AvailableVersion);

private:
    std::set<SerialNumber_t> CollectOutdated();
    void Disconnect();
    void HoldFirmwareMode(bool hold);
    void Finish();
    FirmwareUpgradeInterface* UploaderOf(
        SerialNumber_t serialNumber, std::shared_ptr<class DeviceControllerInterface>& keep);

    // The scanner's model, or null once the scanner has stopped or gone.
    DeviceScannerModelInterface* Model() const;

    QPointer<VistrelCradleController> m_scanner;
    QString m_currentVersion;
    QString m_latestVersion;
    QByteArray m_image;
    SerialNumber_t m_current = 0;
    std::set<SerialNumber_t> m_toBeUploaded;
    std::set<SerialNumber_t> m_succeeded;
    std::set<SerialNumber_t> m_failed;
    QList<QMetaObject::Connection> m_connections;
    bool m_firmwareModeHeld = false;
};
