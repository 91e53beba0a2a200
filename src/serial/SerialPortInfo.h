/*
 * Holds copies of a port's name, USB ids and manufacturer text behind the read-only port
 * interface; without setters, a changed port shows only in a newly taken list.
 */
#pragma once

#include "serial/SerialPortInfoInterface.h"

// One listed port, as the platform's port list described it.
class SerialPortInfo : public SerialPortInfoInterface {
public:
    SerialPortInfo(const QString& portName, quint16 vendorId, quint16 productId, const QString& manufacturer);

    quint16 GetVendorIdentifier() const override;
    quint16 GetProductIdentifier() const override;
    QString GetPortName() const override;
    QString GetManufacturer() const override;

private:
    QString m_portName;
    quint16 m_vendorId;
    quint16 m_productId;
    QString m_manufacturer;
};
