/*
 * Plays a TCP service that reads records of six NUL-terminated fields and answers each one as the
 * test has set. OnNewConnection numbers and keeps each socket, OnReadyRead cuts the incoming bytes
 * into records, stores them, answers and signals, and Stop drops all connections. The port is
 * chosen in the constructor, but nothing listens on it until Listen is called. Records and the
 * connection count survive Stop, so a test can stop the service, start it again and compare.
 */
#include "support/FakeProductManager.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace {
constexpr int RecordFieldCount = 6;
}

FakeProductManager::FakeProductManager(QObject* parent)
    : QObject(parent)
{
    // A free port, then let go of it: until Listen the service is absent there.
    QTcpServer probe;
    // Port 0 lets the system pick a free port, which is then kept for all later Listen calls.
    probe.listen(QHostAddress::LocalHost, 0);
    m_port = probe.serverPort();
    probe.close();
    connect(&m_server, &QTcpServer::newConnection, this, &FakeProductManager::OnNewConnection);
}

// Stop has to run while m_sockets still exists: a socket closing during the destruction of the
// members would call the lambda that edits that list.
FakeProductManager::~FakeProductManager() { Stop(); }

bool FakeProductManager::Listen() { return m_server.listen(QHostAddress::LocalHost, m_port); }

void FakeProductManager::Stop()
{
    m_server.close();
    const QList<QTcpSocket*> sockets = m_sockets;
    m_sockets.clear();
    for (QTcpSocket* socket : sockets) {
        // Cutting the signals first keeps abort from running the disconnected handler, which would
        // schedule the same deletion again.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

void FakeProductManager::SetAnswer(Answer answer, int errorCode)
{
    m_answer = answer;
    m_errorCode = errorCode;
}

void FakeProductManager::Send(const QByteArray& bytes)
{
    for (QTcpSocket* socket : std::as_const(m_sockets)) {
        socket->write(bytes);
        socket->flush();
    }
}

QByteArray FakeProductManager::Reply(int type, int status, int errorCode, int sequence)
{
    QByteArray reply;
    for (const int field : { type, status, errorCode, sequence }) {
        // Reply(24, 1, 0, 7) gives the nine bytes "24", "1", "0" and "7", each followed by NUL.
        reply.append(QByteArray::number(field));
        reply.append('\0');
    }
    return reply;
}

void FakeProductManager::OnNewConnection()
{
    // One newConnection signal may stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        const int connection = ++m_connections;
        m_sockets.append(socket);
        // The buffer of one connection's unfinished record lives with the socket.
        socket->setProperty("pending", QByteArray());
        connect(socket, &QTcpSocket::readyRead, this,
            [this, socket, connection] { OnReadyRead(socket, connection); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_sockets.removeAll(socket);
            socket->deleteLater();
        });
    }
}

void FakeProductManager::OnReadyRead(QTcpSocket* socket, int connection)
{
    // TCP keeps no record borders: one read may bring half a record or several, so the rest of the
    // last read goes in front of the new bytes.
    QByteArray pending = socket->property("pending").toByteArray() + socket->readAll();
    bool close = false;
    while (!close) {
        // A record ends at its sixth NUL byte.
        qsizetype end = -1;
        int found = 0;
        for (qsizetype i = 0; i < pending.size() && found < RecordFieldCount; ++i) {
            if (pending.at(i) == '\0' && ++found == RecordFieldCount) {
                end = i;
            }
        }
        if (end < 0) {
            break;
        }
        Record record;
        record.bytes = pending.left(end + 1);
        // Without dropping the final NUL, split would add an empty seventh field.
        record.fields = record.bytes.chopped(1).split('\0');
        record.connection = connection;
        pending.remove(0, end + 1);
        m_records.append(record);
        // The answer is looked up per record, so a slot on RecordReceived that calls SetAnswer
        // already affects the next record of the same read.
        switch (m_answer) {
        case Answer::Acknowledge:
            socket->write(Reply(24, 1, 0, record.Sequence()));
            break;
        case Answer::Fail:
            socket->write(Reply(24, 0, m_errorCode, record.Sequence()));
            break;
        case Answer::Unsupported:
            socket->write(Reply(99, 1, 0, record.Sequence()));
            break;
        case Answer::Silent:
            break;
        case Answer::Close:
            close = true;
            break;
        }
        Q_EMIT RecordReceived();
    }
    socket->setProperty("pending", pending);
    if (close) {
        // Unlike abort, this lets answers already written for earlier records go out before the
        // connection closes.
        socket->disconnectFromHost();
    }
}
