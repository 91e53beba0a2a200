/*
 * Declares the scanner model that owns the transponder controllers, and an interface that adds the
 * link back to the scanner needed to create them.
 */
#pragma once

#include "model/DeviceScannerModel.h"

class DeviceScannerInterface;
class VistrelKeshFactory;

class VistrelKeshDeviceScannerModelInterface : public DeviceScannerModel {
    Q_OBJECT
public:
    using DeviceScannerModel::DeviceScannerModel;
    ~VistrelKeshDeviceScannerModelInterface() override = default;

    // Has to be called before the first controller is requested.
    virtual void SetScanner(DeviceScannerInterface* scanner) = 0;
};

// The known Kesh transponders by serial number; owns their controllers.
class VistrelKeshDeviceScannerModel : public VistrelKeshDeviceScannerModelInterface {
    Q_OBJECT
public:
    explicit VistrelKeshDeviceScannerModel(VistrelKeshFactory* factory);
    ~VistrelKeshDeviceScannerModel() override;

    DeviceControllerInterface* GetOrCreateTransponderController(
        SerialNumber_t serialNumber, bool flag) override;
    // Never creates a controller; returns null for an unknown serial.
    DeviceControllerInterface* GetTransponderController(SerialNumber_t serialNumber) override;
    void RemoveLostDevices(std::set<SerialNumber_t> devices) override;
    void RemoveLostDevice(SerialNumber_t serialNumber) override;
    void SetScanner(DeviceScannerInterface* scanner) override;

private:
    VistrelKeshFactory* m_factory;
    // Not owned; the scanner deletes this model, not the other way round.
    DeviceScannerInterface* m_scanner = nullptr;
};
