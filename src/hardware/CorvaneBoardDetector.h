#pragma once

#include "hardware/V9DeviceBaseDetector.h"

class V9DeviceSpecification;

// What the Corvane's two boards share: the walk ends at the board's last section, which makes it
// connected and operational, and a finished flashing is announced so that the Corvane can go on
// with the next image of its chain.
class CorvaneBoardDetector : public V9DeviceBaseDetector {
    Q_OBJECT
public:
    bool ProcessResponseFromDevice(const canpacket_t* reply) override;

Q_SIGNALS:
    void FirmwareUpgradeFinished();

public Q_SLOTS:
    void OnUpgradeFinished() override;

protected:
    CorvaneBoardDetector(
        CanComm* link, int bus, V9DeviceSpecification* model, LogCategoryFunction category, int lastSection);

private:
    V9DeviceSpecification* m_specification;
    int m_lastSection;
};
