/*
 * Plays the device side of a line protocol for tests: bytes from the emulated serial port are
 * gathered into lines, each line is timed and recorded, and answers are written to the attached
 * port. Identity and version come straight from the configuration, while air frames get a
 * confirmation plan and then go to the transponder table, whose entries supply the replies. The
 * frame log and the table belong to the emulator, not the port, so both survive a replug.
 */
#include "support/VistrelCradleEmulator.h"

#include <QTimer>

namespace {
QByteArray Hex(const QByteArray& bytes) { return bytes.toHex(); }

void PutU16(QByteArray& bytes, quint16 value)
{
    bytes.append(char(value & 0xff));
    bytes.append(char(value >> 8));
}

void PutU32(QByteArray& bytes, quint32 value)
{
    for (int i = 0; i < 4; ++i) {
        bytes.append(char((value >> (8 * i)) & 0xff));
    }
}

// Reads four bytes, least significant first, starting from the highest: a1 86 01 00 gives 100001.
// The caller must make sure that i + 3 is inside the array.
quint32 GetU32(const QByteArray& bytes, int i)
{
    quint32 value = 0;
    for (int k = 3; k >= 0; --k) {
        value = (value << 8) | quint8(bytes.at(i + k));
    }
    return value;
}
}

QList<quint32> CradleHostFrame::Serials() const
{
    const QByteArray payload = Payload();
    QList<quint32> serials;
    if (IsPoll()) {
        for (int i = 0; i < 5; ++i) {
            serials.append(GetU32(payload, 1 + 4 * i));
        }
    } else if (IsRequest() && payload.size() >= 5) {
        serials.append(GetU32(payload, 1));
    }
    return serials;
}

VistrelCradleEmulator::VistrelCradleEmulator(EmulatedSerialDevice* device, QObject* parent)
    : QObject(parent)
{
    m_clock.start();
    Attach(device);
}

void VistrelCradleEmulator::Attach(EmulatedSerialDevice* device)
{
    disconnect(m_connection);
    m_device = device;
    // Half a line left from the old port would otherwise become the start of the first line from
    // the new one.
    m_pending.clear();
    if (device) {
        m_connection = connect(
            device, &EmulatedSerialDevice::HostBytesReceived, this, &VistrelCradleEmulator::OnHostBytes);
    }
}

void VistrelCradleEmulator::Unplug()
{
    if (m_device) {
        m_device->Unplug();
    }
}

EmulatedSerialDevice* VistrelCradleEmulator::Replug(UsbTestbed& bed)
{
    EmulatedSerialDevice* device = bed.AddSerialDevice(ProductId);
    Attach(device);
    return device;
}

void VistrelCradleEmulator::AddTransponders(int count, quint32 first)
{
    for (int i = 0; i < count; ++i) {
        EmulatedTimerTransponder transponder;
        transponder.serial = first + quint32(i);
        // A serial number already in the table gets a fresh default entry, which also resets its
        // counts.
        m_transponders[transponder.serial] = transponder;
    }
}

int VistrelCradleEmulator::CountFrames(char letter) const
{
    int count = 0;
    for (const CradleHostFrame& frame : m_frames) {
        count += frame.Letter() == letter ? 1 : 0;
    }
    return count;
}

int VistrelCradleEmulator::RequestsSeen(quint32 serial, quint8 command) const
{
    // Looked up with find, because indexing would add a transponder that then answers discoveries.
    // The count includes requests left unanswered, but not those sent while the transponder was
    // absent.
    const auto it = m_transponders.find(serial);
    return it == m_transponders.end() ? 0 : it->second.requestsHeard.value(command);
}

// Returns false without writing when there is nothing to send or no device, so callers can pass an
// empty part for a step that is left out.
bool VistrelCradleEmulator::Send(const QByteArray& bytes)
{
    return !bytes.isEmpty() && m_device && m_device->Write(bytes);
}

void VistrelCradleEmulator::OnHostBytes(const QByteArray& bytes)
{
    m_pending.append(bytes);
    qsizetype end = 0;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(end);
        // The line leaves the buffer before it is handled, and an unfinished tail stays there
        // until its newline arrives.
        m_pending.remove(0, end + 1);
        OnLine(line);
    }
}

void VistrelCradleEmulator::OnLine(const QByteArray& line)
{
    const qint64 atNs = m_clock.nsecsElapsed();
    // Both times come from one reading, so they agree: 2500000 ns is stored with 2 ms. Recording
    // precedes the checks below, so lines ignored in silent mode still show up in the log.
    CradleHostFrame frame { atNs / 1000000, line, atNs };
    m_frames.append(frame);
    if (config.silent || !line.startsWith('+') || line.size() < 2) {
        return;
    }
    switch (line.at(1)) {
    case 'I': {
        QByteArray answer = "+I";
        for (const quint32 value : config.identity) {
            QByteArray bytes;
            PutU32(bytes, value);
            answer += Hex(bytes);
        }
        Send(answer + "\n");
        break;
    }
    case 'V': {
        QByteArray bytes;
        for (const quint16 value : config.version) {
            PutU16(bytes, value);
        }
        bytes.append(char(config.versionByte));
        Send("+V" + Hex(bytes) + "\n");
        break;
    }
    case 'F':
        OnCradleFirmwareBlock(QByteArray::fromHex(line.mid(2)));
        break;
    case 'A':
    case 'B':
    case 'a':
    case 'b':
        OnAirFrame(frame);
        break;
    default:
        break;
    }
}

void VistrelCradleEmulator::OnAirFrame(const CradleHostFrame& frame)
{
    // The rule is asked once per frame. Without air answers the transponders do not hear the
    // frame, so their request counts and poll marks stay as they were.
    const CradleAckPlan plan = config.ackRule ? config.ackRule(frame) : CradleAckPlan();
    // The air answers are worked out at once (the transponders heard the frame), sent after the
    // confirmations.
    const QByteArray answers = plan.airAnswers ? AirAnswers(frame) : QByteArray();
    const QByteArray queued = plan.queued ? QByteArray("+") + frame.Letter() + "1\n" : QByteArray();
    const QByteArray transmitted = plan.transmitted ? QByteArray("+D\n") : QByteArray();
    // Captured by value because a delayed send runs after this function has returned; it writes to
    // whichever device is attached by then.
    auto send = [this, plan, queued, transmitted, answers] {
        if (plan.together) {
            Send(queued + transmitted + answers);
        } else {
            Send(queued);
            Send(transmitted);
            Send(answers);
        }
    };
    if (plan.delayMs > 0) {
        QTimer::singleShot(plan.delayMs, this, send);
    } else {
        send();
    }
}

// The payload starts at byte 5, after the command and the serial number. Command 1 from 100001
// with the default filler begins "+R0ff01a1860100".
QByteArray VistrelCradleEmulator::ReplyLine(quint8 command, quint32 serial, const QByteArray& payload) const
{
    QByteArray bytes(1, char(command));
    PutU32(bytes, serial);
    return "+R" + config.replyFiller + Hex(bytes + payload) + "\n";
}

QByteArray VistrelCradleEmulator::StatusReplyLine(const EmulatedTimerTransponder& t) const
{
    QByteArray payload;
    payload.append(char(t.firmwareMinor)); // byte 5
    // The coil sits above three bits of major version: coil 5 and major 2 give 40 + 2 = 42, and a
    // major of 8 would read as 0.
    payload.append(char((t.coil1 << 3) | (t.firmwareMajor & 0x07))); // byte 6
    payload.append(QByteArray(6, '\x11')); // bytes 7 to 12, not read
    payload.append(char(t.battery | 0x80)); // byte 13: bit 7 is a flag of its own
    return ReplyLine(1, t.serial, payload);
}

QByteArray VistrelCradleEmulator::AirAnswers(const CradleHostFrame& frame)
{
    QByteArray answers;
    if (frame.IsDiscovery()) {
        for (auto& [serial, t] : m_transponders) {
            if (t.present && !t.polledSinceDiscovery) {
                answers += StatusReplyLine(t);
            }
            // The mark excuses a transponder from one discovery only; clearing it here, for absent
            // ones too, lets the next broadcast be answered unless another poll comes first.
            t.polledSinceDiscovery = false;
        }
    } else if (frame.IsPoll()) {
        for (const quint32 serial : frame.Serials()) {
            const auto it = m_transponders.find(serial);
            // Zero is skipped even if the table holds such an entry. Replies follow the order in
            // the poll, and a number named twice is answered twice.
            if (serial != 0 && it != m_transponders.end() && it->second.present) {
                it->second.polledSinceDiscovery = true;
                answers += StatusReplyLine(it->second);
            }
        }
    } else if (frame.IsRequest()) {
        const QByteArray payload = frame.Payload();
        if (payload.size() < 5) {
            return answers;
        }
        const quint8 command = quint8(payload.at(0));
        const auto it = m_transponders.find(GetU32(payload, 1));
        if (it == m_transponders.end() || !it->second.present) {
            return answers;
        }
        EmulatedTimerTransponder& t = it->second;
        // Counted before the check for unanswered commands, so a test can see retries of a request
        // that gets no reply.
        t.requestsHeard[command] += 1;
        if (t.unansweredCommands.count(command)) {
            return answers;
        }
        if (const auto reply = AnswerRequest(t, command, payload.mid(5))) {
            answers += ReplyLine(command, t.serial, *reply);
        }
    }
    return answers;
}

// Builds the payload of the reply. An empty payload still produces a reply line, as for command
// 11, whereas nullopt produces none.
std::optional<QByteArray> VistrelCradleEmulator::AnswerRequest(
    EmulatedTimerTransponder& t, quint8 command, const QByteArray& arguments)
{
    QByteArray payload;
    switch (command) {
    case 4:
        payload.append(char(t.firmwareMinor));
        payload.append(char(t.firmwareMajor));
        PutU16(payload, t.hardwareVersion);
        payload.append(char(t.readOutProtected ? 1 : 0));
        return payload;
    case 5:
        // A zero or missing argument selects the batch numbers; other values select the product
        // data, and the reply is marked 1 even when the argument was 2.
        if (arguments.isEmpty() || arguments.at(0) == 0) {
            payload.append('\0');
            PutU32(payload, t.batchIndex);
            PutU32(payload, t.batchId);
        } else {
            payload.append('\1');
            PutU32(payload, t.productId);
            PutU32(payload, t.productionDate);
        }
        return payload;
    case 8: {
        // Six single bytes in UTC, the year counted from 2000: the default clock gives 24, 2, 29,
        // 13, 5, 0.
        const QDateTime c = t.clock.toUTC();
        for (const int value : { c.date().year() - 2000, c.date().month(), c.date().day(), c.time().hour(),
                 c.time().minute(), c.time().second() }) {
            payload.append(char(value));
        }
        return payload;
    }
    case 10: {
        const quint8 part = arguments.isEmpty() ? 0 : quint8(arguments.at(0));
        // The part number is echoed first, so an unknown part still gets a one-byte payload.
        payload.append(char(part));
        switch (part) {
        case 0:
            PutU32(payload, t.totalHits);
            PutU32(payload, t.totalWakeUps);
            break;
        case 1:
            PutU16(payload, t.watchdogResets);
            PutU16(payload, t.errorFlags);
            payload.append(char(t.coils[0]));
            payload.append(char(t.coils[1]));
            payload.append(char(t.coils[2]));
            payload.append(char(t.debugCounter));
            break;
        case 2:
            PutU32(payload, t.hardFaultPc);
            PutU32(payload, t.hardFaultLr);
            break;
        case 3:
            PutU32(payload, t.rtcAlarms);
            PutU32(payload, t.asWakeUps);
            break;
        case 4:
            payload.append(char(t.temperatureLow));
            payload.append(char(t.temperatureHigh));
            payload.append(char(t.temperatureCurrent));
            PutU32(payload, t.runmodeSwitches);
            break;
        default:
            break;
        }
        return payload;
    }
    case 11:
        return payload;
    case 14:
        PutU16(payload, t.crc);
        return payload;
    default:
        return OnTransponderRequest(t, command, arguments);
    }
}

std::optional<QByteArray> VistrelCradleEmulator::OnTransponderRequest(
    EmulatedTimerTransponder& transponder, quint8 command, const QByteArray& arguments)
{
    Q_UNUSED(transponder)
    Q_UNUSED(command)
    Q_UNUSED(arguments)
    return std::nullopt;
}
