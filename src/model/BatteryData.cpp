/*
 * Holds a battery's remaining time and status text behind one mutex, so that setters and getters
 * may run on different threads. Only a changed time is announced to the subclass; a new status
 * text and Reset are silent.
 */
#include "model/BatteryData.h"

#include <mutex>

QString BatterySpecification::StatusText(quint8 index)
{
    static const char* const table[] = { "Full", "Charging", "Draining", "Empty" };
    if (index < sizeof(table) / sizeof(table[0])) {
        return QString::fromLatin1(table[index]);
    }
    return {};
}

void BatterySpecification::SetStatusText(quint8 index)
{
    const QString text = StatusText(index);
    std::lock_guard lock(m_batteryMutex);
    m_statusText = text;
}

QString BatterySpecification::GetStatusText() const
{
    std::lock_guard lock(m_batteryMutex);
    return m_statusText;
}

void BatterySpecification::SetBatteryTime(qint32 seconds)
{
    {
        std::lock_guard lock(m_batteryMutex);
        if (m_batteryTime == seconds) {
            return;
        }
        m_batteryTime = seconds;
    }
    // Called after the lock is released: std::mutex is not recursive, so a hook that calls
    // GetBatteryTime would otherwise deadlock.
    OnBatteryTimeChanged();
}

qint32 BatterySpecification::GetBatteryTime() const
{
    std::lock_guard lock(m_batteryMutex);
    return m_batteryTime;
}

void BatterySpecification::Reset()
{
    std::lock_guard lock(m_batteryMutex);
    m_batteryTime = 0;
    m_statusText.clear();
}
