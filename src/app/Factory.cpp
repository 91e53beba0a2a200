/*
 * Builds the concrete objects behind the interfaces the application works with, a new one on each
 * call. Nothing is cached or recorded here, so two calls give two independent objects, and the
 * caller or a QObject parent decides how long each lives. The back-office controller, the port
 * monitor and the timer overview are handed this factory itself, which is why main destroys the
 * window before the factory.
 */
#include "app/Factory.h"

#include "VistrelKesh/View/VistrelKeshDeviceOverview.h"
#include "VistrelTimer/View/VistrelDeviceOverview.h"
#include "VistrelTimer/View/VistrelFirmwareNotifierInfoBars.h"
#include "core/ElapsedTimer.h"
#include "core/File.h"
#include "core/LogCategories.h"
#include "core/Timer.h"
#include "hardware/ComPortMonitor.h"
#include "hardware/TarvoMassStorageDetector.h"
#include "hardware/V9TarvoDeviceScanner.h"
#include "hardware/V9TarvoScannerModel.h"
#include "network/AccountModel.h"
#include "network/AzureAccountHandler.h"
#include "network/BackOfficeController.h"
#include "network/NetworkManagerInterface.h"
#include "network/SalesforceAccountHandler.h"
#include "serial/SerialPort.h"

Factory::Factory() { qCDebug(LogCategoryFactory) << "Created base factory"; }

Factory::~Factory() { qCDebug(LogCategoryFactory) << "Destroyed base factory"; }

BackOfficeInterface* Factory::CreateBackOfficeController() { return new BackOfficeController(this); }

SalesforceAccountHandler* Factory::CreateSalesforceAccountHandler(
    const QString& redirectAddress, QObject* parent)
{
    // Each handler gets its own account model but shares the one network manager of the process.
    // main installs that manager in StartHttpClient before it builds the factory, and an earlier
    // call would run ahead of that set-up.
    return new SalesforceAccountHandler(
        new SalesforceAccountModel(), NetworkManagerInterface::Instance(), redirectAddress, parent);
}

AzureAccountHandler* Factory::CreateAzureAccountHandler(const QString& redirectAddress, QObject* parent)
{
    return new AzureAccountHandler(
        new AzureAccountModel(), NetworkManagerInterface::Instance(), redirectAddress, parent);
}

TimerInterface* Factory::CreateTimer(QObject* parent) { return new Timer(parent); }

// Made without a parent, although the class accepts one, so the caller has to delete it or give it
// a parent.
ElapsedTimerInterface* Factory::CreateElapsedTimer() { return new ElapsedTimer(); }

// Only names the file; nothing is opened until the caller calls Open.
FileInterface* Factory::CreateFile(const QString& path) { return new File(path); }

SerialPortInterface* Factory::CreateSerialPort(DeviceScannerProtocolInterface* protocol)
{
    return new SerialPort(protocol);
}

std::unique_ptr<ComPortMonitor> Factory::CreateComPortMonitor()
{
    return std::make_unique<ComPortMonitor>(this);
}

std::unique_ptr<V9TarvoDeviceScanner> Factory::CreateV9TarvoDeviceScanner()
{
    // The model is moved into the scanner, so no other code holds an owning pointer to it.
    return std::make_unique<V9TarvoDeviceScanner>(std::make_unique<V9TarvoScannerModel>());
}

TarvoMassStorageDetector* Factory::CreateTarvoMassStorageDetector() { return new TarvoMassStorageDetector(); }

QWidget* Factory::CreateVistrelKeshDeviceOverview(
    DeviceScannerInterface* scanner, VistrelKeshFactory* keshFactory, QWidget* parent)
{
    // Passes on the caller's Kesh factory, unlike the timer overview below, which receives this
    // factory.
    return new VistrelKeshDeviceOverview(scanner, keshFactory, parent);
}

QWidget* Factory::CreateVistrelDeviceOverview(BackOfficeInterface* backOffice, QWidget* parent)
{
    return new VistrelDeviceOverview(backOffice, this, parent);
}

FirmwareUpdateNotifierInfoBar* Factory::CreateTransponderFirmwareNotifierInfoBar(
    QObject* source, QWidget* parent)
{
    return new TransponderFirmwareNotifierInfoBar(source, parent);
}

FirmwareUpdateNotifierInfoBar* Factory::CreateCradleFirmwareNotifierInfoBar(QObject* source, QWidget* parent)
{
    return new CradleFirmwareNotifierInfoBar(source, parent);
}
