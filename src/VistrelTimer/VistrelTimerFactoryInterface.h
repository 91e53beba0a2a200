#pragma once

#include "model/SerialNumber.h"

#include <QString>

class BackOfficeInterface;
class DeviceControllerInterface;
class DevicePropertiesInterface;
class DeviceScannerInterface;
class DeviceScannerModelInterface;
class MessageQueueHandlerInterface;
class ProductManagerConnectorInterface;
class SelectionControllerInterface;
class VistrelTimerFirmwareUpgradeControllerInterface;

// What a serial-port device family builds: its transponders' object sets, its scanner and the
// per-transponder bookkeeping. Every object returned belongs to the caller.
class HardwareFactoryInterface {
public:
    virtual ~HardwareFactoryInterface() = default;
    virtual DeviceControllerInterface* CreateTransponderController(
        DeviceScannerInterface* scanner, SerialNumber_t serialNumber, bool flag)
        = 0;
    virtual DeviceScannerInterface* CreateDeviceScanner(BackOfficeInterface* owner) = 0;
    virtual DevicePropertiesInterface* CreateDeviceProperties() = 0;
};

class VistrelTimerFactoryInterface {
public:
    virtual ~VistrelTimerFactoryInterface() = default;
    // Its thread runs when the call returns.
    virtual MessageQueueHandlerInterface* CreateMessageQueueHandler() = 0;
    // Over the cradle's scanner model (not owned).
    virtual SelectionControllerInterface* CreateSelectionController(DeviceScannerModelInterface* model) = 0;
    // Its thread runs and connects to host and port when the call returns.
    virtual ProductManagerConnectorInterface* CreateProductManagerConnector(
        DeviceScannerModelInterface* model, const QString& host, int port)
        = 0;
    // The transponders' and the cradle's firmware upgrade controllers, for the cradle controller.
    virtual VistrelTimerFirmwareUpgradeControllerInterface* CreateFirmwareUpgradeController(
        DeviceScannerInterface* scanner)
        = 0;
    virtual VistrelTimerFirmwareUpgradeControllerInterface* CreateCradleFirmwareUpgradeController(
        DeviceScannerInterface* scanner)
        = 0;
};
