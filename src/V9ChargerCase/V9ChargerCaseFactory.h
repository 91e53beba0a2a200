/*
 * Keeps the base factory to hand it to the case controllers, which create their port and timer
 * from it; transponder controllers are made without it.
 */
#pragma once

#include "V9ChargerCase/V9ChargerCaseFactoryInterface.h"

class FactoryInterface;

class V9ChargerCaseFactory : public V9ChargerCaseFactoryInterface {
public:
    // The base factory is not owned.
    explicit V9ChargerCaseFactory(FactoryInterface* factory);

    V9ChargerCaseController* CreateController(const QString& portName) override;
    DeviceControllerInterface* CreateTransponderController(SerialNumber_t id) override;

private:
    FactoryInterface* m_factory;
};
