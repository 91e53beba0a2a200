/*
 * Lets a nonzero serial number from the device take the place of the base model's, and writes the
 * device's diagnostics section from the base keys plus those a subclass adds in AddSectionKeys.
 */
#include "model/V9DeviceData.h"

#include <mutex>

V9DeviceSpecification::V9DeviceSpecification(LogCategoryFunction category)
    : DeviceModel(0)
    , V9ConnectionHandler(category, this)
{
}

qint32 V9DeviceSpecification::GetSerialNumber() const
{
    {
        std::lock_guard lock(m_fieldMutex);
        if (m_overridingSerialNumber != 0) {
            return static_cast<qint32>(m_overridingSerialNumber);
        }
    }
    // Reached while the override is 0, and after the inner scope has released the lock.
    return DeviceModel::GetSerialNumber();
}

void V9DeviceSpecification::SetSerialNumber(qint32 serialNumber)
{
    std::lock_guard lock(m_fieldMutex);
    m_overridingSerialNumber = static_cast<quint32>(serialNumber);
    SetSerialNumberText(QString::number(m_overridingSerialNumber));
}

void V9DeviceSpecification::WriteSection(QJsonObject& json, const QString& sectionKey) const
{
    if (GetState() != STATE_CONNECTED) {
        return;
    }
    QJsonObject section;
    DeviceModel::ToJson(section);
    // Runs after the base keys are in, so a subclass key of the same name replaces the base value.
    AddSectionKeys(section);
    json.insert(sectionKey, section);
}

void V9DeviceSpecification::AddSectionKeys(QJsonObject& section) const { Q_UNUSED(section) }
