#pragma once

#include "model/DeviceScannerInterface.h"

#include <QPointer>
#include <QString>

#include <map>

class ComPortObserverBase;
class ComPortObserverInterface;
class KeshWebController;
class SerialPortInterface;
class VistrelKeshDeviceScannerModel;
class VistrelKeshFactory;
class VistrelKeshProtocolBase;
class VistrelKeshProtocolBaseInterface;
class VistrelKeshTransponderDiscoveryProtocol;

class VistrelKeshDeviceScannerInterface : public DeviceScannerInterface {
    Q_OBJECT
public:
    using DeviceScannerInterface::DeviceScannerInterface;
    ~VistrelKeshDeviceScannerInterface() override = default;

    // The framing of the port on which the transponder is known, or null.
    virtual VistrelKeshProtocolBaseInterface* GetProtocolForSerialNumber(SerialNumber_t serialNumber) = 0;
};

// Opens every Kesh port the COM-port monitor reports, learns each transponder from its first
// status message and keeps its controller until the port is lost.
class VistrelKeshDeviceScannerController : public VistrelKeshDeviceScannerInterface {
    Q_OBJECT
public:
    // Owns the model.
    VistrelKeshDeviceScannerController(VistrelKeshFactory* factory, VistrelKeshDeviceScannerModel* model);
    ~VistrelKeshDeviceScannerController() override;

    void Scan() override;
    DeviceScannerModelInterface* GetDeviceScannerModel() override;
    VistrelKeshProtocolBaseInterface* GetProtocolForSerialNumber(SerialNumber_t serialNumber) override;
    ComPortObserverInterface* GetComPortObserver();
    KeshWebController* GetKeshWebController() const { return m_webController; }

public Q_SLOTS:
    void OnSendMessage(QByteArray Message) override;
    void OnDeviceDetected(QString ComPortName);
    void OnDeviceLost(QString ComPortName);
    void OnTransponderDetected(SerialNumber_t SerialNumber);
    void OnTransponderLost();

private:
    struct PortEntry {
        SerialNumber_t serialNumber = 0;
        QPointer<VistrelKeshTransponderDiscoveryProtocol> discoveryProtocol;
        QPointer<VistrelKeshProtocolBase> protocolBase;
        QPointer<SerialPortInterface> serialPort;
    };

    VistrelKeshFactory* m_factory;
    VistrelKeshDeviceScannerModel* m_model;
    ComPortObserverBase* m_observer;
    KeshWebController* m_webController;
    std::map<QString, PortEntry> m_ports;
};
