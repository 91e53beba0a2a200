#pragma once

#include "model/DeviceScannerModel.h"

// The Tarvo scanner's model: its items are the names of the Tarvo ports that are plugged in.
class V9TarvoDeviceScannerModelInterface : public DeviceScannerModel {
    Q_OBJECT
public:
    using DeviceScannerModel::DeviceScannerModel;
    ~V9TarvoDeviceScannerModelInterface() override = default;
};

// Keeps no transponders: the map operations exist only because every scanner model has them.
class V9TarvoScannerModel : public V9TarvoDeviceScannerModelInterface {
    Q_OBJECT
public:
    V9TarvoScannerModel() = default;

    // Files the serial with no controller and no properties; always null.
    DeviceControllerInterface* GetOrCreateTransponderController(
        SerialNumber_t serialNumber, bool flag) override;
    DeviceControllerInterface* GetTransponderController(SerialNumber_t serialNumber) override;
    void RemoveLostDevices(std::set<SerialNumber_t> devices) override;
    void RemoveLostDevice(SerialNumber_t serialNumber) override;
};
