#pragma once

#include "V9ChargerCase/V9ChargerCaseModelInterface.h"

#include <map>
#include <memory>

class V9ChargerCaseFactoryInterface;

class V9ChargerCaseModel : public V9ChargerCaseModelInterface {
    Q_OBJECT
public:
    // The factory (not owned) makes the transponder controllers; the model owns what it made.
    explicit V9ChargerCaseModel(V9ChargerCaseFactoryInterface* factory);
    ~V9ChargerCaseModel() override;

    // The map's controller for the id, or a new one filed without properties.
    DeviceControllerInterface* GetOrCreateTransponderController(
        SerialNumber_t serialNumber, bool flag) override;
    // The map's controller, or null (logged).
    DeviceControllerInterface* GetTransponderController(SerialNumber_t serialNumber) override;
    void RemoveLostDevices(std::set<SerialNumber_t> devices) override;
    void RemoveLostDevice(SerialNumber_t serialNumber) override;

private:
    V9ChargerCaseFactoryInterface* m_factory;
    // Every controller this model made, kept until its device is removed or the model goes.
    std::map<SerialNumber_t, std::unique_ptr<DeviceControllerInterface>> m_controllers;
};
