/*
 * Gives a transponder a serial number that overrides the base model's while it is nonzero; number
 * and text change under one lock.
 */
#include "model/V9TransponderData.h"

#include "core/LogCategories.h"

#include <mutex>

V9TransponderSpecification::V9TransponderSpecification()
    : TransponderModel(0)
    , V9ConnectionHandler(LogCategoryDeviceTransponder, this)
{
}

qint32 V9TransponderSpecification::GetSerialNumber() const
{
    {
        std::lock_guard lock(m_fieldMutex);
        if (m_overridingSerialNumber != 0) {
            return static_cast<qint32>(m_overridingSerialNumber);
        }
    }
    return TransponderModel::GetSerialNumber();
}

void V9TransponderSpecification::SetSerialNumber(qint32 serialNumber)
{
    std::lock_guard lock(m_fieldMutex);
    m_overridingSerialNumber = static_cast<quint32>(serialNumber);
    // Formatted from the unsigned value, so a number with its top bit set shows no minus sign.
    SetSerialNumberText(QString::number(m_overridingSerialNumber));
}
