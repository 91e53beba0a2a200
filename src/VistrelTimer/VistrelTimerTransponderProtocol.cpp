/*
 * Translates between the timer transponder's binary messages and its model. A request is a command
 * byte and the serial number, sent behind a routing tag that SplitRoutingTag can take off again.
 * ProcessReply sorts replies: failed ones are mostly requested again, good ones are checked for
 * length and written to the model. Product information and diagnostics come in parts, where
 * handling one part sends the request for the next, so a single call starts the whole chain.
 */
#include "VistrelTimer/VistrelTimerTransponderProtocol.h"

#include "VistrelTimer/VistrelTimerTransponderModelInterface.h"
#include "core/LogCategories.h"
#include "model/DeviceScannerInterface.h"
#include "model/FirmwareUpgradeInterface.h"

#include <QTimeZone>

namespace {
const QByteArray RoutingTagEnd("TN");

// The cast keeps bytes from 0x80 up positive where char is signed. The index is not checked here,
// so callers test the length first.
quint8 At(const QByteArray& bytes, int i) { return quint8(bytes.at(i)); }
// Low byte first: 34 12 reads as 0x1234.
quint16 U16(const QByteArray& bytes, int i) { return quint16(At(bytes, i) | (At(bytes, i + 1) << 8)); }
quint32 U32(const QByteArray& bytes, int i)
{
    // Each byte is widened before the shift; a top byte of 0x80 or more, shifted by 24 as an int,
    // would run into the sign bit.
    return quint32(At(bytes, i)) | (quint32(At(bytes, i + 1)) << 8) | (quint32(At(bytes, i + 2)) << 16)
        | (quint32(At(bytes, i + 3)) << 24);
}

// The length a reply needs for what is read of it; 0 when nothing beyond the header is read.
int NeededLength(quint8 command, const QByteArray& reply)
{
    switch (command) {
    case VistrelTimerTransponderProtocol::STATUS:
        return 14;
    case VistrelTimerTransponderProtocol::VERSION:
        return 10;
    case VistrelTimerTransponderProtocol::PRODUCT_INFORMATION:
        return 14;
    case VistrelTimerTransponderProtocol::CLOCK:
        return 11;
    case VistrelTimerTransponderProtocol::DIAGNOSTICS:
        // The length depends on the part number in byte 5. A reply too short to hold it is asked
        // for 6 bytes, and so is dropped.
        if (reply.size() < 6) {
            return 6;
        }
        // Parts 0 to 3 are read up to byte 13, part 4 up to byte 12. For an unknown part only its
        // number is read, so it passes and HandleDiagnostics can start over.
        return At(reply, 5) == 4 ? 13 : (At(reply, 5) < 4 ? 14 : 6);
    case VistrelTimerTransponderProtocol::SECRET_CRC:
        return 7;
    default:
        // ProcessReply has already required these five bytes, so commands without a case here,
        // firmware blocks among them, pass at any length.
        return 5;
    }
}
}

// The model must not be null, as requests read the serial number from it. Scanner and uploader may
// be null: then nothing is connected, or firmware replies are ignored. None of them is deleted
// here.
VistrelTimerTransponderProtocol::VistrelTimerTransponderProtocol(DeviceScannerInterface* scanner,
    VistrelTimerTransponderModelInterface* model, FirmwareUpgradeInterface* uploader)
    : m_model(model)
    , m_uploader(uploader)
{
    if (scanner) {
        // Queued onto the scanner's thread, which owns the message queue.
        connect(
            this, &DeviceProtocolInterface::TransmitMessage, scanner, &DeviceScannerInterface::OnSendMessage);
    }
    qCDebug(LogCategoryDeviceTransponder) << "Created Vistrel Timer transponder protocol";
}

VistrelTimerTransponderProtocol::~VistrelTimerTransponderProtocol() = default;

// Builds five bytes, the serial number low byte first: 0x01020304 follows the command as 04 03 02
// 01.
QByteArray VistrelTimerTransponderProtocol::MakeTimerCommand(quint8 command, SerialNumber_t serialNumber)
{
    QByteArray request(1, char(command));
    for (int i = 0; i < 4; ++i) {
        request.append(char((serialNumber >> (8 * i)) & 0xff));
    }
    return request;
}

QByteArray VistrelTimerTransponderProtocol::AddRoutingTag(
    const QByteArray& request, SerialNumber_t serialNumber)
{
    // Only a warning; the message is still tagged and sent.
    if (serialNumber == 0) {
        qCWarning(LogCategoryGeneral) << "Pushing message onto queue for a chip with id 0.";
    }
    // For serial number 1234 the request goes out behind the text "1234TN".
    return QByteArray::number(serialNumber) + RoutingTagEnd + request;
}

// Undoes AddRoutingTag. Both outputs are written only on success, so a false return leaves them as
// they were.
bool VistrelTimerTransponderProtocol::SplitRoutingTag(
    const QByteArray& tagged, SerialNumber_t& serialNumber, QByteArray& request)
{
    // The tag is the decimal digits in front: only they are read, never the binary request.
    qsizetype digits = 0;
    // Ten digits are enough for the largest 32-bit number, 4294967295. With an eleventh digit the
    // check for the end mark fails.
    while (digits < tagged.size() && digits < 10 && tagged.at(digits) >= '0' && tagged.at(digits) <= '9') {
        ++digits;
    }
    if (digits == 0 || tagged.mid(digits, 2) != RoutingTagEnd) {
        return false;
    }
    bool ok = false;
    const qulonglong value = tagged.left(digits).toULongLong(&ok);
    // Ten digits can still be too large: 4294967296 is refused here, where the cast would have
    // turned it into 0.
    if (!ok || value > 0xffffffffULL) {
        return false;
    }
    serialNumber = SerialNumber_t(value);
    request = tagged.mid(digits + 2);
    return true;
}

void VistrelTimerTransponderProtocol::Send(const QByteArray& request)
{
    Q_EMIT TransmitMessage(AddRoutingTag(request, SerialNumber_t(m_model->GetSerialNumber())));
}

void VistrelTimerTransponderProtocol::Request(quint8 command)
{
    Send(MakeTimerCommand(command, SerialNumber_t(m_model->GetSerialNumber())));
}

void VistrelTimerTransponderProtocol::GetProductionInformation() { Request(PRODUCT_INFORMATION); }

void VistrelTimerTransponderProtocol::GetVersionInformation() { Request(VERSION); }

// Starts the chain; HandleDiagnostics asks for parts 1 to 4 as the replies arrive.
void VistrelTimerTransponderProtocol::GetDiagnostics() { RequestDiagnosticPart(0); }

void VistrelTimerTransponderProtocol::GetRtc() { Request(CLOCK); }

void VistrelTimerTransponderProtocol::RequestCommand11() { Request(COMMAND_11); }

void VistrelTimerTransponderProtocol::RequestCrc() { Request(SECRET_CRC); }

void VistrelTimerTransponderProtocol::RequestDiagnosticPart(quint8 part)
{
    // The part number follows the five command bytes as byte 5, the same place it has in the
    // reply.
    Send(MakeTimerCommand(DIAGNOSTICS, SerialNumber_t(m_model->GetSerialNumber()))
        + QByteArray(1, char(part)));
}

void VistrelTimerTransponderProtocol::ProcessReceivedMessage(QByteArray Message)
{
    ProcessReply({ Message, false });
}

void VistrelTimerTransponderProtocol::ProcessReply(const TransponderReply& reply)
{
    if (reply.bytes.size() < 5) {
        qCWarning(LogCategoryVistrelTimerTransponder) << "Dropping short reply:" << reply.bytes.toHex();
        return;
    }
    // Tested before TouchLastSeen, so a failed exchange does not count as a sighting of the
    // transponder.
    if (reply.failed) {
        HandleFailedReply(reply.bytes);
        return;
    }
    m_model->TouchLastSeen();
    HandleReply(reply.bytes);
}

void VistrelTimerTransponderProtocol::HandleReply(const QByteArray& reply)
{
    const quint8 command = At(reply, 0);
    // Covers every fixed offset read below and in HandleDiagnostics; a case that reads further
    // needs a larger value in NeededLength.
    if (reply.size() < NeededLength(command, reply)) {
        qCWarning(LogCategoryVistrelTimerTransponder) << "Dropping short reply:" << reply.toHex();
        return;
    }
    switch (command) {
    case STATUS:
        // Byte 6 carries two values: 0x2B gives 3 in its low three bits and 5 for coil 0 in the
        // upper five. With 7 in byte 5 the version is "3.7".
        m_model->SetFirmwareVersion(QStringLiteral("%1.%2").arg(At(reply, 6) & 0x07).arg(At(reply, 5)));
        m_model->SetCoil(At(reply, 6) >> 3, 0);
        // The top bit is masked off: 0xB7 gives 55.
        m_model->SetBatteryStatus(At(reply, 13) & 0x7f);
        break;
    case FIRMWARE_BLOCK:
        if (m_uploader) {
            m_uploader->ProcessResponse(
                FIRMWARE_BLOCK, qint32(reply.size()), reinterpret_cast<const quint8*>(reply.constData()));
        }
        break;
    case VERSION:
        m_model->SetFirmwareVersion(QStringLiteral("%1.%2").arg(At(reply, 6)).arg(At(reply, 5)));
        m_model->SetHardwareVersion(U16(reply, 7));
        m_model->SetReadOutProtected(At(reply, 9) & 0x01);
        break;
    case PRODUCT_INFORMATION:
        // Part 0 holds the batch data and triggers the request for part 1; any other part number
        // is stored as product data and ends the exchange.
        if (At(reply, 5) == 0) {
            m_model->SetBatchIndex(qint32(U32(reply, 6)));
            m_model->SetBatchId(qint32(U32(reply, 10)));
            Send(MakeTimerCommand(PRODUCT_INFORMATION, SerialNumber_t(m_model->GetSerialNumber()))
                + QByteArray(1, '\x01'));
        } else {
            m_model->SetProductId(qint32(U32(reply, 6)));
            m_model->SetProductionDate(U32(reply, 10));
        }
        break;
    case CLOCK: {
        // The year is sent as an offset from 2000, so 24 means 2024.
        const QDate date(2000 + At(reply, 5), At(reply, 6), At(reply, 7));
        const QTime time(At(reply, 8), At(reply, 9), At(reply, 10));
        // A month of 0 or an hour of 24, for example, leaves the stored clock as it was, and no
        // new request is sent.
        if (!date.isValid() || !time.isValid()) {
            qCWarning(LogCategoryVistrelTimerTransponder) << "Dropping invalid clock reply:" << reply.toHex();
            break;
        }
        m_model->SetRtc(QDateTime(date, time, QTimeZone::utc()));
        break;
    }
    case DIAGNOSTICS:
        HandleDiagnostics(reply);
        break;
    case SECRET_CRC:
        m_model->SetSecretCrc(U16(reply, 5));
        break;
    default:
        break;
    }
}

// Stores one part and requests the next, 0 through 4, with part 4 ending the chain. The setters
// notify only on a change, so repeated identical rounds stay quiet.
void VistrelTimerTransponderProtocol::HandleDiagnostics(const QByteArray& reply)
{
    const quint8 part = At(reply, 5);
    switch (part) {
    case 0:
        m_model->SetTotalHits(U32(reply, 6));
        m_model->SetTotalWakeUps(U32(reply, 10));
        RequestDiagnosticPart(1);
        break;
    case 1:
        m_model->SetWatchdogResets(U16(reply, 6));
        m_model->SetErrorFlags(U16(reply, 8));
        // Coil 0 is also set by status replies, so it holds whichever came last.
        m_model->SetCoil(At(reply, 10), 0);
        m_model->SetCoil(At(reply, 11), 1);
        m_model->SetCoil(At(reply, 12), 2);
        m_model->SetDebugCounter(At(reply, 13));
        RequestDiagnosticPart(2);
        break;
    case 2:
        m_model->SetHardFaultPc(U32(reply, 6));
        m_model->SetHardFaultLr(U32(reply, 10));
        RequestDiagnosticPart(3);
        break;
    case 3:
        m_model->SetRtcAlarms(U32(reply, 6));
        m_model->SetAsWakeUps(U32(reply, 10));
        RequestDiagnosticPart(4);
        break;
    case 4:
        // The cast restores the sign: 0xF6 is -10.
        m_model->SetTemperatureLow(qint8(At(reply, 6)));
        m_model->SetTemperatureHigh(qint8(At(reply, 7)));
        m_model->SetTemperatureCurrent(qint8(At(reply, 8)));
        m_model->SetRunmodeSwitches(U32(reply, 9));
        break;
    default:
        qCWarning(LogCategoryVistrelTimerTransponder) << "Invalid DIAGNOSTIC_PART:" << part;
        // An unknown part number gives no place to continue from, so the chain starts again at
        // part 0.
        RequestDiagnosticPart(0);
        break;
    }
}

// Repeats the request that failed. Only the five header bytes are certain to be present here.
void VistrelTimerTransponderProtocol::HandleFailedReply(const QByteArray& reply)
{
    switch (At(reply, 0)) {
    case FIRMWARE_BLOCK: {
        qCDebug(LogCategoryDeviceUpgrade) << "Firmwaremessage failed" << reply.toHex();
        if (m_uploader) {
            QByteArray copy = reply;
            // The first byte of the copy is changed to 'E' while the command argument stays
            // FIRMWARE_BLOCK, so the uploader can tell a failed block from a good reply. The
            // buffer lives only until the call returns.
            copy[0] = 'E';
            m_uploader->ProcessResponse(
                FIRMWARE_BLOCK, qint32(copy.size()), reinterpret_cast<const quint8*>(copy.constData()));
        }
        break;
    }
    case VERSION:
        qCDebug(LogCategoryVistrelTimerTransponder) << "Failed to request version information, retrying";
        GetVersionInformation();
        break;
    case PRODUCT_INFORMATION:
        qCDebug(LogCategoryVistrelTimerTransponder) << "Failed to request product information, retying";
        // Goes back to the first request whichever part failed, so part 0 is fetched again before
        // part 1.
        GetProductionInformation();
        break;
    case CLOCK:
        qCDebug(LogCategoryVistrelTimerTransponder) << "Failed to request the RTC, retrying";
        GetRtc();
        break;
    case DIAGNOSTICS: {
        // Without a sixth byte the failed part is unknown, and the chain restarts at 0. Otherwise
        // only the failed part is repeated, and its reply carries the chain on.
        const quint8 part = reply.size() > 5 ? At(reply, 5) : 0;
        qCDebug(LogCategoryVistrelTimerTransponder)
            << "Failed to request diagnostic information, retrying" << part;
        // A part above 4 is not asked for again.
        if (part > 4) {
            qCWarning(LogCategoryVistrelTimerTransponder)
                << "Failed to parse failed message; invalid DIAGNOSTIC_PART:" << part;
            break;
        }
        RequestDiagnosticPart(part);
        break;
    }
    case SECRET_CRC:
        qCDebug(LogCategoryVistrelTimerTransponder) << "Failed to request the CRC, retrying";
        RequestCrc();
        break;
    // Other failures, a status among them, are not repeated from here.
    default:
        break;
    }
}
