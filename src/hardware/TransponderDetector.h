#pragma once

#include "hardware/V9DeviceBaseDetector.h"

class TransponderSpecification;

// Follows the V9 transponder on the Tarvo (bus 0). It is found by its section 0 (it does not
// answer the version command), walks sections 0 to 10, is connected after section 5 and
// operational after section 10, and in service polls section 8 (battery time) every tick.
class TransponderDetector : public V9DeviceBaseDetector {
    Q_OBJECT
public:
    TransponderDetector(CanComm* link, TransponderSpecification* model);

    TransponderSpecification* GetModel() const { return m_specification; }
    void RestartDiagnostics() { StartDiagnostics(); }

    void Tick() override;
    bool ProcessResponseFromDevice(const canpacket_t* reply) override;
    void Reset() override;
    bool SetExpectedReply(const canpacket_t* request) override;

public Q_SLOTS:
    void OnDeviceContactTimeout() override;

protected:
    int ExtractDiagnosticsData(const canpacket_t* reply) override;

private:
    TransponderSpecification* m_specification;
};
