#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class ScsiDiskInterface;
enum class ScsiCommandResult_t;

// Table values of the Tarvo drive's answers.
QString BatteryStatusText(quint8 status);
// The UTC date of a count of seconds since 1970, "yyyy-MM-dd".
QString FormatEpochDate(quint32 seconds);
// "0x" and the upper-case hexadecimal digits, without leading zeros.
QString FormatHex(quint32 value);
// Two-cell tables: the labels in one cell, the values in the other, one per line.
QString FormatKeyInfoHtml(const QStringList& values);
QString FormatTransponderInfoHtml(const QStringList& values);
// The transponder table of a transponder record read from the drive; empty when the record is
// shorter than TarvoScsi::TRANSPONDER_RECORD_LENGTH or holds no transponder.
QString TransponderRecordHtml(const QByteArray& record);

// The Tarvo's vendor SCSI commands on its removable drive: its clock, its identity and the record
// of the transponder it saw last. Each command blocks until the drive answers or the command
// time-out passes. A command that fails yields no table: its data bytes are zeros, not values.
class TarvoScsi {
public:
    enum Opcode : quint8 {
        OPCODE_CLOCK = 0xC0,
        OPCODE_TRANSPONDER_RECORD = 0xC3,
        OPCODE_IDENTITY = 0xC4,
    };
    static constexpr int DATA_LENGTH = 192;
    static constexpr int COMMAND_TIMEOUT_MS = 2000;
    static constexpr int TRANSPONDER_RECORD_LENGTH = 32;
    // The Tarvo refreshes its transponder record between the two reads.
    static constexpr int TRANSPONDER_REREAD_MS = 1000;

    TarvoScsi();
    ~TarvoScsi();
    TarvoScsi(const TarvoScsi&) = delete;
    TarvoScsi& operator=(const TarvoScsi&) = delete;

    // Keeps the opened drive for the commands (closing one kept before) and writes what the
    // system reports about it to the standard output.
    void DumpStorageProperties(std::unique_ptr<ScsiDiskInterface> disk);
    // Closes the kept drive; commands fail until another is handed over.
    void Close();
    bool HasDisk() const { return static_cast<bool>(m_disk); }

    // Sends one command with its 64-bit argument (little-endian after the opcode). The data
    // bytes are cleared first and hold the answer afterwards; false when there is no drive, the
    // command failed or the drive answered with an error.
    bool SendCommand(quint8 opcode, quint64 argument = 0);
    // The DATA_LENGTH data bytes of the last command, zero-padded.
    const QByteArray& Data() const { return m_data; }
    // Why the last command failed.
    QString LastError() const { return m_lastError; }
    // The system refused the last command for want of the right to send it.
    bool LastCommandNotPermitted() const;

    // Reads the clock; the flag is true only when the clock answered with a real date. False when
    // the command failed.
    bool ReadClockValid();
    bool IsClockValid() const { return m_clockValid; }

    // The key information table; empty when a command failed.
    QString ReadKeyInfo();
    // The transponder table; empty when the Tarvo holds no record or the command failed.
    QString ReadTransponderInfo();
    // The first bytes of the last transponder record read; empty when the read failed.
    QByteArray LastTransponderRecord() const { return m_lastTransponderRecord; }

private:
    // The clock text of the last 0xC0 answer, or "clock defect"; sets the clock flag.
    QString ClockText();
    bool SendAndCheck(quint8 opcode, int neededLength);

    std::unique_ptr<ScsiDiskInterface> m_disk;
    QByteArray m_data;
    int m_answerLength = 0;
    QString m_lastError;
    ScsiCommandResult_t m_lastResult;
    bool m_clockValid = false;
    QByteArray m_lastTransponderRecord;
};
