/*
 * Keeps one controller per serial number in a map and deletes it when the device is lost or the
 * model is destroyed. Controllers are made on first request through the factory, using the scanner
 * given to SetScanner, and their models' updates are passed on as this model's own signal.
 */
#include "VistrelKesh/VistrelKeshDeviceScannerModel.h"

#include "VistrelKesh/VistrelKeshFactory.h"
#include "core/LogCategories.h"
#include "model/DeviceControllerInterface.h"

VistrelKeshDeviceScannerModel::VistrelKeshDeviceScannerModel(VistrelKeshFactory* factory)
    : m_factory(factory)
{
}

VistrelKeshDeviceScannerModel::~VistrelKeshDeviceScannerModel()
{
    QMutexLocker lock(&m_mapMutex);
    for (auto& [serialNumber, entry] : m_deviceMap) {
        delete entry.Controller;
        entry.Controller = nullptr;
    }
    m_deviceMap.clear();
}

DeviceControllerInterface* VistrelKeshDeviceScannerModel::GetOrCreateTransponderController(
    SerialNumber_t serialNumber, bool flag)
{
    // Held through lookup and creation, so two callers cannot each create a controller for the
    // same serial. The flag matters only on creation; an existing controller is returned
    // unchanged.
    QMutexLocker lock(&m_mapMutex);
    const auto it = m_deviceMap.find(serialNumber);
    if (it != m_deviceMap.end()) {
        return it->second.Controller;
    }
    DeviceControllerInterface* controller
        = m_factory->CreateTransponderController(m_scanner, serialNumber, flag);
    // A failure is not stored, so a later request tries again.
    if (!controller) {
        return nullptr;
    }
    DeviceMapEntry entry;
    entry.SerialNumber = serialNumber;
    entry.Controller = controller;
    m_deviceMap.emplace(serialNumber, entry);
    if (DeviceModelInterface* model = controller->GetModel()) {
        connect(model, &DeviceModelInterface::Updated, this, &DeviceScannerModelInterface::ModelUpdated);
    }
    return controller;
}

// Looks up without creating; an unknown serial is logged as critical and gives null.
DeviceControllerInterface* VistrelKeshDeviceScannerModel::GetTransponderController(
    SerialNumber_t serialNumber)
{
    const auto it = m_deviceMap.find(serialNumber);
    if (it != m_deviceMap.end() && it->second.Controller) {
        return it->second.Controller;
    }
    qCCritical(LogCategoryCradle) << "Returning an empty transponder controller for" << serialNumber;
    return nullptr;
}

// Each known serial produces its own RemovedLostDevice signal; unknown ones are skipped.
void VistrelKeshDeviceScannerModel::RemoveLostDevices(std::set<SerialNumber_t> devices)
{
    for (const SerialNumber_t serialNumber : devices) {
        RemoveLostDevice(serialNumber);
    }
}

void VistrelKeshDeviceScannerModel::RemoveLostDevice(SerialNumber_t serialNumber)
{
    {
        QMutexLocker lock(&m_mapMutex);
        const auto it = m_deviceMap.find(serialNumber);
        if (it == m_deviceMap.end()) {
            return;
        }
        delete it->second.Controller;
        m_deviceMap.erase(it);
    }
    // Emitted after the lock is released, so a slot may call back into the model. The controller
    // is already deleted by then, so listeners get only the serial number.
    Q_EMIT RemovedLostDevice(serialNumber);
}

void VistrelKeshDeviceScannerModel::SetScanner(DeviceScannerInterface* scanner) { m_scanner = scanner; }
