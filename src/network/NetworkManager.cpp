/*
 * Sends HTTP requests in the thread the manager lives in and hands each reply to the caller's
 * callback for wiring. A request call emits a signal whose queued slot runs later in that thread
 * and ends in Issue. Issue answers plain HTTP to a non-loopback host with a reply that fails by
 * itself; other requests go to the shared QNetworkAccessManager. Replies are deleted after
 * finished, so callers read them in their finished handlers and must not keep the pointer. The
 * JSON readers turn bad input into an empty document or object.
 */
#include "network/NetworkManager.h"

#include "core/LanguageInterface.h"
#include "core/LogCategories.h"
#include "network/LoggableUrl.h"
#include "network/UrlChecks.h"

#include <QJsonParseError>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QPointer>

const char* NetworkErrorName(QNetworkReply::NetworkError code)
{
    // valueToKey gives null for a number without an enumerator. A found name points into Qt's
    // static meta-object data, so nobody frees it.
    const char* name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(code);
    return name ? name : "UnknownNetworkError";
}

namespace {

// Plain HTTP would carry the back-office token and the bearer tokens in the clear. Only a loopback
// host (a local test server) may be spoken to without TLS.
bool IsRefusedPlainHttp(const QUrl& url)
{
    return url.scheme().compare(QStringLiteral("http"), Qt::CaseInsensitive) == 0
        && !IsLoopbackHost(url.host());
}

// The reply handed to the caller of a refused request: it fails the way a request fails on the
// wire (error signal, then finished), after the callback has wired it, so callers need no special
// path.
class RefusedReply : public QNetworkReply {
public:
    RefusedReply(const QNetworkRequest& request, QNetworkAccessManager::Operation operation, QObject* parent)
        : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(operation);
        open(QIODevice::ReadOnly);
        // The error is set here, so the callback can already read error() before any signal comes.
        setError(QNetworkReply::ProtocolUnknownError, QStringLiteral("Plain HTTP is refused for this host"));
    }

    // Queued, so the signals come from the event loop after the current call has returned. The
    // access manager did not create this reply and does not report it to onFinished, hence the
    // deleteLater here.
    void Fail()
    {
        QMetaObject::invokeMethod(
            this,
            [this] {
                setFinished(true);
                Q_EMIT errorOccurred(error());
                Q_EMIT finished();
                deleteLater();
            },
            Qt::QueuedConnection);
    }

    void abort() override { }
    qint64 bytesAvailable() const override { return 0; }

protected:
    // -1 tells QIODevice that there is nothing to read, so readAll() in a handler gives an empty
    // body.
    qint64 readData(char* data, qint64 maxSize) override
    {
        Q_UNUSED(data)
        Q_UNUSED(maxSize)
        return -1;
    }
};
}

// The thread that runs the lambda becomes the manager's thread, and with it the thread of the
// queued slots and callbacks.
void InitializeNetworkManager()
{
    NetworkManagerInterface::Install(
        []() -> AbstractNetworkManagerInterface* { return new NetworkManager(); });
}

NetworkManager::NetworkManager()
    : m_accessManager(new QNetworkAccessManager(this))
{
    connect(m_accessManager, &QNetworkAccessManager::finished, this, &NetworkManager::onFinished);
    connect(m_accessManager, &QNetworkAccessManager::sslErrors, this, &NetworkManager::sslErrors);

    // A queued signal copies its arguments into an event, which needs both types known to the
    // meta-object system.
    qRegisterMetaType<QNetworkRequest>("QNetworkRequest");
    qRegisterMetaType<RegisterReplyCallback>("RegisterReplyCallback");

    connect(this, &NetworkManager::DoSendRequest, this, &NetworkManager::OnSendRequest, Qt::QueuedConnection);
    connect(this, &NetworkManager::DoPostData, this, &NetworkManager::OnPostData, Qt::QueuedConnection);
    connect(this, &NetworkManager::DoPutData, this, &NetworkManager::OnPutData, Qt::QueuedConnection);
    connect(this, &NetworkManager::DoGetSimpleRequest, this, &NetworkManager::OnGetSimpleRequest,
        Qt::QueuedConnection);

    // 60000 ms: a transfer that makes no progress for a minute is aborted and finishes with an
    // error.
    m_accessManager->setTransferTimeout(TransferTimeoutMs);
}

NetworkManager::~NetworkManager() = default;

void NetworkManager::SetTransferTimeout(int milliseconds)
{
    m_accessManager->setTransferTimeout(milliseconds);
}

// Issues a GET. The queued event carries its own copy of the request and callback, so the caller's
// objects may go away as soon as this returns.
void NetworkManager::SendRequest(const QNetworkRequest& request, RegisterReplyCallback callback)
{
    Q_EMIT DoSendRequest(request, std::move(callback));
}

void NetworkManager::PostData(
    const QNetworkRequest& request, const QByteArray& data, RegisterReplyCallback callback)
{
    Q_EMIT DoPostData(request, data, std::move(callback));
}

void NetworkManager::PutData(
    const QNetworkRequest& request, const QByteArray& data, RegisterReplyCallback callback)
{
    Q_EMIT DoPutData(request, data, std::move(callback));
}

void NetworkManager::GetSimpleRequest(const QString& address, RegisterReplyCallback callback)
{
    Q_EMIT DoGetSimpleRequest(address, std::move(callback));
}

QNetworkRequest NetworkManager::CreateRequest(const QString& address)
{
    QNetworkRequest request { QUrl(address) };
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    AddLanguageHeader(request);
    return request;
}

void NetworkManager::AddLanguageHeader(QNetworkRequest& request)
{
    request.setRawHeader("Accept-Language", Languages::Instance()->GetCurrentLanguageCode().toLatin1());
}

// Consumes the device: a second read of the same reply finds no bytes and gives an empty document.
QJsonDocument NetworkManager::ReadJsonDocument(QIODevice* reply)
{
    if (!reply) {
        return {};
    }
    QJsonParseError error {};
    QJsonDocument document = QJsonDocument::fromJson(reply->readAll(), &error);
    if (error.error != QJsonParseError::NoError) {
        return {};
    }
    return document;
}

// A document whose root is an array, such as [1, 2], gives an empty object, just as a parse error
// does.
QJsonObject NetworkManager::ReadJsonObject(QIODevice* reply) { return ReadJsonDocument(reply).object(); }

QJsonObject NetworkManager::JsonObjectFromByteArray(const QByteArray& data)
{
    return QJsonDocument::fromJson(data).object();
}

// Must be connected to the reply's signal, because the reply is found through sender(); without a
// sending reply only the code can be logged.
void NetworkManager::OnError(QNetworkReply::NetworkError code)
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply) {
        qCWarning(LogCategoryServer) << "Received" << NetworkErrorName(code) << "without a reply";
        return;
    }
    const QVariant requestType = reply->property("RequestType");
    if (requestType.isValid()) {
        qCWarning(LogCategoryServer) << "Received" << NetworkErrorName(reply->error()) << ":"
                                     << LoggableText(reply->errorString()) << "while in state"
                                     << requestType.toString();
    } else {
        qCWarning(LogCategoryServer) << "Received" << NetworkErrorName(reply->error()) << ":"
                                     << LoggableText(reply->errorString())
                                     << "NetworkError: " << NetworkErrorName(code);
    }
}

void NetworkManager::OnSendRequest(const QNetworkRequest& request, RegisterReplyCallback callback)
{
    Issue(Operation::Get, request, {}, callback);
}

void NetworkManager::OnPostData(
    const QNetworkRequest& request, const QByteArray& data, RegisterReplyCallback callback)
{
    Issue(Operation::Post, request, data, callback);
}

void NetworkManager::OnPutData(
    const QNetworkRequest& request, const QByteArray& data, RegisterReplyCallback callback)
{
    Issue(Operation::Put, request, data, callback);
}

void NetworkManager::OnGetSimpleRequest(const QString& address, RegisterReplyCallback callback)
{
    Issue(Operation::Get, QNetworkRequest(QUrl(address, QUrl::TolerantMode)), {}, callback);
}

void NetworkManager::Issue(Operation operation, const QNetworkRequest& request, const QByteArray& data,
    const RegisterReplyCallback& callback)
{
    // Checked before sending: calling an empty std::function throws, and nobody would wire the
    // reply.
    if (!callback) {
        qCWarning(LogCategoryServer) << "Dropped a request without reply callback to"
                                     << LoggableUrl(request.url());
        return;
    }
    if (IsRefusedPlainHttp(request.url())) {
        qCWarning(LogCategoryServer) << "Refused a plain-HTTP request to" << LoggableUrl(request.url())
                                     << "(only loopback hosts may be reached without TLS)";
        const auto qtOperation = operation == Operation::Get
            ? QNetworkAccessManager::GetOperation
            : (operation == Operation::Post ? QNetworkAccessManager::PostOperation
                                            : QNetworkAccessManager::PutOperation);
        // The callback connects first and Fail comes second, so the caller's handlers are in place
        // for both signals. The manager is the parent in case it goes before the deferred
        // deletion.
        auto* reply = new RefusedReply(request, qtOperation, this);
        callback(reply);
        reply->Fail();
        return;
    }
    QNetworkReply* reply = nullptr;
    switch (operation) {
    case Operation::Get:
        reply = m_accessManager->get(request);
        break;
    case Operation::Post:
        reply = m_accessManager->post(request, data);
        break;
    case Operation::Put:
        reply = m_accessManager->put(request, data);
        break;
    }
    // Runs before control returns to the event loop, so the handlers are connected before network
    // results are delivered.
    callback(reply);
}

// The deletion waits for the event loop, so finished handlers that run directly can still read the
// body.
void NetworkManager::onFinished(QNetworkReply* reply)
{
    if (reply) {
        reply->deleteLater();
    }
}

// The errors are never ignored: abort ends the reply, whose finished signal then reaches the
// caller with an error set.
void NetworkManager::sslErrors(QNetworkReply* reply, const QList<QSslError>& errors)
{
    if (reply) {
        reply->abort();
    }
    for (const QSslError& error : errors) {
        qCWarning(LogCategoryServer) << "Received SSL error" << error.errorString();
    }
}
