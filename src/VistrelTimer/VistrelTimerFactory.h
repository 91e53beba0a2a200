#pragma once

#include "VistrelTimer/VistrelTimerFactoryInterface.h"

class FactoryInterface;

// The timer family's composition root. Not owned by what it makes; must outlive the cradle
// controller.
class VistrelTimerFactory : public VistrelTimerFactoryInterface, public HardwareFactoryInterface {
public:
    // The base factory (not owned) gives timers and serial ports.
    explicit VistrelTimerFactory(FactoryInterface* factory);
    ~VistrelTimerFactory() override;

    DeviceControllerInterface* CreateTransponderController(
        DeviceScannerInterface* scanner, SerialNumber_t serialNumber, bool flag) override;
    DeviceScannerInterface* CreateDeviceScanner(BackOfficeInterface* owner) override;
    DevicePropertiesInterface* CreateDeviceProperties() override;
    MessageQueueHandlerInterface* CreateMessageQueueHandler() override;
    SelectionControllerInterface* CreateSelectionController(DeviceScannerModelInterface* model) override;
    ProductManagerConnectorInterface* CreateProductManagerConnector(
        DeviceScannerModelInterface* model, const QString& host, int port) override;
    VistrelTimerFirmwareUpgradeControllerInterface* CreateFirmwareUpgradeController(
        DeviceScannerInterface* scanner) override;
    VistrelTimerFirmwareUpgradeControllerInterface* CreateCradleFirmwareUpgradeController(
        DeviceScannerInterface* scanner) override;

private:
    FactoryInterface* m_factory;
};
