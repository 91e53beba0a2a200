#include "VistrelTimer/ProductManagerConnector.h"

#include "VistrelTimer/VistrelTimerFactoryInterface.h"
#include "VistrelTimer/VistrelTimerTransponderModelInterface.h"
#include "core/LogCategories.h"
#include "core/SettingKeys.h"
#include "model/DeviceControllerInterface.h"
#include "model/DeviceScannerModelInterface.h"

#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QTimer>

#include <poll.h>

namespace {
constexpr int WriteTimeoutMs = 30000;
// While connected with nothing to write, the thread looks at the socket this often for replies
// and for the service closing the connection; a queued record wakes it at once.
constexpr int ReplyPollMs = 100;
constexpr quint16 DefaultPort = 6666;
constexpr int DefaultTimeoutMs = 5000;
// The change codes that make a new record: serial number, firmware version, battery status.
constexpr unsigned RecordCodesMask = (1u << DeviceModelInterface::SERIAL_NUMBER)
    | (1u << DeviceModelInterface::FIRMWARE_VERSION)
    | (1u << VistrelTimerTransponderModelInterface::BATTERY_STATUS);
constexpr int ReplyFieldCount = 4;
constexpr int ReplyType = 24;

int ReadTimeoutMs()
{
    bool ok = false;
    const int value = ReadSetting(SettingKeys::ProductManagerTimeout).toInt(&ok);
    if (!ok || value <= 0) {
        qCWarning(LogCategoryProductManager) << "Invalid product manager timeout, using" << DefaultTimeoutMs;
        return DefaultTimeoutMs;
    }
    return value;
}

VistrelTimerTransponderModelInterface* TimerModel(
    const std::shared_ptr<DeviceControllerInterface>& controller)
{
    return controller ? qobject_cast<VistrelTimerTransponderModelInterface*>(controller->GetModel())
                      : nullptr;
}
}

ProductManagerConnector::ProductManagerConnector(
    DeviceScannerModelInterface* model, const QString& host, int port)
    : m_model(model)
    , m_host(host)
    , m_port(port)
    // Read once here for both uses, so that the thread never reads the settings service.
    , m_timeoutMs(ReadTimeoutMs())
{
    setObjectName(QStringLiteral("ProductManagerConnector"));
    qCDebug(LogCategoryProductManager) << "Created Product Manager Connector ";
    m_reconnectTimer = new QTimer();
    m_reconnectTimer->setSingleShot(true);
    m_reconnectTimer->setInterval(m_timeoutMs + 1000);
    connect(m_reconnectTimer, &QTimer::timeout, this, &ProductManagerConnector::OnOpenConnection);
    m_reconnectTimer->start();
    start();
}

ProductManagerConnector::~ProductManagerConnector()
{
    delete m_reconnectTimer;
    m_reconnectTimer = nullptr;
    {
        std::unique_lock lock(m_queueMutex);
        m_stop = true;
        m_wake.notify_all();
    }
    wait();
    qCDebug(LogCategoryProductManager) << "Destroyed Product Manager Connector";
    // Under the lock that the thread took last: its writes are then seen here as well.
    std::unique_lock lock(m_queueMutex);
    m_queue.clear();
}

ProductManagerConnectorInterface* ProductManagerConnector::CreateFromSettings(
    VistrelTimerFactoryInterface& factory, DeviceScannerModelInterface* model)
{
    if (!ReadSetting(SettingKeys::ProductManagerConnectorEnabled).toBool()) {
        return nullptr;
    }
    const QString host = ReadSetting(SettingKeys::ProductManagerConnectorHost).toString();
    bool ok = false;
    int port = ReadSetting(SettingKeys::ProductManagerConnectorPort).toString().toInt(&ok);
    if (!ok || port <= 0 || port > 0xffff) {
        qCWarning(LogCategoryProductManager) << "Invalid product manager port, using" << DefaultPort;
        port = DefaultPort;
    }
    return factory.CreateProductManagerConnector(model, host, port);
}

QByteArray ProductManagerConnector::BuildProductManagerMessage(
    SerialNumber_t serialNumber, int batteryStatus, const QString& firmwareVersion, int sequence)
{
    QByteArray record;
    for (const QByteArray& field : { QByteArray("14"), QByteArray::number(serialNumber), QByteArray("0"),
             QByteArray::number(batteryStatus), firmwareVersion.toUtf8(), QByteArray::number(sequence) }) {
        record.append(field);
        record.append('\0');
    }
    return record;
}

void ProductManagerConnector::OnFoundNewDevice(SerialNumber_t SerialNumber)
{
    // Shared for the length of this call: the transponder may be lost on its own thread meanwhile.
    const auto controller = m_model ? m_model->ShareTransponderController(SerialNumber) : nullptr;
    VistrelTimerTransponderModelInterface* model = TimerModel(controller);
    if (!model) {
        return;
    }
    m_watched[model] = SerialNumber;
    connect(model, &DeviceModelInterface::Updated, this, &ProductManagerConnector::OnDeviceModelUpdated,
        Qt::UniqueConnection);
    const int battery = model->GetBatteryStatus();
    const QString firmware = model->GetFirmwareVersion();
    qCDebug(LogCategoryProductManager) << "Discovered " << static_cast<const DeviceModel*>(model)
                                       << " Battery: " << battery << " FW: " << firmware;
    QueueRecord(SerialNumber, battery, firmware);
}

void ProductManagerConnector::OnDeviceModelUpdated(unsigned What)
{
    if ((What & RecordCodesMask) == 0) {
        return;
    }
    // The sender only names the entry; the model itself comes from the cradle model again, as the
    // sender may be gone by the time this queued call runs.
    const auto it = m_watched.find(sender());
    if (it == m_watched.end()) {
        return;
    }
    const auto controller = m_model ? m_model->ShareTransponderController(it->second) : nullptr;
    VistrelTimerTransponderModelInterface* model = TimerModel(controller);
    if (!model || model != it->first) {
        return;
    }
    const int battery = model->GetBatteryStatus();
    const QString firmware = model->GetFirmwareVersion();
    qCDebug(LogCategoryProductManager) << "Updating " << static_cast<const DeviceModel*>(model)
                                       << " Battery: " << battery << " FW: " << firmware;
    QueueRecord(SerialNumber_t(model->GetSerialNumber()), battery, firmware);
}

void ProductManagerConnector::QueueRecord(
    SerialNumber_t serialNumber, int batteryStatus, const QString& firmwareVersion)
{
    const QByteArray record
        = BuildProductManagerMessage(serialNumber, batteryStatus, firmwareVersion, m_sequence);
    ++m_sequence;
    std::unique_lock lock(m_queueMutex);
    m_queue.push_back(record);
    m_wake.notify_all();
}

void ProductManagerConnector::OnOpenConnection()
{
    {
        std::unique_lock lock(m_queueMutex);
        m_reconnectRequested = true;
        m_wake.notify_all();
    }
    if (m_reconnectTimer) {
        m_reconnectTimer->start();
    }
}

void ProductManagerConnector::OnConnected()
{
    m_failing = false;
    m_lastError = -1;
    qCInfo(LogCategoryProductManager) << "Connected to host";
    if (m_reconnectTimer) {
        m_reconnectTimer->stop();
    }
}

void ProductManagerConnector::OnDisconnected()
{
    qCInfo(LogCategoryProductManager) << "Disconnected from host";
    if (m_reconnectTimer) {
        m_reconnectTimer->start();
    }
}

void ProductManagerConnector::OnError(QAbstractSocket::SocketError error)
{
    // A service that stays away fails every attempt the same way: logged once until it connects.
    m_failing = true;
    if (int(error) == m_lastError) {
        return;
    }
    m_lastError = int(error);
    qCWarning(LogCategoryProductManager) << "Error occurred:" << error;
}

void ProductManagerConnector::OnHostFound()
{
    if (!m_failing) {
        qCInfo(LogCategoryProductManager) << "Found host";
    }
}

void ProductManagerConnector::OnProxyAuthReq(const QNetworkProxy& proxy, QAuthenticator* authenticator)
{
    Q_UNUSED(proxy)
    Q_UNUSED(authenticator)
    qCWarning(LogCategoryProductManager) << "Proxy authorization required";
}

void ProductManagerConnector::OnStateChanged(QAbstractSocket::SocketState state)
{
    if (!m_failing || state == QAbstractSocket::ConnectedState) {
        qCInfo(LogCategoryProductManager) << "State has changed to :" << state;
    }
}

void ProductManagerConnector::OnBytesWritten(qint64 bytes)
{
    qCDebug(LogCategoryProductManager) << "Written" << bytes << "bytes";
}

void ProductManagerConnector::OnReadyRead()
{
    if (!m_socket) {
        return;
    }
    qCDebug(LogCategoryProductManager) << "Ready read";
    m_replies.Take(m_socket->readAll());
    qCDebug(LogCategoryProductManager) << "Receive buffer is empty";
}

void ProductManagerConnector::ReplyReader::Take(const QByteArray& bytes)
{
    for (const char byte : bytes) {
        m_buffer.append(byte);
        if (byte == '\0' && m_buffer.count('\0') == ReplyFieldCount) {
            const QByteArray reply = m_buffer;
            m_buffer.clear();
            m_dropping = false;
            Handle(reply);
        } else if (m_buffer.size() >= MaxReplyBytes) {
            // Logged when a run of such bytes starts, not for each buffer of it.
            if (!m_dropping) {
                qCWarning(LogCategoryProductManager) << "Dropped a reply longer than" << MaxReplyBytes
                                                     << "bytes:" << m_buffer.left(32).toHex();
            }
            m_dropping = true;
            m_buffer.clear();
        }
    }
}

void ProductManagerConnector::ReplyReader::Clear()
{
    m_buffer.clear();
    m_dropping = false;
}

void ProductManagerConnector::ReplyReader::Handle(const QByteArray& reply)
{
    QList<QByteArray> fields = reply.split('\0');
    fields.removeLast(); // after the last NUL
    bool typeOk = false;
    if (fields.isEmpty() || fields.at(0).toInt(&typeOk) != ReplyType || !typeOk) {
        qCWarning(LogCategoryProductManager) << "Received unsupported response" << reply.toHex();
        return;
    }
    if (fields.at(1) == "1") {
        qCDebug(LogCategoryProductManager) << "Received ACK on:" << fields.at(3).toInt();
    } else {
        qCWarning(LogCategoryProductManager)
            << "Received failure response" << reply.toHex() << "With error" << fields.at(2).toInt();
    }
}

void ProductManagerConnector::ReadPendingReplies(QTcpSocket& socket)
{
    // Asked without waiting: a wait that times out would count as a socket error. Readable also
    // means that the service has closed its end, which the read then finds.
    pollfd descriptor { int(socket.socketDescriptor()), POLLIN, 0 };
    if (descriptor.fd >= 0 && ::poll(&descriptor, 1, 0) > 0) {
        socket.waitForReadyRead(0);
    }
}

bool ProductManagerConnector::WriteRecord(QTcpSocket& socket, const QByteArray& record)
{
    if (socket.write(record) != record.size()) {
        return false;
    }
    QDeadlineTimer deadline(WriteTimeoutMs);
    while (socket.bytesToWrite() > 0) {
        if (socket.state() != QAbstractSocket::ConnectedState || deadline.hasExpired()
            || !socket.waitForBytesWritten(int(deadline.remainingTime()))) {
            return false;
        }
    }
    return true;
}

void ProductManagerConnector::run()
{
    QTcpSocket socket;
    m_socket = &socket;
    // Queued to this object's thread, except the two that must run inside the socket's waits: the
    // reader (only this thread touches the socket) and the proxy request (its authenticator lives
    // only for the call).
    connect(&socket, &QAbstractSocket::connected, this, &ProductManagerConnector::OnConnected);
    connect(&socket, &QAbstractSocket::disconnected, this, &ProductManagerConnector::OnDisconnected);
    connect(&socket, &QAbstractSocket::errorOccurred, this, &ProductManagerConnector::OnError);
    connect(&socket, &QAbstractSocket::hostFound, this, &ProductManagerConnector::OnHostFound);
    connect(&socket, &QAbstractSocket::proxyAuthenticationRequired, this,
        &ProductManagerConnector::OnProxyAuthReq, Qt::DirectConnection);
    connect(&socket, &QAbstractSocket::stateChanged, this, &ProductManagerConnector::OnStateChanged);
    connect(&socket, &QIODevice::bytesWritten, this, &ProductManagerConnector::OnBytesWritten);
    connect(
        &socket, &QIODevice::readyRead, this, &ProductManagerConnector::OnReadyRead, Qt::DirectConnection);

    // The first pass connects at once; later attempts wait for the reconnect timer, so that a
    // service that refuses connections is asked once per interval and not in a tight loop.
    bool attemptDue = true;
    while (true) {
        if (socket.state() != QAbstractSocket::ConnectedState && attemptDue) {
            attemptDue = false;
            socket.abort();
            m_replies.Clear();
            qCDebug(LogCategoryProductManager) << "Connecting to :" << m_host << "On" << m_port;
            socket.connectToHost(
                m_host, quint16(m_port), QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
            if (socket.waitForConnected(m_timeoutMs)) {
                qCDebug(LogCategoryProductManager) << "Connected";
            } else {
                qCDebug(LogCategoryProductManager) << "Not connected";
                socket.abort();
            }
        }

        const bool connected = socket.state() == QAbstractSocket::ConnectedState;
        QByteArray record;
        {
            std::unique_lock lock(m_queueMutex);
            while (!m_stop) {
                if (m_reconnectRequested) {
                    m_reconnectRequested = false;
                    if (!connected) {
                        attemptDue = true;
                        break;
                    }
                }
                if (connected) {
                    if (m_queue.empty()) {
                        m_wake.wait_for(lock, std::chrono::milliseconds(ReplyPollMs));
                    }
                    break;
                }
                m_wake.wait(lock);
            }
            if (m_stop) {
                break;
            }
            if (connected && !m_queue.empty()) {
                record = m_queue.front();
            }
        }
        if (!connected) {
            continue;
        }

        // Replies first: this also finds a connection that the service has closed, before a
        // record goes into it.
        ReadPendingReplies(socket);
        if (record.isEmpty() || socket.state() != QAbstractSocket::ConnectedState) {
            continue;
        }
        if (WriteRecord(socket, record)) {
            qCDebug(LogCategoryProductManager) << "Written" << record.toHex();
            std::unique_lock lock(m_queueMutex);
            m_queue.pop_front();
        } else {
            // The record stays first and goes again, whole, on the next connection.
            qCWarning(LogCategoryProductManager)
                << "Record not written, kept for the next connection:" << socket.errorString();
            socket.abort();
        }
    }
    std::unique_lock lock(m_queueMutex);
    m_socket = nullptr;
}
