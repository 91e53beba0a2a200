#pragma once

#include "model/V9DeviceData.h"

class CorvaneCCSpecification;
class CorvaneBLESpecification;

// The Corvane as a whole: its CC and BLE boards, each with a model of its own (not owned).
class CorvaneSpecification : public V9DeviceSpecification {
    Q_OBJECT
public:
    CorvaneSpecification(CorvaneCCSpecification* cc, CorvaneBLESpecification* ble);
    ~CorvaneSpecification() override = default;

    // Connected when both boards are, otherwise disconnected (never uninitialized).
    qint32 GetState() const override;
    // Each board writes its own section by its own state.
    void ToJson(QJsonObject& json) const override;
    void Reset() override;

    QString GetCcFirmwareVersion() const;
    QString GetBleFirmwareVersion() const;

private:
    CorvaneCCSpecification* m_cc;
    CorvaneBLESpecification* m_ble;
};
