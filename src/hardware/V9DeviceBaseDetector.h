#pragma once

#include "hardware/CanPacket.h"

#include <QLoggingCategory>
#include <QObject>
#include <QVector>

class CanComm;
class DeviceModel;
class DeviceModelInterface;
class QTimer;
class V9ConnectionHandler;
class V9FirmwareUpgrade;

using LogCategoryFunction = const QLoggingCategory& (*)();

// The polled state machine of one V9 device on the CAN bus: finds the device, walks its numbered
// diagnostic sections into its model, keeps contact through a per-request timer and owns the
// device's firmware uploader.
class V9DeviceBaseDetector : public QObject {
    Q_OBJECT
public:
    enum DeviceState_t {
        NOT_FOUND = 0,
        START_REQUESTING_DIAGNOSTIC = 1,
        REQUESTING_DIAGNOSTIC = 2,
        START_FW_UPGRADE = 3,
        UPGRADING_FW = 4,
        FINISH_FW_UPGRADE = 5,
        OPERATION = 6,
    };
    Q_ENUM(DeviceState_t)

    static constexpr int AnySection = 0xFFFF;
    static constexpr int RequestTimeoutMs = 250;
    static constexpr int FirmwareTimeoutMs = 1000;

    V9DeviceBaseDetector();
    V9DeviceBaseDetector(CanComm* link, int bus, DeviceModelInterface* model, LogCategoryFunction category);
    ~V9DeviceBaseDetector() override;

    virtual void Tick();
    virtual bool ProcessResponseFromDevice(const canpacket_t* reply);
    virtual void Reset();
    virtual void RequestDiagnosticSection(int section);
    virtual bool SetExpectedReply(const canpacket_t* request);
    virtual bool IsExpectedReply(const canpacket_t* reply) const;

    int GetBusId() const { return m_bus; }
    DeviceState_t GetState() const { return m_state; }
    canpacket_t GetRequestHeader() const;
    DeviceModelInterface* GetDeviceModel() const { return m_model; }
    V9FirmwareUpgrade* GetFirmwareUpgrade() const { return m_upgrade; }
    bool IsContactTimerActive() const;

    bool SendMessage(const canpacket_t* packet, int timeoutMs);
    void RequestVersion();
    void StartDiagnostics();
    void SetState(DeviceState_t state);
    void AppendExpectedAnswer(int command, int section);
    void ClearExpectedReply(const canpacket_t* reply);
    int ExpectedReplyCount() const { return m_expected.size(); }

    static QString StateName(int state);

Q_SIGNALS:
    void DeviceDisconnected();
    void DeviceConnected();
    void DeviceOperational();
    void StartUpgradingFirmware(QString FirmwareFileName);
    void UpdateProgressFirmwareUpgrade(uchar Percentage);
    // The upgrade did not complete: cancelled, lost contact, or refused (no image). The panels
    // follow this one signal for every way an upgrade can end without success.
    void FirmwareUpgradeCanceled();
    void TransponderDetected();

public Q_SLOTS:
    virtual void OnDeviceContactTimeout();
    virtual void OnStartUpgrade();
    virtual void OnCancelUpgrade();
    virtual void OnUpgradeFinished();
    virtual void OnUpgradeFailed();

protected:
    virtual int ExtractDiagnosticsData(const canpacket_t* reply);
    DeviceModel* Model() const;
    const QLoggingCategory& Category() const { return m_category(); }
    // Sets the state without a log line or signal.
    void SetStateQuietly(DeviceState_t state) { m_state = state; }
    static quint32 ReadU32(const canpacket_t* packet, int offset);
    static quint16 ReadU16(const canpacket_t* packet, int offset);

    // For the replies the base left to a family: false, with a warning, for one nobody asked for.
    bool AcceptsLeftOverReply(const canpacket_t* reply) const;
    // One step of a board's walk on an expected section reply: the last section makes the board
    // connected and operational, any other asks for the next section.
    void ContinueSectionWalk(const canpacket_t* reply, int lastSection, V9ConnectionHandler* connection);

    CanComm* m_link = nullptr;

private:
    struct ExpectedReply {
        int command;
        int section;
        int timeoutMs;
    };
    static bool Matches(const ExpectedReply& entry, int command, int section);
    // The request asked for again while its answer was still awaited, and how often.
    struct DuplicateRun {
        int command = 0;
        int section = 0;
        int repeats = 0;
    };
    void EndDuplicateRun();
    void EndDuplicateRunIfAnswered();
    void OnTransponderDetected();
    void Wire();

    V9FirmwareUpgrade* m_upgrade = nullptr;
    QTimer* m_contactTimer = nullptr;
    DeviceState_t m_state = NOT_FOUND;
    int m_bus = CanBus::None;
    DeviceModelInterface* m_model = nullptr;
    LogCategoryFunction m_category;
    QVector<ExpectedReply> m_expected;
    DuplicateRun m_duplicateRun;
    int m_requestTimeoutMs = RequestTimeoutMs;
};
