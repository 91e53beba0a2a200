/*
 * Declares the FactoryInterface implementation that main creates once and hands to the main
 * window. Callers work through the interface, so the headers of the concrete classes are needed
 * only where the methods are defined.
 */
#pragma once

#include "core/FactoryInterface.h"

// The application's object factory. It holds nothing, so what it made outlives it.
class Factory : public FactoryInterface {
public:
    Factory();
    // Reached through the virtual base destructor too, so deleting by a FactoryInterface pointer
    // is well defined.
    ~Factory() override;

    BackOfficeInterface* CreateBackOfficeController() override;
    SalesforceAccountHandler* CreateSalesforceAccountHandler(
        const QString& redirectAddress, QObject* parent) override;
    AzureAccountHandler* CreateAzureAccountHandler(const QString& redirectAddress, QObject* parent) override;

    TimerInterface* CreateTimer(QObject* parent) override;
    ElapsedTimerInterface* CreateElapsedTimer() override;
    FileInterface* CreateFile(const QString& path) override;
    // ComPortMonitor is only forward-declared at this point. Code that lets the returned pointer
    // go out of scope must include its full header, or the deletion does not compile; the same
    // holds for V9TarvoDeviceScanner below.
    std::unique_ptr<ComPortMonitor> CreateComPortMonitor() override;
    SerialPortInterface* CreateSerialPort(DeviceScannerProtocolInterface* protocol) override;
    std::unique_ptr<V9TarvoDeviceScanner> CreateV9TarvoDeviceScanner() override;
    TarvoMassStorageDetector* CreateTarvoMassStorageDetector() override;
    QWidget* CreateVistrelKeshDeviceOverview(
        DeviceScannerInterface* scanner, VistrelKeshFactory* keshFactory, QWidget* parent) override;
    QWidget* CreateVistrelDeviceOverview(BackOfficeInterface* backOffice, QWidget* parent) override;
    FirmwareUpdateNotifierInfoBar* CreateTransponderFirmwareNotifierInfoBar(
        QObject* source, QWidget* parent) override;
    FirmwareUpdateNotifierInfoBar* CreateCradleFirmwareNotifierInfoBar(
        QObject* source, QWidget* parent) override;
};
