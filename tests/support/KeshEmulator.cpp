/*
 * Plays a transponder on an emulated serial port. OnHostBytes cuts the host's byte stream into
 * frames, and HandleFrame decodes and records each one and, if it is intact and addressed to this
 * serial, answers it through SendStatus or SendTimeRequest. The clock is not stored but kept as an
 * offset from real time in config.driftSeconds, which a set-clock command rewrites. The static
 * builders write the layout that HandleFrame reads, so offsets have to change on both sides
 * together.
 */
#include "support/KeshEmulator.h"

#include <QElapsedTimer>
#include <QTest>

namespace {
constexpr char Stx = 0x02;
constexpr char Etx = 0x03;

QByteArray Hex(quint64 value, int digits)
{
    // Pads but does not cut, so callers mask the value to the width they ask for. Upper case
    // matters because CRCs are compared as text.
    return QByteArray::number(value, 16).rightJustified(digits, '0').toUpper();
}

// Little-endian: least significant byte first.
QByteArray LittleEndian(quint32 value, int bytes)
{
    // LittleEndian(0x060004D2, 4) gives "D2040006".
    QByteArray text;
    for (int i = 0; i < bytes; ++i) {
        text += Hex((value >> (8 * i)) & 0xFF, 2);
    }
    return text;
}

quint32 ReadLittleEndian(const QByteArray& text, bool* ok)
{
    // Takes at most eight digits, since more would shift past 32 bits. Empty text, an odd length
    // or a pair that is not hexadecimal sets ok to false.
    quint32 value = 0;
    *ok = text.size() % 2 == 0 && !text.isEmpty();
    for (int i = 0; *ok && i < text.size(); i += 2) {
        bool pairOk = false;
        const quint32 byte = text.mid(i, 2).toUInt(&pairOk, 16);
        *ok = pairOk;
        value |= byte << (4 * i);
    }
    return value;
}
}

KeshEmulator::KeshEmulator(EmulatedSerialDevice* device, QObject* parent)
    : SerialDeviceEmulator(device, parent)
{
    connect(&m_statusTimer, &QTimer::timeout, this, [this] { SendStatus(); });
}

void KeshEmulator::Start()
{
    if (config.silent) {
        return;
    }
    SendStatus();
    // The interval is read only here, so a later change in config does not affect a running timer.
    if (config.statusIntervalMs > 0) {
        m_statusTimer.start(config.statusIntervalMs);
    }
}

QDateTime KeshEmulator::Clock() const { return QDateTime::currentDateTimeUtc().addSecs(config.driftSeconds); }

QByteArray KeshEmulator::Crc(const QByteArray& text)
{
    // Feeds the bytes in bit by bit, highest bit first. For "01" only the last bit is set, which
    // leaves 0x8005, and the text is "0580" because the low byte goes first.
    quint16 crc = 0;
    for (int i = 0; i + 1 < text.size(); i += 2) {
        const quint8 byte = static_cast<quint8>(text.mid(i, 2).toUInt(nullptr, 16));
        for (int bit = 7; bit >= 0; --bit) {
            const bool in = (byte >> bit) & 1;
            // Has to be taken before the shift, which pushes this bit out.
            const bool top = (crc >> 15) & 1;
            crc = static_cast<quint16>(crc << 1);
            if (in != top) {
                crc ^= 0x8005;
            }
        }
    }
    return Hex(crc & 0xFF, 2) + Hex(crc >> 8, 2);
}

QByteArray KeshEmulator::SerialText(quint32 serial) { return LittleEndian(serial, 4); }

QByteArray KeshEmulator::SecondsText(quint32 seconds) { return LittleEndian(seconds, 4); }

QByteArray KeshEmulator::CommandFrame(int command, quint32 serial, const QByteArray& payload)
{
    // After the four CRC digits the command stands at text offset 14, the serial at 18 and the
    // payload at 26, as HandleFrame expects; this holds only for commands of two decimal digits.
    const QByteArray text = "0140028000" + QByteArray::number(command) + "0A" + SerialText(serial) + payload;
    return Stx + Crc(text) + text + Etx;
}

QByteArray KeshEmulator::DeviceFrame(const QByteArray& addressee, const QByteArray& payload) const
{
    const QByteArray text = "01" + addressee + "804000" + payload;
    return Stx + Crc(text) + text + Etx;
}

QByteArray KeshEmulator::StatusFrame() const
{
    const QByteArray payload = QByteArray::number(StatusType) + Hex(config.firmwareVersion, 2)
        + SerialText(config.serial) + SecondsText(static_cast<quint32>(Clock().toSecsSinceEpoch()))
        + LittleEndian(config.otherValue, 4) + Hex(config.batteryRaw, 2) + LittleEndian(config.status, 2);
    return DeviceFrame("02", payload);
}

QByteArray KeshEmulator::TimeRequestFrame() const
{
    // The serial directly follows the type, at text offset 16, where FakeKeshRelay looks for it;
    // in a status frame the firmware version comes between them.
    const QByteArray payload = QByteArray::number(TimeRequestType) + SerialText(config.serial)
        + SecondsText(static_cast<quint32>(Clock().toSecsSinceEpoch()));
    return DeviceFrame("01", payload);
}

bool KeshEmulator::Send(const QByteArray& frame)
{
    // The noise and the frame go out in one write. WriteRaw and SendOverlong bypass this, so they
    // write even when silent is set.
    return !config.silent && Reply(config.noiseBeforeFrames + frame);
}

bool KeshEmulator::SendStatus() { return Send(StatusFrame()); }

bool KeshEmulator::SendTimeRequest() { return Send(TimeRequestFrame()); }

int KeshEmulator::CountCommands(int command) const
{
    int count = 0;
    for (const KeshHostFrame& frame : m_frames) {
        count += frame.command == command ? 1 : 0;
    }
    return count;
}

bool KeshEmulator::WaitForCommand(int command, int count, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    // Counts all frames since construction, not since the call: to wait for a second command 65,
    // pass a count of 2.
    while (CountCommands(command) < count && waited.elapsed() < timeoutMs) {
        QTest::qWait(10);
    }
    return CountCommands(command) >= count;
}

void KeshEmulator::OnHostBytes(const QByteArray& bytes)
{
    for (const char c : bytes) {
        if (c == Stx) {
            // A new STX drops an unfinished frame, whose text does not reach the noise. The state
            // lives in members, so a frame may be spread over several calls.
            m_pending.clear();
            m_inFrame = true;
        } else if (c == Etx && m_inFrame) {
            m_inFrame = false;
            HandleFrame(m_pending);
            m_pending.clear();
        } else if (m_inFrame) {
            m_pending.append(c);
        } else {
            m_noise.append(c);
        }
    }
}

void KeshEmulator::HandleFrame(const QByteArray& text)
{
    KeshHostFrame frame;
    frame.text = text;
    frame.crcValid = text.size() >= 4 && Crc(text.mid(4)) == text.left(4);
    bool ok = false;
    frame.command = text.mid(14, 2).toInt(&ok, 10);
    if (!ok) {
        frame.command = -1;
    }
    frame.serial = ReadLittleEndian(text.mid(18, 8), &ok);
    frame.payload = text.mid(26);
    // Recorded before the checks below, so CountCommands also includes frames with a bad CRC or
    // another serial.
    m_frames.append(frame);
    Q_EMIT HostFrameReceived(frame);

    // A transponder ignores what is broken or meant for another one.
    if (config.silent || !frame.crcValid || frame.serial != config.serial) {
        return;
    }
    switch (frame.command) {
    case CommandDiagnostics:
        if (config.answerDiagnostics) {
            SendStatus();
        }
        break;
    case CommandTimeSync:
        if (config.answerTimeSync) {
            SendTimeRequest();
        }
        break;
    case CommandSetClock: {
        const quint32 seconds = ReadLittleEndian(frame.payload.left(8), &ok);
        if (ok && frame.payload.size() >= 8) {
            const QDateTime clock = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
            m_clockSettings.append(clock);
            // Positive when the new clock is ahead: a time one hour in the past gives -3600. It
            // has to be set before SendStatus, whose frame carries the new time.
            config.driftSeconds = QDateTime::currentDateTimeUtc().secsTo(clock);
            SendStatus();
        }
        break;
    }
    default:
        break;
    }
}
