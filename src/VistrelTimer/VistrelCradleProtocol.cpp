/*
 * Translates between the cradle's text lines and the program: bytes from the port are collected
 * into lines, read on the protocol's thread, and turned into acknowledgements, model updates and
 * replies for the transponder controllers. In the other direction, scan frames, queries and
 * firmware parts are written as hex lines and leave through the TransmitMessage signal. A third
 * path reports how a sent frame ended; it either lets the scan cycle go on or hands a failed
 * request back to the controller of its transponder. The observer pointer is guarded by a mutex,
 * as it may be replaced while an acknowledgement is being passed on.
 */
#include "VistrelTimer/VistrelCradleProtocol.h"

#include "VistrelTimer/TransmitMessage.h"
#include "VistrelTimer/VistrelTimerCradleModel.h"
#include "VistrelTimer/VistrelTimerFirmwareUpgradeInterface.h"
#include "VistrelTimer/VistrelTimerTransponderController.h"
#include "core/LogCategories.h"
#include "core/SettingKeys.h"
#include "model/DevicePropertiesInterface.h"
#include "model/FirmwareUpgradeInterface.h"
#include "serial/HexConversion.h"

#include <QThread>

namespace {
const QByteArray DiscoveryText("Accio Vistrel Pro", 18); // with its terminating NUL
const QByteArray SwitchText("SWITCH!");

// Content lengths of the cradle's fixed-layout lines, letter included.
constexpr int IdentityLength = 1 + 5 * 8;
// The letter, three 16-bit values of four hex digits and two more characters, 15 in all.
// HandleVersion reads the first two values only, but the whole length must match.
constexpr int VersionLength = 1 + 3 * 4 + 2;
constexpr int FirmwareRequestLength = 1 + 4;
// "R", two fields not read, the command and the serial number.
constexpr int ReplyHeaderLength = 14;

// Lowest byte first: 78 56 34 12 gives 0x12345678. The bytes are widened before shifting, since a
// plain int would have its sign bit hit by a top byte of 0x80 or more.
quint32 LittleEndian(const std::array<quint8, 4>& bytes)
{
    return quint32(bytes[0]) | (quint32(bytes[1]) << 8) | (quint32(bytes[2]) << 16)
        | (quint32(bytes[3]) << 24);
}

quint16 LittleEndian(const std::array<quint8, 2>& bytes) { return quint16(bytes[0] | (bytes[1] << 8)); }

// The inverse of the four-byte LittleEndian: 0x12345678 is appended as 78 56 34 12.
void AppendLittleEndian(QByteArray& bytes, quint32 value)
{
    for (int i = 0; i < 4; ++i) {
        bytes.append(char((value >> (8 * i)) & 0xff));
    }
}

void LogMalformed(const QByteArray& content)
{
    qCWarning(LogCategoryCradle) << "Dropping malformed line:" << content;
}
}

VistrelCradleProtocol::VistrelCradleProtocol(
    VistrelTimerCradleModel* model, FirmwareUpgradeInterface* cradleUploader)
    : m_model(model)
    , m_cradleUploader(cradleUploader)
{
    // Queued, so that the thread calling ReceiveByte only collects bytes, while parsing runs in
    // the event loop of the thread this object lives on.
    connect(this, &VistrelCradleProtocol::ReceivedMessage, this, &VistrelCradleProtocol::ProcessReceivedMessage,
        Qt::QueuedConnection);
    // The cast gives null for a missing uploader and for one of another kind; then there is no
    // source of firmware parts to connect.
    if (auto* uploader = qobject_cast<VistrelTimerFirmwareUpgradeInterface*>(cradleUploader)) {
        connect(uploader, &VistrelTimerFirmwareUpgradeInterface::TransmitMessage, this,
            &VistrelCradleProtocol::UploadFirmwarePart, Qt::QueuedConnection);
    }
    qCDebug(LogCategoryGeneral).noquote() << "THREAD PRIORITY PARSE RESP:" << QThread::currentThreadId()
                                          << QStringLiteral("(%1)").arg(int(QThread::currentThread()->priority()));
}

VistrelCradleProtocol::~VistrelCradleProtocol() = default;

void VistrelCradleProtocol::GetProductionInformation()
{
    Q_EMIT TransmitMessage(new CommunicatorMessage("+I\n"));
}

void VistrelCradleProtocol::GetVersionInformation()
{
    Q_EMIT TransmitMessage(new CommunicatorMessage("+V\n"));
}

void VistrelCradleProtocol::GetDiagnostics()
{
    qCDebug(LogCategoryCradle) << "The communicator doesn't have diagnostic";
}

// Sends one part from the uploader as an "F" line. The cradle's own "F" lines go the other way,
// through HandleFirmwareRequest to the uploader.
void VistrelCradleProtocol::UploadFirmwarePart(QByteArray Part)
{
    Q_EMIT TransmitMessage(new CommunicatorMessage(EncodeHexLine("+F", Part)));
}

// Collects one line at a time. The '+' starts a line and is not stored, so "+S1" and a newline are
// emitted as "S1". A '+' in mid-line discards what was collected before it, which lets reading
// recover after a broken line.
void VistrelCradleProtocol::ReceiveByte(quint8 byte)
{
    if (byte == '\n') {
        qCDebug(LogCategorySerial) << "Received:" << m_lineBuffer;
        // A copy of its own: the buffer goes on growing here while the line is read on the
        // protocol's thread.
        Q_EMIT ReceivedMessage(QByteArray(m_lineBuffer.constData(), m_lineBuffer.size()));
    } else if (byte == '+') {
        m_lineBuffer.clear();
    } else if (m_lineBuffer.size() < MaxLineLength) {
        m_lineBuffer.append(char(byte));
    } else {
        qCWarning(LogCategoryCradle) << "Received message is too long, resetting buffer";
        m_lineBuffer.clear();
    }
}

// Wait time in ms for the answers to a scan frame, looked up for each frame. Text that is no
// number falls back to the default, while a parsed 0 or -5 becomes 1.
int VistrelCradleProtocol::CollectDelay()
{
    bool ok = false;
    const int value = ReadSetting(SettingKeys::VistrelTimerCollectResponse).toInt(&ok);
    // Below 1 ms a scan frame would not wait for the answers at all (or, as 0, not count as one).
    return qMax(1, ok ? value : SettingKeys::VistrelTimerCollectResponse.defaultValue().toInt());
}

// The lower-case letter matters: HandleCompletion takes an 'a' or 'b' frame as a scan step without
// looking at its payload. The text starts with 'S' (0x53), which under an upper-case letter would
// not count as one.
void VistrelCradleProtocol::SendSwitch(bool bit)
{
    SendToTransponders(SwitchText, bit, CollectDelay(), false, false, 0);
}

// The payload is 5 + 18 + 1 = 24 bytes. Its first byte is 0, and HandleCompletion knows a scan
// frame under an upper-case letter by a first byte of at most 2.
void VistrelCradleProtocol::SendDiscovery(bool bit)
{
    const QByteArray payload = QByteArray(5, '\0') + DiscoveryText + QByteArray(1, '\0');
    SendToTransponders(payload, bit, CollectDelay(), true, false, 0);
}

// One byte 2 and five serial numbers of four bytes, 21 bytes in all. The 2 is the highest first
// byte that still counts as a scan frame on completion.
void VistrelCradleProtocol::SendPoll(bool bit, const std::array<SerialNumber_t, 5>& serialNumbers)
{
    QByteArray payload(1, '\x02');
    for (const SerialNumber_t serialNumber : serialNumbers) {
        AppendLittleEndian(payload, serialNumber);
    }
    SendToTransponders(payload, bit, CollectDelay(), true, false, 0);
}

// The letter carries two choices: its case comes from upperCase, and A or B from bit, so true and
// false give 'B'. A request takes precedence over the delay and is the one case that uses
// routedTo; otherwise a delay other than 0 makes it a high-priority scan frame.
void VistrelCradleProtocol::SendToTransponders(const QByteArray& payload, bool bit, int collectDelayMs,
    bool upperCase, bool request, SerialNumber_t routedTo)
{
    const char letter = upperCase ? (bit ? 'A' : 'B') : (bit ? 'a' : 'b');
    const QByteArray frame = EncodeHexLine(QByteArray("+") + letter, payload);
    if (request) {
        Q_EMIT TransmitMessage(new TransponderMessage(frame, routedTo));
    } else if (collectDelayMs != 0) {
        Q_EMIT TransmitMessage(new HighPriorityMessage(frame, collectDelayMs));
    } else {
        Q_EMIT TransmitMessage(new TransponderMessage(frame, 0));
    }
}

// Hex text keeps payload bytes such as 0x0A or 0x2B from being read as the end or start of a line.
// The prefix "+F" with the bytes 01 23 gives "+F0123" and a newline.
QByteArray VistrelCradleProtocol::EncodeHexLine(const QByteArray& prefix, const QByteArray& bytes)
{
    QByteArray line = prefix;
    qsizetype position = line.size();
    for (const char byte : bytes) {
        position = ByteToHex(quint8(byte), line, position);
    }
    line.append('\n');
    return line;
}

// Waits for an acknowledgement in progress, because Acknowledge calls the observer under the same
// lock. Once this returns, the former observer is no longer called, so its owner can then destroy
// it.
void VistrelCradleProtocol::SetObserver(TransmitMessageObserver* observer)
{
    std::lock_guard lock(m_observerMutex);
    m_observer = observer;
}

void VistrelCradleProtocol::Acknowledge(const Acknowledgement& ack)
{
    {
        std::lock_guard lock(m_observerMutex);
        if (m_observer) {
            m_observer->Acknowledge(ack);
        }
    }
    // The signals go out after the lock is released, so a directly connected slot can call
    // SetObserver without waiting for this very call. The observer has been told by then.
    switch (ack.kind) {
    case Acknowledgement::QUEUED:
        Q_EMIT MessageQuededInternally();
        break;
    case Acknowledgement::TRANSMITTED:
        Q_EMIT MessageTransmitted();
        break;
    case Acknowledgement::RESPONSE:
        Q_EMIT ReceivedResponse();
        break;
    }
}

void VistrelCradleProtocol::ProcessReceivedMessage(QByteArray Message)
{
    if (Message.isEmpty()) {
        qCWarning(LogCategoryCradle) << "Received unsupported message: " << Message;
        return;
    }
    switch (Message.at(0)) {
    case 'A':
    case 'B':
    case 'a':
    case 'b':
        // "A1" confirms that the cradle queued the frame with letter 'A'. "A0" or a bare "A" is
        // logged only, so nobody is told that the frame was queued.
        if (Message.size() >= 2 && Message.at(1) == '1') {
            qCDebug(LogCategorySerial) << "Message is queued internally sending signal" << Message;
            Acknowledge({ Acknowledgement::QUEUED, Message.at(0), 0 });
        } else {
            qCWarning(LogCategorySerial) << "Message is not queued internally: " << Message;
        }
        break;
    case 'D':
        qCDebug(LogCategorySerial) << "Parsed message done, sending signal";
        Acknowledge({ Acknowledgement::TRANSMITTED, 'D', 0 });
        break;
    case 'S': {
        // The 0 stands for a missing status character and leads to the warning below. The line
        // still counts as a response, whatever its status is.
        const char status = Message.size() >= 2 ? Message.at(1) : 0;
        if (status == '1') {
            qCInfo(LogCategoryCradle) << "Message is being transmitted";
        } else if (status == '0') {
            qCInfo(LogCategoryCradle) << "Transmit buffer is empty";
        } else {
            qCWarning(LogCategoryCradle) << "Invalid transmit status: " << Message;
        }
        Acknowledge({ Acknowledgement::RESPONSE, 'S', 0 });
        break;
    }
    case 'R':
        HandleTransponderReply(Message);
        break;
    case 'I':
        HandleIdentity(Message);
        break;
    case 'V':
        HandleVersion(Message);
        break;
    case 'F':
        HandleFirmwareRequest(Message);
        break;
    case 'L':
        qCInfo(LogCategoryCradle) << "Received LED status:" << Message;
        break;
    default:
        qCWarning(LogCategoryCradle) << "Received unsupported message: " << Message;
        break;
    }
}

void VistrelCradleProtocol::HandleIdentity(const QByteArray& content)
{
    if (content.size() != IdentityLength) {
        LogMalformed(content);
        return;
    }
    // All five values are decoded, but the model receives the first four.
    std::array<quint32, 5> values {};
    qsizetype position = 1;
    for (quint32& value : values) {
        std::array<quint8, 4> bytes {};
        HexToBytes4(content, position, bytes);
        value = LittleEndian(bytes);
    }
    if (m_model) {
        m_model->SetBatchIndex(qint32(values[0]));
        m_model->SetBatchId(qint32(values[1]));
        m_model->SetProductId(qint32(values[2]));
        m_model->SetProductionDate(values[3]);
    }
    Acknowledge({ Acknowledgement::RESPONSE, 'I', 0 });
}

void VistrelCradleProtocol::HandleVersion(const QByteArray& content)
{
    if (content.size() != VersionLength) {
        LogMalformed(content);
        return;
    }
    qsizetype position = 1;
    std::array<quint8, 2> first {};
    std::array<quint8, 2> second {};
    HexToBytes2(content, position, first);
    HexToBytes2(content, position, second);
    // Only the low four bits of each byte enter the version text: the digits "0201" become 0x0102
    // and then "1.2".
    const quint16 version = LittleEndian(first);
    if (m_model) {
        m_model->SetFirmwareVersion(QStringLiteral("%1.%2").arg((version >> 8) & 0x0f).arg(version & 0x0f));
        m_model->SetHardwareVersion(LittleEndian(second));
    }
    Acknowledge({ Acknowledgement::RESPONSE, 'V', 0 });
}

void VistrelCradleProtocol::HandleFirmwareRequest(const QByteArray& content)
{
    if (content.size() != FirmwareRequestLength) {
        LogMalformed(content);
        return;
    }
    qsizetype position = 1;
    std::array<quint8, 2> block {};
    HexToBytes2(content, position, block);
    // Acknowledged first, so the observer knows of the answer before the uploader can react with
    // the next part. The block bytes are passed on in the order received, and the pointer is good
    // only during the call.
    Acknowledge({ Acknowledgement::RESPONSE, 'F', 0 });
    if (m_cradleUploader) {
        m_cradleUploader->ProcessResponse(0, 2, block.data());
    }
}

// Turns the line into bytes: the command at 0, the serial number at 1 to 4 in received order, then
// the data. "R000" followed by "0578563412AB" gives 05 78 56 34 12 AB. Data ends at the first pair
// that is not hex or at a single leftover digit. A line shorter than the header is refused.
bool VistrelCradleProtocol::ParseTransponderReply(const QByteArray& content, QByteArray& reply)
{
    if (content.size() < ReplyHeaderLength) {
        return false;
    }
    reply.clear();
    qsizetype position = 4;
    quint8 command = 0;
    std::array<quint8, 4> serial {};
    HexToByte(content, position, command);
    HexToBytes4(content, position, serial);
    reply.append(char(command));
    for (const quint8 byte : serial) {
        reply.append(char(byte));
    }
    quint8 byte = 0;
    while (position + 2 <= content.size() && HexToByte(content, position, byte)) {
        reply.append(char(byte));
    }
    return true;
}

namespace {
// Needs at least five bytes, which a successful ParseTransponderReply guarantees.
SerialNumber_t ReplySerialNumber(const QByteArray& reply)
{
    std::array<quint8, 4> bytes {};
    for (int i = 0; i < 4; ++i) {
        bytes[size_t(i)] = quint8(reply.at(1 + i));
    }
    return LittleEndian(bytes);
}
}

// The shared pointer keeps the controller alive until ProcessReply returns, even if the model
// drops the device meanwhile. A missing controller or one of another type is passed over. Callers
// must have checked m_model.
void VistrelCradleProtocol::Deliver(SerialNumber_t serialNumber, const TransponderReply& reply)
{
    const std::shared_ptr<DeviceControllerInterface> controller
        = m_model->ShareTransponderController(serialNumber);
    if (auto* transponder = qobject_cast<VistrelTimerTransponderController*>(controller.get())) {
        transponder->ProcessReply(reply);
    }
}

void VistrelCradleProtocol::HandleTransponderReply(const QByteArray& content)
{
    QByteArray bytes;
    if (!ParseTransponderReply(content, bytes)) {
        LogMalformed(content);
        return;
    }
    const SerialNumber_t serialNumber = ReplySerialNumber(bytes);
    Acknowledge({ Acknowledgement::RESPONSE, 'R', serialNumber, quint8(bytes.at(0)) });
    if (!m_model) {
        return;
    }
    // Must be asked before the controller is created, since afterwards a new transponder could not
    // be told from a known one. The new device is announced last, when its controller exists and
    // has been handed the first reply.
    const bool known = m_model->HasTransponder(serialNumber);
    if (!known) {
        m_model->GetOrCreateTransponderController(serialNumber, false);
    }
    Deliver(serialNumber, { bytes, false });
    if (DevicePropertiesInterface* properties = m_model->GetDeviceProperties(serialNumber)) {
        properties->ReloadTimeoutCounter();
    }
    if (!known) {
        Q_EMIT DiscoveredNewDevice(serialNumber);
    }
}

void VistrelCradleProtocol::OnSendingMessage(QByteArray Message) { HandleCompletion(Message); }

// Reads the outcome of a sent frame: a status character, then the frame itself, so the letter is
// at index 2. An 'E' in front means failure; other characters are taken as success.
void VistrelCradleProtocol::HandleCompletion(const QByteArray& line)
{
    if (line.size() < 3) {
        qCWarning(LogCategoryCradle) << "Default SUCCEEDED_TRANSPONDER_MESSAGE_COMMAND: " << line;
        return;
    }
    if (line.at(0) == 'E') {
        HandleFailedMessage(line);
        return;
    }
    const char letter = line.at(2);
    switch (letter) {
    case 'A':
    case 'B': {
        qsizetype position = 3;
        quint8 first = 0;
        // A first byte above 2 belongs to a request to a transponder, whose completion must not
        // advance the scan cycle.
        if (HexToByte(line, position, first) && first <= 2) {
            Q_EMIT ContinueScanning();
        }
        break;
    }
    case 'a':
    case 'b':
        Q_EMIT ContinueScanning();
        break;
    case 'F':
    case 'I':
    case 'V':
        break;
    default:
        qCWarning(LogCategoryCradle) << "Default SUCCEEDED_TRANSPONDER_MESSAGE_COMMAND: " << letter;
        break;
    }
}

void VistrelCradleProtocol::HandleFailedMessage(const QByteArray& line)
{
    const char letter = line.at(2);
    switch (letter) {
    case 'A':
    case 'B': {
        qsizetype position = 3;
        quint8 first = 0;
        if (!HexToByte(line, position, first)) {
            LogMalformed(line);
            return;
        }
        // A failed scan frame is given up and the cycle moves on; without this signal it would go
        // on waiting for a completion.
        if (first <= 2) {
            qCDebug(LogCategorySerial) << "Not retrying for command:" << first;
            Q_EMIT ContinueScanning();
            return;
        }
        // The request in the layout of a reply: "+" and "00" in front of letter and hex text.
        QByteArray content = line.mid(1);
        // The newline must not count towards the header length that ParseTransponderReply checks.
        // "E+A0578563412" becomes "+00A0578563412", which puts the command at index 4 as in a
        // reply.
        if (content.endsWith('\n')) {
            content.chop(1);
        }
        content.insert(1, "00");
        QByteArray bytes;
        if (!m_model || !ParseTransponderReply(content, bytes)) {
            LogMalformed(line);
            return;
        }
        // No acknowledgement here: the queue has moved on, and it would confirm the next frame.
        Deliver(ReplySerialNumber(bytes), { bytes, true });
        break;
    }
    case 'a':
    case 'b':
        Q_EMIT ContinueScanning();
        break;
    default:
        qCWarning(LogCategoryCradle) << "Default FAILED_TRANSPONDER_MESSAGE_COMMAND: " << letter;
        break;
    }
}

void VistrelCradleProtocol::OnDeviceLost(std::set<SerialNumber_t> Devices)
{
    if (m_model) {
        m_model->RemoveLostDevices(Devices);
    }
}
