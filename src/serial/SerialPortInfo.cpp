#include "serial/SerialPortInfo.h"

SerialPortInfo::SerialPortInfo(const QSerialPortInfo& info)
    : m_info(info)
{
}

quint16 SerialPortInfo::GetVendorIdentifier() const
{
    return m_info.hasVendorIdentifier() ? m_info.vendorIdentifier() : 0;
}

quint16 SerialPortInfo::GetProductIdentifier() const
{
    return m_info.hasProductIdentifier() ? m_info.productIdentifier() : 0;
}

QString SerialPortInfo::GetPortName() const { return m_info.portName(); }

QString SerialPortInfo::GetManufacturer() const { return m_info.manufacturer(); }
