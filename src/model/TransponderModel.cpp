/*
 * Holds a transponder's clock, number text and eligibility flag behind the field mutex, so one
 * thread can read while another writes. The clock and eligibility setters store a changed value
 * under the lock, release it and then emit the change code, so slots never run while the setter
 * holds the lock. An unchanged value emits nothing. Reset restores the starting values here before
 * it resets the base model.
 */
#include "model/TransponderModel.h"

#include "core/LogCategories.h"

#include <mutex>

namespace {
QDateTime Epoch1970() { return QDateTime::fromSecsSinceEpoch(0, Qt::UTC); }
}

TransponderModel::TransponderModel(qint32 serialNumber)
    : TransponderModelInterface(serialNumber)
    , m_clockEpoch(2000, 1, 1)
    , m_rtc(Epoch1970())
{
    // The function-level static makes the registration run once per process, at the first
    // construction.
    static const int registered = qRegisterMetaType<TransponderModelInterface*>("TransponderModelInterface*");
    Q_UNUSED(registered)
    qCDebug(LogCategoryDeviceTransponder) << "Create transponder model";
    DeviceModel::Reset();
}

TransponderModel::~TransponderModel()
{
    qCDebug(LogCategoryDeviceTransponder) << "Destroyed transponder model";
}

void TransponderModel::SetRtcDays(qint32 days)
{
    // Day 0 is 2000-01-01, so 1 gives 2000-01-02 and 366 gives 2001-01-01, as 2000 is a leap year.
    SetRtc(QDateTime(m_clockEpoch.addDays(days), QTime(0, 0), Qt::UTC));
}

void TransponderModel::SetRtc(const QDateTime& rtc)
{
    if (!rtc.isValid()) {
        qCWarning(LogCategoryDeviceTransponder) << "Ignored a clock value that is not a valid date and time";
        return;
    }
    {
        std::lock_guard lock(m_fieldMutex);
        // QDateTime compares instants, so the same moment written in another time zone counts as
        // unchanged.
        if (m_rtc == rtc) {
            return;
        }
        m_rtc = rtc;
    }
    Q_EMIT RestartUpdateNotificationTimer(RTC);
}

QDateTime TransponderModel::GetRtc() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_rtc;
}

void TransponderModel::MarkEligible()
{
    {
        std::lock_guard lock(m_fieldMutex);
        // The flag goes one way: it stays set, and further calls emit nothing, until Reset clears
        // it.
        if (m_eligible == 1) {
            return;
        }
        m_eligible = 1;
    }
    Q_EMIT RestartUpdateNotificationTimer(ELIGIBLE);
}

bool TransponderModel::IsEligible() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_eligible == 1;
}

QString TransponderModel::GetTransponderNumberText() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_transponderNumber;
}

void TransponderModel::ResetTransponderFields()
{
    std::lock_guard lock(m_fieldMutex);
    m_rtc = Epoch1970();
    m_transponderNumber.clear();
    m_eligible = 0;
}

void TransponderModel::Reset()
{
    ResetTransponderFields();
    DeviceModel::Reset();
}

void TransponderModel::ToJson(QJsonObject& json) const
{
    DeviceModel::ToJson(json);
    // One copy feeds both keys, so they describe the same instant even if the clock is set
    // meanwhile. Midnight of 2000-01-02 gives 946771200 and "2000-01-02T00:00:00Z".
    const QDateTime rtc = GetRtc();
    json.insert(QStringLiteral("rtc_utc"), static_cast<double>(rtc.toSecsSinceEpoch()));
    json.insert(QStringLiteral("rtc"), rtc.toUTC().toString(Qt::ISODate));
}

void TransponderModel::DebugStream(QDebug& debug, const TransponderModel& model)
{
    QDebugStateSaver saver(debug);
    // The unsigned cast prints a serial number with its top bit set as a positive value: -1
    // appears as 4294967295.
    debug.nospace() << static_cast<quint32>(model.GetSerialNumber()) << ' '
                    << model.GetTransponderNumberText();
}

QDebug operator<<(QDebug debug, const TransponderModel& model)
{
    TransponderModel::DebugStream(debug, model);
    return debug;
}

QDebug operator<<(QDebug debug, const TransponderModel* model)
{
    if (!model) {
        debug << "Model is empty";
        return debug;
    }
    TransponderModel::DebugStream(debug, *model);
    return debug;
}
