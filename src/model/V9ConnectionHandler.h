#pragma once

#include <QLoggingCategory>

#include <atomic>

class DeviceModel;

// The connection state of a V9 device as its detector reports it. Only a connected device
// writes its diagnostics section.
class V9ConnectionHandler {
public:
    enum : qint32 {
        STATE_UNINITIALIZED = 0,
        STATE_DISCONNECTED = 1,
        STATE_CONNECTED = 2,
    };
    using LogCategoryFunction = const QLoggingCategory& (*)();

    V9ConnectionHandler(LogCategoryFunction category, DeviceModel* owner);
    virtual qint32 GetState() const;
    virtual ~V9ConnectionHandler() = default;

    // A detector's report: logs each change once; a disconnect returns the state to
    // uninitialized.
    void ReportState(qint32 state);
    // Sets the state directly, with a log line.
    void SetState(qint32 state);

protected:
    LogCategoryFunction m_category;

private:
    DeviceModel* m_owner;
    std::atomic<qint32> m_state { STATE_UNINITIALIZED };
    std::atomic<qint32> m_lastReportedState { STATE_UNINITIALIZED };
};
