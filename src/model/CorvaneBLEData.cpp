/*
 * Turns the BLE board's raw words into readable values. Power and PIN become text when they are
 * set, while the MAC address is kept as two words and formatted at each read, because its halves
 * arrive through separate setters. The fields share the base model's m_fieldMutex, and
 * AddSectionKeys reads them through the getters, one lock per value.
 */
#include "model/CorvaneBLEData.h"

#include "core/LogCategories.h"

#include <mutex>

namespace {
const char* const RfPowerTable[] = { "-20dBm", "-16dBm", "-12dBm", "-8dBm", "-4dBm" };
constexpr quint32 RfPowerCount = sizeof(RfPowerTable) / sizeof(RfPowerTable[0]);
constexpr quint32 RfPowerNotSet = 0xFFFFFFFFu;

// Counts bytes from the least significant: for 0x11223344, index 0 gives 0x44 and index 3 gives
// 0x11. The index must stay within 0 to 3, since a shift by 32 or more is undefined.
quint32 ByteOf(quint32 word, int index) { return (word >> (8 * index)) & 0xFFu; }
}

CorvaneBLESpecification::CorvaneBLESpecification()
    : V9DeviceSpecification(LogCategoryDeviceCorvaneBle)
{
}

void CorvaneBLESpecification::ToJson(QJsonObject& json) const
{
    WriteSection(json, QStringLiteral("corvane_ble"));
}

void CorvaneBLESpecification::AddSectionKeys(QJsonObject& section) const
{
    section.insert(QStringLiteral("rf_power"), GetRfPower());
    section.insert(QStringLiteral("default_pincode"), GetDefaultPin());
    section.insert(QStringLiteral("mac_address"), GetMacAddress());
}

void CorvaneBLESpecification::Reset()
{
    DeviceModel::Reset();
    std::lock_guard lock(m_fieldMutex);
    m_rfPower.clear();
    m_defaultPin.clear();
    // With both words at zero the address reads "0:0:0:0:0:0", not an empty text.
    m_macLow = 0;
    m_macHigh = 0;
}

void CorvaneBLESpecification::SetRfPower(quint32 index)
{
    QString text;
    // Tested before the range, because this value also lies beyond the table and would otherwise
    // be logged as an error.
    if (index == RfPowerNotSet) {
        text = QStringLiteral("Not set");
    } else if (index < RfPowerCount) {
        text = QString::fromLatin1(RfPowerTable[index]);
    } else {
        qCWarning(LogCategoryDeviceCorvaneBle) << "Received power which is out of range" << index;
    }
    std::lock_guard lock(m_fieldMutex);
    m_rfPower = text;
}

QString CorvaneBLESpecification::GetRfPower() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_rfPower;
}

void CorvaneBLESpecification::SetDefaultPin(quint32 pin)
{
    QString text;
    for (int index = 0; index < 4; ++index) {
        // 0x04030201 gives "1234". A byte above 9 adds more than one digit, so 0x0403020A gives
        // "10234".
        text += QString::number(ByteOf(pin, index));
    }
    std::lock_guard lock(m_fieldMutex);
    m_defaultPin = text;
}

QString CorvaneBLESpecification::GetDefaultPin() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_defaultPin;
}

void CorvaneBLESpecification::SetMacHigh(quint32 value)
{
    std::lock_guard lock(m_fieldMutex);
    m_macHigh = value;
}

void CorvaneBLESpecification::SetMacLow(quint32 value)
{
    std::lock_guard lock(m_fieldMutex);
    m_macLow = value;
}

QString CorvaneBLESpecification::GetMacAddress() const
{
    quint32 high = 0;
    quint32 low = 0;
    {
        // Both words are copied under one lock, and the slower text building then runs without it.
        std::lock_guard lock(m_fieldMutex);
        high = m_macHigh;
        low = m_macLow;
    }
    QStringList bytes;
    for (int index = 0; index < 4; ++index) {
        // For a high word 0x44332211 and a low word 0x6605 the result is "11:22:33:44:5:66".
        bytes << QString::number(ByteOf(high, index), 16).toUpper();
    }
    for (int index = 0; index < 2; ++index) {
        bytes << QString::number(ByteOf(low, index), 16).toUpper();
    }
    return bytes.join(QLatin1Char(':'));
}
