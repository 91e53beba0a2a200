#pragma once

#include "core/TriState.h"
#include "model/V9DeviceData.h"

#include <QByteArray>
#include <QJsonArray>

#include <bitset>

// The Tarvo CAN bridge key: identity, microcontroller id, clock and the log records read from it.
class TarvoSpecification : public V9DeviceSpecification {
    Q_OBJECT
public:
    // Bytes of one log record: 4 reserved, 4 of seconds since 2000, 36 of a transponder record.
    static constexpr int LogRecordSize = 44;

    TarvoSpecification();
    ~TarvoSpecification() override = default;

    void ToJson(QJsonObject& json) const override;
    void Reset() override;

    // Word 0 to 2 of the id; another index is ignored.
    void SetMicrocontrollerId(int part, qint32 value);
    QString GetMicrocontrollerId(int part) const;
    void SetClockValid(bool valid);
    bool IsClockValid() const;
    bool IsClockStateUnknown() const;
    // A later time replaces the clock; the same second again moves it one second on; an earlier
    // time is ignored.
    void UpdateClock(const QDateTime& clock);
    QDateTime GetClock() const;
    bool HasVersions() const;

    // Puts bytes of the record being received at their offset in it, so that a chunk the Tarvo
    // sends again takes its own place instead of shifting the rest. Bytes that would reach past
    // the record are dropped with a warning.
    void PlaceDiagnosticsBytes(int offset, const char* data, int length);
    // Turns the received record into one collected log record and starts the next; a record with
    // bytes missing is dropped with a warning.
    void ProcessDiagnosticsRecord();
    bool IsDiagnosticsEmpty() const;
    // Hands the collected records over and forgets them.
    void TakeDiagnostics(QJsonArray& records);
    void ClearDiagnostics();

    QString GetInfoHtml() const;

protected:
    void AddSectionKeys(QJsonObject& section) const override;

private:
    void ResetTarvoFields();

    QString m_microcontrollerId[3];
    // Undecided until the Tarvo's clock has been read once.
    TriState m_clockState;
    QDateTime m_clock;
    QByteArray m_logRecordBuffer;
    std::bitset<LogRecordSize> m_logRecordReceived;
    QJsonArray m_logRecords;
};
