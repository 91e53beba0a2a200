#pragma once

#include <QString>

// One port of the machine's serial-port list, as it was when listed.
class SerialPortInfoInterface {
public:
    virtual ~SerialPortInfoInterface() = default;

    // 0 when the port reports no USB vendor or product id.
    virtual quint16 GetVendorIdentifier() const = 0;
    virtual quint16 GetProductIdentifier() const = 0;
    // The name to open, such as "ttyACM0".
    virtual QString GetPortName() const = 0;
    // The USB manufacturer text; empty when the port reports none.
    virtual QString GetManufacturer() const = 0;
};
