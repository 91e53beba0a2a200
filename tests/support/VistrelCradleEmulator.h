#pragma once

// The Vistrel timer cradle and the timer transponders around it, from the device side, on an
// emulated USB serial port (the maker's vendor id, product id 16).
//
// The cradle reads the host's lines ("+", content, "\n"), records each with the time it arrived,
// and answers as the cradle's firmware does:
//   "+I"  identity: "+I" and five 32-bit numbers as 8 little-endian hex digits each;
//   "+V"  version: "+V", three 16-bit numbers (4 digits each) and one byte (2 digits);
//   "+F"  a firmware block (block index and 16 data bytes) for the cradle itself: OnCradleFirmwareBlock;
//   "+A", "+B", "+a", "+b" and hex: a frame for the air. The cradle confirms that it took it (the
//         letter and "1"), that it sent it ("D"), and then the transponders answer with "R" lines.
// On the air: the switch ("SWITCH!") is heard by all; a discovery broadcast (24 bytes, "Accio Vistrel
// Pro") is answered with a status reply by every present transponder not polled since the previous
// one; a poll (0x02 and five serial numbers) by each named present transponder; a request (command,
// serial, arguments) by the transponder it names. A reply line is "+R", three characters the host
// does not read, the command, the serial number (8 digits, little-endian) and the payload, "\n".
//
//     UsbTestbed bed;
//     VistrelCradleEmulator cradle(bed.AddSerialDevice(16));
//     cradle.AddTransponders(12, 100001);
//     ... the code under test talks to the port ...
//     QTRY_VERIFY(cradle.CountFrames('a') > 0);
//
// Everything is in the public `config` and the transponders' own fields; per-frame behaviour of the
// acknowledgements is a rule. Nothing here sleeps: delays are single-shot timers on the test thread.

#include "support/EmulatedUsb.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QMap>

#include <functional>
#include <map>
#include <optional>
#include <set>

class UsbTestbed;

// One host frame as written (with "+", without "\n"), with the milliseconds since the emulator began.
struct CradleHostFrame {
    qint64 atMs = 0;
    QByteArray line;
    // The same moment in nanoseconds, for measurements finer than a millisecond.
    qint64 atNs = 0;
    // The frame letter and the decoded payload of a transponder frame (empty otherwise).
    char Letter() const { return line.size() > 1 ? line.at(1) : 0; }
    QByteArray Payload() const { return QByteArray::fromHex(line.mid(2)); }
    quint8 FirstByte() const { return Payload().isEmpty() ? 0 : quint8(Payload().at(0)); }
    bool IsSwitch() const { return Letter() == 'a' || Letter() == 'b'; }
    bool IsDiscovery() const
    {
        return (Letter() == 'A' || Letter() == 'B') && Payload().size() == 24 && FirstByte() == 0;
    }
    bool IsPoll() const
    {
        return (Letter() == 'A' || Letter() == 'B') && FirstByte() == 2 && Payload().size() == 21;
    }
    bool IsRequest() const { return (Letter() == 'A' || Letter() == 'B') && FirstByte() > 2; }
    // Serial numbers of a poll (zeros included) or the one of a request.
    QList<quint32> Serials() const;
};

// How the cradle confirms one transponder frame.
struct CradleAckPlan {
    bool queued = true; // the letter and "1"
    bool transmitted = true; // "D"
    bool together = false; // both (and the replies) in one write
    int delayMs = 0; // before the first confirmation
    bool airAnswers = true; // the transponders hear the frame at all
};

// A timer transponder on the air.
struct EmulatedTimerTransponder {
    quint32 serial = 0;
    bool present = true; // absent: silent, as if gone
    quint8 firmwareMajor = 2;
    quint8 firmwareMinor = 7;
    quint8 coil1 = 5;
    quint8 battery = 87;
    quint16 hardwareVersion = 5;
    bool readOutProtected = true;
    QDateTime clock = QDateTime(QDate(2024, 2, 29), QTime(13, 5, 0), Qt::UTC);
    quint32 batchIndex = 11;
    quint32 batchId = 22;
    quint32 productId = 33;
    quint32 productionDate = 1700000000;
    quint16 crc = 0xAF;
    // Diagnostics part 0 to 4 values.
    quint32 totalHits = 1000;
    quint32 totalWakeUps = 2000;
    quint16 watchdogResets = 3;
    quint16 errorFlags = 0x10;
    quint8 coils[3] = { 5, 6, 7 };
    quint8 debugCounter = 9;
    quint32 hardFaultPc = 0x08001234;
    quint32 hardFaultLr = 0x08005678;
    quint32 rtcAlarms = 44;
    quint32 asWakeUps = 55;
    qint8 temperatureLow = -12;
    qint8 temperatureHigh = 41;
    qint8 temperatureCurrent = 21;
    quint32 runmodeSwitches = 66;
    // Requests it hears but never answers (a reply that never comes).
    std::set<quint8> unansweredCommands;
    // Bookkeeping of the air.
    bool polledSinceDiscovery = false;
    QMap<quint8, int> requestsHeard;
};

class VistrelCradleEmulator : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 ProductId = 16;

    struct Config {
        bool silent = false; // the cradle answers nothing at all
        quint32 identity[5] = { 7, 1234, 16, 1690000000, 0xdeadbeef };
        quint16 version[3] = { 0x0102, 3, 9 };
        quint8 versionByte = 1;
        // The prefix of every reply: the characters 1 to 3 of the content, not read by the host.
        QByteArray replyFiller = "0ff";
        // Decides how each transponder frame is confirmed; null: promptly, one write each.
        std::function<CradleAckPlan(const CradleHostFrame&)> ackRule;
    };
    Config config;

    explicit VistrelCradleEmulator(EmulatedSerialDevice* device, QObject* parent = nullptr);

    // Plugs into another device (a replug; the previous one should be unplugged).
    void Attach(EmulatedSerialDevice* device);
    EmulatedSerialDevice* Device() const { return m_device.data(); }
    void Unplug();
    // Adds a new cradle device to the testbed and attaches to it.
    EmulatedSerialDevice* Replug(UsbTestbed& bed);

    // Transponders with consecutive serial numbers from `first`.
    void AddTransponders(int count, quint32 first);
    EmulatedTimerTransponder& Transponder(quint32 serial) { return m_transponders[serial]; }
    std::map<quint32, EmulatedTimerTransponder>& Transponders() { return m_transponders; }

    const QList<CradleHostFrame>& Frames() const { return m_frames; }
    QList<CradleHostFrame> FramesSince(int index) const { return m_frames.mid(index); }
    int CountFrames(char letter) const;
    void ClearFrames() { m_frames.clear(); }
    qint64 ElapsedMs() const { return m_clock.elapsed(); }
    // The request frames sent to one transponder, by command.
    int RequestsSeen(quint32 serial, quint8 command) const;

    // The line of a status reply from one transponder, as the cradle writes it.
    QByteArray StatusReplyLine(const EmulatedTimerTransponder& transponder) const;
    QByteArray ReplyLine(quint8 command, quint32 serial, const QByteArray& payload) const;

protected:
    // A firmware block for the cradle ("+F"): the block index and the 16 data bytes. The cradle
    // firmware upload adds its answers here; by default nothing is answered.
    virtual void OnCradleFirmwareBlock(const QByteArray& block) { Q_UNUSED(block) }
    // A transponder request other than those answered below (a firmware block, command 3): returns
    // the reply payload, or nothing to leave it unanswered.
    virtual std::optional<QByteArray> OnTransponderRequest(
        EmulatedTimerTransponder& transponder, quint8 command, const QByteArray& arguments);
    bool Send(const QByteArray& bytes);

private:
    void OnHostBytes(const QByteArray& bytes);
    void OnLine(const QByteArray& line);
    void OnAirFrame(const CradleHostFrame& frame);
    QByteArray AirAnswers(const CradleHostFrame& frame);
    std::optional<QByteArray> AnswerRequest(
        EmulatedTimerTransponder& transponder, quint8 command, const QByteArray& arguments);

    QPointer<EmulatedSerialDevice> m_device;
    QMetaObject::Connection m_connection;
    QByteArray m_pending;
    QElapsedTimer m_clock;
    QList<CradleHostFrame> m_frames;
    std::map<quint32, EmulatedTimerTransponder> m_transponders;
};
