#pragma once

#include "model/DeviceController.h"

// A controller of a transponder: a device controller that can also read the clock.
class TransponderControllerInterface : public DeviceController {
    Q_OBJECT
public:
    using DeviceController::DeviceController;
    ~TransponderControllerInterface() override = default;

    virtual void RequestRtc() = 0;
};
