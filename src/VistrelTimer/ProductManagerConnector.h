#pragma once

#include "VistrelTimer/ProductManagerConnectorInterface.h"
#include "model/DeviceModelObserver.h"

#include <QAbstractSocket>
#include <QAuthenticator>
#include <QByteArray>
#include <QNetworkProxy>
#include <QString>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

class DeviceScannerModelInterface;
class QTcpSocket;
class QTimer;
class VistrelTimerFactoryInterface;

// Keeps a TCP connection to the product-manager service and writes one record per found or
// changed timer transponder, in the order they were queued. The object, its slots and the
// reconnect timer live on the thread that made it (the GUI thread); run() and the socket live on
// the connector's own thread, which sleeps on the wait condition whenever it has nothing to write
// (while connected, it looks at the socket for replies between naps of 100 ms). Connection
// attempts are paced by the reconnect timer, so an absent service costs no CPU.
class ProductManagerConnector : public ProductManagerConnectorInterface, public DeviceModelObserver {
    Q_OBJECT
public:
    // The model (not owned) gives each transponder's controller by serial number.
    ProductManagerConnector(DeviceScannerModelInterface* model, const QString& host, int port);
    ~ProductManagerConnector() override;

    // The factory's connector on the host and port of the settings, or nullptr outside production
    // mode.
    static ProductManagerConnectorInterface* CreateFromSettings(
        VistrelTimerFactoryInterface& factory, DeviceScannerModelInterface* model);

    // Six NUL-terminated fields: "14", serial, "0", battery, firmware version, sequence.
    static QByteArray BuildProductManagerMessage(
        SerialNumber_t serialNumber, int batteryStatus, const QString& firmwareVersion, int sequence);

    // A reply is four short numbers; bytes beyond this without a complete reply are dropped.
    static constexpr int MaxReplyBytes = 256;

    // Collects the service's replies from its bytes and handles each complete one; the
    // connector's thread only.
    class ReplyReader {
    public:
        void Take(const QByteArray& bytes);
        void Clear();

    private:
        static void Handle(const QByteArray& reply);

        QByteArray m_buffer;
        bool m_dropping = false;
    };

public Q_SLOTS:
    void OnFoundNewDevice(SerialNumber_t SerialNumber) override;
    void OnDeviceModelUpdated(unsigned What) override;
    void OnOpenConnection();
    void OnConnected();
    void OnDisconnected();
    void OnError(QAbstractSocket::SocketError error);
    void OnHostFound();
    void OnProxyAuthReq(const QNetworkProxy& proxy, QAuthenticator* authenticator);
    void OnStateChanged(QAbstractSocket::SocketState state);
    void OnBytesWritten(qint64 bytes);
    // Called on the connector's thread, inside its socket waits.
    void OnReadyRead();

protected:
    void run() override;

private:
    void QueueRecord(SerialNumber_t serialNumber, int batteryStatus, const QString& firmwareVersion);
    void ReadPendingReplies(QTcpSocket& socket);
    bool WriteRecord(QTcpSocket& socket, const QByteArray& record);

    DeviceScannerModelInterface* m_model;
    const QString m_host;
    const int m_port;
    const int m_timeoutMs;
    int m_sequence = 0;
    QTimer* m_reconnectTimer = nullptr;

    // The queue lock: guards the queue and the three wake reasons, and is the lock with which
    // every waker signals, so that no wake-up is lost.
    std::mutex m_queueMutex;
    std::condition_variable m_wake;
    std::deque<QByteArray> m_queue;
    bool m_stop = false;
    bool m_reconnectRequested = false;

    // The connector's thread only.
    QTcpSocket* m_socket = nullptr;
    ReplyReader m_replies;

    // The GUI thread only: the watched models by address (never dereferenced; the serial number
    // finds the live model), and the failing connection attempts whose lines are not repeated.
    std::map<const QObject*, SerialNumber_t> m_watched;
    bool m_failing = false;
    int m_lastError = -1;
};
