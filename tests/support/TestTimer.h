#pragma once

#include "core/Timer.h"

#include <QList>
#include <QMap>
#include <QPointer>

#include <functional>
#include <memory>

// Interval rules shared by a TestTimerPool and every timer it made, so a rule changed during a
// test applies to the next start of timers that already exist.
class TimerIntervalRules {
public:
    // Requested milliseconds to the milliseconds the timer really runs.
    using Policy = std::function<int(int)>;

    int Apply(int requestedMs) const;

    Policy policy;
    QMap<int, int> overrides;
};

// A real Timer that runs with the interval the rules give and remembers what the code asked for.
class TestTimer : public Timer {
    Q_OBJECT
public:
    TestTimer(QObject* parent, std::shared_ptr<const TimerIntervalRules> rules);

    void SetInterval(int milliseconds) override;
    void SetSingleShot(bool singleShot) override;
    void StartMs(int milliseconds) override;

    // The interval the code under test asked for (before the rules), 0 until it asks.
    int RequestedInterval() const { return m_requested; }
    bool IsSingleShot() const { return m_singleShot; }
    // Delivers TimeOut now, as if the interval had run out (a single-shot timer stops).
    void Fire();

private:
    std::shared_ptr<const TimerIntervalRules> m_rules;
    int m_requested = 0;
    bool m_singleShot = false;
};

// Makes TestTimers under common rules and keeps track of them. TestFactory uses one; a test's own
// FactoryInterface double can use one as well.
class TestTimerPool {
public:
    TestTimerPool();

    // Every interval divided by the divisor (at least 1 ms for a non-zero interval).
    void ScaleIntervals(int divisor);
    // Any mapping of requested to actual milliseconds.
    void SetIntervalPolicy(TimerIntervalRules::Policy policy);
    // An interval of exactly requestedMs runs actualMs instead; overrides win over the policy.
    void OverrideInterval(int requestedMs, int actualMs);

    TestTimer* Create(QObject* parent);

    // The timers made so far that still exist, oldest first.
    QList<TestTimer*> Timers() const;
    // The newest live timer that asked for this interval, or null.
    TestTimer* TimerWithInterval(int requestedMs) const;

private:
    std::shared_ptr<TimerIntervalRules> m_rules;
    QList<QPointer<TestTimer>> m_timers;
};
