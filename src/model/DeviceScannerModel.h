#pragma once

#include "model/DeviceScannerModelInterface.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <mutex>

// The shared part of every scanner model: the device map under one mutex, the item list and the
// walks. The families supply creation and removal of entries, under m_mapMutex.
class DeviceScannerModel : public DeviceScannerModelInterface {
    Q_OBJECT
public:
    DeviceScannerModel();
    ~DeviceScannerModel() override;

    DevicePropertiesInterface* GetDeviceProperties(SerialNumber_t serialNumber) const override;
    DeviceModelInterface* GetDeviceModel(SerialNumber_t serialNumber) const override;
    void DecreaseTimeoutCounterOnAllDevices() override;
    std::map<SerialNumber_t, qint64> CheckTimeoutCounterOnAllDevices() const override;
    qint32 GetDeviceCount() const override;
    qint32 GetItemCount() const override;
    void RemoveItem(const QString& item) override;
    void AddItem(const QString& item) override;
    void ForEachDevice(const DeviceCallback& callback, const DeviceFilter& filter, void* context) override;
    void ForDevice(SerialNumber_t serialNumber, const DeviceCallback& callback, const DeviceFilter& filter,
        void* context) override;
    void ClearDiscoveredDevices() override;
    void Reset() override;

protected:
    using DeviceMap = std::map<SerialNumber_t, DeviceMapEntry>;

    // Recursive, so that a walk's filter and callback may use the model's lookups and counts (the
    // selection filters do), and even drop an entry.
    mutable QRecursiveMutex m_mapMutex;
    DeviceMap m_deviceMap;

private:
    mutable std::mutex m_itemMutex;
    QStringList m_items;
};
