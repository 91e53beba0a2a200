#pragma once

#include "hardware/V9DeviceBaseDetector.h"

class BelmixSpecification;

// Follows the Belmix link device (bus 1, requests on 0x717, replies on 0x771). Its walk ends at
// section 5, the power adjustment; that reply makes it connected and operational at once.
class BelmixDetector : public V9DeviceBaseDetector {
    Q_OBJECT
public:
    static constexpr int LastSection = 5;

    BelmixDetector(CanComm* link, BelmixSpecification* model);

    BelmixSpecification* GetSpecification() const { return m_specification; }

    bool ProcessResponseFromDevice(const canpacket_t* reply) override;

protected:
    int ExtractDiagnosticsData(const canpacket_t* reply) override;

private:
    BelmixSpecification* m_specification;
};
