#pragma once

#include "app/Factory.h"
#include "support/TestTimer.h"

// The application's factory with timers whose intervals a test can shorten; every other object is
// the real one, so it grows with Factory. The timers it made are listed for the test to find,
// inspect and fire.
class TestFactory : public Factory {
public:
    TimerInterface* CreateTimer(QObject* parent) override { return m_timers.Create(parent); }

    TestTimerPool& Timers() { return m_timers; }

    // Shorthands for the pool's rules.
    void ScaleIntervals(int divisor) { m_timers.ScaleIntervals(divisor); }
    void OverrideInterval(int requestedMs, int actualMs) { m_timers.OverrideInterval(requestedMs, actualMs); }
    TestTimer* TimerWithInterval(int requestedMs) const { return m_timers.TimerWithInterval(requestedMs); }

private:
    TestTimerPool m_timers;
};
