/*
 * Guards one device's countdown, selection and mark with a single mutex. The counter starts at 0
 * and rises only when ReloadTimeoutCounter copies the reload value in, so SetReloadValue alone
 * leaves a running countdown as it is.
 */
#include "model/DeviceProperties.h"

#include <mutex>

DeviceProperties::DeviceProperties(QObject* parent)
    : DevicePropertiesInterface(parent)
{
}

qint32 DeviceProperties::GetTimeoutCounter() const
{
    std::lock_guard lock(m_mutex);
    return m_timeoutCounter;
}

void DeviceProperties::ReloadTimeoutCounter()
{
    std::lock_guard lock(m_mutex);
    m_timeoutCounter = m_reloadValue;
}

qint32 DeviceProperties::DecreaseTimeoutCounter()
{
    std::lock_guard lock(m_mutex);
    // Stops at 0: after a reload with value 2, successive calls return 1, 0 and 0.
    if (m_timeoutCounter > 0) {
        --m_timeoutCounter;
    }
    return m_timeoutCounter;
}

void DeviceProperties::Select()
{
    {
        std::lock_guard lock(m_mutex);
        m_selected = true;
    }
    // Emitted after the lock is gone: a directly connected slot may call IsSelected, and m_mutex
    // is not recursive.
    Q_EMIT Selected();
}

void DeviceProperties::Deselect()
{
    {
        std::lock_guard lock(m_mutex);
        m_selected = false;
    }
    Q_EMIT Deselected();
}

bool DeviceProperties::IsSelected() const
{
    std::lock_guard lock(m_mutex);
    return m_selected;
}

void DeviceProperties::SetMarked()
{
    std::lock_guard lock(m_mutex);
    m_marked = true;
}

void DeviceProperties::ClearMarked()
{
    std::lock_guard lock(m_mutex);
    m_marked = false;
}

bool DeviceProperties::IsMarked() const
{
    std::lock_guard lock(m_mutex);
    return m_marked;
}

void DeviceProperties::SetReloadValue(qint32 value)
{
    std::lock_guard lock(m_mutex);
    m_reloadValue = value;
}
