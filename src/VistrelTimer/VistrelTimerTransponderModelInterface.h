/*
 * Adds the timer's own readings and their change codes to the general transponder model, as an
 * abstract interface. The protocol writes replies through the setters, and the controller and the
 * filters see the result without depending on the concrete model.
 */
#pragma once

#include "model/TransponderModel.h"

// A Vistrel timer transponder's model: the transponder model with the readings it reports about
// itself. Every getter and setter may be called from any thread (the fields are guarded by the
// model's field mutex).
class VistrelTimerTransponderModelInterface : public TransponderModel {
    Q_OBJECT
public:
    // Change codes that continue after the base model's. The controller tests the update mask
    // against 0x1000, which is 1 << 12, so a code here must be at least 12, and below 32 to fit a
    // 32-bit mask. The model passes all but SECRET_CRC as plain numbers, so a renumbering has to
    // be done there too.
    enum VistrelTimerTransponderProperties_t : unsigned {
        BATTERY_STATUS = 12,
        TOTAL_HITS = 13,
        TOTAL_WAKE_UPS = 14,
        WATCHDOG_RESETS = 15,
        ERROR_FLAGS = 16,
        DEBUG_COUNTER = 18,
        // Announced for a change of either hard fault register, PC or LR.
        HARD_FAULT_PC = 19,
        RTC_ALARMS = 20,
        AS_WAKE_UPS = 21,
        TEMPERATURE_LOW = 22,
        TEMPERATURE_HIGH = 23,
        TEMPERATURE_CURRENT = 24,
        RUNMODE_SWITCHES = 25,
        READ_OUT_PROTECTED = 26,
        SECRET_CRC = 27,
    };
    Q_ENUM(VistrelTimerTransponderProperties_t)

    using TransponderModel::TransponderModel;
    ~VistrelTimerTransponderModelInterface() override = default;

    virtual int GetBatteryStatus() const = 0;
    virtual void SetBatteryStatus(int value) = 0;
    virtual quint32 GetTotalHits() const = 0;
    virtual void SetTotalHits(quint32 value) = 0;
    virtual quint32 GetTotalWakeUps() const = 0;
    virtual void SetTotalWakeUps(quint32 value) = 0;
    virtual quint16 GetWatchdogResets() const = 0;
    virtual void SetWatchdogResets(quint16 value) = 0;
    virtual quint16 GetErrorFlags() const = 0;
    virtual void SetErrorFlags(quint16 value) = 0;
    virtual quint8 GetDebugCounter() const = 0;
    virtual void SetDebugCounter(quint8 value) = 0;
    virtual quint32 GetHardFaultPc() const = 0;
    virtual void SetHardFaultPc(quint32 value) = 0;
    virtual quint32 GetHardFaultLr() const = 0;
    virtual void SetHardFaultLr(quint32 value) = 0;
    virtual quint32 GetRtcAlarms() const = 0;
    virtual void SetRtcAlarms(quint32 value) = 0;
    virtual quint32 GetAsWakeUps() const = 0;
    virtual void SetAsWakeUps(quint32 value) = 0;
    // The temperatures are signed, so readings below zero keep their sign.
    virtual qint8 GetTemperatureLow() const = 0;
    virtual void SetTemperatureLow(qint8 value) = 0;
    virtual qint8 GetTemperatureHigh() const = 0;
    virtual void SetTemperatureHigh(qint8 value) = 0;
    virtual qint8 GetTemperatureCurrent() const = 0;
    virtual void SetTemperatureCurrent(qint8 value) = 0;
    virtual quint32 GetRunmodeSwitches() const = 0;
    virtual void SetRunmodeSwitches(quint32 value) = 0;
    virtual bool GetReadOutProtected() const = 0;
    virtual void SetReadOutProtected(bool value) = 0;
    virtual QString GetSecretCrcText() const = 0;
    // Takes the number, while the getter returns it only as formatted hex text.
    virtual void SetSecretCrc(int crc) = 0;
    // Index 0 to 2; any other index reads 0 and is not stored.
    virtual int GetCoil(int index) const = 0;
    virtual void SetCoil(int value, int index) = 0;
};
