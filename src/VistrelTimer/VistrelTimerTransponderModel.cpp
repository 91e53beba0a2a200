/*
 * Holds the readings of one timer transponder behind the field mutex. Apart from the coils, a
 * setter goes through SetIfChanged, which stores a new value and then announces its change code
 * once the lock is released. Reset zeroes the readings without announcing them, and ToJson writes
 * them out beside the base model's values. The static predicates at the end let filters ask about
 * a model or map entry without knowing its concrete type.
 */
#include "VistrelTimer/VistrelTimerTransponderModel.h"

#include "core/LogCategories.h"

#include "model/DeviceControllerInterface.h"
#include "model/DeviceMapEntry.h"

#include <QJsonObject>

VistrelTimerTransponderModel::VistrelTimerTransponderModel(qint32 serialNumber)
    : VistrelTimerTransponderModelInterface(serialNumber)
{
    qCDebug(LogCategoryDeviceTransponder) << "Create Vistrel Timer transponder model";
}

VistrelTimerTransponderModel::~VistrelTimerTransponderModel()
{
    qCDebug(LogCategoryDeviceTransponder) << "Destroyed Vistrel Timer transponder model";
}

// Compares and stores under one lock, so two threads setting the same value cannot both see a
// change. An equal value returns early: setting the battery status to 55 twice announces code 12
// once.
template <typename T> void VistrelTimerTransponderModel::SetIfChanged(T& field, T value, unsigned What)
{
    {
        std::lock_guard lock(m_fieldMutex);
        if (field == value) {
            return;
        }
        field = value;
    }
    // Announced outside the lock, because a directly connected slot may call a getter, and the
    // getters take the same mutex.
    Q_EMIT RestartUpdateNotificationTimer(What);
}

int VistrelTimerTransponderModel::GetBatteryStatus() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_batteryStatus;
}

void VistrelTimerTransponderModel::SetBatteryStatus(int value) { SetIfChanged(m_batteryStatus, value, 12); }

quint32 VistrelTimerTransponderModel::GetTotalHits() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_totalHits;
}

void VistrelTimerTransponderModel::SetTotalHits(quint32 value) { SetIfChanged(m_totalHits, value, 13); }

quint32 VistrelTimerTransponderModel::GetTotalWakeUps() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_totalWakeUps;
}

void VistrelTimerTransponderModel::SetTotalWakeUps(quint32 value) { SetIfChanged(m_totalWakeUps, value, 14); }

quint16 VistrelTimerTransponderModel::GetWatchdogResets() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_watchdogResets;
}

void VistrelTimerTransponderModel::SetWatchdogResets(quint16 value)
{
    SetIfChanged(m_watchdogResets, value, 15);
}

quint16 VistrelTimerTransponderModel::GetErrorFlags() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_errorFlags;
}

void VistrelTimerTransponderModel::SetErrorFlags(quint16 value) { SetIfChanged(m_errorFlags, value, 16); }

quint8 VistrelTimerTransponderModel::GetDebugCounter() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_debugCounter;
}

// The codes jump from 16 to 18 here, as they do in the enum; 17 is not announced by this class.
void VistrelTimerTransponderModel::SetDebugCounter(quint8 value) { SetIfChanged(m_debugCounter, value, 18); }

quint32 VistrelTimerTransponderModel::GetHardFaultPc() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_hardFaultPc;
}

void VistrelTimerTransponderModel::SetHardFaultPc(quint32 value) { SetIfChanged(m_hardFaultPc, value, 19); }

quint32 VistrelTimerTransponderModel::GetHardFaultLr() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_hardFaultLr;
}

// Shares code 19 with the PC, since the enum has no code of its own for LR. Whoever reacts to 19
// has to read both values again.
void VistrelTimerTransponderModel::SetHardFaultLr(quint32 value) { SetIfChanged(m_hardFaultLr, value, 19); }

quint32 VistrelTimerTransponderModel::GetRtcAlarms() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_rtcAlarms;
}

void VistrelTimerTransponderModel::SetRtcAlarms(quint32 value) { SetIfChanged(m_rtcAlarms, value, 20); }

quint32 VistrelTimerTransponderModel::GetAsWakeUps() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_asWakeUps;
}

void VistrelTimerTransponderModel::SetAsWakeUps(quint32 value) { SetIfChanged(m_asWakeUps, value, 21); }

qint8 VistrelTimerTransponderModel::GetTemperatureLow() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_temperatureLow;
}

void VistrelTimerTransponderModel::SetTemperatureLow(qint8 value)
{
    SetIfChanged(m_temperatureLow, value, 22);
}

qint8 VistrelTimerTransponderModel::GetTemperatureHigh() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_temperatureHigh;
}

void VistrelTimerTransponderModel::SetTemperatureHigh(qint8 value)
{
    SetIfChanged(m_temperatureHigh, value, 23);
}

qint8 VistrelTimerTransponderModel::GetTemperatureCurrent() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_temperatureCurrent;
}

void VistrelTimerTransponderModel::SetTemperatureCurrent(qint8 value)
{
    SetIfChanged(m_temperatureCurrent, value, 24);
}

quint32 VistrelTimerTransponderModel::GetRunmodeSwitches() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_runmodeSwitches;
}

void VistrelTimerTransponderModel::SetRunmodeSwitches(quint32 value)
{
    SetIfChanged(m_runmodeSwitches, value, 25);
}

bool VistrelTimerTransponderModel::GetReadOutProtected() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_readOutProtected;
}

void VistrelTimerTransponderModel::SetReadOutProtected(bool value)
{
    SetIfChanged(m_readOutProtected, value, 26);
}

QString VistrelTimerTransponderModel::GetSecretCrcText() const
{
    std::lock_guard lock(m_fieldMutex);
    // Keeps the low 16 bits and pads to four digits: 2623 gives "0x0A3F", and a model with no CRC
    // stored gives "0x0000". The prefix is joined after toUpper so that its x stays lower case.
    return QStringLiteral("0x")
        + QStringLiteral("%1").arg(quint16(m_secretCrc), 4, 16, QLatin1Char('0')).toUpper();
}

void VistrelTimerTransponderModel::SetSecretCrc(int crc) { SetIfChanged(m_secretCrc, crc, SECRET_CRC); }

int VistrelTimerTransponderModel::GetCoil(int index) const
{
    // Tested while still signed: cast to size_t, -1 would become a huge index far outside the
    // array.
    if (index < 0 || index > 2) {
        return 0;
    }
    std::lock_guard lock(m_fieldMutex);
    return m_coils[size_t(index)];
}

void VistrelTimerTransponderModel::SetCoil(int value, int index)
{
    // The coils are stored as read and announce no change of their own.
    if (index < 0 || index > 2) {
        qCWarning(LogCategoryDeviceTransponder) << "Invalid coil index:" << index;
        return;
    }
    std::lock_guard lock(m_fieldMutex);
    m_coils[size_t(index)] = value;
}

// Takes the mutex itself and emits nothing. Because the fields are then 0, a later setter call
// with 0 counts as unchanged and stays silent too. A new reading needs a line here as well, or it
// survives Reset.
void VistrelTimerTransponderModel::ClearFields()
{
    std::lock_guard lock(m_fieldMutex);
    m_batteryStatus = 0;
    m_totalHits = 0;
    m_totalWakeUps = 0;
    m_watchdogResets = 0;
    m_errorFlags = 0;
    m_debugCounter = 0;
    m_hardFaultPc = 0;
    m_hardFaultLr = 0;
    m_rtcAlarms = 0;
    m_asWakeUps = 0;
    m_temperatureLow = 0;
    m_temperatureHigh = 0;
    m_temperatureCurrent = 0;
    m_runmodeSwitches = 0;
    m_readOutProtected = 0;
    m_secretCrc = 0;
    m_coils = {};
}

void VistrelTimerTransponderModel::Reset()
{
    // Cleared first, with the mutex released again, so that anything the base announces while
    // resetting finds these readings already at zero.
    ClearFields();
    TransponderModel::Reset();
}

void VistrelTimerTransponderModel::ToJson(QJsonObject& json) const
{
    QJsonObject tx;
    // The base writes into the nested object, not into json, so both sets of values end up side by
    // side under "tx". It runs before the lock is taken.
    TransponderModel::ToJson(tx);
    {
        // One lock over the whole block gives a matching set of readings. The block must end
        // before GetSecretCrcText is called below, as that takes the same mutex.
        std::lock_guard lock(m_fieldMutex);
        // The casts choose QJsonValue's int constructor; a bare quint32 would convert equally well
        // to several of its types and not compile.
        tx.insert(QStringLiteral("battery_status"), qint32(m_batteryStatus));
        tx.insert(QStringLiteral("total_hits"), qint32(m_totalHits));
        tx.insert(QStringLiteral("total_wake_ups"), qint32(m_totalWakeUps));
        tx.insert(QStringLiteral("watchdog_resets"), qint32(m_watchdogResets));
        tx.insert(QStringLiteral("error_flags"), qint32(m_errorFlags));
        tx.insert(QStringLiteral("debug_counter"), qint32(m_debugCounter));
        tx.insert(QStringLiteral("hard_fault_pc"), qint32(m_hardFaultPc));
        tx.insert(QStringLiteral("hard_fault_lr"), qint32(m_hardFaultLr));
        tx.insert(QStringLiteral("rtc_alarms"), qint32(m_rtcAlarms));
        tx.insert(QStringLiteral("as_wake_ups"), qint32(m_asWakeUps));
        tx.insert(QStringLiteral("temperature_low"), qint32(m_temperatureLow));
        tx.insert(QStringLiteral("temperature_high"), qint32(m_temperatureHigh));
        tx.insert(QStringLiteral("temperature_current"), qint32(m_temperatureCurrent));
        tx.insert(QStringLiteral("runmode_switches"), qint32(m_runmodeSwitches));
        tx.insert(QStringLiteral("read_out_protected"), bool(m_readOutProtected));
        tx.insert(QStringLiteral("coil_1"), m_coils[0]);
        tx.insert(QStringLiteral("coil_2"), m_coils[1]);
        tx.insert(QStringLiteral("coil_3"), m_coils[2]);
    }
    tx.insert(QStringLiteral("secret_crc"), GetSecretCrcText());
    json.insert(QStringLiteral("tx"), tx);
}

bool VistrelTimerTransponderModel::IsBatteryLow(const DeviceModelInterface* model)
{
    const auto* timer = qobject_cast<const VistrelTimerTransponderModelInterface*>(model);
    // A null model or one of another type fails the cast and is not low. The limit itself is
    // excluded: 39 is low, 40 is not. A model still holding its initial 0 counts as low.
    return timer && timer->GetBatteryStatus() < 40;
}

bool VistrelTimerTransponderModel::IsEligibleTransponder(const DeviceModelInterface* model)
{
    // Casts to the general transponder interface, so this is not limited to timers. Null gives
    // false.
    const auto* transponder = qobject_cast<const TransponderModelInterface*>(model);
    return transponder && transponder->IsEligible();
}

bool VistrelTimerTransponderModel::EligibleDeviceFilter(DeviceMapEntry entry)
{
    // An entry without a controller is refused before GetModel is called on it; a controller
    // without a model is refused by the cast.
    return entry.Controller && IsEligibleTransponder(entry.Controller->GetModel());
}
