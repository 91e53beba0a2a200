#pragma once

#include "model/V9DeviceData.h"

// The Corvane's BLE board: radio power, default PIN and MAC address.
class CorvaneBLESpecification : public V9DeviceSpecification {
    Q_OBJECT
public:
    CorvaneBLESpecification();
    ~CorvaneBLESpecification() override = default;

    void ToJson(QJsonObject& json) const override;
    void Reset() override;

    // All bits set means "Not set"; an index beyond the table gives an empty text and a warning.
    void SetRfPower(quint32 index);
    QString GetRfPower() const;
    // The four bytes' decimal texts, least significant first, run together.
    void SetDefaultPin(quint32 pin);
    QString GetDefaultPin() const;
    void SetMacHigh(quint32 value);
    void SetMacLow(quint32 value);
    // The high word's four bytes then the low word's two low bytes, each least significant
    // first, in upper-case hexadecimal without leading zeros, separated by ':'.
    QString GetMacAddress() const;

protected:
    void AddSectionKeys(QJsonObject& section) const override;

private:
    QString m_rfPower;
    QString m_defaultPin;
    quint32 m_macLow = 0;
    quint32 m_macHigh = 0;
};
