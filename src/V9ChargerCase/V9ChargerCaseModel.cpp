/*
 * Keeps the transponder controllers of a charger case by serial number, creating each on first
 * request. One map owns the controllers and the other files plain pointers to them for lookup;
 * both are changed together under the same mutex. A pointer handed out stays valid until its
 * serial number is removed or the model is destroyed.
 */
#include "V9ChargerCase/V9ChargerCaseModel.h"

#include "V9ChargerCase/V9ChargerCaseFactoryInterface.h"
#include "core/LogCategories.h"
#include "model/DeviceControllerInterface.h"
#include "model/DeviceModelInterface.h"

V9ChargerCaseModel::V9ChargerCaseModel(V9ChargerCaseFactoryInterface* factory)
    : m_factory(factory)
{
}

V9ChargerCaseModel::~V9ChargerCaseModel()
{
    QMutexLocker lock(&m_mapMutex);
    m_deviceMap.clear();
    m_controllers.clear();
}

DeviceControllerInterface* V9ChargerCaseModel::GetOrCreateTransponderController(
    SerialNumber_t serialNumber, bool flag)
{
    Q_UNUSED(flag)
    QMutexLocker lock(&m_mapMutex);
    const auto filed = m_deviceMap.find(serialNumber);
    if (filed != m_deviceMap.end() && filed->second.Controller) {
        return filed->second.Controller;
    }
    // This lookup inserts an empty entry for a new number, which is why the branch without a
    // factory erases it again. If the factory returns null, that null is filed and the next call
    // asks the factory once more.
    auto& owned = m_controllers[serialNumber];
    if (!owned) {
        if (!m_factory) {
            m_controllers.erase(serialNumber);
            return nullptr;
        }
        owned.reset(m_factory->CreateTransponderController(serialNumber));
        if (owned && owned->GetModel()) {
            // Connected only on creation, so a controller found again does not forward its updates
            // twice.
            connect(owned->GetModel(), &DeviceModelInterface::Updated, this,
                &DeviceScannerModelInterface::ModelUpdated);
        }
    }
    DeviceMapEntry& entry = m_deviceMap[serialNumber];
    entry.SerialNumber = serialNumber;
    entry.Controller = owned.get();
    entry.Properties = nullptr;
    return owned.get();
}

DeviceControllerInterface* V9ChargerCaseModel::GetTransponderController(SerialNumber_t serialNumber)
{
    {
        QMutexLocker lock(&m_mapMutex);
        const auto it = m_deviceMap.find(serialNumber);
        if (it != m_deviceMap.end() && it->second.Controller) {
            return it->second.Controller;
        }
    }
    qCCritical(LogCategoryV9ChargerCase) << "Returning an empty transponder controller for" << serialNumber;
    return nullptr;
}

void V9ChargerCaseModel::RemoveLostDevices(std::set<SerialNumber_t> devices)
{
    // The lock is taken anew for each device, so other threads can use the maps in between.
    for (const SerialNumber_t serialNumber : devices) {
        RemoveLostDevice(serialNumber);
    }
}

void V9ChargerCaseModel::RemoveLostDevice(SerialNumber_t serialNumber)
{
    std::unique_ptr<DeviceControllerInterface> controller;
    {
        QMutexLocker lock(&m_mapMutex);
        // Both entries go under one lock, so no lookup can find a pointer to a controller about to
        // be deleted. An unknown number changes nothing.
        m_deviceMap.erase(serialNumber);
        const auto it = m_controllers.find(serialNumber);
        if (it != m_controllers.end()) {
            controller = std::move(it->second);
            m_controllers.erase(it);
        }
    }
    // Deleted outside the lock: its destructor may log or reach other objects.
}
