/*
 * Writes requests as lines handed out through TransmitMessage and assembles the case's bytes into
 * reply lines. ReceiveByte collects one line and emits ReceivedMessage; a queued connection brings
 * it to ProcessReceivedMessage, where the first letter picks a parser. Power and slot replies are
 * only logged, while production and version replies also fill the model. Warnings about unreadable
 * lines pass through ShouldReportBadLine, and a reply that a parser accepts closes such a run
 * through EndBadLines.
 */
#include "V9ChargerCase/V9ChargerCaseProtocol.h"

#include "core/LogCategories.h"
#include "model/DeviceModelInterface.h"
#include "serial/HexConversion.h"

#include <array>

namespace {
constexpr char LineStart = '+';
constexpr char LineEnd = '\n';
// Characters after the reply's letter.
constexpr int PowerLength = 4;
constexpr int SlotLength = 2;
// Five values of eight characters each.
constexpr int ProductionLength = 40;
// Two words of four characters, firmware before hardware.
constexpr int VersionLength = 8;

QByteArray Line(const QByteArray& message) { return LineStart + message + LineEnd; }

// Nibbles 10 to 15 come out as the characters ':' to '?', not as letters: 0x2F is written "2?".
char NibbleCharacter(quint8 nibble) { return static_cast<char>(0x30 + (nibble & 0x0F)); }

// Four hexadecimal digits in either case, most significant first; nothing else (no sign, blank
// or "0x", which QString's own parser would take).
quint16 ReadWord(const QString& text, bool& valid)
{
    static const QString digits = QStringLiteral("0123456789abcdefABCDEF");
    // The length test alone turns down an empty text, for which the loop below has nothing to
    // check.
    valid = text.size() == 4;
    for (const QChar c : text) {
        valid = valid && digits.contains(c);
    }
    return valid ? text.toUShort(nullptr, 16) : 0;
}

// The bytes 78 56 34 12 give 0x12345678. Each byte is widened before its shift, because a promoted
// signed int would overflow for a last byte of 0x80 or more.
quint32 LittleEndian(const std::array<quint8, 4>& bytes)
{
    return quint32(bytes[0]) | (quint32(bytes[1]) << 8) | (quint32(bytes[2]) << 16)
        | (quint32(bytes[3]) << 24);
}
}

V9ChargerCaseProtocol::V9ChargerCaseProtocol(DeviceModelInterface* model, QObject* parent)
    : V9ChargerCaseProtocolInterface(parent)
    , m_model(model)
{
    // Queued, so a reply is parsed only after the ReceiveByte call that completed it has returned.
    // Qt keeps a copy of the argument for the later call, which lets ReceiveByte clear m_buffer
    // right after emitting.
    connect(this, &V9ChargerCaseProtocol::ReceivedMessage, this,
        &V9ChargerCaseProtocol::ProcessReceivedMessage, Qt::QueuedConnection);
}

// Logs the count of a run of bad lines that no good line has closed.
V9ChargerCaseProtocol::~V9ChargerCaseProtocol() { EndBadLines(); }

void V9ChargerCaseProtocol::GetProductionInformation() { emit TransmitMessage(Line("I")); }

void V9ChargerCaseProtocol::GetVersionInformation() { emit TransmitMessage(Line("V")); }

void V9ChargerCaseProtocol::SendPowerCommand(quint8 command)
{
    if (command == 255) {
        emit TransmitMessage(Line("Aff"));
        return;
    }
    emit TransmitMessage(Line(QByteArray("A") + NibbleCharacter(command >> 4) + NibbleCharacter(command)));
}

void V9ChargerCaseProtocol::SelectSlot(quint8 slot)
{
    emit TransmitMessage(Line(QByteArray("S") + NibbleCharacter(slot >> 4) + NibbleCharacter(slot)));
}

void V9ChargerCaseProtocol::RequestSelectedSlot() { emit TransmitMessage(Line("G")); }

void V9ChargerCaseProtocol::ReceiveByte(quint8 byte)
{
    // A '+' followed directly by '\n' still yields a message, an empty one, which ends in the
    // unsupported branch. A '\n' without a '+' before it yields none.
    if (byte == LineEnd) {
        if (m_inLine) {
            qCDebug(LogCategorySerial) << "Received:" << m_buffer;
            emit ReceivedMessage(m_buffer);
        }
        m_buffer.clear();
        m_inLine = false;
        return;
    }
    // A '+' inside a line drops what was collected, so a reply cut off halfway does not run into
    // the next one.
    if (byte == LineStart) {
        m_buffer.clear();
        m_inLine = true;
        return;
    }
    if (!m_inLine) {
        return;
    }
    // Tested before appending: 64 characters fit and the 65th drops the line. With m_inLine false,
    // the rest of it is skipped until the next '+'.
    if (m_buffer.size() >= MaxMessageLength) {
        // Reported in turn with the lines received before it, which are handled later too.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (ShouldReportBadLine()) {
                    qCWarning(LogCategoryV9ChargerCase) << "Received message is too long, resetting buffer";
                }
            },
            Qt::QueuedConnection);
        m_buffer.clear();
        m_inLine = false;
        return;
    }
    m_buffer.append(static_cast<char>(byte));
}

// Runs at once, without the queue, and shares the repeat check with received lines: a message
// equal to the last one handled is ignored.
void V9ChargerCaseProtocol::OnSendingMessage(QByteArray Message) { ProcessReceivedMessage(Message); }

void V9ChargerCaseProtocol::ProcessReceivedMessage(QByteArray Message)
{
    // The case answers each request once; the same line again changes nothing and is not logged
    // again.
    if (m_hasLastMessage && Message == m_lastMessage) {
        qCDebug(LogCategoryV9ChargerCase) << "Ignored a repeated message";
        return;
    }
    // Stored before parsing, so a repeated unreadable line is ignored too and not counted as a
    // further bad line. Only the latest message is kept: after a different line, the earlier one
    // is handled again.
    m_lastMessage = Message;
    m_hasLastMessage = true;
    bool handled = false;
    // An empty message has no first character to read; the '\0' sends it to the default branch.
    switch (Message.isEmpty() ? '\0' : Message.at(0)) {
    case 'A':
        handled = ProcessPower(Message);
        break;
    case 'G':
    case 'S':
        handled = ProcessSelectedSlot(Message);
        break;
    case 'I':
        handled = ProcessProductionInformation(Message);
        break;
    case 'V':
        handled = ProcessVersion(Message);
        break;
    default:
        if (ShouldReportBadLine()) {
            qCWarning(LogCategoryV9ChargerCase) << "Received unsupported message: " << Message;
        }
        // Returns before EndBadLines, so the run of bad lines stays open.
        return;
    }
    if (!handled) {
        if (ShouldReportBadLine()) {
            qCWarning(LogCategoryV9ChargerCase) << "Dropped a reply with characters missing:" << Message;
        }
        return;
    }
    EndBadLines();
}

bool V9ChargerCaseProtocol::ProcessPower(const QByteArray& message)
{
    if (message.size() < 1 + PowerLength) {
        return false;
    }
    qsizetype position = 1;
    quint8 first = 0;
    quint8 second = 0;
    HexToByte(message, position, first);
    HexToByte(message, position, second);
    // The first byte carries nothing the application uses.
    qCInfo(LogCategoryV9ChargerCase) << (second != 0 ? "12V powered" : "12V un-powered");
    return true;
}

bool V9ChargerCaseProtocol::ProcessSelectedSlot(const QByteArray& message)
{
    if (message.size() < 1 + SlotLength) {
        return false;
    }
    qsizetype position = 1;
    quint8 slot = 0;
    HexToByte(message, position, slot);
    qCInfo(LogCategoryV9ChargerCase) << "Current selected slot" << int(slot);
    return true;
}

bool V9ChargerCaseProtocol::ProcessProductionInformation(const QByteArray& message)
{
    // At least 41 characters are needed, the letter and all five values, although only four are
    // read below.
    if (message.size() < 1 + ProductionLength) {
        return false;
    }
    // Five 32-bit values, least significant byte first; the fifth is not used.
    std::array<quint32, 4> values {};
    qsizetype position = 1;
    for (quint32& value : values) {
        std::array<quint8, 4> bytes {};
        HexToBytes4(message, position, bytes);
        value = LittleEndian(bytes);
    }
    if (m_model) {
        // The values come in a fixed order: batch index, batch id, product id, production date.
        // The first three turn negative from 0x80000000 on, so 0xFFFFFFFF is stored as -1; the
        // date stays unsigned.
        m_model->SetBatchIndex(static_cast<qint32>(values[0]));
        m_model->SetBatchId(static_cast<qint32>(values[1]));
        m_model->SetProductId(static_cast<qint32>(values[2]));
        m_model->SetProductionDate(values[3]);
    }
    return true;
}

bool V9ChargerCaseProtocol::ProcessVersion(const QByteArray& message)
{
    // The letter is already gone here, so the length is compared without the extra 1 of the other
    // parsers. "V01230100" leaves "01230100": firmware 0x0123, stored as "1.23", and hardware
    // 0x0100, stored as a number.
    const QString text = QString::fromLatin1(message).remove(QLatin1Char('V'));
    if (text.size() < VersionLength) {
        return false;
    }
    bool firmwareValid = false;
    bool hardwareValid = false;
    const quint16 firmware = ReadWord(text.left(4), firmwareValid);
    const quint16 hardware = ReadWord(text.right(4), hardwareValid);
    qCInfo(LogCategoryV9ChargerCase) << "FirmwareVersion" << VersionText(firmware);
    qCInfo(LogCategoryV9ChargerCase) << "HardwareRevision" << VersionText(hardware);
    // A word that is not hexadecimal reads as 0: it is logged, never stored as the case's version.
    if (firmwareValid && hardwareValid && m_model) {
        m_model->SetFirmwareVersion(VersionText(firmware));
        m_model->SetHardwareVersion(hardware);
    }
    return true;
}

QString V9ChargerCaseProtocol::VersionText(quint16 word)
{
    // Bits 12 to 15 are ignored, and a nibble above 9 takes two digits: 0x0A1C gives "10.112".
    return QStringLiteral("%1.%2%3").arg((word >> 8) & 0x0F).arg((word >> 4) & 0x0F).arg(word & 0x0F);
}

// Of five bad lines in a row the first returns true and is logged by the caller; the other four
// are counted for EndBadLines.
bool V9ChargerCaseProtocol::ShouldReportBadLine()
{
    if (m_inBadLines) {
        ++m_unreportedBadLines;
        return false;
    }
    m_inBadLines = true;
    return true;
}

void V9ChargerCaseProtocol::EndBadLines()
{
    if (m_unreportedBadLines > 0) {
        qCWarning(LogCategoryV9ChargerCase)
            << "Dropped" << m_unreportedBadLines << "further unreadable lines from the charger case";
    }
    m_inBadLines = false;
    m_unreportedBadLines = 0;
}
