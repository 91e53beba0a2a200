/*
 * Lets tests shorten, look up and fire the timers that the code under test creates. The pool and
 * its timers share one rules object; a timer consults it on SetInterval and StartMs, so a later
 * rule change does not touch an interval already set.
 */
#include "support/TestTimer.h"

int TimerIntervalRules::Apply(int requestedMs) const
{
    const auto it = overrides.constFind(requestedMs);
    // An exact override goes first and its value is not scaled any further.
    if (it != overrides.constEnd()) {
        return it.value();
    }
    return policy ? policy(requestedMs) : requestedMs;
}

TestTimer::TestTimer(QObject* parent, std::shared_ptr<const TimerIntervalRules> rules)
    : Timer(parent)
    , m_rules(std::move(rules))
{
}

void TestTimer::SetInterval(int milliseconds)
{
    m_requested = milliseconds;
    Timer::SetInterval(m_rules->Apply(milliseconds));
}

void TestTimer::SetSingleShot(bool singleShot)
{
    m_singleShot = singleShot;
    Timer::SetSingleShot(singleShot);
}

void TestTimer::StartMs(int milliseconds)
{
    m_requested = milliseconds;
    Timer::StartMs(m_rules->Apply(milliseconds));
}

void TestTimer::Fire()
{
    // Stopping comes before the signal, so a slot that starts the timer again is not undone.
    if (m_singleShot) {
        Stop();
    }
    Q_EMIT TimeOut();
}

TestTimerPool::TestTimerPool()
    : m_rules(std::make_shared<TimerIntervalRules>())
{
}

void TestTimerPool::ScaleIntervals(int divisor)
{
    const int by = divisor < 1 ? 1 : divisor;
    // With divisor 100, 5000 ms becomes 50 and 30 ms becomes 1 rather than 0; this replaces any
    // policy set earlier.
    m_rules->policy = [by](int ms) { return ms <= 0 ? ms : qMax(1, ms / by); };
}

void TestTimerPool::SetIntervalPolicy(TimerIntervalRules::Policy policy)
{
    m_rules->policy = std::move(policy);
}

void TestTimerPool::OverrideInterval(int requestedMs, int actualMs)
{
    m_rules->overrides.insert(requestedMs, actualMs);
}

TestTimer* TestTimerPool::Create(QObject* parent)
{
    auto* timer = new TestTimer(parent, m_rules);
    // The list holds QPointers, which turn null when a timer is deleted elsewhere.
    m_timers.append(timer);
    return timer;
}

QList<TestTimer*> TestTimerPool::Timers() const
{
    QList<TestTimer*> alive;
    for (const auto& timer : m_timers) {
        if (timer) {
            alive.append(timer);
        }
    }
    return alive;
}

TestTimer* TestTimerPool::TimerWithInterval(int requestedMs) const
{
    for (auto it = m_timers.crbegin(); it != m_timers.crend(); ++it) {
        if (*it && (*it)->RequestedInterval() == requestedMs) {
            return *it;
        }
    }
    return nullptr;
}
