/*
 * Keeps the transponders known to the cradle, creating each one's controller and properties on
 * first request and releasing them when the device is lost or the map is cleared. Raw pointers for
 * lookups sit in m_deviceMap and the owning ones in m_owners; both change together under
 * m_mapMutex. Removed owners move to a local declared outside the lock, so they are released after
 * it is unlocked. Polling works in rounds over the same map: unpolled transponders are taken in
 * batches until all are marked, and ClearPolledFlags opens the next round.
 */
#include "VistrelTimer/VistrelTimerCradleModel.h"

#include "VistrelTimer/VistrelTimerFactory.h"
#include "VistrelTimer/VistrelTimerTransponderDeviceProperties.h"
#include "core/LogCategories.h"
#include "model/DeviceControllerInterface.h"

#include <vector>

namespace {
// The objects belong to the thread that made them: they go there once control is back in its
// event loop (or when it finishes), after every queued call to them.
void DeleteOnOwnThread(QObject* object)
{
    // A shared_ptr given a null pointer together with a deleter still calls the deleter, so a null
    // from the factory ends up here.
    if (object) {
        object->deleteLater();
    }
}

// Gives null for an entry without properties or with another kind; the polling methods then pass
// over it, and AllTranspondersPolled counts it as done.
VistrelTimerTransponderDevicePropertiesInterface* TimerProperties(const DeviceMapEntry& entry)
{
    return qobject_cast<VistrelTimerTransponderDevicePropertiesInterface*>(entry.Properties);
}
}

VistrelTimerCradleModel::VistrelTimerCradleModel(VistrelTimerFactory* factory)
    : m_factory(factory)
{
}

VistrelTimerCradleModel::~VistrelTimerCradleModel()
{
    std::map<SerialNumber_t, Owners> owners;
    {
        QMutexLocker lock(&m_mapMutex);
        m_deviceMap.clear();
        owners.swap(m_owners);
    }
}

// Forgets only the scanner and keeps the transponders; controllers created before the next
// SetScanner are given a null scanner.
void VistrelTimerCradleModel::Reset()
{
    QMutexLocker lock(&m_mapMutex);
    m_scanner = nullptr;
}

bool VistrelTimerCradleModel::HasTransponder(SerialNumber_t serialNumber) const
{
    QMutexLocker lock(&m_mapMutex);
    return m_deviceMap.count(serialNumber) != 0;
}

std::set<SerialNumber_t> VistrelTimerCradleModel::GetSerialNumbers() const
{
    std::set<SerialNumber_t> serialNumbers;
    QMutexLocker lock(&m_mapMutex);
    for (const auto& item : m_deviceMap) {
        serialNumbers.insert(item.first);
    }
    return serialNumbers;
}

// `flag` counts only when the controller is created; for a known serial number the existing
// controller is returned whatever it says.
DeviceControllerInterface* VistrelTimerCradleModel::GetOrCreateTransponderController(
    SerialNumber_t serialNumber, bool flag)
{
    DeviceScannerInterface* scanner = nullptr;
    {
        QMutexLocker lock(&m_mapMutex);
        const auto it = m_deviceMap.find(serialNumber);
        if (it != m_deviceMap.end()) {
            return it->second.Controller;
        }
        scanner = m_scanner;
    }
    if (!m_factory) {
        return nullptr;
    }
    // Made outside the lock: the new objects announce themselves and send their first requests.
    Owners owners;
    owners.controller.reset(
        m_factory->CreateTransponderController(scanner, serialNumber, flag), DeleteOnOwnThread);
    owners.properties.reset(m_factory->CreateDeviceProperties(), DeleteOnOwnThread);
    if (DeviceModelInterface* model = owners.controller ? owners.controller->GetModel() : nullptr) {
        connect(model, &DeviceModelInterface::Updated, this, &DeviceScannerModelInterface::ModelUpdated);
    }
    // Another thread may have added the same serial number while the lock was free, so the map is
    // searched again and the entry already there wins. The objects made here are then released on
    // return, after the unlock, because `lock` is declared after `owners` and so is destroyed
    // first.
    QMutexLocker lock(&m_mapMutex);
    const auto it = m_deviceMap.find(serialNumber);
    if (it != m_deviceMap.end()) {
        return it->second.Controller;
    }
    m_deviceMap[serialNumber]
        = DeviceMapEntry { serialNumber, owners.controller.get(), owners.properties.get() };
    // Read before the move below, which leaves owners.controller empty.
    DeviceControllerInterface* controller = owners.controller.get();
    m_owners[serialNumber] = std::move(owners);
    return controller;
}

// The raw pointer is good only while someone still owns the controller; a caller that keeps it
// across a possible removal needs ShareTransponderController.
DeviceControllerInterface* VistrelTimerCradleModel::GetTransponderController(SerialNumber_t serialNumber)
{
    {
        QMutexLocker lock(&m_mapMutex);
        const auto it = m_deviceMap.find(serialNumber);
        if (it != m_deviceMap.end() && it->second.Controller) {
            return it->second.Controller;
        }
    }
    qCCritical(LogCategoryCradle) << "Returning an empty transponder controller for" << serialNumber;
    return nullptr;
}

std::shared_ptr<DeviceControllerInterface> VistrelTimerCradleModel::ShareTransponderController(
    SerialNumber_t serialNumber)
{
    // The copy is taken under the lock, so a removal on another thread either comes first and
    // yields null here, or leaves the caller's copy keeping the controller alive.
    QMutexLocker lock(&m_mapMutex);
    const auto it = m_owners.find(serialNumber);
    return it != m_owners.end() ? it->second.controller : nullptr;
}

std::shared_ptr<DevicePropertiesInterface> VistrelTimerCradleModel::ShareDeviceProperties(
    SerialNumber_t serialNumber)
{
    QMutexLocker lock(&m_mapMutex);
    const auto it = m_owners.find(serialNumber);
    return it != m_owners.end() ? it->second.properties : nullptr;
}

void VistrelTimerCradleModel::RemoveLostDevices(std::set<SerialNumber_t> devices)
{
    // Holds the removed owners until the method returns, so directly connected slots of
    // RemovedLostDevices run before this model lets go of the objects.
    std::vector<Owners> released;
    {
        QMutexLocker lock(&m_mapMutex);
        for (const SerialNumber_t serialNumber : devices) {
            m_deviceMap.erase(serialNumber);
            const auto it = m_owners.find(serialNumber);
            if (it != m_owners.end()) {
                released.push_back(std::move(it->second));
                m_owners.erase(it);
            }
        }
    }
    // Carries the set as given, including serial numbers that had no entry.
    Q_EMIT RemovedLostDevices(devices);
}

void VistrelTimerCradleModel::RemoveLostDevice(SerialNumber_t serialNumber)
{
    Owners released;
    {
        QMutexLocker lock(&m_mapMutex);
        m_deviceMap.erase(serialNumber);
        const auto it = m_owners.find(serialNumber);
        if (it != m_owners.end()) {
            released = std::move(it->second);
            m_owners.erase(it);
        }
    }
    Q_EMIT RemovedLostDevice(serialNumber);
}

// Emits no signal, unlike the two removal methods.
void VistrelTimerCradleModel::ClearDiscoveredDevices()
{
    std::map<SerialNumber_t, Owners> released;
    {
        QMutexLocker lock(&m_mapMutex);
        m_deviceMap.clear();
        released.swap(m_owners);
    }
}

void VistrelTimerCradleModel::ClearPolledFlags()
{
    QMutexLocker lock(&m_mapMutex);
    for (const auto& item : m_deviceMap) {
        if (auto* properties = TimerProperties(item.second)) {
            properties->ClearPolled();
        }
    }
}

// An empty map counts as fully polled.
bool VistrelTimerCradleModel::AllTranspondersPolled()
{
    QMutexLocker lock(&m_mapMutex);
    for (const auto& item : m_deviceMap) {
        auto* properties = TimerProperties(item.second);
        if (properties && !properties->IsPolled()) {
            return false;
        }
    }
    return true;
}

void VistrelTimerCradleModel::TakeUnpolledTransponders(
    std::array<SerialNumber_t, 5>& serialNumbers, int maximum)
{
    // Keeps within the array's five places: a maximum of 8 gives 5, and zero or a negative one
    // takes nothing.
    const int count = qMin(maximum, int(serialNumbers.size()));
    int taken = 0;
    // Searching and marking happen under one lock, so two callers cannot take the same
    // transponder. With 10, 20 and 30 in the map, 10 already polled and a maximum of 2, places 0
    // and 1 receive 20 and 30.
    QMutexLocker lock(&m_mapMutex);
    for (const auto& item : m_deviceMap) {
        if (taken >= count) {
            break;
        }
        auto* properties = TimerProperties(item.second);
        if (properties && !properties->IsPolled()) {
            properties->MarkPolled();
            serialNumbers[size_t(taken++)] = item.first;
        }
    }
}

void VistrelTimerCradleModel::SetScanner(DeviceScannerInterface* scanner)
{
    QMutexLocker lock(&m_mapMutex);
    m_scanner = scanner;
}
