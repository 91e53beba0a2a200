/*
 * Builds a reply that carries its error from the start and finishes it through one queued call.
 */
#include "network/FailedReply.h"

FailedReply::FailedReply(const QNetworkRequest& request, QNetworkAccessManager::Operation operation,
    QNetworkReply::NetworkError error, const QString& errorText, QObject* parent)
    : QNetworkReply(parent)
{
    setRequest(request);
    setUrl(request.url());
    setOperation(operation);
    open(QIODevice::ReadOnly);
    setError(error, errorText);
}

void FailedReply::Fail()
{
    // Deleting the reply first drops the queued call. The finished flag is set before the signals,
    // so slots already see isFinished() as true.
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

qint64 FailedReply::readData(char* data, qint64 maxSize)
{
    Q_UNUSED(data)
    Q_UNUSED(maxSize)
    return -1;
}
