#include "model/DeviceProperties.h"

#include <QMutexLocker>

DeviceProperties::DeviceProperties(QObject* parent)
    : DevicePropertiesInterface(parent)
{
}

qint32 DeviceProperties::GetTimeoutCounter() const
{
    QMutexLocker lock(&m_mutex);
    return m_timeoutCounter;
}

void DeviceProperties::ReloadTimeoutCounter()
{
    QMutexLocker lock(&m_mutex);
    m_timeoutCounter = m_reloadValue;
}

qint32 DeviceProperties::DecreaseTimeoutCounter()
{
    QMutexLocker lock(&m_mutex);
    if (m_timeoutCounter > 0) {
        --m_timeoutCounter;
    }
    return m_timeoutCounter;
}

void DeviceProperties::Select()
{
    {
        QMutexLocker lock(&m_mutex);
        m_selected = true;
    }
    Q_EMIT Selected();
}

void DeviceProperties::Deselect()
{
    {
        QMutexLocker lock(&m_mutex);
        m_selected = false;
    }
    Q_EMIT Deselected();
}

bool DeviceProperties::IsSelected() const
{
    QMutexLocker lock(&m_mutex);
    return m_selected;
}

void DeviceProperties::SetMarked()
{
    QMutexLocker lock(&m_mutex);
    m_marked = true;
}

void DeviceProperties::ClearMarked()
{
    QMutexLocker lock(&m_mutex);
    m_marked = false;
}

bool DeviceProperties::IsMarked() const
{
    QMutexLocker lock(&m_mutex);
    return m_marked;
}

void DeviceProperties::SetReloadValue(qint32 value)
{
    QMutexLocker lock(&m_mutex);
    m_reloadValue = value;
}
