#pragma once

#include "serial/SerialPortInfoInterface.h"

#include <QSerialPortInfo>

class SerialPortInfo : public SerialPortInfoInterface {
public:
    explicit SerialPortInfo(const QSerialPortInfo& info);

    quint16 GetVendorIdentifier() const override;
    quint16 GetProductIdentifier() const override;
    QString GetPortName() const override;
    QString GetManufacturer() const override;

private:
    QSerialPortInfo m_info;
};
