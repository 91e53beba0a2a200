#pragma once

#include "model/DeviceScannerModel.h"

#include <array>
#include <memory>

class DeviceScannerInterface;
class VistrelTimerFactory;

class VistrelTimerCradleModelInterface : public DeviceScannerModel {
    Q_OBJECT
public:
    using DeviceScannerModel::DeviceScannerModel;
    ~VistrelTimerCradleModelInterface() override = default;

    virtual void ClearPolledFlags() = 0;
    virtual bool AllTranspondersPolled() = 0;
    // Writes up to `maximum` unpolled serial numbers, lowest first, and marks them polled; places
    // not written keep what the caller put there.
    virtual void TakeUnpolledTransponders(std::array<SerialNumber_t, 5>& serialNumbers, int maximum) = 0;
    virtual void SetScanner(DeviceScannerInterface* scanner) = 0;
};

// The cradle's own device model and the map of its transponders. The map entry owns each
// transponder's controller (which owns its model, protocol and uploader) and its properties; the
// last owner to let go schedules the deletion on the objects' own thread, so nothing is deleted
// under a call that may still reach it. Every map access takes the map lock, and nothing is
// emitted while it is held.
class VistrelTimerCradleModel : public VistrelTimerCradleModelInterface {
    Q_OBJECT
public:
    explicit VistrelTimerCradleModel(VistrelTimerFactory* factory);
    ~VistrelTimerCradleModel() override;

    void Reset() override;
    DeviceControllerInterface* GetOrCreateTransponderController(
        SerialNumber_t serialNumber, bool flag) override;
    DeviceControllerInterface* GetTransponderController(SerialNumber_t serialNumber) override;
    std::shared_ptr<DeviceControllerInterface> ShareTransponderController(
        SerialNumber_t serialNumber) override;
    // The properties for a caller that keeps them beyond the model's lock (a tile), shared like
    // the controller.
    std::shared_ptr<DevicePropertiesInterface> ShareDeviceProperties(SerialNumber_t serialNumber);
    void RemoveLostDevices(std::set<SerialNumber_t> devices) override;
    void RemoveLostDevice(SerialNumber_t serialNumber) override;
    void ClearDiscoveredDevices() override;
    void ClearPolledFlags() override;
    bool AllTranspondersPolled() override;
    void TakeUnpolledTransponders(std::array<SerialNumber_t, 5>& serialNumbers, int maximum) override;
    void SetScanner(DeviceScannerInterface* scanner) override;

    bool HasTransponder(SerialNumber_t serialNumber) const;
    std::set<SerialNumber_t> GetSerialNumbers() const;

private:
    struct Owners {
        std::shared_ptr<DeviceControllerInterface> controller;
        std::shared_ptr<DevicePropertiesInterface> properties;
    };

    VistrelTimerFactory* m_factory;
    DeviceScannerInterface* m_scanner = nullptr;
    // Beside the base's map and under the same lock.
    std::map<SerialNumber_t, Owners> m_owners;
};
