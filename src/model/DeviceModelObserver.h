#pragma once

// Whatever follows one device model: connect the model's Updated to OnDeviceModelUpdated, which
// the observing class also declares as a Qt slot.
class DeviceModelObserver {
public:
    virtual ~DeviceModelObserver() = default;
    virtual void OnDeviceModelUpdated(unsigned What) = 0;
};
