/*
 * Meets the scanner model's map operations without handing out a controller: a serial can be filed
 * and erased under m_mapMutex, yet both lookups return null.
 */
#include "hardware/V9TarvoScannerModel.h"

#include <QMutexLocker>

DeviceControllerInterface* V9TarvoScannerModel::GetOrCreateTransponderController(
    SerialNumber_t serialNumber, bool flag)
{
    Q_UNUSED(flag)
    QMutexLocker lock(&m_mapMutex);
    DeviceMapEntry& entry = m_deviceMap[serialNumber];
    entry.SerialNumber = serialNumber;
    entry.Controller = nullptr;
    entry.Properties = nullptr;
    return nullptr;
}

DeviceControllerInterface* V9TarvoScannerModel::GetTransponderController(SerialNumber_t serialNumber)
{
    Q_UNUSED(serialNumber)
    return nullptr;
}

void V9TarvoScannerModel::RemoveLostDevices(std::set<SerialNumber_t> devices)
{
    for (const SerialNumber_t serialNumber : devices) {
        // The lock is taken anew for each serial, so other threads may reach the map between two
        // removals.
        RemoveLostDevice(serialNumber);
    }
}

void V9TarvoScannerModel::RemoveLostDevice(SerialNumber_t serialNumber)
{
    QMutexLocker lock(&m_mapMutex);
    m_deviceMap.erase(serialNumber);
}
