#pragma once

#include "model/DeviceProtocolInterface.h"
#include "model/SerialNumber.h"

// The protocol of a scanning device: assembles frames from the port byte by byte.
class DeviceScannerProtocolInterface : public DeviceProtocolInterface {
    Q_OBJECT
public:
    using DeviceProtocolInterface::DeviceProtocolInterface;
    ~DeviceScannerProtocolInterface() override = default;

    // Called by the serial port for every received byte.
    virtual void ReceiveByte(quint8 byte) = 0;

Q_SIGNALS:
    void DiscoveredNewDevice(SerialNumber_t SerialNumber);
};
