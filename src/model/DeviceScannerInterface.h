#pragma once

#include "model/DeviceController.h"
#include "model/SerialNumber.h"

#include <QByteArray>

#include <set>

class DeviceScannerModelInterface;

// A controller that also finds devices: a timer cradle, a Kesh port, the charger case, the Tarvo
// port scanner.
class DeviceScannerInterface : public DeviceController {
    Q_OBJECT
public:
    using DeviceController::DeviceController;
    ~DeviceScannerInterface() override = default;

    virtual void Scan() = 0;
    // The scanner's model, or null for a scanner without one.
    virtual DeviceScannerModelInterface* GetDeviceScannerModel() = 0;

public Q_SLOTS:
    virtual void OnSendMessage(QByteArray Message) = 0;

Q_SIGNALS:
    void FoundNewDevice(SerialNumber_t SerialNumber);
    void LostDevice(SerialNumber_t SerialNumber);
    void LostDevices(std::set<SerialNumber_t> Devices);
    void ConnectedWithDeviceScanner();
    void LostDeviceScanner();
};
