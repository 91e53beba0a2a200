#pragma once

#include <QObject>

// The operating system's suspend and resume notices.
class PowerNotifierInterface : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~PowerNotifierInterface() override = default;

Q_SIGNALS:
    void GoingToSleep();
    void WakingUp();
};

// Test double: the test tells when the system sleeps and wakes.
class RecordingPowerNotifier : public PowerNotifierInterface {
    Q_OBJECT
public:
    using PowerNotifierInterface::PowerNotifierInterface;
    void Sleep() { Q_EMIT GoingToSleep(); }
    void Wake() { Q_EMIT WakingUp(); }
};
