#pragma once

#include "model/SerialNumber.h"

class DeviceControllerInterface;
class DevicePropertiesInterface;

// One device of a scanner model's map. The scanner model owns neither object; either may be null.
struct DeviceMapEntry {
    SerialNumber_t SerialNumber = 0;
    DeviceControllerInterface* Controller = nullptr;
    DevicePropertiesInterface* Properties = nullptr;
};
