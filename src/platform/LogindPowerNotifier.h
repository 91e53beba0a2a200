#pragma once

#include "platform/PowerNotifierInterface.h"

// Suspend and resume from logind: its PrepareForSleep(bool) signal on the system bus, true before
// the system sleeps and false once it has woken up. Without a system bus (containers, tests) it
// simply never reports anything.
class LogindPowerNotifier : public PowerNotifierInterface {
    Q_OBJECT
public:
    explicit LogindPowerNotifier(QObject* parent = nullptr);
    ~LogindPowerNotifier() override;

    bool IsConnected() const { return m_connected; }

private Q_SLOTS:
    void OnPrepareForSleep(bool sleeping);

private:
    bool m_connected = false;
};
