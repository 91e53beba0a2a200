/*
 * Wraps QElapsedTimer and uses its validity to tell "never started" from zero milliseconds.
 */
#include "core/ElapsedTimer.h"

ElapsedTimer::ElapsedTimer(QObject* parent)
    : ElapsedTimerInterface(parent)
{
}

void ElapsedTimer::Start() { m_timer.start(); }

qint64 ElapsedTimer::Elapsed() const { return m_timer.isValid() ? m_timer.elapsed() : -1; }
