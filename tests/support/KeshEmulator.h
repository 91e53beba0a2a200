#pragma once

// A Kesh transponder, from the device side, on an emulated USB serial port (product id 2).
//
// The transponder talks in frames: STX, hexadecimal text that begins with a CRC-16 (polynomial
// 0x8005, initial value 0, low byte first) over the rest of the text, ETX. It sends its status
// message (type 28) when it is plugged in and whenever it is asked (command 65), asks the back end
// for the time when told to synchronise (command 66: a frame addressed to the back end), and sets
// its clock from the back end's answer (command 67 with the new clock), after which it reports
// its status again.
//
//     UsbTestbed bed;
//     KeshEmulator kesh(bed.AddSerialDevice(2));
//     kesh.config.driftSeconds = -3 * 3600;
//     kesh.Start();                      // plugged in: the first status message
//     QVERIFY(kesh.WaitForCommand(65));
//
// Everything is configurable through `config`; nothing here sleeps.

#include "support/EmulatedUsb.h"

#include <QDateTime>
#include <QList>
#include <QTimer>

// One frame the host wrote, as the transponder read it.
struct KeshHostFrame {
    QByteArray text; // between STX and ETX
    bool crcValid = false;
    int command = -1; // the two decimal digits at text offset 14, -1 when unreadable
    quint32 serial = 0; // text offset 18, little-endian
    QByteArray payload; // from text offset 26
};

class KeshEmulator : public SerialDeviceEmulator {
    Q_OBJECT
public:
    static constexpr int CommandDiagnostics = 65;
    static constexpr int CommandTimeSync = 66;
    static constexpr int CommandSetClock = 67;
    static constexpr int StatusType = 28;
    static constexpr int TimeRequestType = 30;

    struct Config {
        quint32 serial = 0x6000000 + 1234; // "CC-01234"
        quint8 firmwareVersion = 12;
        quint8 batteryRaw = 28; // 20..28 span 0..100 %
        quint16 status = 0x0000;
        quint32 otherValue = 0xA5A5A5A5; // the status message's field that the host does not read
        // The transponder's clock runs this far from the real time; a set clock takes it to 0 drift
        // from the time it was given.
        qint64 driftSeconds = 0;
        bool silent = false; // sends and answers nothing
        bool answerDiagnostics = true; // answers command 65 with a status message
        bool answerTimeSync = true; // sends the time request to the back end on command 66
        int statusIntervalMs = 0; // > 0: also reports its status on its own at this interval
        QByteArray noiseBeforeFrames; // written before every frame it sends (a noisy line)
    };
    Config config;

    explicit KeshEmulator(EmulatedSerialDevice* device, QObject* parent = nullptr);

    // Plugged in: the transponder starts, sends its first status message and its own reports.
    void Start();

    // The clock as the transponder would report it now.
    QDateTime Clock() const;

    // Frames, each complete with STX and ETX, as the transponder writes them.
    QByteArray StatusFrame() const;
    QByteArray TimeRequestFrame() const;
    // A command frame as the host writes it, CRC included.
    static QByteArray CommandFrame(int command, quint32 serial, const QByteArray& payload = QByteArray());
    static QByteArray Crc(const QByteArray& text);
    static QByteArray SerialText(quint32 serial);
    static QByteArray SecondsText(quint32 seconds);

    bool SendStatus();
    bool SendTimeRequest();
    // Raw bytes to the host (garbage, split frames, several frames in one write).
    bool WriteRaw(const QByteArray& bytes) { return Reply(bytes); }
    // A frame start followed by `length` text characters and no end, then nothing.
    bool SendOverlong(int length) { return Reply(QByteArray(1, 0x02) + QByteArray(length, '5')); }
    // The cable is pulled.
    void Unplug()
    {
        if (Device()) {
            Device()->Unplug();
        }
    }

    // Every frame the host wrote, in order; bytes outside frames are in Noise.
    const QList<KeshHostFrame>& HostFrames() const { return m_frames; }
    QByteArray Noise() const { return m_noise; }
    int CountCommands(int command) const;
    // Waits (running the event loop) until the host has written `count` frames of the command.
    bool WaitForCommand(int command, int count = 1, int timeoutMs = 10000);
    // Clock settings received (command 67), in order.
    const QList<QDateTime>& ClockSettings() const { return m_clockSettings; }

Q_SIGNALS:
    void HostFrameReceived(const KeshHostFrame& frame);

protected:
    void OnHostBytes(const QByteArray& bytes) override;

private:
    void HandleFrame(const QByteArray& text);
    bool Send(const QByteArray& frame);
    QByteArray DeviceFrame(const QByteArray& addressee, const QByteArray& payload) const;

    QByteArray m_pending;
    bool m_inFrame = false;
    QList<KeshHostFrame> m_frames;
    QByteArray m_noise;
    QList<QDateTime> m_clockSettings;
    QTimer m_statusTimer;
};
