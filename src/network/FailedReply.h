#pragma once

#include <QNetworkAccessManager>
#include <QNetworkReply>

// A reply that fails without reaching the wire, the way a request fails on it: after Fail() the
// error signal, then finished, on the next turn of the event loop, so a caller that wired the
// reply first needs no special path. It deletes itself afterwards.
class FailedReply : public QNetworkReply {
public:
    FailedReply(const QNetworkRequest& request, QNetworkAccessManager::Operation operation,
        QNetworkReply::NetworkError error, const QString& errorText, QObject* parent);

    void Fail();

    void abort() override { }
    qint64 bytesAvailable() const override { return 0; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
};
