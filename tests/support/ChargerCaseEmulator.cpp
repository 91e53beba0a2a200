/*
 * Turns chunks of host bytes into complete lines, records each line and replies as the test's
 * `config` dictates. OnHostBytes does the splitting and sending, AnswerTo applies the side effects
 * of a command and chooses the form of the reply, and NormalAnswer builds the well-formed text the
 * altered forms are cut from. `config` is also live state: selecting a slot changes it, and later
 * answers read it back.
 */
#include "support/ChargerCaseEmulator.h"

namespace {
QByteArray Hex8(quint8 value) { return QByteArray(1, char(value)).toHex(); }

QByteArray HexWord(quint16 value) { return QByteArray::number(value, 16).rightJustified(4, '0'); }

QByteArray HexLittleEndian32(quint32 value)
{
    QByteArray bytes;
    for (int i = 0; i < 4; ++i) {
        // The lowest byte goes first, so 2024 (0x7E8) comes out as "e8070000".
        bytes.append(char((value >> (8 * i)) & 0xFF));
    }
    return bytes.toHex();
}

// The two argument characters carry a nibble each as 0x30 + nibble; "ff" stands for 255.
int Argument(const QByteArray& line)
{
    if (line.size() < 4) {
        return -1;
    }
    const QByteArray text = line.mid(2, 2);
    // This has to precede the nibble check, which would reject 'f' as 54. Nibbles 10 to 15 arrive
    // as ':' to '?', so "1?" gives 31.
    if (text == "ff") {
        return 255;
    }
    const int high = static_cast<unsigned char>(text.at(0)) - 0x30;
    const int low = static_cast<unsigned char>(text.at(1)) - 0x30;
    if (high < 0 || high > 15 || low < 0 || low > 15) {
        return -1;
    }
    return (high << 4) | low;
}
}

ChargerCaseEmulator::ChargerCaseEmulator(EmulatedSerialDevice* device, QObject* parent)
    : SerialDeviceEmulator(device, parent)
{
}

QByteArray ChargerCaseEmulator::NormalAnswer(const QByteArray& line) const
{
    if (line.size() < 2 || line.at(0) != '+') {
        return {};
    }
    switch (line.at(1)) {
    case 'I':
        return "+I" + HexLittleEndian32(config.batchIndex) + HexLittleEndian32(config.batchId)
            + HexLittleEndian32(config.productId) + HexLittleEndian32(config.productionDate)
            + HexLittleEndian32(config.reserved);
    case 'V':
        return "+V" + HexWord(config.firmwareWord) + HexWord(config.hardwareWord);
    case 'A':
        return "+A" + Hex8(config.powerStatus) + Hex8(config.twelveVolt ? 1 : 0);
    case 'S':
    case 'G':
        return QByteArray("+") + line.at(1) + Hex8(config.selectedSlot);
    default:
        return {};
    }
}

QByteArray ChargerCaseEmulator::AnswerTo(const QByteArray& line)
{
    if (line.size() < 2 || line.at(0) != '+') {
        return {};
    }
    const char command = line.at(1);
    if (command == 'A') {
        m_lastPowerCommand = Argument(line);
    } else if (command == 'S') {
        const int slot = Argument(line);
        // A malformed argument leaves the earlier slot selected; a good one is stored before
        // NormalAnswer runs, so the reply already shows it.
        if (slot >= 0) {
            config.selectedSlot = static_cast<quint8>(slot);
        }
    }
    // Raw bytes go out exactly as given, with no '\n' added, and an empty entry means no reply.
    if (config.rawAnswers.contains(command)) {
        return config.rawAnswers.value(command);
    }
    const QByteArray normal = NormalAnswer(line);
    if (normal.isEmpty()) {
        return {};
    }
    switch (config.answers.value(command, Answer::Normal)) {
    case Answer::Normal:
        return normal + '\n';
    case Answer::Silent:
        return {};
    case Answer::Short:
        // The 2 keeps '+' and the letter: with shortPayloadChars 3, "+V01230004" becomes "+V012".
        return normal.left(2 + config.shortPayloadChars) + '\n';
    case Answer::OverLong:
        return normal + QByteArray(70, '0') + '\n';
    case Answer::Unknown:
        return "+Z" + normal.mid(2) + '\n';
    }
    return {};
}

void ChargerCaseEmulator::OnHostBytes(const QByteArray& bytes)
{
    m_partial += bytes;
    QByteArray batch;
    bool unplug = false;
    qsizetype end = 0;
    // An unfinished line stays in m_partial until a later chunk completes it.
    while ((end = m_partial.indexOf('\n')) >= 0) {
        const QByteArray line = m_partial.left(end);
        m_partial.remove(0, end + 1);
        m_hostLines.append(line);
        const QByteArray answer = AnswerTo(line);
        if (config.oneWrite) {
            batch += answer;
        } else if (!answer.isEmpty()) {
            Reply(answer);
        }
        if (config.unplugAfter != 0 && line.size() >= 2 && line.at(1) == config.unplugAfter) {
            unplug = true;
            break;
        }
    }
    if (!batch.isEmpty()) {
        Reply(batch);
    }
    // Unplugging comes last because Write fails once the port is closed, and because Unplug drains
    // queued host bytes, which can re-enter this method.
    if (unplug && Device()) {
        Device()->Unplug();
    }
}
