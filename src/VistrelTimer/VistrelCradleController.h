#pragma once

#include "model/DeviceScannerInterface.h"

#include <QMutex>

#include <array>
#include <atomic>
#include <deque>
#include <set>

class BackOfficeInterface;
class FactoryInterface;
class MessageQueueHandlerInterface;
class QThread;
class SerialPortInterface;
class SerialPortInfoInterface;
class TimerInterface;
class TransmitMessageStruct;
class VistrelCradleProtocol;
class VistrelTimerCradleModel;
class VistrelTimerFactoryInterface;

// The timer cradle's device scanner. It lives on the thread its owner moves it to (the
// "ScanningThread"): its slots, timers, work items and scan steps run there. The protocol runs on
// the "ProtocolThread", the port on the "Serial port thread" and the message queue on its own.
//
// Ending it: Stop() from the owner's thread while the controller's thread still runs its event
// loop (the one shutdown path, bounded), then quit and join that thread and delete the controller.
class VistrelCradleController : public DeviceScannerInterface {
    Q_OBJECT
public:
    enum WorkType_t { SCAN_STEP = 0, CLOSE_CRADLE_CONNECTION = 1, OPEN_CRADLE_CONNECTION = 2 };
    Q_ENUM(WorkType_t)
    enum ScanState_t { SWITCH = 0, DISCOVERY = 1, POLL = 2, STOPPED = 3 };
    Q_ENUM(ScanState_t)

    static constexpr quint16 CradleProductId = 16;
    static constexpr int ReconnectIntervalMs = 500;
    static constexpr int ThreadJoinTimeoutMs = 5000;

    // Owns the protocol, the model and the cradle firmware uploader (which may be null); the
    // factories and the back office (which may be null) are not owned.
    VistrelCradleController(VistrelCradleProtocol* protocol, FactoryInterface* factory,
        VistrelTimerFactoryInterface* timerFactory, VistrelTimerCradleModel* model,
        BackOfficeInterface* backOffice, FirmwareUpgradeInterface* cradleUploader);
    ~VistrelCradleController() override;

    void Scan() override;
    bool IsTransponderFirmwareModeActive() const { return m_transponderFirmwareMode; }
    DeviceScannerModelInterface* GetDeviceScannerModel() override;

    // Stops everything the controller runs, on its own thread: timers, queue, port and its thread,
    // the protocol thread, the transponders, the model and the protocol; then hands the controller
    // back to the thread that made it. Returns false when that did not finish within the time.
    bool Stop(int timeoutMs = 10000);

    // The last port of the list with the maker's vendor id and the cradle's product id.
    static bool FindCradlePort(SerialPortInterface* port, QString& name);

public Q_SLOTS:
    void OnSendMessage(QByteArray Message) override;
    void ActivateTransponderFirmwareMode();
    void DeactivateTransponderFirmwareMode();
    void OnTryToRestoreCradleConnection();
    void OnLostConnection();
    void OnEstablishedConnection();
    void OnTriggerNewScan();
    void OnScanDone(int MaxAllowedIdleTimeMs);
    void OnFoundNewDevice(SerialNumber_t Transponder);
    void OnPostWorkOnQueue(VistrelCradleController::WorkType_t Work);
    // Scanning held for a cradle firmware upload goes on; does nothing when nothing was held.
    void OnRestoreScanning();
    // Holds new scan cycles while the cradle's firmware is uploaded.
    void OnPauseScanning();
    void OnWorkItemPosted();

Q_SIGNALS:
    void RestartConnectionTimer();
    void CloseCradleConnectionSignal();
    void ScanDone(int MaxAllowedIdleTimeMs);
    void DiscoveredDevices(int ConnectedDevices);
    void PostedWorkItem();

private Q_SLOTS:
    void OnTransmitMessage(TransmitMessageStruct* Message);
    void OnContinueScanning();
    void OnScanTimerExpired();

private:
    void Shutdown();
    void OpenCradleConnection();
    void CloseCradleConnection();
    void StartSerialPortThread();
    void FinishScan();
    void ReportLost(const std::set<SerialNumber_t>& devices, bool cradleLost);
    void StartScanTimer(int intervalMs);
    void ChangeScanTokens(int delta);
    static int ReadInt(const struct SettingKey& key);

    VistrelCradleProtocol* m_protocol;
    VistrelTimerCradleModel* m_model;
    FactoryInterface* m_factory;
    VistrelTimerFactoryInterface* m_timerFactory;
    BackOfficeInterface* m_backOffice;
    QThread* m_ownerThread;

    QMutex m_workMutex;
    std::deque<WorkType_t> m_work;

    TimerInterface* m_reconnectTimer = nullptr;
    TimerInterface* m_scanTimer = nullptr;
    QThread* m_protocolThread = nullptr;
    SerialPortInterface* m_port = nullptr;
    QThread* m_portThread = nullptr;
    MessageQueueHandlerInterface* m_queue = nullptr;

    int m_lostDeviceMs;
    int m_scanIntervalMs;
    int m_lastDeviceCount = -1;
    std::atomic<bool> m_transponderFirmwareMode { false };
    bool m_bit = true;
    ScanState_t m_state = SWITCH;
    bool m_lossReported = false;
    // The scan chain: a frame of the cycle awaits its completion, or the scan timer holds it.
    bool m_scanFrameInFlight = false;
    bool m_chainTimed = false;
    bool m_pausedForUpgrade = false;
    // Scan steps pending, in flight or timed: never more than one.
    int m_scanTokens = 0;
    std::atomic<bool> m_shutDown { false };
};
