/*
 * Relays raw frames between a transponder and the back end, and compares the transponder's clock
 * with the server time when the model reports an RTC update. The protocol decodes a status into
 * the model, the model's Updated signal reaches OnDeviceModelUpdated, and CheckClock then either
 * requests a time sync or announces that the clock is in step. A sync request has no direct answer
 * here; its effect shows in a later RTC update.
 */
#include "VistrelKesh/VistrelKeshTransponderController.h"

#include "VistrelKesh/VistrelKeshTransponderProtocol.h"
#include "core/LogCategories.h"
#include "core/SettingKeys.h"
#include "network/BackOfficeInterface.h"

#include <cstdlib>

VistrelKeshTransponderController::VistrelKeshTransponderController(
    VistrelKeshTransponderModelInterface* model, VistrelKeshTransponderProtocolInterface* protocol,
    VistrelKeshFactory* factory, BackOfficeInterface* backOffice)
    : VistrelKeshTransponderControllerInterface(model, protocol, nullptr)
    , m_model(model)
    , m_protocol(protocol)
    , m_factory(factory)
    , m_backOffice(backOffice)
{
    connect(m_model, &DeviceModelInterface::Updated, this,
        &VistrelKeshTransponderController::OnDeviceModelUpdated);
    connect(m_protocol, &VistrelKeshTransponderProtocolInterface::SendMessageToBackEnd, this,
        &VistrelKeshTransponderControllerInterface::SendMessageToBackEnd);
    // The controller listens to two of its own signals: whoever emits WriteRawData or StartRTCSync
    // on it reaches the slots below.
    connect(this, &VistrelKeshTransponderControllerInterface::WriteRawData, this,
        &VistrelKeshTransponderController::OnWriteRawData);
    connect(this, &VistrelKeshTransponderControllerInterface::StartRTCSync, this,
        &VistrelKeshTransponderController::OnRtcSync);
}

VistrelKeshTransponderController::~VistrelKeshTransponderController()
{
    // The protocol holds a plain pointer to the model, so it goes first and the model outlives it.
    delete m_protocol;
    delete m_model;
}

VistrelKeshTransponderModelInterface* VistrelKeshTransponderController::GetModel() { return m_model; }

void VistrelKeshTransponderController::OnWriteRawData(QByteArray RawData)
{
    // Emits the protocol's signal from outside; the protocol links that signal to the port's
    // framing object.
    Q_EMIT m_protocol->TransmitMessage(RawData);
}

void VistrelKeshTransponderController::OnRtcSync()
{
    // A sync asked for through StartRTCSync goes out at once, without the drift check or the
    // minimum gap that CheckClock applies.
    m_timeSyncRequested = true;
    m_protocol->RequestTimeSync();
}

void VistrelKeshTransponderController::OnDeviceModelUpdated(unsigned What)
{
    TransponderController::OnDeviceModelUpdated(What);
    // What is a bit mask with one bit per property number, so updates without the RTC bit skip the
    // clock check.
    if (What & (1u << TransponderModelInterface::RTC)) {
        CheckClock();
    }
}

void VistrelKeshTransponderController::CheckClock()
{
    // A missing back office yields an invalid time and so ends in the same wait as a server time
    // that is not known yet.
    const QDateTime serverTime = m_backOffice ? m_backOffice->GetServerTime() : QDateTime();
    const QDateTime deviceTime = m_model->GetRtc();
    const QString serial = m_model->GetSerialNumberText();
    if (!serverTime.isValid()) {
        // Without a server time a check would compare against 1970 and set every clock wrong.
        if (!m_waitingForServerTime) {
            qCInfo(LogCategoryKeshweb) << "No server time yet, clock check of" << serial << "waits for it";
            m_waitingForServerTime = true;
        }
        return;
    }
    if (m_waitingForServerTime) {
        qCInfo(LogCategoryKeshweb) << "Server time known, clock check of" << serial << "resumes";
        m_waitingForServerTime = false;
    }

    bool ok = false;
    int limit = ReadSetting(SettingKeys::VistrelKeshMaxTimeDriftInHours).toInt(&ok);
    // A setting that does not read as a whole number falls back to the default.
    if (!ok) {
        limit = SettingKeys::VistrelKeshMaxTimeDriftInHours.defaultValue().toInt();
    }
    // Both times are cut to whole hours before the subtraction: 7199 s counts as hour 1 and 7200 s
    // as hour 2, so these two differ by 1, while 3600 s and 7199 s differ by 0.
    const qint64 drift = serverTime.toSecsSinceEpoch() / 3600 - deviceTime.toSecsSinceEpoch() / 3600;
    const QString deviceText = deviceTime.toUTC().toString(Qt::ISODate);
    const QString serverText = serverTime.toUTC().toString(Qt::ISODate);
    // The absolute value catches fast and slow clocks alike. With a limit of 2, a difference of
    // exactly 2 already starts a sync.
    if (std::llabs(drift) >= limit) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Updates that still carry the old clock may follow a request closely. The comparison is
        // strict and secsTo counts whole seconds, so the next request needs a gap of at least 6 s.
        if (!m_lastTimeSyncRequest.isValid()
            || m_lastTimeSyncRequest.secsTo(now) > MinSecondsBetweenTimeSyncs) {
            qCInfo(LogCategoryKeshweb)
                << "Start time synchronization for" << serial << deviceText << serverText;
            m_lastTimeSyncRequest = now;
            m_timeSyncRequested = true;
            m_protocol->RequestTimeSync();
        }
        qCInfo(LogCategoryKeshweb) << "RTC sync in progress wait until response" << serial << deviceText
                                   << serverText;
        // Leaving here keeps a transponder with a drifting clock from being reported as synced or
        // marked eligible.
        return;
    }
    if (m_firstCheckPending || m_timeSyncRequested) {
        m_firstCheckPending = false;
        Q_EMIT RTCSynced();
        if (ReadSetting(SettingKeys::ProductManagerConnectorEnabled).toBool()) {
            m_model->MarkEligible();
        }
    }
}
