#pragma once

#include "model/DeviceProtocolInterface.h"

// A transponder's protocol: a device protocol that can also ask for the clock.
class TransponderProtocolInterface : public DeviceProtocolInterface {
    Q_OBJECT
public:
    using DeviceProtocolInterface::DeviceProtocolInterface;
    ~TransponderProtocolInterface() override = default;

    // Requests the transponder's clock.
    virtual void GetRtc() = 0;
};
