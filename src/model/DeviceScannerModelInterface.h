#pragma once

#include "model/DeviceMapEntry.h"
#include "model/DeviceModel.h"
#include "model/SerialNumber.h"

#include <functional>
#include <map>
#include <memory>
#include <set>

class DeviceControllerInterface;
class DevicePropertiesInterface;

// A scanner's model: the discovered devices by serial number and the items (port names) it
// serves. Every operation that reads or changes the device map holds the model's map mutex.
class DeviceScannerModelInterface : public DeviceModel {
    Q_OBJECT
public:
    // Decides whether a walk visits an entry; gets a copy of the entry.
    using DeviceFilter = std::function<bool(DeviceMapEntry)>;
    // Called for each visited entry with the copy and the walk's context value. It runs while
    // the map mutex is held; the model's own lookups and counts may be called from it.
    using DeviceCallback = std::function<void(DeviceMapEntry&, void*)>;

    using DeviceModel::DeviceModel;
    ~DeviceScannerModelInterface() override = default;

    virtual DevicePropertiesInterface* GetDeviceProperties(SerialNumber_t serialNumber) const = 0;
    virtual DeviceModelInterface* GetDeviceModel(SerialNumber_t serialNumber) const = 0;
    // The family returns the existing controller or creates one with its properties.
    virtual DeviceControllerInterface* GetOrCreateTransponderController(
        SerialNumber_t serialNumber, bool flag)
        = 0;
    virtual DeviceControllerInterface* GetTransponderController(SerialNumber_t serialNumber) = 0;
    // The controller for a caller that uses it outside the model's lock: a family whose map owns
    // its controllers shares that ownership, so the controller outlives the use. The default only
    // wraps the pointer that GetTransponderController gives.
    virtual std::shared_ptr<DeviceControllerInterface> ShareTransponderController(SerialNumber_t serialNumber)
    {
        return std::shared_ptr<DeviceControllerInterface>(std::shared_ptr<void>(), GetTransponderController(serialNumber));
    }
    virtual void DecreaseTimeoutCounterOnAllDevices() = 0;
    // Milliseconds since each device was last seen, by serial number. Kept at 64 bits so that a
    // device never seen (last seen in 1970) still counts as long gone.
    virtual std::map<SerialNumber_t, qint64> CheckTimeoutCounterOnAllDevices() const = 0;
    virtual void RemoveLostDevices(std::set<SerialNumber_t> devices) = 0;
    virtual void RemoveLostDevice(SerialNumber_t serialNumber) = 0;
    virtual qint32 GetDeviceCount() const = 0;
    virtual qint32 GetItemCount() const = 0;
    virtual void RemoveItem(const QString& item) = 0;
    virtual void AddItem(const QString& item) = 0;
    virtual void ForEachDevice(const DeviceCallback& callback, const DeviceFilter& filter, void* context) = 0;
    virtual void ForDevice(SerialNumber_t serialNumber, const DeviceCallback& callback,
        const DeviceFilter& filter, void* context)
        = 0;
    // Forgets every device; the controllers and properties stay alive.
    virtual void ClearDiscoveredDevices() = 0;

Q_SIGNALS:
    // A device model's Updated mask, carried upward.
    void ModelUpdated(unsigned What);
    void RemovedLostDevice(SerialNumber_t SerialNumber);
    void RemovedLostDevices(std::set<SerialNumber_t> Devices);
};
