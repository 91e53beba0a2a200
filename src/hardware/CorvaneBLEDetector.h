#pragma once

#include "hardware/CorvaneBoardDetector.h"

class CorvaneBLESpecification;

// Follows the Corvane's radio board (bus 6, requests on 0x767, replies on 0x776). Sections 5 to 8
// carry the radio power, the default PIN and the two halves of the MAC address.
class CorvaneBLEDetector : public CorvaneBoardDetector {
    Q_OBJECT
public:
    static constexpr int LastSection = 8;

    CorvaneBLEDetector(CanComm* link, CorvaneBLESpecification* model);

    CorvaneBLESpecification* GetSpecification() const { return m_specification; }

protected:
    int ExtractDiagnosticsData(const canpacket_t* reply) override;

private:
    CorvaneBLESpecification* m_specification;
};
