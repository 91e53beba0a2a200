#pragma once

#include "model/TransponderModel.h"
#include "model/V9ConnectionHandler.h"

// A transponder model with the V9 connection state and a serial number taken from the device's
// replies, shown as plain decimal.
class V9TransponderSpecification : public TransponderModel, public V9ConnectionHandler {
    Q_OBJECT
public:
    V9TransponderSpecification();
    ~V9TransponderSpecification() override = default;

    qint32 GetSerialNumber() const override;
    // Posts no change code.
    void SetSerialNumber(qint32 serialNumber);

private:
    quint32 m_overridingSerialNumber = 0;
};
