/*
 * Each setter and getter takes a copy of the hooks and, when its own hook is set, returns that
 * hook's answer; otherwise it works on a process-local store. The choice is made per member, so
 * partly filled Hooks mix both sources. One mutex guards the hooks and the stored values.
 */
#include "network/ServerStateAccess.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
struct LocalStore {
    QMutex mutex;
    ServerStateAccess::Connectivity connectivity = ServerStateAccess::Connectivity::Undecided;
    QDate serverDate = QDate::currentDate();
    ServerStateAccess::Hooks hooks;
};

LocalStore& Store()
{
    static LocalStore store;
    return store;
}

// Hands out a copy so that a hook runs after the mutex is released: QMutex is not recursive by
// default, and a hook calling back into this namespace under the lock would deadlock.
ServerStateAccess::Hooks CurrentHooks()
{
    QMutexLocker lock(&Store().mutex);
    return Store().hooks;
}
}

namespace ServerStateAccess {
void SetHooks(Hooks hooks)
{
    QMutexLocker lock(&Store().mutex);
    Store().hooks = std::move(hooks);
}

void ResetForTests()
{
    QMutexLocker lock(&Store().mutex);
    Store().hooks = {};
    Store().connectivity = Connectivity::Undecided;
    Store().serverDate = QDate::currentDate();
}

bool SetConnected(bool connected)
{
    const auto hooks = CurrentHooks();
    if (hooks.setConnected) {
        return hooks.setConnected(connected);
    }
    QMutexLocker lock(&Store().mutex);
    const Connectivity value = connected ? Connectivity::Online : Connectivity::Offline;
    // Undecided differs from both values, so a first SetConnected(false) returns true and a
    // repeated one false.
    const bool changed = Store().connectivity != value;
    Store().connectivity = value;
    return changed;
}

Connectivity GetConnectivity()
{
    const auto hooks = CurrentHooks();
    if (hooks.connectivity) {
        return hooks.connectivity();
    }
    QMutexLocker lock(&Store().mutex);
    return Store().connectivity;
}

bool SetServerDate(const QDate& date)
{
    const auto hooks = CurrentHooks();
    if (hooks.setServerDate) {
        return hooks.setServerDate(date);
    }
    QMutexLocker lock(&Store().mutex);
    const bool changed = Store().serverDate != date;
    Store().serverDate = date;
    return changed;
}

QDate GetServerDate()
{
    const auto hooks = CurrentHooks();
    if (hooks.serverDate) {
        return hooks.serverDate();
    }
    QMutexLocker lock(&Store().mutex);
    return Store().serverDate;
}
}
