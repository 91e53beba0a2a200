/*
 * Declares the concrete timer transponder model: plain fields behind locked getters and setters,
 * plus the predicates that selections use. The setters share SetIfChanged for storing and
 * announcing, while Reset goes through ClearFields. The fields start at zero, so a zero can mean
 * either a reading of zero or no reading yet.
 */
#pragma once

#include "VistrelTimer/VistrelTimerTransponderModelInterface.h"

#include <array>

// A forward declaration is enough to declare a by-value parameter; code that defines or calls the
// filter needs the full type.
struct DeviceMapEntry;

class VistrelTimerTransponderModel : public VistrelTimerTransponderModelInterface {
    Q_OBJECT
public:
    explicit VistrelTimerTransponderModel(qint32 serialNumber);
    ~VistrelTimerTransponderModel() override;

    int GetBatteryStatus() const override;
    void SetBatteryStatus(int value) override;
    quint32 GetTotalHits() const override;
    void SetTotalHits(quint32 value) override;
    quint32 GetTotalWakeUps() const override;
    void SetTotalWakeUps(quint32 value) override;
    quint16 GetWatchdogResets() const override;
    void SetWatchdogResets(quint16 value) override;
    quint16 GetErrorFlags() const override;
    void SetErrorFlags(quint16 value) override;
    quint8 GetDebugCounter() const override;
    void SetDebugCounter(quint8 value) override;
    quint32 GetHardFaultPc() const override;
    void SetHardFaultPc(quint32 value) override;
    quint32 GetHardFaultLr() const override;
    void SetHardFaultLr(quint32 value) override;
    quint32 GetRtcAlarms() const override;
    void SetRtcAlarms(quint32 value) override;
    quint32 GetAsWakeUps() const override;
    void SetAsWakeUps(quint32 value) override;
    qint8 GetTemperatureLow() const override;
    void SetTemperatureLow(qint8 value) override;
    qint8 GetTemperatureHigh() const override;
    void SetTemperatureHigh(qint8 value) override;
    qint8 GetTemperatureCurrent() const override;
    void SetTemperatureCurrent(qint8 value) override;
    quint32 GetRunmodeSwitches() const override;
    void SetRunmodeSwitches(quint32 value) override;
    bool GetReadOutProtected() const override;
    void SetReadOutProtected(bool value) override;
    QString GetSecretCrcText() const override;
    void SetSecretCrc(int crc) override;
    int GetCoil(int index) const override;
    void SetCoil(int value, int index) override;

    void Reset() override;
    void ToJson(QJsonObject& json) const override;

    // The predicates of the selection filters and the tiles.
    static bool IsBatteryLow(const DeviceModelInterface* model);
    static bool IsEligibleTransponder(const DeviceModelInterface* model);
    // The scanner-model walk filter of the "All" and "Battery" selections.
    static bool EligibleDeviceFilter(DeviceMapEntry entry);

private:
    // Defined in the .cpp, so it can be used only there. Field and value must have exactly the
    // same type, as T is deduced from both.
    template <typename T> void SetIfChanged(T& field, T value, unsigned What);
    void ClearFields();

    // Replies supply seven bits, so 0 to 127; IsBatteryLow draws its line at 40.
    int m_batteryStatus = 0;
    quint32 m_totalHits = 0;
    quint32 m_totalWakeUps = 0;
    quint16 m_watchdogResets = 0;
    quint16 m_errorFlags = 0;
    quint8 m_debugCounter = 0;
    quint32 m_hardFaultPc = 0;
    quint32 m_hardFaultLr = 0;
    quint32 m_rtcAlarms = 0;
    quint32 m_asWakeUps = 0;
    qint8 m_temperatureLow = 0;
    qint8 m_temperatureHigh = 0;
    qint8 m_temperatureCurrent = 0;
    quint32 m_runmodeSwitches = 0;
    bool m_readOutProtected = 0;
    // Held as an int, though only the low 16 bits show up in the text form.
    int m_secretCrc = 0;
    // Indexed from 0 here, but exported to JSON as coil_1 to coil_3.
    std::array<int, 3> m_coils {};
};
