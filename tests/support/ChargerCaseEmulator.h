#pragma once

// The V9 charger case from the device side, on an emulated USB serial port (product id 12).
//
// The case speaks in lines of '+', the message and '\n'. It answers "+I" with its production
// information (five 32-bit values, least significant byte first, in lower-case hex), "+V" with
// its firmware and hardware words, "+A" xx (a power command) with its two power bytes, "+S" xx
// (select a slot; the two characters are 0x30 + nibble each) and "+G" with the selected slot.
//
//     UsbTestbed bed;
//     ChargerCaseEmulator chargerCase(bed.AddSerialDevice(12));
//     chargerCase.config.answers['V'] = ChargerCaseEmulator::Answer::Short;
//     ... the code under test opens the port ...
//     QCOMPARE(chargerCase.HostLines(), (QList<QByteArray> { "+I", "+V", ... }));
//
// Each command can be answered normally, not at all, cut short, too long, as an unknown kind, or
// with any bytes a test gives; the case can answer everything in one write and vanish after a
// reply. Nothing here sleeps.

#include "support/EmulatedUsb.h"

#include <QByteArray>
#include <QList>
#include <QMap>

class ChargerCaseEmulator : public SerialDeviceEmulator {
    Q_OBJECT
public:
    enum class Answer {
        Normal,
        Silent, // no answer
        Short, // the reply's letter with the payload cut to shortPayloadChars characters
        OverLong, // the reply with 70 more characters before its '\n'
        Unknown, // the payload under a letter the host does not know ('Z')
    };

    struct Config {
        quint32 batchIndex = 10;
        quint32 batchId = 2024;
        quint32 productId = 561;
        quint32 productionDate = 1700000000;
        quint32 reserved = 0xDEADBEEF;
        quint16 firmwareWord = 0x0123;
        quint16 hardwareWord = 0x0004;
        quint8 powerStatus = 0x00; // the first power byte
        bool twelveVolt = true; // the second power byte is 1, else 0
        quint8 selectedSlot = 0;
        // By command letter ('I', 'V', 'A', 'S', 'G'); a letter missing here is answered normally.
        QMap<char, Answer> answers;
        int shortPayloadChars = 0;
        // Exact bytes sent in place of the answer to a command (they win over `answers`).
        QMap<char, QByteArray> rawAnswers;
        // The answers to one chunk of host bytes leave in a single write.
        bool oneWrite = false;
        // After answering this command the cable is pulled (0: never).
        char unplugAfter = 0;
    };
    Config config;

    explicit ChargerCaseEmulator(EmulatedSerialDevice* device, QObject* parent = nullptr);

    // Every line the host sent, without its '\n', in order.
    QList<QByteArray> HostLines() const { return m_hostLines; }
    // The argument of the last power command (255 for "ff"), -1 before any.
    int LastPowerCommand() const { return m_lastPowerCommand; }

    // The normal answer to a command line (without its '\n'), empty for an unknown command.
    QByteArray NormalAnswer(const QByteArray& line) const;

protected:
    void OnHostBytes(const QByteArray& bytes) override;

private:
    QByteArray AnswerTo(const QByteArray& line);

    QByteArray m_partial;
    QList<QByteArray> m_hostLines;
    int m_lastPowerCommand = -1;
};
