#pragma once

#include <QString>
#include <mutex>

// A transponder's battery: remaining time and status text.
class BatterySpecification {
public:
    virtual ~BatterySpecification() = default;

    // Index 0 "Full", 1 "Charging", 2 "Draining", 3 "Empty"; any other an empty text.
    void SetStatusText(quint8 index);
    QString GetStatusText() const;
    // Seconds of remaining battery time; a change calls OnBatteryTimeChanged.
    void SetBatteryTime(qint32 seconds);
    qint32 GetBatteryTime() const;
    void Reset();

    static QString StatusText(quint8 index);

protected:
    virtual void OnBatteryTimeChanged() = 0;

private:
    mutable std::mutex m_batteryMutex;
    qint32 m_batteryTime = 0;
    QString m_statusText;
};
