#include "core/Timer.h"

#include "core/LogCategories.h"

Timer::Timer(QObject* parent)
    : TimerInterface(nullptr)
    , m_timer(new QTimer(parent))
{
    connect(m_timer, &QTimer::timeout, this, &TimerInterface::TimeOut);
    qCDebug(LogCategoryFactory) << "Created Timer" << m_timer->timerId();
}

Timer::~Timer()
{
    if (!m_timer) {
        qCDebug(LogCategoryFactory) << "Destroyed Timer" << -1;
        return;
    }
    qCDebug(LogCategoryFactory) << "Destroyed Timer" << m_timer->timerId();
    // A timeout may already be queued for a receiver that is being torn down with us: silence
    // the inner timer now and let the event loop delete it.
    m_timer->blockSignals(true);
    m_timer->stop();
    m_timer->deleteLater();
}

void Timer::SetInterval(int milliseconds)
{
    if (m_timer) {
        m_timer->setInterval(milliseconds);
    }
}

void Timer::SetSingleShot(bool singleShot)
{
    if (m_timer) {
        m_timer->setSingleShot(singleShot);
    }
}

void Timer::Start()
{
    if (m_timer) {
        m_timer->start();
    }
}

void Timer::StartMs(int milliseconds)
{
    if (m_timer) {
        m_timer->start(milliseconds);
    }
}

void Timer::Stop()
{
    if (m_timer) {
        m_timer->stop();
    }
}

bool Timer::BlockSignals(bool block)
{
    if (!m_timer) {
        return false;
    }
    return m_timer->blockSignals(block);
}

void Timer::DeleteSafely()
{
    if (m_timer) {
        m_timer->blockSignals(true);
    }
    deleteLater();
}

bool Timer::IsActive() const { return m_timer && m_timer->isActive(); }
