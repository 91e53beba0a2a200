#pragma once

#include "network/NetworkManagerInterface.h"

#include <QList>
#include <QSslError>

class QNetworkAccessManager;

// The application's only HTTP client. It lives on the GUI thread and issues every request there:
// the request operations only emit a signal that is queued to the manager itself, so they may be
// called from any thread and always return before the request goes out. Nothing is retried.
class NetworkManager : public AbstractNetworkManagerInterface {
    Q_OBJECT
public:
    static constexpr int TransferTimeoutMs = 60000;

    NetworkManager();
    ~NetworkManager() override;

    void SendRequest(const QNetworkRequest& request, RegisterReplyCallback callback) override;
    void PostData(
        const QNetworkRequest& request, const QByteArray& data, RegisterReplyCallback callback) override;
    void PutData(
        const QNetworkRequest& request, const QByteArray& data, RegisterReplyCallback callback) override;
    void GetSimpleRequest(const QString& address, RegisterReplyCallback callback) override;
    QNetworkRequest CreateRequest(const QString& address) override;
    void AddLanguageHeader(QNetworkRequest& request) override;
    QJsonDocument ReadJsonDocument(QIODevice* reply) override;
    QJsonObject ReadJsonObject(QIODevice* reply) override;
    QJsonObject JsonObjectFromByteArray(const QByteArray& data) override;

    // Tests shorten the no-progress abort; the application keeps TransferTimeoutMs.
    void SetTransferTimeout(int milliseconds);

public Q_SLOTS:
    void OnError(QNetworkReply::NetworkError code) override;

Q_SIGNALS:
    void DoSendRequest(const QNetworkRequest& request, RegisterReplyCallback callback);
    void DoPostData(const QNetworkRequest& request, const QByteArray& data, RegisterReplyCallback callback);
    void DoPutData(const QNetworkRequest& request, const QByteArray& data, RegisterReplyCallback callback);
    void DoGetSimpleRequest(const QString& address, RegisterReplyCallback callback);

private Q_SLOTS:
    void OnSendRequest(const QNetworkRequest& request, RegisterReplyCallback callback);
    void OnPostData(const QNetworkRequest& request, const QByteArray& data, RegisterReplyCallback callback);
    void OnPutData(const QNetworkRequest& request, const QByteArray& data, RegisterReplyCallback callback);
    void OnGetSimpleRequest(const QString& address, RegisterReplyCallback callback);
    void onFinished(QNetworkReply* reply);
    void sslErrors(QNetworkReply* reply, const QList<QSslError>& errors);

private:
    enum class Operation { Get, Post, Put };
    void Issue(Operation operation, const QNetworkRequest& request, const QByteArray& data,
        const RegisterReplyCallback& callback);

    QNetworkAccessManager* m_accessManager;
};
