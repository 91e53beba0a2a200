/*
 * Fills the record once in the constructor and hands the stored values back unchanged, so an entry
 * from SerialPort::GetPorts keeps its listed values after the device is unplugged.
 */
#include "serial/SerialPortInfo.h"

SerialPortInfo::SerialPortInfo(
    const QString& portName, quint16 vendorId, quint16 productId, const QString& manufacturer)
    : m_portName(portName)
    , m_vendorId(vendorId)
    , m_productId(productId)
    , m_manufacturer(manufacturer)
{
}

quint16 SerialPortInfo::GetVendorIdentifier() const { return m_vendorId; }

quint16 SerialPortInfo::GetProductIdentifier() const { return m_productId; }

QString SerialPortInfo::GetPortName() const { return m_portName; }

QString SerialPortInfo::GetManufacturer() const { return m_manufacturer; }
