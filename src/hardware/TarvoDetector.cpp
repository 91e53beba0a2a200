/*
 * Talks to the Tarvo in requests and replies: SendShort builds the requests, SetExpectedReply
 * notes which answer belongs to each, and ProcessResponseFromDevice passes an expected answer to
 * its handler. The diagnostic sections are walked one at a time, each reply asking for the next.
 * Past the last one the detector reports the connection, asks for the clock and the log and enters
 * OPERATION. The log then arrives in chunks, each asking for its successor, until an end marker.
 */
#include "hardware/TarvoDetector.h"

#include "core/LogCategories.h"
#include "hardware/CanComm.h"
#include "model/TarvoData.h"

#include <QDateTime>
#include <QTimeZone>

namespace {
constexpr int LastSection = 7;
}

TarvoDetector::TarvoDetector(CanComm* link, TarvoSpecification* model)
    : V9DeviceBaseDetector(link, CanBus::Tarvo, model, &LogCategoryDeviceTarvo)
    , m_specification(model)
{
    if (link) {
        link->SetTarvoDetector(this);
    }
    // A Tarvo without log records to give may leave the log request alone.
    AllowUnanswered(0xF9);
    // Queued, so the bridge mode command is sent after RequestDiagnosticSection has sent its clock
    // and log requests and set OPERATION, not in the middle of them.
    connect(this, &V9DeviceBaseDetector::DeviceConnected, this, &TarvoDetector::OnDeviceConnected,
        Qt::QueuedConnection);
}

void TarvoDetector::SendShort(quint8 command, int length, quint8 argument, int timeoutMs)
{
    canpacket_t packet = GetRequestHeader();
    // With a length of 1 the argument is still written to data[1] but lies outside the stated
    // length.
    packet.len = static_cast<quint16>(length);
    packet.data[0] = command;
    packet.data[1] = argument;
    SendMessage(&packet, timeoutMs);
}

void TarvoDetector::SetBridgeMode(BrideModeType mode)
{
    if (mode == m_bridgeMode) {
        return;
    }
    // Records the mode last asked for; the command has no expected answer that could confirm it.
    m_bridgeMode = mode;
    SendShort(0xF8, 2, static_cast<quint8>(mode), RequestTimeoutMs);
}

void TarvoDetector::OnDeviceConnected()
{
    if (m_bridgeMode == SEMI) {
        return;
    }
    m_bridgeMode = SEMI;
    SendShort(0xF8, 2, SEMI, RequestTimeoutMs);
}

void TarvoDetector::RequestRtc() { SendShort(0xEA, 1, 0, LongCommandTimeoutMs); }

void TarvoDetector::RequestLogData(quint8 chunk) { SendShort(0xF9, 2, chunk, RequestTimeoutMs); }

void TarvoDetector::OnFinishPostingLogDiagnostics() { SendShort(0xFB, 1, 0, RequestTimeoutMs); }

void TarvoDetector::RequestDiagnosticSection(int section)
{
    // The reply to section 7 leads to a call with 8, which is past LastSection and so takes the
    // finishing branch below.
    if (section <= LastSection) {
        SendShort(0x00, 2, static_cast<quint8>(section), RequestTimeoutMs);
        return;
    }
    if (m_specification) {
        m_specification->ReportState(2);
    }
    emit DeviceConnected();
    RequestRtc();
    // Starts the log transfer; the later requests, with argument 0, come from ProcessLogChunk.
    RequestLogData(1);
    SetState(OPERATION);
}

bool TarvoDetector::SetExpectedReply(const canpacket_t* request)
{
    // Requests the base knows are settled there; the switch covers the Tarvo's own commands.
    if (V9DeviceBaseDetector::SetExpectedReply(request)) {
        return true;
    }
    qCDebug(LogCategorySerial) << "TarvoDetector: Setting expected reply for Command:" << request->data[0]
                               << "Offset:" << request->data[1];
    switch (request->data[0]) {
    case 0xEA:
        // AnySection, because byte 1 is not a section in such replies: 0xEB carries the year there
        // and 0xFA the chunk offset.
        AppendExpectedAnswer(0xEB, AnySection);
        return true;
    // A known command without an answer: nothing is appended, so nothing is waited for.
    case 0xF8:
        return true;
    case 0xF9:
        AppendExpectedAnswer(0xFA, AnySection);
        return true;
    case 0xFB:
        AppendExpectedAnswer(0xFC, AnySection);
        return true;
    default:
        qCWarning(Category()) << "Unknown CAN Request id " << request->data[0];
        return false;
    }
}

bool TarvoDetector::ProcessResponseFromDevice(const canpacket_t* reply)
{
    if (V9DeviceBaseDetector::ProcessResponseFromDevice(reply)) {
        return true;
    }
    if (!IsExpectedReply(reply)) {
        qCWarning(Category()) << "Not going to process unexpected message. Base handled:" << 0
                              << "Data field:" << reply->data[0];
        return false;
    }
    switch (reply->data[0]) {
    case 0x01: {
        // Cleared before the next request goes out, since that one expects the same reply code
        // again; clearing afterwards could take away the new expectation. The log chunks below
        // need the same order.
        ClearExpectedReply(reply);
        const int section = ExtractDiagnosticsData(reply);
        RequestDiagnosticSection(section + 1);
        return true;
    }
    case 0xEB:
        ClearExpectedReply(reply);
        ProcessClock(reply);
        return true;
    case 0xFA:
        ClearExpectedReply(reply);
        ProcessLogChunk(reply);
        return true;
    case 0xFC:
        ClearExpectedReply(reply);
        return true;
    default:
        qCWarning(Category()) << "Received unknown response from Tarvo:" << reply->data[0];
        return false;
    }
}

void TarvoDetector::ProcessClock(const canpacket_t* reply)
{
    if (!m_specification) {
        return;
    }
    bool allSet = true;
    for (int i = 1; i <= 6; ++i) {
        allSet = allSet && reply->data[i] == 0xFF;
    }
    // Six bytes of 0xFF mean that the clock holds no time; a single one among them is left to the
    // validity check below.
    if (allSet) {
        m_specification->SetClockValid(false);
        qCInfo(Category()) << "Connected a broken Tarvo";
        return;
    }
    // The bytes are year since 2000, month, day, hour, minute and second: 24, 2, 29, 13, 5, 0
    // gives 29 February 2024, 13:05:00 UTC, while 25, 2, 29 is no real date and fails the check.
    const QDate date(2000 + reply->data[1], reply->data[2], reply->data[3]);
    const QTime time(reply->data[4], reply->data[5], reply->data[6]);
    if (!date.isValid() || !time.isValid()) {
        // A clock that reports no real date cannot be trusted any more than a blank one.
        qCWarning(Category()) << "Received an invalid clock from the Tarvo:"
                              << QByteArray(reinterpret_cast<const char*>(reply->data + 1), 6).toHex(' ');
        m_specification->SetClockValid(false);
        return;
    }
    m_specification->SetClockValid(true);
    m_specification->UpdateClock(QDateTime(date, time, QTimeZone::utc()));
}

void TarvoDetector::ProcessLogChunk(const canpacket_t* reply)
{
    if (!m_specification) {
        return;
    }
    const quint8 chunk = reply->data[1];
    // The end and cleared markers share the byte with the offsets, so they are tested first.
    // Neither asks for more, which ends the transfer; listeners are signalled only if records were
    // gathered.
    if (chunk == LogEnd) {
        if (!m_specification->IsDiagnosticsEmpty()) {
            emit SignalSendingLogDiagnostics();
        }
        return;
    }
    if (chunk == LogCleared) {
        m_specification->ClearDiagnostics();
        return;
    }
    // The chunk number is the offset of its four bytes in the record: 0, 4, ... 40.
    if (chunk % 4 != 0 || chunk > LogRecordLastChunk) {
        qCWarning(Category()) << "Dropped a log chunk at an offset outside the record:" << chunk;
    } else {
        m_specification->PlaceDiagnosticsBytes(chunk, reinterpret_cast<const char*>(reply->data + 2), 4);
    }
    // The chunk at 40 fills bytes 40 to 43 and completes the 44-byte record, so the record is
    // processed when this chunk arrives.
    if (chunk == LogRecordLastChunk) {
        m_specification->ProcessDiagnosticsRecord();
    }
    // Asked for after a dropped chunk as well, so one bad offset does not stall the transfer.
    RequestLogData(0);
}

int TarvoDetector::ExtractDiagnosticsData(const canpacket_t* reply)
{
    const int section = reply->data[1];
    if (section < 5 || section > LastSection) {
        qCWarning(Category()) << "Received an unsupported section of the diagnostic information" << section;
        return section;
    }
    if (m_specification) {
        // Sections 5, 6 and 7 fill the parts 0, 1 and 2 of the microcontroller id.
        m_specification->SetMicrocontrollerId(section - 5, static_cast<qint32>(ReadU32(reply, 2)));
    }
    return section;
}
