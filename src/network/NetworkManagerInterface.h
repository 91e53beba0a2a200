#pragma once

#include "core/ReplaceableService.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QString>

#include <functional>

class QIODevice;

// Called once, on the GUI thread, with the reply of a request that was just issued: the place to
// name the request ("RequestType") and to connect the reply's signals.
using RegisterReplyCallback = std::function<void(QNetworkReply*)>;
Q_DECLARE_METATYPE(RegisterReplyCallback)

// The HTTP client's interface. The bare class is the null object that stands in until main
// installs the real client: requests do nothing and never call back, the request builder gives an
// empty request, the JSON readers give empty documents and objects.
class AbstractNetworkManagerInterface : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AbstractNetworkManagerInterface() override = default;

    virtual void SendRequest(const QNetworkRequest& request, RegisterReplyCallback callback)
    {
        Q_UNUSED(request)
        Q_UNUSED(callback)
    }
    virtual void PostData(
        const QNetworkRequest& request, const QByteArray& data, RegisterReplyCallback callback)
    {
        Q_UNUSED(request)
        Q_UNUSED(data)
        Q_UNUSED(callback)
    }
    virtual void PutData(
        const QNetworkRequest& request, const QByteArray& data, RegisterReplyCallback callback)
    {
        Q_UNUSED(request)
        Q_UNUSED(data)
        Q_UNUSED(callback)
    }
    virtual void GetSimpleRequest(const QString& address, RegisterReplyCallback callback)
    {
        Q_UNUSED(address)
        Q_UNUSED(callback)
    }
    virtual QNetworkRequest CreateRequest(const QString& address)
    {
        Q_UNUSED(address)
        return {};
    }
    virtual void AddLanguageHeader(QNetworkRequest& request) { Q_UNUSED(request) }
    virtual QJsonDocument ReadJsonDocument(QIODevice* reply)
    {
        Q_UNUSED(reply)
        return {};
    }
    virtual QJsonObject ReadJsonObject(QIODevice* reply)
    {
        Q_UNUSED(reply)
        return {};
    }
    virtual QJsonObject JsonObjectFromByteArray(const QByteArray& data)
    {
        Q_UNUSED(data)
        return {};
    }

public Q_SLOTS:
    virtual void OnError(QNetworkReply::NetworkError code) { Q_UNUSED(code) }

Q_SIGNALS:
    // The back end is reachable again (emitted by the main window).
    void ConnectionRestored();
};

class NetworkManagerInterface : public ReplaceableService<AbstractNetworkManagerInterface> { };

// The enumeration name of a network error, for log lines.
const char* NetworkErrorName(QNetworkReply::NetworkError code);

// Installs the real HTTP client's factory; the client itself is built on first use.
void InitializeNetworkManager();
