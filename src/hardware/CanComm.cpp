/*
 * Runs the serial link to the Tarvo. Connect opens the first matching port and greets the device;
 * received bytes pass from onSerialReadyRead through the line parser to Dispatch, which picks the
 * detector by CAN id, and SendPacket goes the other way. The Tarvo detector must be registered
 * before Connect, or the greeting is skipped. The open state of the port is shared by all of this:
 * it can be closed by an error while Connect waits, so the code asks isOpen again after such
 * steps.
 */
#include "hardware/CanComm.h"

#include "core/LogCategories.h"
#include "core/WaitMs.h"
#include "hardware/TarvoDetector.h"
#include "model/TarvoData.h"

#include <QSerialPortInfo>

const char* const TarvoManufacturerText = "Quelix Sport Timing";

namespace {
constexpr int ClockRequestAttempts = 5;
constexpr int ClockRequestWaitMs = 400;
constexpr int VersionWaitMs = 200;
constexpr int BridgeOffDrainMs = 1000;
}

CanComm::CanComm(QObject* parent)
    : DeviceBase(parent)
    , m_port(new QSerialPort)
    , m_parser([this](const canpacket_t& packet) { Dispatch(packet); })
{
    connect(m_port, &QSerialPort::readyRead, this, &CanComm::onSerialReadyRead);
    connect(m_port, &QSerialPort::errorOccurred, this, &CanComm::HandleSerialPortError);
}

CanComm::~CanComm()
{
    // The same order as in Disconnect, with the port deleted last because switching the bridge off
    // still writes to it.
    ClearDetected();
    m_connected = false;
    SwitchBridgeOffAndClose();
    delete m_port;
}

void CanComm::SetTransponderDetector(V9DeviceBaseDetector* detector) { m_transponder = detector; }
void CanComm::SetTarvoDetector(TarvoDetector* detector) { m_tarvo = detector; }
void CanComm::SetCorvaneCCDetector(V9DeviceBaseDetector* detector) { m_corvaneCc = detector; }
void CanComm::SetCorvaneBLEDetector(V9DeviceBaseDetector* detector) { m_corvaneBle = detector; }
void CanComm::SetBelmixDetector(V9DeviceBaseDetector* detector) { m_belmix = detector; }

bool CanComm::Connect()
{
    // A reconnect closes the old port directly, without the bridge-off command that Disconnect
    // sends.
    if (m_port->isOpen()) {
        ClosePort();
    }
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : ports) {
        // Text, vendor id and product id must all match; the has-checks are needed because a
        // missing id reads as 0.
        if (info.manufacturer() != QLatin1String(TarvoManufacturerText) || !info.hasVendorIdentifier()
            || info.vendorIdentifier() != QuelixUsbVendorId || !info.hasProductIdentifier()
            || info.productIdentifier() != PRODUCT_ID_TARVO) {
            continue;
        }
        m_port->setPortName(info.portName());
        m_port->setBaudRate(QSerialPort::Baud9600, QSerialPort::AllDirections);
        m_port->setDataBits(QSerialPort::Data8);
        m_port->setParity(QSerialPort::NoParity);
        m_port->setStopBits(QSerialPort::OneStop);
        m_port->setFlowControl(QSerialPort::NoFlowControl);
        // A port that cannot be opened does not end the search; the next match is tried.
        if (!m_port->open(QIODevice::ReadWrite)) {
            qCInfo(LogCategoryGeneral)
                << "Could not open the Tarvo port" << info.portName() << m_port->errorString();
            continue;
        }
        if (m_tarvo) {
            m_tarvo->SetBridgeMode(TarvoDetector::OFF);
            // Sends at most five clock requests with four waits of 400 ms between them, 1600 ms in
            // total, and stops early once the clock state is known or the port closes. A clock
            // that stays unknown does not make Connect fail.
            for (int attempt = 1; m_port->isOpen() && m_tarvo->GetSpecification()->IsClockStateUnknown();
                 ++attempt) {
                m_tarvo->RequestRtc();
                if (attempt >= ClockRequestAttempts) {
                    break;
                }
                WaitMs(ClockRequestWaitMs);
            }
            m_tarvo->RequestVersion();
        }
        // Leaves time for the version reply, and for one to the fifth clock request, which has no
        // wait of its own.
        WaitMs(VersionWaitMs);
        if (!m_port->isOpen()) {
            // The Tarvo went away during the greeting.
            break;
        }
        m_connected = true;
        return true;
    }
    // Reached when no port could be used or the port was lost during the greeting. The timeout is
    // reported only if the device had been detected.
    if (IsDetected()) {
        ClearDetected();
        if (m_tarvo) {
            m_tarvo->OnDeviceContactTimeout();
        }
    }
    m_connected = false;
    return false;
}

void CanComm::Disconnect()
{
    ClearDetected();
    m_connected = false;
    SwitchBridgeOffAndClose();
}

void CanComm::SwitchBridgeOffAndClose()
{
    if (!m_port->isOpen()) {
        return;
    }
    if (m_tarvo) {
        m_tarvo->SetBridgeMode(TarvoDetector::OFF);
    }
    // Writing only queues the command, so closing at once could lose it; the wait is limited to
    // 1000 ms. The port is checked again because a write error may have closed it.
    if (m_port->isOpen()) {
        m_port->waitForBytesWritten(BridgeOffDrainMs);
    }
    m_port->close();
}

bool CanComm::PortStillListed() const { return !QSerialPortInfo(m_port->portName()).isNull(); }

void CanComm::ClosePort()
{
    m_connected = false;
    if (m_port->isOpen()) {
        m_port->close();
    }
}

bool CanComm::IsOpen()
{
    // The port object can still count as open after the device is unplugged, so the system's port
    // list is asked too. This query can therefore close the port and clear the connected flag.
    if (m_port->isOpen() && !PortStillListed()) {
        ClosePort();
    }
    return m_port->isOpen();
}

bool CanComm::IsConnected() { return IsOpen() && IsDetected(); }

bool CanComm::SendPacket(const canpacket_t* packet)
{
    if (!packet || !m_port->isOpen()) {
        return false;
    }
    const QByteArray line = CanPacketToLine(*packet);
    // True means the whole line was accepted for writing, not that the device has received it.
    return m_port->write(line) == line.size();
}

void CanComm::BuildRequestId(canpacket_t* out, int bus)
{
    // The bus number goes into the middle hex digit: bus 1 gives 0x707 | 0x10 = 0x717, and the
    // Tarvo's bus 2 gives 0x702 | 0x20 = 0x722. The data is zeroed but len is left alone, so the
    // caller has to set it.
    const quint16 base = bus == CanBus::Tarvo ? CanId::BootloaderRequest : CanId::TransponderRequest;
    out->id = static_cast<quint16>(base | (bus << 4));
    for (quint8& byte : out->data) {
        byte = 0;
    }
}

void CanComm::onSerialReadyRead()
{
    if (m_reading) {
        // The outer call is still draining the port and will pick these bytes up.
        return;
    }
    m_reading = true;
    // readyRead is not emitted again while a handler below waits in a nested event loop, so bytes
    // that arrive meanwhile are only found by asking again.
    while (m_port->isOpen() && m_port->bytesAvailable() > 0) {
        m_parser.Feed(m_port->readAll());
    }
    m_reading = false;
}

void CanComm::HandleSerialPortError(QSerialPort::SerialPortError error)
{
    // Linux reports a vanished USB serial device as an endless stream of read errors rather than
    // a resource error; both mean the Tarvo is gone.
    if ((error == QSerialPort::ResourceError || error == QSerialPort::ReadError) && m_port->isOpen()) {
        qCDebug(LogCategoryGeneral) << "Tarvo port lost:" << m_port->portName() << error;
        // Closing also ends the stream of errors, since later ones fail the isOpen test above.
        ClosePort();
    }
}

void CanComm::Dispatch(const canpacket_t& received)
{
    // The receiver gets a copy that stays valid for the whole call, whatever arrives meanwhile.
    const canpacket_t packet = received;
    V9DeviceBaseDetector* receiver = nullptr;
    switch (packet.id) {
    case CanId::BootloaderReply:
        // The no-data mark is 0x10, which would pass the length test by itself, so it is excluded
        // first. The answer goes out as "+C702.e1.ff.ff.ff.ff.00", whether or not a detector is
        // registered, and the frame is still passed on to the transponder detector.
        if (packet.len != CanNoDataLength && packet.len >= 1 && packet.data[0] == 0xE0) {
            canpacket_t answer;
            answer.id = CanId::BootloaderRequest;
            answer.len = 6;
            const quint8 bytes[6] = { 0xE1, 0xFF, 0xFF, 0xFF, 0xFF, 0x00 };
            std::copy(bytes, bytes + 6, answer.data);
            SendPacket(&answer);
        }
        receiver = m_transponder;
        break;
    case CanId::TransponderReply:
        receiver = m_transponder;
        break;
    case CanId::Tarvo:
        receiver = m_tarvo;
        break;
    case CanId::BelmixReply:
        receiver = m_belmix;
        break;
    case CanId::CorvaneCcReply:
        receiver = m_corvaneCc;
        break;
    case CanId::CorvaneBleReply:
        receiver = m_corvaneBle;
        break;
    case CanId::Ignored:
        return;
    default:
        qCDebug(LogCategoryGeneral) << "Received message from unknown source:" << packet.id;
        return;
    }
    // Frames for a detector that was never registered, or has since been deleted, are dropped
    // silently.
    if (receiver) {
        receiver->ProcessResponseFromDevice(&packet);
    }
}
