/*
 * Starts the lost-device countdown by setting its reload value before reloading the counter, and
 * keeps the polled flag of the scan cycle. The flag is atomic, so marking, clearing and reading it
 * need no lock.
 */
#include "VistrelTimer/VistrelTimerTransponderDeviceProperties.h"

#include "core/LogCategories.h"

VistrelTimerTransponderDeviceProperties::VistrelTimerTransponderDeviceProperties(qint32 lostDeviceMs)
{
    SetReloadValue(lostDeviceMs);
    ReloadTimeoutCounter();
    qCDebug(LogCategoryDeviceTransponder) << "Created Vistrel transponder properties";
}

VistrelTimerTransponderDeviceProperties::~VistrelTimerTransponderDeviceProperties()
{
    qCDebug(LogCategoryDeviceTransponder) << "Deleted Vistrel transponder properties";
}

void VistrelTimerTransponderDeviceProperties::MarkPolled() { m_polled = true; }

void VistrelTimerTransponderDeviceProperties::ClearPolled() { m_polled = false; }

bool VistrelTimerTransponderDeviceProperties::IsPolled() const { return m_polled; }
