/*
 * Presents two board models as one device: state, diagnostics, reset and firmware versions are
 * passed on to or taken from the boards, and either board may be null.
 */
#include "model/CorvaneData.h"

#include "core/LogCategories.h"
#include "model/CorvaneBLEData.h"
#include "model/CorvaneCCData.h"

CorvaneSpecification::CorvaneSpecification(CorvaneCCSpecification* cc, CorvaneBLESpecification* ble)
    : V9DeviceSpecification(LogCategoryDeviceCorvane)
    , m_cc(cc)
    , m_ble(ble)
{
}

qint32 CorvaneSpecification::GetState() const
{
    // The null tests come first, so a missing board counts as disconnected; one connected board is
    // not enough.
    const bool connected
        = m_cc && m_ble && m_cc->GetState() == STATE_CONNECTED && m_ble->GetState() == STATE_CONNECTED;
    return connected ? STATE_CONNECTED : STATE_DISCONNECTED;
}

void CorvaneSpecification::ToJson(QJsonObject& json) const
{
    if (m_ble) {
        m_ble->ToJson(json);
    }
    if (m_cc) {
        m_cc->ToJson(json);
    }
}

void CorvaneSpecification::Reset()
{
    if (m_cc) {
        m_cc->Reset();
    }
    if (m_ble) {
        m_ble->Reset();
    }
}

QString CorvaneSpecification::GetCcFirmwareVersion() const
{
    // A missing board gives an empty text, so callers need no null test.
    return m_cc ? m_cc->GetFirmwareVersion() : QString();
}

QString CorvaneSpecification::GetBleFirmwareVersion() const
{
    return m_ble ? m_ble->GetFirmwareVersion() : QString();
}
