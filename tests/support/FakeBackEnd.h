#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QQueue>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <functional>
#include <memory>

// One request as the fake back end saw it.
struct RecordedRequest {
    QByteArray method; // "GET", "POST", ...
    QString path; // as sent, with its leading "/"
    QString query; // the query text without "?", empty when there is none
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The value of a header (case-insensitive name); empty when absent.
    QByteArray Header(const QByteArray& name) const;
    bool HasHeader(const QByteArray& name) const;
    QUrlQuery QueryItems() const { return QUrlQuery(query); }
};

// What the fake back end does with a request.
struct FakeResponse {
    enum class Action {
        Answer, // status, headers and body, after delayMs
        Close, // accept the request and close the connection without an answer
        Silent, // never answer (the connection stays open)
        Cut, // announce the whole body's size, send its first cutAfter bytes, then close
        Stall, // the same, but keep the connection open without sending more
        Unsized, // send the body without a size and close the connection to end it
    };

    Action action = Action::Answer;
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0;
    int cutAfter = 0;

    static FakeResponse Json(const QJsonObject& object, int status = 200);
    static FakeResponse Text(
        const QByteArray& body, int status = 200, const QByteArray& contentType = "text/plain");
    static FakeResponse Status(int status);
    static FakeResponse Closing();
    static FakeResponse NoAnswer();
    // A transfer that breaks off after bytes of the body, once its full size was announced.
    static FakeResponse CutOff(
        const QByteArray& body, int bytes, const QByteArray& contentType = "application/octet-stream");
    // A transfer that stops after bytes of the body and stays open, in mid-download for ever.
    static FakeResponse StalledAfter(
        const QByteArray& body, int bytes, const QByteArray& contentType = "application/octet-stream");
    // The body, complete, but with no Content-Length: the closed connection marks its end.
    static FakeResponse WithoutSize(
        const QByteArray& body, const QByteArray& contentType = "application/octet-stream");
    FakeResponse Delayed(int milliseconds) const;
};

class FakeHttpServer;

// A back end on 127.0.0.1 with a free port that records every request and answers as the test
// programs it, per path. Paths are given without their leading "/" (as the application appends
// them to its base address: "time", "diagnostics/"). Over HTTPS it serves a self-signed
// certificate made with the openssl command when the server starts.
class FakeBackEnd : public QObject {
    Q_OBJECT
public:
    enum class Scheme { Http, Https };

    explicit FakeBackEnd(Scheme scheme = Scheme::Http, QObject* parent = nullptr);
    ~FakeBackEnd() override;

    // Listens on 127.0.0.1, port chosen by the system. False (with a warning) when it cannot.
    bool Start();

    // "http://127.0.0.1:<port>/" or "https://127.0.0.1:<port>/".
    QString BaseAddress() const;
    QString Url(const QString& path) const { return BaseAddress() + path; }
    quint16 Port() const { return m_port; }

    // The answer to every request for the path (replaces an earlier one).
    void SetResponse(const QString& path, const FakeResponse& response);
    // One-time answers for the path, used in order before the standing answer.
    void EnqueueResponse(const QString& path, const FakeResponse& response);
    // Answers every request for the path from the request itself, unless a one-time answer is
    // queued (replaces an earlier responder; takes precedence over the standing answer).
    using Responder = std::function<FakeResponse(const RecordedRequest&)>;
    void SetResponder(const QString& path, Responder responder);
    // The answer for paths without their own (404 with an empty body unless set).
    void SetDefaultResponse(const FakeResponse& response);
    // A firmware version answer at versionPath ({number, md5sum, url}) naming the file it then
    // serves at filePath.
    void ServeFirmware(const QString& versionPath, const QString& number, const QString& filePath,
        const QByteArray& content);
    // The same for a V9 device's firmware, under the back end's own paths for its name.
    void ServeV9Firmware(const QString& name, const QString& number, const QByteArray& content);

    QList<RecordedRequest> Requests() const { return m_requests; }
    QList<RecordedRequest> RequestsTo(const QString& path) const;
    int Count(const QString& path) const { return RequestsTo(path).size(); }
    void ClearRequests() { m_requests.clear(); }

    // Waits (processing events) until at least count requests have arrived in all, or for path.
    bool WaitForRequests(int count, int timeoutMs = 10000);
    bool WaitForRequestsTo(const QString& path, int count, int timeoutMs = 10000);

    // The served certificate (HTTPS only), for a test that wants to trust it.
    QSslCertificate Certificate() const { return m_certificate; }

Q_SIGNALS:
    void RequestReceived(const RecordedRequest& request);

private:
    friend class FakeHttpServer;
    FakeResponse Take(const RecordedRequest& request);
    void Record(const RecordedRequest& request);
    bool MakeCertificate();

    Scheme m_scheme;
    quint16 m_port = 0;
    std::unique_ptr<FakeHttpServer> m_server;
    QHash<QString, FakeResponse> m_responses;
    QHash<QString, QQueue<FakeResponse>> m_queued;
    QHash<QString, Responder> m_responders;
    FakeResponse m_default;
    QList<RecordedRequest> m_requests;
    QTemporaryDir m_certificateDir;
    QSslCertificate m_certificate;
    QSslKey m_key;
};

// A server that accepts every connection and closes it at once: the back end that went away
// mid-request (the client sees the remote host close the connection).
class ClosingServer : public QTcpServer {
    Q_OBJECT
public:
    explicit ClosingServer(QObject* parent = nullptr);
    bool Start();
    QString BaseAddress() const;
    int Accepted() const { return m_accepted; }

private:
    int m_accepted = 0;
};
