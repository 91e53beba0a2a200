/*
 * Sends vendor read commands to one opened removable drive and turns the fixed-layout answers into
 * two-column HTML tables. DumpStorageProperties hands over the drive; each command then passes
 * through SendCommand, and the table readers add a length check and a log line through
 * SendAndCheck. The commands share the buffer m_data, and each one wipes the previous answer, so a
 * reader must decode or copy what it needs before it sends again. The free functions keep no state
 * and format values taken from that buffer or from a saved record.
 */
#include "hardware/TarvoScsi.h"

#include "core/LogCategories.h"
#include "core/WaitMs.h"
#include "model/TransponderData.h"
#include "platform/RemovableDisksInterface.h"

#include <QDateTime>
#include <QTimeZone>
#include <QtEndian>

#include <cstdio>
#include <limits>

namespace {

// Does no bounds check: offset + 4 must lie within data. Bytes are least significant first
// whatever the host, so hex 10 27 00 00 reads as 10000.
quint32 U32At(const QByteArray& data, int offset)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(data.constData()) + offset);
}

quint16 U16At(const QByteArray& data, int offset)
{
    return qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(data.constData()) + offset);
}

quint8 U8At(const QByteArray& data, int offset) { return static_cast<quint8>(data.at(offset)); }

QString Decimal(quint32 value) { return QString::number(value); }

// Product ids are unsigned here; those beyond the signed range name no product.
QString ProductText(quint32 productId)
{
    return productId > quint32(std::numeric_limits<qint32>::max())
        ? Decimal(productId)
        : TransponderProductText(static_cast<qint32>(productId));
}

// Labels and values pair up only by position, so both lists need the same length and order. An
// empty value still takes up its line and keeps the later ones level with their labels.
QString TwoCellTable(const QStringList& labels, const QStringList& values)
{
    QStringList withColons;
    for (const QString& label : labels) {
        withColons.append(label + QLatin1Char(':'));
    }
    return QStringLiteral("<table><tr><td>") + withColons.join(QStringLiteral("<br>"))
        + QStringLiteral("</td><td>") + values.join(QStringLiteral("<br>"))
        + QStringLiteral("</td></tr></table>");
}

const char* DeviceTypeName(quint8 type)
{
    switch (type) {
    case 0x00:
        return "Direct Access Device";
    case 0x01:
        return "Sequential Access Device";
    case 0x05:
        return "CD-ROM Device";
    case 0x07:
        return "Optical Memory Device";
    case 0x0E:
        return "Simplified Direct Access Device";
    default:
        return "Unknown";
    }
}

void Print(const QString& text) { std::fputs(text.toLocal8Bit().constData(), stdout); }

}

QString BatteryStatusText(quint8 status)
{
    switch (status) {
    case 0:
        return QStringLiteral("Full");
    case 1:
        return QStringLiteral("Charging");
    case 2:
        return QStringLiteral("Draining");
    case 3:
        return QStringLiteral("Empty");
    default:
        return QString();
    }
}

// Fixed to UTC so that the result does not shift with the machine's time zone: 86399 gives
// 1970-01-01 and 86400 gives 1970-01-02.
QString FormatEpochDate(quint32 seconds)
{
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds), QTimeZone::utc())
        .toString(QStringLiteral("yyyy-MM-dd"));
}

QString FormatHex(quint32 value) { return QStringLiteral("0x") + QString::number(value, 16).toUpper(); }

// Expects eleven values in the order of these labels, as ReadKeyInfo builds them.
QString FormatKeyInfoHtml(const QStringList& values)
{
    static const QStringList labels { QStringLiteral("Time"), QStringLiteral("Serial number"),
        QStringLiteral("Batch ID"), QStringLiteral("Product ID"), QStringLiteral("Production date"),
        QStringLiteral("Batch index"), QStringLiteral("Unique Device ID (0)"),
        QStringLiteral("Unique Device ID (1)"), QStringLiteral("Unique Device ID (2)"),
        QStringLiteral("Hardware Version"), QStringLiteral("Firmware Version") };
    return TwoCellTable(labels, values);
}

QString FormatTransponderInfoHtml(const QStringList& values)
{
    static const QStringList labels { QStringLiteral("Serial number"), QStringLiteral("Batch ID"),
        QStringLiteral("Product ID"), QStringLiteral("Production date"), QStringLiteral("Transponder number"),
        QStringLiteral("Hardware Version"), QStringLiteral("Firmware Version"), QStringLiteral("Battery") };
    return TwoCellTable(labels, values);
}

TarvoScsi::TarvoScsi()
    : m_data(DATA_LENGTH, '\0')
    , m_lastResult(ScsiCommandResult_t::FAILED)
{
}

// Defined here because unique_ptr needs the complete disk type to delete it, and the header only
// declares that type.
TarvoScsi::~TarvoScsi() = default;

void TarvoScsi::DumpStorageProperties(std::unique_ptr<ScsiDiskInterface> disk)
{
    // The drive is kept before it is queried, so a failed query costs only the printout and
    // commands can still be sent.
    m_disk = std::move(disk);
    if (!m_disk) {
        Print(QStringLiteral("CreateFile failed with error: %1\n").arg(-1));
        return;
    }
    RemovableDiskProperties properties;
    QString error;
    if (!m_disk->QueryProperties(properties, error)) {
        Print(QStringLiteral("IOCTL failed with error code%1.\n\n").arg(error));
        return;
    }
    QString text = QStringLiteral("Adapter Properties\n");
    text += QStringLiteral("Bus Type       : %1\n").arg(properties.busType);
    text += QStringLiteral("Max. Tr. Length: 0x%1\n").arg(properties.maxTransferLength, 0, 16);
    text += QStringLiteral("Max. Phy. Pages: 0x%1\n").arg(properties.maxPhysicalPages, 0, 16);
    text += QStringLiteral("Alignment Mask : 0x%1\n").arg(properties.alignmentMask, 0, 16);
    text += QStringLiteral("\nDevice Properties\n");
    text += QStringLiteral("Device Type     : %1 (0x%2)\n")
                .arg(QLatin1String(DeviceTypeName(properties.deviceType)))
                .arg(QString::number(properties.deviceType, 16).toUpper());
    text += QStringLiteral("Removable Media : %1\n")
                .arg(properties.removableMedia ? QStringLiteral("Yes") : QStringLiteral("No"));
    text += QStringLiteral("Vendor ID       : %1\n").arg(properties.vendor);
    text += QStringLiteral("Product ID      : %1\n").arg(properties.product);
    text += QStringLiteral("Product Revision: %1\n").arg(properties.revision);
    text += QStringLiteral("Serial Number   : %1\n").arg(properties.serialNumber);
    Print(text);
    std::fflush(stdout);
}

void TarvoScsi::Close() { m_disk.reset(); }

bool TarvoScsi::LastCommandNotPermitted() const { return m_lastResult == ScsiCommandResult_t::NOT_PERMITTED; }

bool TarvoScsi::SendCommand(quint8 opcode, quint64 argument)
{
    // The previous command's state is reset first, so an early return leaves zeros and length 0
    // rather than an older answer.
    m_data.fill('\0', DATA_LENGTH);
    m_answerLength = 0;
    m_lastError.clear();
    m_lastResult = ScsiCommandResult_t::FAILED;
    if (!m_disk) {
        m_lastError = QStringLiteral("no Tarvo drive open");
        return false;
    }
    ScsiCommandBlock command {};
    command[0] = opcode;
    // The argument fills bytes 1 to 8: 0x0102 puts 02 in byte 1 and 01 in byte 2.
    qToLittleEndian<quint64>(argument, command.data() + 1);

    QByteArray answer;
    m_lastResult = m_disk->SendReadCommand(command, DATA_LENGTH, COMMAND_TIMEOUT_MS, answer, m_lastError);
    if (m_lastResult != ScsiCommandResult_t::OK) {
        return false;
    }
    // Cuts or pads to exactly DATA_LENGTH while m_answerLength keeps the real count: a 36-byte
    // answer is followed by 156 zeros. Fixed-offset reads therefore stay inside the buffer, but
    // only m_answerLength tells padding from data.
    m_data = answer.left(DATA_LENGTH);
    m_answerLength = m_data.size();
    m_data.append(QByteArray(DATA_LENGTH - m_answerLength, '\0'));
    return true;
}

bool TarvoScsi::SendAndCheck(quint8 opcode, int neededLength)
{
    if (!SendCommand(opcode)) {
        qCWarning(LogCategoryDeviceTarvo)
            << "Tarvo drive command" << FormatHex(opcode) << "failed:" << m_lastError;
        return false;
    }
    // Padding would otherwise be shown as values: a 20-byte identity answer would yield device ids
    // of 0. The partial bytes are wiped too, so Data() shows nothing of them.
    if (m_answerLength < neededLength) {
        qCWarning(LogCategoryDeviceTarvo) << "Tarvo drive command" << FormatHex(opcode) << "answered"
                                          << m_answerLength << "bytes, expected" << neededLength;
        m_data.fill('\0', DATA_LENGTH);
        return false;
    }
    return true;
}

// Works on m_data, so it must run after a clock answer and before another command. Six bytes of
// 0xFF or six zeros mean a defect; otherwise they are year since 2000, month, day, hour, minute
// and second. The bytes 24, 3, 9, 8, 5, 0 give "2024-3-9 08:05:00 (UTC)": month and day are not
// padded.
QString TarvoScsi::ClockText()
{
    const QByteArray clock = m_data.left(6);
    if (clock == QByteArray(6, char(0xFF)) || clock == QByteArray(6, '\0')) {
        m_clockValid = false;
        return QStringLiteral("clock defect");
    }
    m_clockValid = true;
    return QStringLiteral("%1-%2-%3 %4:%5:%6 (UTC)")
        .arg(2000 + U8At(m_data, 0), 4, 10, QLatin1Char('0'))
        .arg(U8At(m_data, 1))
        .arg(U8At(m_data, 2))
        .arg(U8At(m_data, 3), 2, 10, QLatin1Char('0'))
        .arg(U8At(m_data, 4), 2, 10, QLatin1Char('0'))
        .arg(U8At(m_data, 5), 2, 10, QLatin1Char('0'));
}

bool TarvoScsi::ReadClockValid()
{
    if (!SendAndCheck(OPCODE_CLOCK, 6)) {
        m_clockValid = false;
        return false;
    }
    // Called only for the flag it sets. A defective clock still returns true, because the command
    // itself was answered.
    ClockText();
    return true;
}

QString TarvoScsi::ReadKeyInfo()
{
    if (!SendAndCheck(OPCODE_CLOCK, 6)) {
        m_clockValid = false;
        return QString();
    }
    // Taken now because the identity command below overwrites the clock bytes. A defective clock
    // does not stop the table; its text fills the time line.
    const QString time = ClockText();
    if (!SendAndCheck(OPCODE_IDENTITY, 36)) {
        return QString();
    }
    const QStringList values { time, Decimal(U32At(m_data, 0)), Decimal(U32At(m_data, 4)),
        Decimal(U32At(m_data, 8)), FormatEpochDate(U32At(m_data, 12)), Decimal(U32At(m_data, 16)),
        FormatHex(U32At(m_data, 20)), FormatHex(U32At(m_data, 24)), FormatHex(U32At(m_data, 28)),
        Decimal(U16At(m_data, 32)), Decimal(U16At(m_data, 34)) };
    return FormatKeyInfoHtml(values);
}

QString TarvoScsi::ReadTransponderInfo()
{
    m_lastTransponderRecord.clear();
    // Only the second answer counts; a failed first one says nothing the second does not.
    SendCommand(OPCODE_TRANSPONDER_RECORD);
    WaitMs(TRANSPONDER_REREAD_MS);
    if (!SendAndCheck(OPCODE_TRANSPONDER_RECORD, TRANSPONDER_RECORD_LENGTH)) {
        return QString();
    }
    // Copied out before decoding, and kept even when it names no transponder and the table comes
    // out empty.
    m_lastTransponderRecord = m_data.left(TRANSPONDER_RECORD_LENGTH);
    return TransponderRecordHtml(m_lastTransponderRecord);
}

QString TransponderRecordHtml(const QByteArray& record)
{
    // This length covers each offset used below, the highest being 28.
    if (record.size() < TarvoScsi::TRANSPONDER_RECORD_LENGTH) {
        return QString();
    }
    const quint32 transponderNumber = U32At(record, 16);
    if (transponderNumber == 0) {
        return QString();
    }
    const QStringList values { Decimal(U32At(record, 0)), Decimal(U32At(record, 4)),
        ProductText(U32At(record, 8)), FormatEpochDate(U32At(record, 12)), Decimal(transponderNumber),
        Decimal(U16At(record, 20)), Decimal(U16At(record, 22)), BatteryStatusText(U8At(record, 28)) };
    return FormatTransponderInfoHtml(values);
}
