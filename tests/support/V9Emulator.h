#pragma once

// The Tarvo and the V9 devices behind it, from the device side, on an emulated USB serial port.
//
// V9Emulator plays the Tarvo's serial line: it takes the host's text lines ("+C" id ".xx"... or
// "*"), records each with the time it arrived, and hands the frame to the node that listens on the
// frame's CAN id. Nodes answer with lines of their own ("+R" id ".xx"... "\n"). Each device on the
// bus is one node (V9EmulatedNode); the Tarvo (0x722) and the V9 transponder (0x707, with its
// bootloader on 0x702/0x720) are always on the line; the Belmix (0x717/0x771) and the Corvane's CC
// (0x757/0x775) and BLE (0x767/0x776) boards are there too but absent until a test makes them
// present; further devices join by adding a node for their ids.
//
//     UsbTestbed bed;
//     V9Emulator tarvo(bed.AddSerialDevice(10));
//     tarvo.Transponder().config.present = true;
//     ... the code under test talks to the port ...
//     QCOMPARE(tarvo.HostLinesText(), QStringList { "+C722.f8.00", ... });
//
// Everything is configurable through the nodes' public `config`; nothing here sleeps.

#include "support/EmulatedUsb.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QStringList>

#include <functional>

class V9Emulator;

// One frame on the bus as the emulator sees it.
struct V9Frame {
    quint16 id = 0;
    bool noData = false; // the '*' form
    QByteArray data;

    quint8 At(int i) const { return i < data.size() ? static_cast<quint8>(data.at(i)) : 0; }
    quint16 U16(int i) const { return static_cast<quint16>(At(i) | (At(i + 1) << 8)); }
};

// One host line as written, without its line end, with the milliseconds since the emulator began.
struct V9HostLine {
    qint64 atMs = 0;
    QByteArray line;
};

// A device on the bus. The emulator gives it every frame sent to one of its ids.
class V9EmulatedNode {
public:
    virtual ~V9EmulatedNode() = default;
    virtual QList<quint16> ListenIds() const = 0;
    virtual void OnFrame(const V9Frame& frame) = 0;

protected:
    friend class V9Emulator;
    void Send(quint16 id, const QByteArray& data);
    V9Emulator* m_bus = nullptr;
};

// A device whose firmware can be written block by block; keeps what it received.
struct V9FlashRecord {
    QByteArray image; // the words received, in block order
    QList<int> requestedBlocks; // every block number asked for, in order
    bool complete = false;
};

// The device side of the common flashing dialect: a 0x11 frame carries the block number, the bus
// number and a word (8 bytes) or ends the image (4 bytes); the device asks for each block with 0x10.
class V9BlockFlashing {
public:
    struct Rules {
        int bus;
        // The boards start and end an image only on frames with their own bus number, and end it
        // only once every word arrived; the Tarvo takes any start and any end.
        bool strict;
        int repeatRequestForBlock;
        int stopRequestingAfterBlock;
    };

    // One 0x11 frame; true when it completed the image (the device then reboots).
    bool OnBlockFrame(const V9Frame& frame, const Rules& rules, V9FlashRecord& flash,
        const std::function<void(int)>& requestBlock);
    bool Flashing() const { return m_flashing; }
    void Stop() { m_flashing = false; }

private:
    bool m_flashing = false;
    bool m_repeated = false;
};

// The Tarvo itself on 0x722: version, sections 0 to 7, clock, bridge mode, log records and the
// common flashing dialect (0x11/0x10).
class EmulatedTarvoNode : public V9EmulatedNode {
public:
    struct Config {
        bool silent = false; // answers nothing at all
        quint16 firmwareVersion = 321;
        quint16 hardwareVersion = 4;
        quint32 sections[8] = { 70001, 12, 0x2A5, 1700000000, 3, 0x11223344, 0x55667788, 0xFFFFFFFF };
        bool clockBroken = false; // answers the clock with six 0xFF
        bool clockSilent = false; // does not answer the clock request
        QDateTime clock = QDateTime(QDate(2024, 3, 31), QTime(23, 59, 59), Qt::UTC);
        // Log records of 44 bytes each, sent as 11 chunks of 4 bytes (chunk numbers 0, 4, ... 40).
        QList<QByteArray> logRecords;
        // Common flashing: how many bytes the device expects (0: take whatever comes until the
        // end-of-image frame); a block whose request is sent twice; stop requesting after a block.
        int repeatRequestForBlock = -1;
        int stopRequestingAfterBlock = -1;
        quint16 firmwareVersionAfterFlash = 0; // 0 keeps the old version
        int rebootSilentMs = 1500; // silence after the end of image, while the new firmware starts
    };
    Config config;

    int bridgeMode = -1; // last F8 argument, -1 before any
    QList<int> bridgeModes; // every F8 argument in order
    int logPostedAcks = 0; // FB commands seen
    V9FlashRecord flash;

    QList<quint16> ListenIds() const override { return { 0x722 }; }
    void OnFrame(const V9Frame& frame) override;
    // While its new firmware starts the Tarvo relays nothing: the whole bus behind it is silent.
    bool Rebooting() const;

private:
    void SendLogChunk();
    void RequestBlock(int block);
    void Reboot();
    QElapsedTimer m_reboot;
    int m_logRecord = 0;
    int m_logChunk = 0;
    bool m_logActive = false;
    V9BlockFlashing m_blocks;
};

// The V9 transponder on 0x707 (replies on 0x770), with its bootloader on 0x702 (replies on 0x720).
class EmulatedTransponderNode : public V9EmulatedNode {
public:
    struct Config {
        bool present = true; // absent: nothing on the bus answers these ids
        bool silent = false; // present but answers nothing
        bool answerVersion = false; // the transponder does not answer 0C
        // Section values (the u32 of the reply); section 8 is sent with batteryBytes bytes.
        quint32 serial = 4711;
        quint32 batchId = 9;
        quint32 productId = 561;
        quint32 productionDate = 1690000000;
        quint32 transponderNumber = 1234567;
        quint16 hardwareVersion = 2;
        quint16 firmwareVersion = 262;
        quint8 batteryStatus = 1;
        quint8 fuseState = 2;
        quint32 batteryTimeSeconds = 3600;
        int batteryBytes = 2;
        // Sections that go unanswered (a lost reply).
        QList<int> silentSections;
        // Bootloader: the unlock value it accepts, the image size it expects (0: whatever comes,
        // complete after the block that reaches imageSize), a block whose request is repeated once,
        // a block after which it stops asking.
        quint16 bootloaderKey = 12345;
        int imageSize = 0;
        int repeatRequestForBlock = -1;
        int stopRequestingAfterBlock = -1;
        quint16 firmwareVersionAfterFlash = 0;
        int rebootSilentMs = 1500;
    };
    Config config;

    V9FlashRecord flash;
    QByteArray startImageBytes; // image bytes 0 and 1 from the start command
    QList<QByteArray>
        bootloaderStartAnswers; // data of every E1 that did not unlock (the link's answer to E0)
    bool inBootloader = false;

    QList<quint16> ListenIds() const override { return { 0x707, 0x702 }; }
    void OnFrame(const V9Frame& frame) override;

    // The bootloader announces itself (E0 on 0x720), as after a power-up in boot mode.
    void AnnounceBootloader();

private:
    void AnswerSection(int section);
    void RequestBlock(int block);
    void Reboot();
    bool Rebooting() const;
    QElapsedTimer m_reboot;
    bool m_repeated = false;
};

// A device of the common kind behind the Tarvo (the Belmix, the Corvane's CC and BLE boards): one
// request id and one reply id; version (0C/0D), diagnostic sections (00 n/01 n) and the common
// flashing dialect (0x11/0x10, with the board's bus number in data[3]).
class EmulatedV9BoardNode : public V9EmulatedNode {
public:
    struct Config {
        bool present = false; // absent: nothing on the bus answers these ids
        bool silent = false; // present but answers nothing
        quint16 firmwareVersion = 0;
        quint16 hardwareVersion = 0;
        // The u32 of each section the board answers; a section missing here goes unanswered.
        QMap<int, quint32> sections;
        QList<int> silentSections; // sections that go unanswered (a lost reply)
        // Flashing: a block whose request is sent twice; stop requesting after a block (the host
        // then hears nothing more, and the old firmware runs on); the version after the new image starts; how
        // long the board is silent after the end of image, while it reboots.
        int repeatRequestForBlock = -1;
        int stopRequestingAfterBlock = -1;
        quint16 firmwareVersionAfterFlash = 0; // 0 keeps the old version
        int rebootSilentMs = 1500;
    };
    Config config;

    V9FlashRecord flash;
    int flashCount = 0; // images completed
    QList<int> requestedSections; // every section asked for, in order
    int versionRequests = 0;

    EmulatedV9BoardNode(quint16 requestId, quint16 replyId, int bus);

    quint16 RequestId() const { return m_requestId; }
    quint16 ReplyId() const { return m_replyId; }
    int Bus() const { return m_busNumber; }
    bool Rebooting() const;

    QList<quint16> ListenIds() const override { return { m_requestId }; }
    void OnFrame(const V9Frame& frame) override;

private:
    void RequestBlock(int block);
    void Reboot();
    quint16 m_requestId;
    quint16 m_replyId;
    int m_busNumber;
    QElapsedTimer m_reboot;
    V9BlockFlashing m_blocks;
};

class V9Emulator : public SerialDeviceEmulator {
    Q_OBJECT
public:
    explicit V9Emulator(EmulatedSerialDevice* device, QObject* parent = nullptr);
    ~V9Emulator() override;

    EmulatedTarvoNode& Tarvo() { return m_tarvo; }
    EmulatedTransponderNode& Transponder() { return m_transponder; }
    // Absent until their config says present.
    EmulatedV9BoardNode& Belmix() { return m_belmix; }
    EmulatedV9BoardNode& CorvaneCc() { return m_corvaneCc; }
    EmulatedV9BoardNode& CorvaneBle() { return m_corvaneBle; }
    // A further device on the bus; the emulator does not take ownership.
    void AddNode(V9EmulatedNode* node);

    // Every host line so far, in order.
    const QList<V9HostLine>& HostLines() const { return m_lines; }
    QStringList HostLinesText() const;
    // Lines from index `from` on, as text.
    QStringList HostLinesTextFrom(int from) const;
    int HostLineCount() const { return m_lines.size(); }
    void ClearHostLines()
    {
        m_lines.clear();
        m_transcript.clear();
    }
    // Waits (running the event loop) until a host line satisfies the predicate; true when found.
    bool WaitForHostLine(
        const std::function<bool(const QByteArray&)>& predicate, int timeoutMs = 5000, int fromIndex = 0);
    bool WaitForHostLine(const QByteArray& line, int timeoutMs = 5000, int fromIndex = 0);
    int CountHostLines(const QByteArray& line) const;

    // Called with every host line before the nodes see it; return true to pull the cable at this
    // line (the line reaches no node).
    void UnplugWhen(std::function<bool(const QByteArray&)> predicate) { m_unplugWhen = std::move(predicate); }

    // Host frames for which this returns true reach no node: any request of any device can be
    // left unanswered (a lost reply, or one the device never gives).
    void LeaveUnanswered(std::function<bool(const V9Frame&)> predicate)
    {
        m_leaveUnanswered = std::move(predicate);
    }

    // Called with every host line after the nodes have seen it (to act at a given step).
    void OnHostLine(std::function<void(const QByteArray&)> hook) { m_hook = std::move(hook); }

    // Writes a raw text from the Tarvo to the host (malformed lines, split lines).
    bool WriteRaw(const QByteArray& bytes) { return Reply(bytes); }

    // Both directions in the order the line carried them: "> " host lines, "< " device lines,
    // without line ends.
    const QStringList& Transcript() const { return m_transcript; }

    // Lines that the emulator could not read (the host wrote something malformed).
    const QList<QByteArray>& MalformedLines() const { return m_malformed; }

    static QByteArray FrameLine(quint16 id, const QByteArray& data);

protected:
    void OnHostBytes(const QByteArray& bytes) override;

private:
    friend class V9EmulatedNode;
    void SendFrame(quint16 id, const QByteArray& data);
    void HandleLine(const QByteArray& line);

    EmulatedTarvoNode m_tarvo;
    EmulatedTransponderNode m_transponder;
    EmulatedV9BoardNode m_belmix;
    EmulatedV9BoardNode m_corvaneCc;
    EmulatedV9BoardNode m_corvaneBle;
    QList<V9EmulatedNode*> m_nodes;
    QByteArray m_pending;
    QList<V9HostLine> m_lines;
    QList<QByteArray> m_malformed;
    QStringList m_transcript;
    QElapsedTimer m_clock;
    std::function<bool(const QByteArray&)> m_unplugWhen;
    std::function<void(const QByteArray&)> m_hook;
    std::function<bool(const V9Frame&)> m_leaveUnanswered;
};
