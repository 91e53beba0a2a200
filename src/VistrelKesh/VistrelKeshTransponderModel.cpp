/*
 * Holds a transponder's battery level and status word and answers questions about single bits of
 * that word. Each access to the two fields takes m_fieldMutex. The setters store a value and
 * request an update notification just when it differs from the old one, so repeated equal status
 * messages cause none for these fields.
 */
#include "VistrelKesh/VistrelKeshTransponderModel.h"

#include <mutex>

// The base class takes a signed 32-bit number, so a serial number from 0x80000000 up turns
// negative there; the protocol casts it back before building a message.
VistrelKeshTransponderModel::VistrelKeshTransponderModel(SerialNumber_t serialNumber)
    : VistrelKeshTransponderModelInterface(static_cast<qint32>(serialNumber))
{
}

VistrelKeshTransponderModel::~VistrelKeshTransponderModel() = default;

int VistrelKeshTransponderModel::GetBatteryPercentage() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_batteryPercentage;
}

void VistrelKeshTransponderModel::SetBatteryLevel(quint8 rawLevel)
{
    // Integer division rounds down: a raw 24 gives 4 * 100 / 8 = 50, a raw 21 gives 12. Levels of
    // 20 and below stay at 0.
    int percentage = 0;
    if (rawLevel >= 28) {
        percentage = 100;
    } else if (rawLevel > 20) {
        percentage = (rawLevel - 20) * 100 / 8;
    }
    {
        std::lock_guard lock(m_fieldMutex);
        if (m_batteryPercentage == percentage) {
            return;
        }
        m_batteryPercentage = percentage;
    }
    // Emitted after the lock is released, so a directly connected slot can call the getters
    // without locking the mutex a second time.
    Q_EMIT RestartUpdateNotificationTimer(BATTERY);
}

void VistrelKeshTransponderModel::SetStatus(quint16 status)
{
    {
        std::lock_guard lock(m_fieldMutex);
        if (m_status == status) {
            return;
        }
        m_status = status;
    }
    Q_EMIT RestartUpdateNotificationTimer(STATUS);
}

bool VistrelKeshTransponderModel::IsStatusBitSet() const
{
    std::lock_guard lock(m_fieldMutex);
    return (m_status & 0x1) != 0;
}

bool VistrelKeshTransponderModel::IsStatusBitClear() const { return !IsStatusBitSet(); }

int VistrelKeshTransponderModel::GetStatusCode() const
{
    std::lock_guard lock(m_fieldMutex);
    // Bits 2 to 4 hold the code, and 6 and 7 are reported as 5. The initial status 20 is binary
    // 10100 and gives 5.
    const int code = (m_status >> 2) & 7;
    return code > 5 ? 5 : code;
}

bool VistrelKeshTransponderModel::IsBatteryLow() const
{
    std::lock_guard lock(m_fieldMutex);
    // Either the status bit or the level is enough. A raw level of 21 gives 12 % and is low, 22
    // gives 25 % and is not; the unknown level -1 counts as low.
    return (m_status & 0x20) != 0 || m_batteryPercentage < 22;
}

void VistrelKeshTransponderModel::Reset()
{
    {
        std::lock_guard lock(m_fieldMutex);
        m_batteryPercentage = -1;
        m_status = InitialStatus;
    }
    // Called with the lock released, since the base class shares this mutex and may take it
    // itself.
    TransponderModel::Reset();
}

void VistrelKeshTransponderModel::ToJson(QJsonObject& json) const
{
    QJsonObject transponder;
    TransponderModel::ToJson(transponder);
    // The base fields go into a nested object under tx, which replaces an earlier tx; other keys
    // of json stay as they are.
    json.insert(QStringLiteral("tx"), transponder);
}
