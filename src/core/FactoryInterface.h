#pragma once

#include <QString>

#include <memory>

class QObject;
class BackOfficeInterface;
class TimerInterface;
class ElapsedTimerInterface;
class FileInterface;
class SerialPortInterface;
class DeviceScannerProtocolInterface;
class ComPortMonitor;
class V9TarvoDeviceScanner;
class TarvoMassStorageDetector;
class AzureAccountHandler;
class SalesforceAccountHandler;
class DeviceScannerInterface;
class QWidget;
class VistrelKeshFactory;
class FirmwareUpdateNotifierInfoBar;

// Creates the process's long-lived objects and replaceable helpers; every object it makes belongs
// to the caller. Each library adds the creation methods of its own objects here as it lands.
class FactoryInterface {
public:
    virtual ~FactoryInterface() = default;

    // A new back-office controller given this factory.
    virtual BackOfficeInterface* CreateBackOfficeController() = 0;
    // A partner login with a new partner account model; its request interceptor becomes a child
    // of the parent.
    virtual SalesforceAccountHandler* CreateSalesforceAccountHandler(
        const QString& redirectAddress, QObject* parent)
        = 0;
    // A consumer login with a new consumer account model; its request interceptor becomes a child
    // of the parent.
    virtual AzureAccountHandler* CreateAzureAccountHandler(const QString& redirectAddress, QObject* parent)
        = 0;

    virtual TimerInterface* CreateTimer(QObject* parent) = 0;
    virtual ElapsedTimerInterface* CreateElapsedTimer() = 0;
    virtual FileInterface* CreateFile(const QString& path) = 0;
    // Polls the serial ports for the maker's devices; started, with no observer yet.
    virtual std::unique_ptr<ComPortMonitor> CreateComPortMonitor() = 0;
    // A serial port that feeds every received byte to the protocol; without one it only lists ports.
    virtual SerialPortInterface* CreateSerialPort(DeviceScannerProtocolInterface* protocol) = 0;
    // The scanner that follows the Tarvo's serial ports, with its own model.
    virtual std::unique_ptr<V9TarvoDeviceScanner> CreateV9TarvoDeviceScanner() = 0;
    // Looks for the Tarvo among the machine's removable drives.
    virtual TarvoMassStorageDetector* CreateTarvoMassStorageDetector() = 0;
    // The Kesh overview page (a VistrelKeshDeviceOverview, whose screens library sits above the
    // main window's) for the Kesh scanner; its signal LanguageChanged() re-translates the cards.
    virtual QWidget* CreateVistrelKeshDeviceOverview(
        DeviceScannerInterface* scanner, VistrelKeshFactory* keshFactory, QWidget* parent)
        = 0;
    // The timer overview (a VistrelDeviceOverview, in the screens library above the main
    // window's), which makes and ends the timer family's run-time objects. Its signals
    // LanguageChanged(), OnLoggingOut() and ShowInfoBar(InfoBarTypes::InfoBarType_t) and its slot
    // OnLanguageChanged() are reached by name.
    virtual QWidget* CreateVistrelDeviceOverview(BackOfficeInterface* backOffice, QWidget* parent) = 0;
    // The timer overview's two firmware bars (screens library as above) for the overview that asked
    // for them (the source); the info-bar controller owns them.
    virtual FirmwareUpdateNotifierInfoBar* CreateTransponderFirmwareNotifierInfoBar(
        QObject* source, QWidget* parent)
        = 0;
    virtual FirmwareUpdateNotifierInfoBar* CreateCradleFirmwareNotifierInfoBar(
        QObject* source, QWidget* parent)
        = 0;
};
