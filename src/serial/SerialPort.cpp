#include "serial/SerialPort.h"

#include "core/LogCategories.h"
#include "model/DeviceScannerProtocolInterface.h"
#include "platform/LinuxSerialPorts.h"
#include "serial/SerialPortInfo.h"

#include <QMetaEnum>
#include <QPointer>

namespace {
// On Linux a vanished device (or a line whose far end closed) shows up as an endless stream of read
// errors rather than a resource error, so both mean the device is gone.
bool MeansDeviceGone(QSerialPort::SerialPortError error)
{
    return error == QSerialPort::ResourceError || error == QSerialPort::ReadError;
}
}

SerialPort::SerialPort(DeviceScannerProtocolInterface* receiver, QObject* parent)
    : SerialPortInterface(parent)
    , m_receiver(receiver)
    , m_port(new QSerialPort(this))
{
    connect(m_port, &QSerialPort::readyRead, this, &SerialPort::OnDataReceived);
    connect(m_port, &QSerialPort::errorOccurred, this, &SerialPort::OnErrorOccured);
}

SerialPort::~SerialPort()
{
    disconnect(m_port, nullptr, this, nullptr);
    Close();
}

bool SerialPort::IsOpen() const { return m_port->isOpen(); }

bool SerialPort::Open(const QString& portName)
{
    if (portName != m_lastFailedOpen) {
        m_failedOpenErrors = 0;
    }
    m_port->setPortName(portName);
    m_opening = true;
    const bool opened = m_port->open(QIODevice::ReadWrite);
    m_opening = false;
    if (!opened) {
        m_lastFailedOpen = portName;
        return false;
    }
    m_lastFailedOpen.clear();
    m_failedOpenErrors = 0;
    ++m_openCount;
    m_losing = false;
    m_warnedNoReceiver = false;
    return true;
}

std::vector<std::unique_ptr<SerialPortInfoInterface>> SerialPort::GetPorts()
{
    // Only USB ports can be the maker's devices, and the list is taken every second: the sysfs
    // reading of the USB ports alone costs a fraction of the serial library's enumeration of
    // every terminal of the machine.
    std::vector<std::unique_ptr<SerialPortInfoInterface>> ports;
    const std::vector<LinuxSerialPorts::Port> available = LinuxSerialPorts().List();
    ports.reserve(available.size());
    for (const LinuxSerialPorts::Port& port : available) {
        ports.push_back(
            std::make_unique<SerialPortInfo>(port.name, port.vendorId, port.productId, port.manufacturer));
    }
    return ports;
}

void SerialPort::OnWriteMessage(QByteArray Message)
{
    qCDebug(LogCategorySerial) << "Writing" << Message;
    const qint64 written = m_port->write(Message);
    if (written != Message.size()) {
        qCWarning(LogCategorySerial) << "Written bytes is not equal to the message size";
    }
}

void SerialPort::Close()
{
    if (m_port->isOpen()) {
        m_port->close();
    }
}

void SerialPort::OnDataReceived()
{
    // The receiver may run a nested event loop, during which the port does not signal again:
    // whatever arrives meanwhile is read by this same loop. It may also close or delete us.
    QPointer<SerialPort> self(this);
    char byte = 0;
    while (self && m_port->isOpen() && m_port->read(&byte, 1) == 1) {
        if (m_receiver) {
            m_receiver->ReceiveByte(static_cast<quint8>(byte));
        } else if (!m_warnedNoReceiver) {
            m_warnedNoReceiver = true;
            qCWarning(LogCategorySerial)
                << "Dropping received bytes: no protocol reads" << m_port->portName();
        }
    }
}

void SerialPort::OnErrorOccured(QSerialPort::SerialPortError Error)
{
    if (Error == QSerialPort::NoError) {
        return;
    }
    if (m_opening) {
        // A caller that retries a port it cannot open would otherwise log the same reason on
        // every try: it is logged when it starts or changes, not again.
        const quint32 bit = 1u << (static_cast<unsigned>(Error) & 31u);
        const bool repeated = (m_failedOpenErrors & bit) != 0;
        m_failedOpenErrors |= bit;
        if (repeated) {
            return;
        }
    }
    const bool deviceGone = MeansDeviceGone(Error) && m_port->isOpen();
    if (deviceGone && m_losing) {
        // The rest of the error stream of a loss already being handled.
        return;
    }
    qCWarning(LogCategorySerial).noquote() << QStringLiteral("Serial port error occurred: ")
            + QLatin1String(QMetaEnum::fromType<QSerialPort::SerialPortError>().valueToKey(Error));
    if (!deviceGone) {
        return;
    }
    // The port is inside its own read handling here and must not be closed under it: close it and
    // report once, as soon as control is back in the event loop.
    m_losing = true;
    const quint64 openCount = m_openCount;
    QMetaObject::invokeMethod(
        this,
        [this, openCount] {
            if (openCount != m_openCount || !m_losing) {
                return;
            }
            m_losing = false;
            if (!m_port->isOpen()) {
                return;
            }
            Close();
            emit LostConnection();
        },
        Qt::QueuedConnection);
}
