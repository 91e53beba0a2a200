#pragma once

#include "model/DeviceProperties.h"

#include <atomic>

// A timer transponder's entry bookkeeping: the lost-device countdown and selection, and whether
// the current scan cycle has polled it.
class VistrelTimerTransponderDevicePropertiesInterface : public DeviceProperties {
    Q_OBJECT
public:
    using DeviceProperties::DeviceProperties;
    ~VistrelTimerTransponderDevicePropertiesInterface() override = default;

    virtual void MarkPolled() = 0;
    virtual void ClearPolled() = 0;
    virtual bool IsPolled() const = 0;
};

class VistrelTimerTransponderDeviceProperties : public VistrelTimerTransponderDevicePropertiesInterface {
    Q_OBJECT
public:
    explicit VistrelTimerTransponderDeviceProperties(qint32 lostDeviceMs);
    ~VistrelTimerTransponderDeviceProperties() override;

    void MarkPolled() override;
    void ClearPolled() override;
    bool IsPolled() const override;

private:
    std::atomic<bool> m_polled { false };
};
