#pragma once

#include "hardware/V9DeviceBaseDetector.h"

class TarvoSpecification;

// Follows the Tarvo itself (bus 2, CAN id 0x722 both ways): besides the common version request
// and diagnostic walk it sets the bridge mode, reads the Tarvo's clock and downloads the log
// records that the Tarvo keeps.
class TarvoDetector : public V9DeviceBaseDetector {
    Q_OBJECT
public:
    enum BrideModeType { OFF = 0, SEMI = 1, FULL = 2 };
    Q_ENUM(BrideModeType)

    static constexpr int LongCommandTimeoutMs = 2000;
    static constexpr quint8 LogEnd = 0xFF;
    static constexpr quint8 LogCleared = 0xFE;
    static constexpr quint8 LogRecordLastChunk = 40;

    TarvoDetector(CanComm* link, TarvoSpecification* model);

    TarvoSpecification* GetSpecification() const { return m_specification; }
    BrideModeType GetBridgeMode() const { return m_bridgeMode; }

    void SetBridgeMode(BrideModeType mode);
    void RequestRtc();
    void RequestVersion() { V9DeviceBaseDetector::RequestVersion(); }
    void RequestLogData(quint8 chunk);

    bool ProcessResponseFromDevice(const canpacket_t* reply) override;
    void RequestDiagnosticSection(int section) override;
    bool SetExpectedReply(const canpacket_t* request) override;

Q_SIGNALS:
    void SignalSendingLogDiagnostics();

public Q_SLOTS:
    void OnFinishPostingLogDiagnostics();
    void OnDeviceConnected();

protected:
    int ExtractDiagnosticsData(const canpacket_t* reply) override;

private:
    void SendShort(quint8 command, int length, quint8 argument, int timeoutMs);
    void ProcessClock(const canpacket_t* reply);
    void ProcessLogChunk(const canpacket_t* reply);

    TarvoSpecification* m_specification;
    BrideModeType m_bridgeMode = OFF;
};
