#include "support/FakeBackEnd.h"

#include <QAbstractHttpServer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QPointer>
#include <QProcess>
#include <QTcpSocket>
#include <QTimer>

namespace {
QByteArray MethodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    default:
        return "UNKNOWN";
    }
}

// Strips a single leading slash, so "/time" as received and "time" as programmed give the same
// key. The root path "/" becomes the empty key.
QString RouteOf(const QString& path) { return path.startsWith(QLatin1Char('/')) ? path.mid(1) : path; }
}

// With a repeated header the first match in the list wins. An absent header and one with an empty
// value look the same here; HasHeader tells them apart.
QByteArray RecordedRequest::Header(const QByteArray& name) const
{
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            return header.second;
        }
    }
    return {};
}

bool RecordedRequest::HasHeader(const QByteArray& name) const
{
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

FakeResponse FakeResponse::Json(const QJsonObject& object, int status)
{
    FakeResponse response;
    response.status = status;
    response.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return response;
}

FakeResponse FakeResponse::Text(const QByteArray& body, int status, const QByteArray& contentType)
{
    FakeResponse response;
    response.status = status;
    response.body = body;
    response.contentType = contentType;
    return response;
}

// The body is empty and the type is Text's default, not the struct's JSON default.
FakeResponse FakeResponse::Status(int status) { return Text({}, status); }

FakeResponse FakeResponse::Closing()
{
    FakeResponse response;
    response.action = Action::Close;
    return response;
}

FakeResponse FakeResponse::NoAnswer()
{
    FakeResponse response;
    response.action = Action::Silent;
    return response;
}

// The count refers to body bytes, not to the head. A 1000-byte body with bytes = 400 announces
// 1000 and delivers 400.
FakeResponse FakeResponse::CutOff(const QByteArray& body, int bytes, const QByteArray& contentType)
{
    FakeResponse response = Text(body, 200, contentType);
    response.action = Action::Cut;
    response.cutAfter = bytes;
    return response;
}

// CutOff fills in the body and the limit; its action must be replaced afterwards, or the
// connection would be closed instead of held open.
FakeResponse FakeResponse::StalledAfter(const QByteArray& body, int bytes, const QByteArray& contentType)
{
    FakeResponse response = CutOff(body, bytes, contentType);
    response.action = Action::Stall;
    return response;
}

FakeResponse FakeResponse::WithoutSize(const QByteArray& body, const QByteArray& contentType)
{
    FakeResponse response = Text(body, 200, contentType);
    response.action = Action::Unsized;
    return response;
}

// Works on a copy, so a shared response stays undelayed. The delay is read only for
// Action::Answer; the other actions take effect at once.
FakeResponse FakeResponse::Delayed(int milliseconds) const
{
    FakeResponse response = *this;
    response.delayMs = milliseconds;
    return response;
}

// Turns requests into calls on its FakeBackEnd and writes out the chosen answers. It reaches the
// private Take and Record as a friend.
class FakeHttpServer : public QAbstractHttpServer {
public:
    explicit FakeHttpServer(FakeBackEnd* owner)
        : m_owner(owner)
    {
    }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override
    {
        RecordedRequest record;
        record.method = MethodName(request.method());
        record.path = request.url().path();
        // Percent escapes are kept, so an encoded "&" or "=" inside a value is not taken for a
        // separator when QueryItems splits the text.
        record.query = request.url().query(QUrl::FullyEncoded);
        record.headers = request.headers();
        record.body = request.body();
        // The answer is chosen before the request is recorded: a responder run by Take does not
        // yet find this request in Requests(). The answer is also a copy, so a slot on
        // RequestReceived that programs a new one affects later requests, not this one.
        const FakeResponse response = m_owner->Take(record);
        m_owner->Record(record);

        switch (response.action) {
        case FakeResponse::Action::Close:
            // abort() drops the connection without sending anything, so the client gets no status
            // line.
            socket->abort();
            return true;
        case FakeResponse::Action::Silent:
            // Keep the responder (and with it the open connection) until the server goes.
            m_silent.push_back(std::make_shared<QHttpServerResponder>(makeResponder(request, socket)));
            return true;
        case FakeResponse::Action::Cut:
        case FakeResponse::Action::Stall:
        case FakeResponse::Action::Unsized:
            WriteRaw(socket, response);
            return true;
        case FakeResponse::Action::Answer:
            break;
        }
        // Shared ownership lets the timer's lambda keep the responder alive after this method has
        // returned.
        auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
        if (response.delayMs <= 0) {
            Write(*responder, response);
            return true;
        }
        // The client may hang up during the delay. The guard turns null if the socket is deleted,
        // and the state check covers one that still exists but is disconnected. With the server as
        // context, the timer dies with it.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(response.delayMs, this, [responder, guard, response] {
            if (guard && guard->state() == QAbstractSocket::ConnectedState) {
                Write(*responder, response);
            }
        });
        return true;
    }

    // The base class calls this when handleRequest returns false. That method returns true on
    // every path, so unprogrammed paths get the default response from Take instead.
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override
    {
        makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
    }

private:
    // The responder always states the size of what it sends; these answers are written by hand.
    static void WriteRaw(QTcpSocket* socket, const FakeResponse& response)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " OK\r\n";
        if (!response.contentType.isEmpty()) {
            head += "Content-Type: " + response.contentType + "\r\n";
        }
        for (const auto& header : response.headers) {
            head += header.first + ": " + header.second + "\r\n";
        }
        QByteArray body = response.body;
        const bool partial
            = response.action == FakeResponse::Action::Cut || response.action == FakeResponse::Action::Stall;
        // The announced size is that of the whole body, while only the first part is kept for
        // sending. A limit beyond the body's end keeps all of it. An unsized answer skips this and
        // gets no Content-Length.
        if (partial) {
            head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
            body = response.body.left(response.cutAfter);
        }
        head += "Connection: close\r\n\r\n";
        if (response.action == FakeResponse::Action::Stall) {
            // The client reports progress at most every so often: a second piece a little later
            // makes it report the bytes that came before the stall.
            const int first = int(body.size() / 2);
            // With cutAfter = 401, the head and 200 bytes go out now and the other 201 follow
            // after 300 ms.
            socket->write(head + body.left(first));
            QPointer<QTcpSocket> guard(socket);
            QTimer::singleShot(300, socket, [guard, rest = body.mid(first)] {
                if (guard) {
                    guard->write(rest);
                }
            });
            // Returning before the disconnect below is what keeps a stalled transfer open.
            return;
        }
        socket->write(head + body);
        // Unlike abort(), this lets pending data go out before closing, so the client receives
        // everything written above.
        socket->disconnectFromHost();
    }

    // The order is fixed by HTTP: status line, headers, then body. The size is stated even for an
    // empty body, since the client would otherwise not know that the answer has ended on an open
    // connection.
    static void Write(QHttpServerResponder& responder, const FakeResponse& response)
    {
        responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(response.status));
        if (!response.contentType.isEmpty()) {
            responder.writeHeader("Content-Type", response.contentType);
        }
        for (const auto& header : response.headers) {
            responder.writeHeader(header.first, header.second);
        }
        responder.writeHeader("Content-Length", QByteArray::number(response.body.size()));
        responder.writeBody(response.body);
    }

    FakeBackEnd* m_owner;
    // Gains an entry for each silent request and is emptied only when the server is destroyed.
    std::vector<std::shared_ptr<QHttpServerResponder>> m_silent;
};

FakeBackEnd::FakeBackEnd(Scheme scheme, QObject* parent)
    : QObject(parent)
    , m_scheme(scheme)
    , m_server(std::make_unique<FakeHttpServer>(this))
{
    m_default = FakeResponse::Status(404);
}

// Defined here because the unique_ptr needs the complete FakeHttpServer, which the header only
// declares.
FakeBackEnd::~FakeBackEnd() = default;

// Has openssl write a key and a certificate into the temporary folder, then loads both into the
// members that Start hands to the server. It blocks the calling thread for up to a minute and
// needs the openssl command to be found.
bool FakeBackEnd::MakeCertificate()
{
    if (!m_certificateDir.isValid()) {
        qWarning() << "FakeBackEnd: no temporary folder for the certificate";
        return false;
    }
    const QString keyPath = m_certificateDir.filePath(QStringLiteral("key.pem"));
    const QString certificatePath = m_certificateDir.filePath(QStringLiteral("certificate.pem"));
    QProcess openssl;
    // "-nodes" leaves the key without a passphrase, so QSslKey can read it directly. The
    // subjectAltName entry is there because clients match an IP address against it rather than
    // against the common name.
    openssl.start(QStringLiteral("openssl"),
        { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
            QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), keyPath,
            QStringLiteral("-out"), certificatePath, QStringLiteral("-days"), QStringLiteral("2"),
            QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
            QStringLiteral("subjectAltName=IP:127.0.0.1") });
    // waitForFinished also returns false when the program could not be started.
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit
        || openssl.exitCode() != 0) {
        qWarning() << "FakeBackEnd: openssl failed" << openssl.readAllStandardError();
        return false;
    }
    QFile keyFile(keyPath);
    QFile certificateFile(certificatePath);
    if (!keyFile.open(QIODevice::ReadOnly) || !certificateFile.open(QIODevice::ReadOnly)) {
        qWarning() << "FakeBackEnd: cannot read the certificate files";
        return false;
    }
    m_key = QSslKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem);
    const auto certificates = QSslCertificate::fromData(certificateFile.readAll(), QSsl::Pem);
    if (m_key.isNull() || certificates.isEmpty()) {
        qWarning() << "FakeBackEnd: the certificate files do not parse";
        return false;
    }
    m_certificate = certificates.first();
    return true;
}

bool FakeBackEnd::Start()
{
    if (m_scheme == Scheme::Https) {
        if (!MakeCertificate()) {
            return false;
        }
        // Must come before listen(), which uses the certificate and key set here.
        m_server->sslSetup(m_certificate, m_key);
    }
    // Port 0 lets the system pick a free one; a returned 0 means failure.
    m_port = m_server->listen(QHostAddress::LocalHost, 0);
    if (m_port == 0) {
        qWarning() << "FakeBackEnd: cannot listen on 127.0.0.1";
        return false;
    }
    return true;
}

QString FakeBackEnd::BaseAddress() const
{
    return QStringLiteral("%1://127.0.0.1:%2/")
        .arg(m_scheme == Scheme::Https ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(m_port);
}

void FakeBackEnd::SetResponse(const QString& path, const FakeResponse& response)
{
    m_responses.insert(RouteOf(path), response);
}

void FakeBackEnd::EnqueueResponse(const QString& path, const FakeResponse& response)
{
    // The first use of a path creates its queue. A used-up queue stays in the hash, which is why
    // Take also tests for emptiness.
    m_queued[RouteOf(path)].enqueue(response);
}

void FakeBackEnd::SetDefaultResponse(const FakeResponse& response) { m_default = response; }

// Call this after Start: the file's full address, port included, is fixed in the version answer
// here. The checksum is the lowercase hex MD5 of the same bytes that are served.
void FakeBackEnd::ServeFirmware(
    const QString& versionPath, const QString& number, const QString& filePath, const QByteArray& content)
{
    const QString md5
        = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
    SetResponse(versionPath,
        FakeResponse::Json({ { "number", number }, { "md5sum", md5 }, { "url", Url(filePath) } }));
    SetResponse(filePath, FakeResponse::Text(content, 200, "application/octet-stream"));
}

// The name "abc" gives the paths "version/V9BrinFirmware/abc" and "files/abc.dat".
void FakeBackEnd::ServeV9Firmware(const QString& name, const QString& number, const QByteArray& content)
{
    ServeFirmware(QStringLiteral("version/V9BrinFirmware/") + name, number,
        QStringLiteral("files/") + name + QStringLiteral(".dat"), content);
}

QList<RecordedRequest> FakeBackEnd::RequestsTo(const QString& path) const
{
    QList<RecordedRequest> result;
    const QString route = RouteOf(path);
    for (const auto& request : m_requests) {
        if (RouteOf(request.path) == route) {
            result.append(request);
        }
    }
    return result;
}

// Counts all requests since the last ClearRequests, not just those arriving during the call, so it
// returns at once when enough are already recorded.
bool FakeBackEnd::WaitForRequests(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (m_requests.size() < count && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents leaves deferred deletions alone, so objects given to deleteLater could
        // otherwise stay alive throughout the wait.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return m_requests.size() >= count;
}

bool FakeBackEnd::WaitForRequestsTo(const QString& path, int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (Count(path) < count && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return Count(path) >= count;
}

void FakeBackEnd::SetResponder(const QString& path, Responder responder)
{
    m_responders.insert(RouteOf(path), std::move(responder));
}

// Looks for a queued answer first, then a responder, then the standing answer, then the default.
// With a 503 queued and a standing 200, the first request gets 503 and later ones get 200.
FakeResponse FakeBackEnd::Take(const RecordedRequest& request)
{
    const QString route = RouteOf(request.path);
    auto queued = m_queued.find(route);
    if (queued != m_queued.end() && !queued->isEmpty()) {
        return queued->dequeue();
    }
    const auto responder = m_responders.constFind(route);
    // An empty responder is skipped, so setting one brings the standing answer back.
    if (responder != m_responders.constEnd() && *responder) {
        return (*responder)(request);
    }
    return m_responses.value(route, m_default);
}

void FakeBackEnd::Record(const RecordedRequest& request)
{
    // Stored before the signal, so a slot that reads Requests() finds this request in it.
    m_requests.append(request);
    Q_EMIT RequestReceived(request);
}

ClosingServer::ClosingServer(QObject* parent)
    : QTcpServer(parent)
{
    connect(this, &QTcpServer::newConnection, this, [this] {
        // Several connections may be waiting when the signal is handled, so the loop takes them
        // all.
        while (QTcpSocket* socket = nextPendingConnection()) {
            ++m_accepted;
            socket->abort();
            // The sockets are children of the server and would otherwise pile up until it is
            // destroyed.
            socket->deleteLater();
        }
    });
}

bool ClosingServer::Start() { return listen(QHostAddress::LocalHost, 0); }

QString ClosingServer::BaseAddress() const
{
    // The port is 0 until Start has succeeded.
    return QStringLiteral("http://127.0.0.1:%1/").arg(serverPort());
}
