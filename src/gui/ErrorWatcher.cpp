/*
 * Times one awaited error type at a time: Start replaces the pending type and starts a single shot
 * with that type's timeout, Stop forgets it, and TakeErrorType2 hands out a pending firmware
 * upgrade once.
 */
#include "gui/ErrorWatcher.h"

#include <QHash>

namespace {

QHash<ErrorWatcher::ErrorType, int>& TimeoutTable()
{
    static QHash<ErrorWatcher::ErrorType, int> table { { ErrorWatcher::FIRMWARE_UPGRADE, 30 * 1000 } };
    return table;
}

QHash<ErrorWatcher::ErrorType, int>& Overrides()
{
    static QHash<ErrorWatcher::ErrorType, int> overrides;
    return overrides;
}

} // namespace

ErrorWatcher::ErrorWatcher()
    : QTimer(nullptr)
{
}

ErrorWatcher::~ErrorWatcher() { Stop(); }

int ErrorWatcher::TimeoutMs(ErrorType type)
{
    // An override wins, even one of 0. A type found in neither table gets 0, which fires as soon
    // as the event loop runs.
    if (Overrides().contains(type)) {
        return Overrides().value(type);
    }
    return TimeoutTable().value(type, 0);
}

void ErrorWatcher::OverrideTimeoutMsForTests(ErrorType type, int milliseconds)
{
    if (milliseconds < 0) {
        Overrides().remove(type);
    } else {
        Overrides().insert(type, milliseconds);
    }
}

void ErrorWatcher::Start(ErrorType type)
{
    if (type == NONE) {
        return;
    }
    m_pendingType = type;
    setSingleShot(true);
    start(TimeoutMs(type));
}

void ErrorWatcher::Stop()
{
    if (isActive()) {
        stop();
    }
    m_pendingType = NONE;
}

bool ErrorWatcher::TakeErrorType2()
{
    if (m_pendingType != FIRMWARE_UPGRADE) {
        return false;
    }
    m_pendingType = NONE;
    return true;
}
