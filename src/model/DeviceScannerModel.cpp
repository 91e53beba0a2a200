/*
 * Keeps the discovered devices and the item names in two stores with separate locks: a recursive
 * mutex for the map and a plain one for the items. Lookups return pointers out of the map, while
 * the walks hand copies of entries to a filter and then to a callback, with the map locked
 * throughout. Item changes are announced through the update notification timer, after the item
 * lock is released.
 */
#include "model/DeviceScannerModel.h"

#include "core/LogCategories.h"
#include "model/DeviceControllerInterface.h"
#include "model/DevicePropertiesInterface.h"

#include <mutex>
#include <vector>

DeviceScannerModel::DeviceScannerModel()
    : DeviceScannerModelInterface(0)
{
    qCDebug(LogCategoryDevice) << "Created device scanner model";
    DeviceModel::Reset();
}

DeviceScannerModel::~DeviceScannerModel()
{
    qCDebug(LogCategoryDevice) << "Destroyed device scanner model";
    qCDebug(LogCategoryDevice) << "Clearing discovered devices";
    // The locker goes at the end of this body, before the mutex member it refers to is destroyed.
    QMutexLocker lock(&m_mapMutex);
    m_deviceMap.clear();
}

// Null means either an unknown serial number or an entry without properties; only the first is
// logged. The lock covers the lookup, not the caller's use of the pointer.
DevicePropertiesInterface* DeviceScannerModel::GetDeviceProperties(SerialNumber_t serialNumber) const
{
    {
        QMutexLocker lock(&m_mapMutex);
        const auto it = m_deviceMap.find(serialNumber);
        if (it != m_deviceMap.end()) {
            return it->second.Properties;
        }
    }
    qCCritical(LogCategoryCradle) << "Returning an empty Device property for" << serialNumber;
    return nullptr;
}

DeviceModelInterface* DeviceScannerModel::GetDeviceModel(SerialNumber_t serialNumber) const
{
    DeviceModelInterface* model = nullptr;
    {
        QMutexLocker lock(&m_mapMutex);
        const auto it = m_deviceMap.find(serialNumber);
        if (it != m_deviceMap.end() && it->second.Controller) {
            model = it->second.Controller->GetModel();
        }
    }
    // One message covers three cases: no entry, an entry without a controller, and a controller
    // without a model.
    if (!model) {
        qCCritical(LogCategoryCradle) << "Returning an empty Device model for" << serialNumber;
    }
    return model;
}

void DeviceScannerModel::DecreaseTimeoutCounterOnAllDevices()
{
    QMutexLocker lock(&m_mapMutex);
    for (const auto& [serialNumber, entry] : m_deviceMap) {
        if (!entry.Properties) {
            qCCritical(LogCategoryDevice)
                << "Properties is NULL in DecreaseTimeoutCounterOnAllDevices for" << serialNumber;
            continue;
        }
        entry.Properties->DecreaseTimeoutCounter();
    }
}

// Works from each model's last-seen time and does not consult the countdown in the properties. A
// device without a controller or model gets no key in the result, so callers must not read a
// missing key as age 0.
std::map<SerialNumber_t, qint64> DeviceScannerModel::CheckTimeoutCounterOnAllDevices() const
{
    std::map<SerialNumber_t, qint64> ages;
    // Taken once, so that all ages refer to the same instant: a device last seen 250 ms before it
    // gets 250. One seen while this call waits for the lock can come out negative.
    const QDateTime now = QDateTime::currentDateTime();
    QMutexLocker lock(&m_mapMutex);
    for (const auto& [serialNumber, entry] : m_deviceMap) {
        if (!entry.Controller) {
            qCCritical(LogCategoryDevice)
                << "Controller is NULL in CheckTimeoutCounterOnAllDevices for" << serialNumber;
            continue;
        }
        const DeviceModelInterface* model = entry.Controller->GetModel();
        if (!model) {
            qCCritical(LogCategoryDevice)
                << "Model is NULL in CheckTimeoutCounterOnAllDevices for" << serialNumber;
            continue;
        }
        ages[serialNumber] = model->GetLastSeen().msecsTo(now);
    }
    return ages;
}

qint32 DeviceScannerModel::GetDeviceCount() const
{
    QMutexLocker lock(&m_mapMutex);
    return static_cast<qint32>(m_deviceMap.size());
}

qint32 DeviceScannerModel::GetItemCount() const
{
    std::lock_guard lock(m_itemMutex);
    return static_cast<qint32>(m_items.size());
}

void DeviceScannerModel::RemoveItem(const QString& item)
{
    qsizetype removed = 0;
    {
        std::lock_guard lock(m_itemMutex);
        // Counts the removed entries so that a name that was not in the list triggers no
        // notification.
        removed = m_items.removeAll(item);
    }
    if (removed > 0) {
        Q_EMIT RestartUpdateNotificationTimer(DeviceModelInterface::NUMBER_OF_ITEMS);
    }
}

void DeviceScannerModel::AddItem(const QString& item)
{
    qsizetype duplicates = 0;
    {
        std::lock_guard lock(m_itemMutex);
        m_items.append(item);
        // The list holds no duplicates between calls, so a count of 0 means the item is new.
        // Adding "A" to a list that holds "A" removes the later copy, returns 1 and sends no
        // notification; the existing order stays.
        duplicates = m_items.removeDuplicates();
    }
    if (duplicates == 0) {
        Q_EMIT RestartUpdateNotificationTimer(DeviceModelInterface::NUMBER_OF_ITEMS);
    }
}

// The map stays locked for the whole walk, so a slow callback holds up other threads that need the
// map. Entries added by a callback are not visited, because the keys were collected before.
void DeviceScannerModel::ForEachDevice(
    const DeviceCallback& callback, const DeviceFilter& filter, void* context)
{
    QMutexLocker lock(&m_mapMutex);
    // The keys are taken first and each entry looked up again, so that a callback which drops
    // an entry neither breaks the walk nor hands a later callback a deleted controller.
    std::vector<SerialNumber_t> serialNumbers;
    serialNumbers.reserve(m_deviceMap.size());
    for (const auto& item : m_deviceMap) {
        serialNumbers.push_back(item.first);
    }
    for (const SerialNumber_t serialNumber : serialNumbers) {
        const auto it = m_deviceMap.find(serialNumber);
        if (it == m_deviceMap.end()) {
            continue;
        }
        // Works on a copy: changes the callback makes to the entry do not reach the map, and the
        // copy stays valid if the callback erases the original.
        DeviceMapEntry entry = it->second;
        entry.SerialNumber = serialNumber;
        // An empty filter accepts every entry. The filter runs even when there is no callback.
        if ((!filter || filter(entry)) && callback) {
            callback(entry, context);
        }
    }
}

void DeviceScannerModel::ForDevice(
    SerialNumber_t serialNumber, const DeviceCallback& callback, const DeviceFilter& filter, void* context)
{
    QMutexLocker lock(&m_mapMutex);
    const auto it = m_deviceMap.find(serialNumber);
    // An unknown serial number is passed over silently; neither filter nor callback runs.
    if (it == m_deviceMap.end()) {
        return;
    }
    DeviceMapEntry entry = it->second;
    entry.SerialNumber = serialNumber;
    if ((!filter || filter(entry)) && callback) {
        callback(entry, context);
    }
}

void DeviceScannerModel::ClearDiscoveredDevices()
{
    qCDebug(LogCategoryDevice) << "Clearing discovered devices";
    QMutexLocker lock(&m_mapMutex);
    m_deviceMap.clear();
}

// Empties the item list but leaves the device map alone; ClearDiscoveredDevices does that.
void DeviceScannerModel::Reset()
{
    {
        std::lock_guard lock(m_itemMutex);
        m_items.clear();
    }
    DeviceModel::Reset();
}
