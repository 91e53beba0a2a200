/*
 * Turns detected COM ports into known transponders. For each port it opens a serial port with its
 * own framing and a temporary discovery protocol; once discovery reports a serial number, the
 * model supplies a controller and discovery is retired. m_ports ties these objects together by
 * port name, and the slots find their entry by comparing sender() with it. Port name removal and
 * connection loss arrive separately: the first only updates the model's list, the second tears the
 * port and controller down.
 */
#include "VistrelKesh/VistrelKeshDeviceScannerController.h"

#include "VistrelKesh/KeshWebController.h"
#include "VistrelKesh/VistrelKeshDeviceScannerModel.h"
#include "VistrelKesh/VistrelKeshFactory.h"
#include "VistrelKesh/VistrelKeshProtocolBase.h"
#include "VistrelKesh/VistrelKeshTransponderController.h"
#include "VistrelKesh/VistrelKeshTransponderDiscoveryProtocol.h"
#include "core/FactoryInterface.h"
#include "core/LogCategories.h"
#include "hardware/ComPortObserverBase.h"
#include "hardware/ComPortProductId.h"
#include "network/BackOfficeInterface.h"
#include "network/DiagnosticsUploader.h"
#include "serial/SerialPortInterface.h"

VistrelKeshDeviceScannerController::VistrelKeshDeviceScannerController(
    VistrelKeshFactory* factory, VistrelKeshDeviceScannerModel* model)
    : VistrelKeshDeviceScannerInterface(model, nullptr, nullptr)
    , m_factory(factory)
    , m_model(model)
    , m_observer(new ComPortObserverBase(PRODUCT_ID_KESH, this))
    , m_webController(factory->CreateKeshWebController(model))
{
    // The model hands this pointer to the factory when it creates a controller, and creation
    // yields null without it, so it is set before any port can be reported.
    m_model->SetScanner(this);
    connect(m_observer, &ComPortObserverInterface::DeviceDetected, this,
        &VistrelKeshDeviceScannerController::OnDeviceDetected);
    connect(m_observer, &ComPortObserverInterface::DeviceLost, this,
        &VistrelKeshDeviceScannerController::OnDeviceLost);
}

VistrelKeshDeviceScannerController::~VistrelKeshDeviceScannerController()
{
    // The relay's replies look controllers up in the model, and the controllers' protocols are
    // connected to the ports' framing: relay first, then the controllers, then the ports.
    delete m_webController;
    m_webController = nullptr;
    delete m_model;
    m_model = nullptr;
    // Each QPointer reads null if its object is already gone, and deleting null does nothing. The
    // port goes before the framing it was created with.
    for (auto& [name, entry] : m_ports) {
        delete entry.serialPort.data();
        delete entry.discoveryProtocol.data();
        delete entry.protocolBase.data();
    }
    m_ports.clear();
}

// Nothing to poll: ports are announced by the observer's signals.
void VistrelKeshDeviceScannerController::Scan() { }

void VistrelKeshDeviceScannerController::OnSendMessage(QByteArray Message) { Q_UNUSED(Message) }

DeviceScannerModelInterface* VistrelKeshDeviceScannerController::GetDeviceScannerModel() { return m_model; }

ComPortObserverInterface* VistrelKeshDeviceScannerController::GetComPortObserver() { return m_observer; }

// A linear search, since entries are keyed by port name. An entry's serial number is 0 until its
// transponder is detected, so ask only for serials that detection has reported. Returns null when
// no port matches.
VistrelKeshProtocolBaseInterface* VistrelKeshDeviceScannerController::GetProtocolForSerialNumber(
    SerialNumber_t serialNumber)
{
    for (const auto& [name, entry] : m_ports) {
        if (entry.serialNumber == serialNumber) {
            return entry.protocolBase.data();
        }
    }
    return nullptr;
}

void VistrelKeshDeviceScannerController::OnDeviceDetected(QString ComPortName)
{
    m_model->AddItem(ComPortName);
    // A port reported again keeps its open connection and its entry; a second set of objects would
    // compete for the same port.
    if (m_ports.count(ComPortName) != 0) {
        return;
    }
    auto* discovery = m_factory->CreateDiscoveryProtocol();
    auto* base = m_factory->CreateProtocolBase();
    SerialPortInterface* port = m_factory->GetFactory()->CreateSerialPort(base);
    // All connections are made before Open, so a frame arriving right after opening already has a
    // receiver.
    connect(base, &VistrelKeshProtocolBaseInterface::ProcessReceivedMessage, discovery,
        &VistrelKeshTransponderDiscoveryProtocol::ProcessReceivedMessage);
    connect(base, &DeviceProtocolInterface::TransmitMessage, port, &SerialPortInterface::OnWriteMessage);
    connect(port, &SerialPortInterface::LostConnection, this,
        &VistrelKeshDeviceScannerController::OnTransponderLost);
    connect(discovery, &VistrelKeshTransponderDiscoveryProtocol::TransponderDetected, this,
        &VistrelKeshDeviceScannerController::OnTransponderDetected);
    qCInfo(LogCategoryVistrelKeshScanner) << "Found Vistrel Kesh at:" << ComPortName;

    // Until the entry is stored, nothing else deletes the three objects; this flag makes both
    // failure paths share one cleanup.
    bool stored = false;
    if (port->IsOpen()) {
        qCWarning(LogCategoryVistrelKeshScanner) << ComPortName << "already open";
    } else if (port->Open(ComPortName)) {
        PortEntry entry;
        entry.discoveryProtocol = discovery;
        entry.protocolBase = base;
        entry.serialPort = port;
        m_ports.emplace(ComPortName, entry);
        qCInfo(LogCategoryVistrelKeshScanner) << ComPortName << "opened";
        stored = true;
    } else {
        qCWarning(LogCategoryVistrelKeshScanner) << "Failed to open" << ComPortName;
    }
    if (!stored) {
        // The port is deleted before the framing it was created with.
        delete port;
        delete discovery;
        delete base;
    }
}

// Only the port's name leaves the model here; the entry in m_ports and the controller stay until
// the serial port signals LostConnection.
void VistrelKeshDeviceScannerController::OnDeviceLost(QString ComPortName)
{
    qCInfo(LogCategoryVistrelKeshScanner) << "Removed Vistrel Kesh at port:" << ComPortName;
    m_model->RemoveItem(ComPortName);
}

// Binds the serial number to the port whose discovery protocol sent the signal, then creates or
// reuses the controller and connects it to the outside.
void VistrelKeshDeviceScannerController::OnTransponderDetected(SerialNumber_t SerialNumber)
{
    QByteArray firstStatus;
    for (auto& [name, entry] : m_ports) {
        if (entry.discoveryProtocol && entry.discoveryProtocol == sender()) {
            VistrelKeshTransponderDiscoveryProtocol* discovery = entry.discoveryProtocol.data();
            // The frame is copied out first, because the discovery protocol is about to be
            // discarded.
            firstStatus = discovery->DetectionFrame();
            // Without this, discovery would go on receiving frames until its deferred deletion
            // runs; deletion is deferred because its own signal is still on the call stack.
            disconnect(entry.protocolBase.data(), &VistrelKeshProtocolBaseInterface::ProcessReceivedMessage,
                discovery, &VistrelKeshTransponderDiscoveryProtocol::ProcessReceivedMessage);
            discovery->deleteLater();
            entry.discoveryProtocol = nullptr;
            // Must be set before the controller is requested: creating one calls back into
            // GetProtocolForSerialNumber, which finds the framing by this value.
            entry.serialNumber = SerialNumber;
            break;
        }
    }

    // Passing true leaves a new model unmarked; the factory calls MarkEligible only for false.
    auto* controller = qobject_cast<VistrelKeshTransponderControllerInterface*>(
        m_model->GetOrCreateTransponderController(SerialNumber, true));
    if (controller) {
        // A known serial number returns the existing controller, so the unique connection keeps a
        // repeated detection from delivering each message twice.
        connect(controller, &VistrelKeshTransponderControllerInterface::SendMessageToBackEnd, m_webController,
            &KeshWebController::OnSendMessageToBackEnd, Qt::UniqueConnection);
        // The report of this transponder goes straight to the uploader: the uploader's registry
        // belongs to whichever other family announced itself, and stays so.
        BackOfficeInterface* backOffice = m_factory->GetBackOffice();
        if (DiagnosticsUploader* uploader = backOffice ? backOffice->GetDiagnosticsUploader() : nullptr) {
            connect(controller, &DeviceControllerInterface::UploadDiagnostics, uploader,
                &DiagnosticsUploader::UploadDiagnosticForDevice, Qt::UniqueConnection);
        }
        // The status message that named the transponder reached only the discovery protocol.
        if (!firstStatus.isEmpty()) {
            controller->ProcessReceivedMessage(firstStatus);
        }
    }
    // Emitted last, so that listeners find a created controller already in the model and fed with
    // its first status.
    Q_EMIT FoundNewDevice(SerialNumber);
}

void VistrelKeshDeviceScannerController::OnTransponderLost()
{
    auto it = m_ports.begin();
    // A null port pointer is skipped, so a cleared entry cannot match.
    while (it != m_ports.end() && (!it->second.serialPort || it->second.serialPort != sender())) {
        ++it;
    }
    if (it == m_ports.end()) {
        return;
    }
    // Copied because erasing the entry destroys it, while its pointers and serial number are still
    // needed below.
    PortEntry entry = it->second;
    qCInfo(LogCategoryVistrelKeshScanner) << "Removed Vistrel Kesh at:" << it->first;
    m_ports.erase(it);
    // Still inside the port's own signal: it and the framing it calls go once control is back in
    // the event loop.
    entry.serialPort->deleteLater();
    // The controller is deleted at once, while the framing its protocol is connected to still
    // exists. If the port was lost before detection the serial number is 0, and the model returns
    // quietly when it knows no such serial.
    m_model->RemoveLostDevice(entry.serialNumber);
    if (entry.protocolBase) {
        entry.protocolBase->deleteLater();
    }
    // Still set only when the connection was lost before the transponder was identified.
    if (entry.discoveryProtocol) {
        entry.discoveryProtocol->deleteLater();
    }
}
