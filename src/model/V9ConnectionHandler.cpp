/*
 * Tracks a device's connection state in two atomics: the current state, which both setters write,
 * and the last report, which only ReportState writes to tell a new report from a repeated one.
 */
#include "model/V9ConnectionHandler.h"

#include "model/DeviceModel.h"

V9ConnectionHandler::V9ConnectionHandler(LogCategoryFunction category, DeviceModel* owner)
    : m_category(category)
    , m_owner(owner)
{
}

qint32 V9ConnectionHandler::GetState() const { return m_state; }

void V9ConnectionHandler::ReportState(qint32 state)
{
    // Stored before the repeat check, so a repeated report still replaces a state that SetState
    // wrote in between.
    m_state = state;
    if (state == m_lastReportedState) {
        return;
    }
    if (state == STATE_DISCONNECTED) {
        qCInfo(m_category) << "Disconnected serial number:" << m_owner;
        m_state = STATE_UNINITIALIZED;
    } else if (state == STATE_CONNECTED) {
        qCInfo(m_category) << "Connected serial number:" << m_owner
                           << " firmware version:" << m_owner->GetFirmwareVersion();
    } else {
        qCWarning(m_category) << "Set state to uninitialized";
    }
    // Keeps the report, not the resulting state: after a disconnect this holds 1 while m_state
    // holds 0.
    m_lastReportedState = state;
}

void V9ConnectionHandler::SetState(qint32 state)
{
    qCInfo(m_category) << "Updating status from" << m_state.load() << "to" << state
                       << " for serial number:" << m_owner;
    m_state = state;
}
