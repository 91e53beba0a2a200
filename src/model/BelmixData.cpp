/*
 * Adds the power adjustment to the common V9 device data. The index is turned into text as soon as
 * it is set, and the getter, the log section and Reset work on that text under the base model's
 * m_fieldMutex.
 */
#include "model/BelmixData.h"

#include "core/LogCategories.h"

#include <mutex>

namespace {
const char* const PowerAdjustTable[] = { "-4dBm", "-2dBm", "0dBm", "+2dBm", "+4dBm" };
constexpr quint32 PowerAdjustCount = sizeof(PowerAdjustTable) / sizeof(PowerAdjustTable[0]);
}

BelmixSpecification::BelmixSpecification()
    : V9DeviceSpecification(LogCategoryDeviceBelmix)
{
}

void BelmixSpecification::ToJson(QJsonObject& json) const { WriteSection(json, QStringLiteral("belmix")); }

void BelmixSpecification::AddSectionKeys(QJsonObject& section) const
{
    section.insert(QStringLiteral("power_adjust"), GetPowerAdjust());
}

void BelmixSpecification::Reset()
{
    // The base takes and releases the lock itself, so a reader may briefly see empty base fields
    // beside the old power text.
    DeviceModel::Reset();
    std::lock_guard lock(m_fieldMutex);
    m_powerAdjust.clear();
}

void BelmixSpecification::SetPowerAdjust(quint32 index)
{
    QString text;
    // Index 2 gives "0dBm"; 5 is the first one refused, and its empty text replaces the previous
    // value.
    if (index < PowerAdjustCount) {
        text = QString::fromLatin1(PowerAdjustTable[index]);
    } else {
        qCWarning(LogCategoryDeviceBelmix) << "Received power adjust which is out of range" << index;
    }
    std::lock_guard lock(m_fieldMutex);
    m_powerAdjust = text;
}

QString BelmixSpecification::GetPowerAdjust() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_powerAdjust;
}
