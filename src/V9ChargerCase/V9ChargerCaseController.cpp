/*
 * Drives one serial port from the first attempt to open it until the case is lost. A repeating
 * timer tries the port; the first success stops it, sends the opening requests through the
 * protocol and announces the connection. A loss also stops the timer and is announced only if the
 * case had been connected, so each connection gets at most one loss signal.
 */
#include "V9ChargerCase/V9ChargerCaseController.h"

#include "V9ChargerCase/V9ChargerCaseModel.h"
#include "V9ChargerCase/V9ChargerCaseProtocol.h"
#include "core/FactoryInterface.h"
#include "core/LogCategories.h"
#include "core/TimerInterface.h"
#include "serial/SerialPortInterface.h"

V9ChargerCaseController::V9ChargerCaseController(FactoryInterface* factory, V9ChargerCaseModel* model,
    V9ChargerCaseProtocol* protocol, const QString& portName)
    : DeviceScannerInterface(model, protocol, nullptr)
    , m_factory(factory)
    , m_portName(portName)
    , m_model(model)
    , m_protocol(protocol)
    , m_port(factory->CreateSerialPort(protocol))
{
    connect(m_model.get(), &DeviceModelInterface::Updated, this, &DeviceController::OnDeviceModelUpdated);
    connect(m_protocol.get(), &DeviceProtocolInterface::TransmitMessage, m_port.get(),
        &SerialPortInterface::OnWriteMessage);
    connect(
        m_port.get(), &SerialPortInterface::LostConnection, this, &V9ChargerCaseController::OnLostConnection);
    m_openTimer = m_factory->CreateTimer(this);
    m_openTimer->SetSingleShot(false);
    connect(m_openTimer, &TimerInterface::TimeOut, this, &V9ChargerCaseController::OnOpenTimer);
    m_openTimer->StartMs(OpenRetryMs);
}

V9ChargerCaseController::~V9ChargerCaseController()
{
    // The timer is stopped first so that no tick can reach the port while it is being torn down.
    // Only the log tells of the loss here; LostDeviceScanner is not emitted.
    m_openTimer->Stop();
    m_openTimer->DeleteSafely();
    m_port.reset();
    if (m_connected) {
        qCInfo(LogCategoryV9ChargerCase) << "Lost the charger case on" << m_portName;
    }
}

void V9ChargerCaseController::OnOpenTimer()
{
    // A port that cannot be opened yet is tried again at the next tick; the port logs why.
    if (!m_port->IsOpen() && !m_port->Open(m_portName)) {
        return;
    }
    m_openTimer->Stop();
    // Set before the signal goes out, so its receivers already see IsConnected() return true.
    m_connected = true;
    qCInfo(LogCategoryV9ChargerCase) << "Opened the charger case on" << m_portName;
    m_protocol->GetProductionInformation();
    m_protocol->GetVersionInformation();
    m_protocol->SendPowerCommand(255);
    m_protocol->SelectSlot(1);
    m_protocol->RequestSelectedSlot();
    emit ConnectedWithDeviceScanner();
}

void V9ChargerCaseController::OnLostConnection()
{
    m_openTimer->Stop();
    if (!m_connected) {
        return;
    }
    // Cleared before the signal, so a second report of the same loss returns early.
    m_connected = false;
    qCInfo(LogCategoryV9ChargerCase) << "Lost the charger case on" << m_portName;
    emit LostDeviceScanner();
}
