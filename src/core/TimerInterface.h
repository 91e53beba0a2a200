#pragma once

#include <QObject>

// A replaceable timer. Long intervals come from objects made through the factory, so tests can
// give them shorter ones.
class TimerInterface : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~TimerInterface() override = default;

    virtual void SetInterval(int milliseconds) = 0;
    virtual void SetSingleShot(bool singleShot) = 0;
    virtual void Start() = 0;
    virtual void StartMs(int milliseconds) = 0;
    virtual void Stop() = 0;
    virtual bool BlockSignals(bool block) = 0;
    // Blocks the inner timer and deletes this object once control is back in the event loop, so
    // a timeout already queued never reaches a deleted receiver.
    virtual void DeleteSafely() = 0;
    virtual bool IsActive() const = 0;

Q_SIGNALS:
    void TimeOut();
};
