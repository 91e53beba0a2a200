#pragma once

#include "model/SerialNumber.h"

#include <QString>

class DeviceControllerInterface;
class V9ChargerCaseController;

// Makes the charger case's objects: one controller per port, and the transponder set of a slot.
class V9ChargerCaseFactoryInterface {
public:
    virtual ~V9ChargerCaseFactoryInterface() = default;

    // The controller of the case on the port, with its model and protocol; owned by the caller.
    virtual V9ChargerCaseController* CreateController(const QString& portName) = 0;
    // A transponder's controller, which owns its model and protocol; owned by the caller.
    virtual DeviceControllerInterface* CreateTransponderController(SerialNumber_t id) = 0;
};
