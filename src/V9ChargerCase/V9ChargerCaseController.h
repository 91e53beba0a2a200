#pragma once

#include "model/DeviceScannerInterface.h"

#include <QString>

#include <memory>

class FactoryInterface;
class SerialPortInterface;
class TimerInterface;
class V9ChargerCaseModel;
class V9ChargerCaseProtocol;

// The charger case on one port: opens the port as soon as it can (trying every 500 ms), sends its
// requests once and lets the protocol read the replies into the model. When the case goes away
// the controller stops: the port is not opened again (the overview makes a new controller when the
// case comes back).
class V9ChargerCaseController : public DeviceScannerInterface {
    Q_OBJECT
public:
    static constexpr int OpenRetryMs = 500;

    // Takes the model and the protocol over; the base factory is not owned.
    V9ChargerCaseController(FactoryInterface* factory, V9ChargerCaseModel* model,
        V9ChargerCaseProtocol* protocol, const QString& portName);
    ~V9ChargerCaseController() override;

    const QString& GetPortName() const { return m_portName; }
    V9ChargerCaseModel* GetChargerCaseModel() const { return m_model.get(); }
    V9ChargerCaseProtocol* GetProtocol() const { return m_protocol.get(); }
    // The case has been opened and asked (ConnectedWithDeviceScanner); false again once it went
    // away (LostDeviceScanner).
    bool IsConnected() const { return m_connected; }

    // The case is no scanner of devices: these do nothing.
    void Scan() override { }
    DeviceScannerModelInterface* GetDeviceScannerModel() override { return nullptr; }

public Q_SLOTS:
    void OnSendMessage(QByteArray Message) override { Q_UNUSED(Message) }
    void OnOpenTimer();
    void OnLostConnection();

private:
    FactoryInterface* m_factory;
    QString m_portName;
    std::unique_ptr<V9ChargerCaseModel> m_model;
    std::unique_ptr<V9ChargerCaseProtocol> m_protocol;
    // Declared after the protocol, so it goes first: it hands the protocol every byte.
    std::unique_ptr<SerialPortInterface> m_port;
    TimerInterface* m_openTimer = nullptr;
    bool m_connected = false;
};
