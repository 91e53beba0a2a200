/*
 * Holds the state of a Tarvo and collects its log records as JSON. Bytes of a record go into a
 * buffer through PlaceDiagnosticsBytes; ProcessDiagnosticsRecord then checks that the record is
 * complete, decodes it and appends it to the list that TakeDiagnostics empties. The buffer, the
 * received bits, the finished list, the clock and the id words share m_fieldMutex, which is held
 * only for short copies and updates.
 */
#include "model/TarvoData.h"

#include "core/LogCategories.h"
#include "model/TransponderData.h"

#include <QtEndian>

#include <algorithm>
#include <mutex>

namespace {
// With 44 bytes in a record, starting at 8 leaves 36 for the transponder part.
constexpr int TransponderRecordOffset = 8;
constexpr int TimestampOffset = 4;

// Midnight in local time, so its epoch seconds depend on the zone: where local time was one hour
// ahead of UTC, they are -3600.
QDateTime InitialClock() { return QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime); }
}

TarvoSpecification::TarvoSpecification()
    : V9DeviceSpecification(LogCategoryDeviceTarvo)
    , m_clock(InitialClock())
{
}

void TarvoSpecification::ToJson(QJsonObject& json) const { WriteSection(json, QStringLiteral("key")); }

void TarvoSpecification::AddSectionKeys(QJsonObject& section) const
{
    std::lock_guard lock(m_fieldMutex);
    section.insert(QStringLiteral("microcontroller_ID0"), m_microcontrollerId[0]);
    section.insert(QStringLiteral("microcontroller_ID1"), m_microcontrollerId[1]);
    section.insert(QStringLiteral("microcontroller_ID2"), m_microcontrollerId[2]);
    // Milliseconds as text, but cut to whole seconds: a clock 90.7 s after the epoch gives
    // "90000".
    section.insert(QStringLiteral("clock_time"), QString::number(m_clock.toSecsSinceEpoch() * 1000));
}

void TarvoSpecification::ResetTarvoFields()
{
    std::lock_guard lock(m_fieldMutex);
    for (QString& id : m_microcontrollerId) {
        id.clear();
    }
    m_clockState.Reset();
    m_clock = InitialClock();
}

// Also discards finished log records that TakeDiagnostics has not fetched yet.
void TarvoSpecification::Reset()
{
    DeviceModel::Reset();
    ResetTarvoFields();
    ClearDiagnostics();
}

void TarvoSpecification::SetMicrocontrollerId(int part, qint32 value)
{
    if (part < 0 || part > 2) {
        return;
    }
    std::lock_guard lock(m_fieldMutex);
    // The cast keeps a word with its top bit set positive: -1 is stored as "4294967295".
    // GetInfoHtml relies on this, since toUInt would turn "-1" into 0.
    m_microcontrollerId[part] = QString::number(static_cast<quint32>(value));
}

QString TarvoSpecification::GetMicrocontrollerId(int part) const
{
    if (part < 0 || part > 2) {
        return {};
    }
    std::lock_guard lock(m_fieldMutex);
    return m_microcontrollerId[part];
}

void TarvoSpecification::SetClockValid(bool valid)
{
    std::lock_guard lock(m_fieldMutex);
    m_clockState.Set(valid);
}

bool TarvoSpecification::IsClockValid() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_clockState.IsTrue();
}

bool TarvoSpecification::IsClockStateUnknown() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_clockState.IsUnknown();
}

void TarvoSpecification::UpdateClock(const QDateTime& clock)
{
    if (!clock.isValid()) {
        qCWarning(LogCategoryDeviceTarvo) << "Ignored a clock value that is not a valid date and time";
        return;
    }
    std::lock_guard lock(m_fieldMutex);
    const qint64 newSeconds = clock.toSecsSinceEpoch();
    const qint64 storedSeconds = m_clock.toSecsSinceEpoch();
    // Compares whole seconds, so the stored clock never runs backwards except through a reset. If
    // 12:00:05 is stored and arrives again, the clock becomes 12:00:06; a third 12:00:05 is then
    // earlier and ignored.
    if (newSeconds > storedSeconds) {
        m_clock = clock;
    } else if (newSeconds == storedSeconds) {
        m_clock = m_clock.addSecs(1);
    }
}

QDateTime TarvoSpecification::GetClock() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_clock;
}

bool TarvoSpecification::HasVersions() const
{
    return !GetHardwareVersion().isEmpty() && !GetFirmwareVersion().isEmpty();
}

void TarvoSpecification::PlaceDiagnosticsBytes(int offset, const char* data, int length)
{
    if (!data || length <= 0) {
        return;
    }
    // A chunk is taken whole or not at all: 4 bytes at offset 40 end exactly at 44 and fit, while
    // 5 bytes there are all dropped.
    if (offset < 0 || offset + length > LogRecordSize) {
        qCWarning(LogCategoryDeviceTarvo)
            << "Dropped log record bytes outside the record at offset" << offset << "length" << length;
        return;
    }
    std::lock_guard lock(m_fieldMutex);
    // The buffer is empty after a record was processed or cleared, so the first chunk of the next
    // one brings it to full size before the copy.
    if (m_logRecordBuffer.size() != LogRecordSize) {
        m_logRecordBuffer = QByteArray(LogRecordSize, '\0');
    }
    std::copy(data, data + length, m_logRecordBuffer.begin() + offset);
    for (int i = offset; i < offset + length; ++i) {
        // Marks positions instead of adding up lengths: bytes 0 to 7 received twice still count as
        // 8.
        m_logRecordReceived.set(static_cast<std::size_t>(i));
    }
}

void TarvoSpecification::ProcessDiagnosticsRecord()
{
    QByteArray record;
    std::size_t received = 0;
    {
        // Takes the record and clears the state in one locked step, so the next record starts
        // fresh even if this one is dropped. The JSON work below runs without the lock, which
        // AddSectionKeys takes itself.
        std::lock_guard lock(m_fieldMutex);
        record = m_logRecordBuffer;
        received = m_logRecordReceived.count();
        m_logRecordBuffer.clear();
        m_logRecordReceived.reset();
    }
    // Passing this check also proves that the buffer has all 44 bytes, which the fixed offsets
    // below need.
    if (received < LogRecordSize) {
        // A chunk went missing on the way: the record cannot be told apart from its neighbours.
        qCWarning(LogCategoryDeviceTarvo) << "Dropped an incomplete log record of" << received << "bytes";
        return;
    }

    QJsonObject entry;
    ToJson(entry);
    {
        const TransponderSpecification transponder(record.mid(TransponderRecordOffset));
        transponder.ToJson(entry);
    }
    const quint32 seconds = qFromLittleEndian<quint32>(record.constData() + TimestampOffset);
    const qint64 epoch2000 = QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    // Moves the count from 2000 to the Unix epoch in milliseconds: 60 seconds become
    // "946684860000". The product is computed in 64 bits because 32 would overflow after about 49
    // days.
    entry.insert(QStringLiteral("timestamp"), QString::number(epoch2000 + qint64(seconds) * 1000));

    std::lock_guard lock(m_fieldMutex);
    m_logRecords.append(entry);
}

bool TarvoSpecification::IsDiagnosticsEmpty() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_logRecords.isEmpty();
}

void TarvoSpecification::TakeDiagnostics(QJsonArray& records)
{
    std::lock_guard lock(m_fieldMutex);
    // Replaces what the caller's array held. Copying and clearing under one lock means that no
    // record appended meanwhile is lost.
    records = m_logRecords;
    m_logRecords = QJsonArray();
}

void TarvoSpecification::ClearDiagnostics()
{
    std::lock_guard lock(m_fieldMutex);
    m_logRecordBuffer.clear();
    m_logRecordReceived.reset();
    m_logRecords = QJsonArray();
}

QString TarvoSpecification::GetInfoHtml() const
{
    // Labels and values are matched by position, so both lists must grow in the same order: batch,
    // three id words, time.
    QStringList labels;
    QStringList values;
    GetInfo(labels, values);
    values << GetBatchIndex();
    for (int part = 0; part < 3; ++part) {
        // Shows the stored decimal text in hexadecimal: "255" becomes "0xFF", and a word not yet
        // read becomes "0x0".
        values << QStringLiteral("0x") + QString::number(GetMicrocontrollerId(part).toUInt(), 16).toUpper();
    }
    values << (IsClockValid()
            ? GetClock().toUTC().toString(QStringLiteral("yyyy-MM-dd hh:mm")) + QStringLiteral(" (UTC)")
            : QStringLiteral("clock defect"));
    labels << QStringLiteral("Batch index") << QStringLiteral("Unique Device ID (0)")
           << QStringLiteral("Unique Device ID (1)") << QStringLiteral("Unique Device ID (2)")
           << QStringLiteral("Time");
    return GetDiagnosticHtml(labels, values);
}
