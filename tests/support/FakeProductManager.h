#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

// The product-manager service on 127.0.0.1, as a test programs it. It keeps its port while
// absent (not listening, so connections are refused), reads the NUL-terminated fields of each
// record as the service does, records them, and answers each record as told.
class FakeProductManager : public QObject {
    Q_OBJECT
public:
    struct Record {
        QList<QByteArray> fields; // without their NUL bytes
        QByteArray bytes; // as received, NUL bytes included
        int connection = 0; // 1 for the first accepted connection, and so on
        int Sequence() const { return fields.value(5).toInt(); }
    };

    enum class Answer {
        Acknowledge, // 24, 1, 0, sequence
        Fail, // 24, 0, error code, sequence
        Unsupported, // 99, 1, 0, sequence
        Silent, // nothing
        Close, // records it, then closes the connection without an answer
    };

    explicit FakeProductManager(QObject* parent = nullptr);
    ~FakeProductManager() override;

    quint16 Port() const { return m_port; }
    // Starts accepting on the port; false when it is taken meanwhile.
    bool Listen();
    // Stops accepting and closes every open connection.
    void Stop();

    void SetAnswer(Answer answer, int errorCode = 3);
    // Writes raw bytes to every open connection (a broken reply, several replies at once).
    void Send(const QByteArray& bytes);

    QList<Record> Records() const { return m_records; }
    int Connections() const { return m_connections; }

    static QByteArray Reply(int type, int status, int errorCode, int sequence);

Q_SIGNALS:
    void RecordReceived();

private:
    void OnNewConnection();
    void OnReadyRead(QTcpSocket* socket, int connection);

    QTcpServer m_server;
    quint16 m_port = 0;
    Answer m_answer = Answer::Acknowledge;
    int m_errorCode = 3;
    int m_connections = 0;
    QList<QTcpSocket*> m_sockets;
    QList<Record> m_records;
};
