#pragma once

#include "core/TimerInterface.h"

#include <QPointer>
#include <QTimer>

// The application's timer: a Qt timer behind TimerInterface. The Timer itself has no parent (its
// creator owns it); the inner Qt timer is a child of the parent given at creation, so it lives on
// that object's thread and goes away with it at the latest.
class Timer : public TimerInterface {
    Q_OBJECT
public:
    explicit Timer(QObject* parent);
    ~Timer() override;

    void SetInterval(int milliseconds) override;
    void SetSingleShot(bool singleShot) override;
    void Start() override;
    void StartMs(int milliseconds) override;
    void Stop() override;
    bool BlockSignals(bool block) override;
    void DeleteSafely() override;
    bool IsActive() const override;

private:
    // The parent may delete the inner timer before this object goes.
    QPointer<QTimer> m_timer;
};
