#include "network/UpgradeHandler.h"

#include "core/FactoryInterface.h"
#include "core/FileInterface.h"
#include "core/LogCategories.h"
#include "core/Paths.h"
#include "network/DownloadTarget.h"
#include "network/NetworkManagerInterface.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHostAddress>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace {
bool IsLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}
}

UpgradeHandler::UpgradeHandler(
    AbstractNetworkManagerInterface* network, FactoryInterface* factory, QObject* parent)
    : QObject(parent)
    , m_network(network)
    , m_factory(factory)
{
}

bool UpgradeHandler::ReplaceFile(const QString& source, const QString& target)
{
    const QByteArray sourceName = QFile::encodeName(source);
    // The new content reaches the disk before the name points at it, so a power cut leaves the
    // old file or the new one, never an empty one.
    const int descriptor = ::open(sourceName.constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    const bool synced = ::fsync(descriptor) == 0;
    ::close(descriptor);
    // rename() swaps the directory entry in one step: a reader sees either file, never a mix.
    return synced && std::rename(sourceName.constData(), QFile::encodeName(target).constData()) == 0;
}

bool UpgradeHandler::FileHasChecksum(FileInterface* file, const QString& expected)
{
    if (!file || !file->Open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray content = file->ReadAll();
    file->Close();
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex())
        == expected;
}

bool UpgradeHandler::SaveFirmwareFile(const QByteArray& data, DownloadTarget* target)
{
    const QString path = AppDirFile(target->GetFileName());
    const QString partPath = path + QStringLiteral(".part");

    bool written = false;
    {
        std::unique_ptr<FileInterface> file(m_factory->CreateFile(partPath));
        if (file && file->Open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            written = file->Write(data) == data.size();
            file->Close();
        }
    }
    if (!written) {
        QFile::remove(partPath);
        qCWarning(LogCategoryDeviceUpgrade) << "Failed to save the new version:" << target->GetName();
        return false;
    }
    // Checked from what is on disk, not from the bytes in memory.
    if (!target->VerifyFile(partPath)) {
        QFile::remove(partPath);
        qCWarning(LogCategoryDeviceUpgrade) << "Removed downloaded, incorrect CRC:" << target->GetName();
        return false;
    }
    if (!ReplaceFile(partPath, path)) {
        QFile::remove(partPath);
        qCWarning(LogCategoryDeviceUpgrade) << "Failed to save the new version:" << target->GetName();
        return false;
    }
    qCInfo(LogCategoryDeviceUpgrade) << "Downloaded new version for:" << target->GetName();
    return true;
}

void UpgradeHandler::SendRequestWithoutToken(const QString& url, std::function<void(QNetworkReply*)> tagReply)
{
    QNetworkRequest request { QUrl(url) };
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QPointer<UpgradeHandler> self(this);
    QPointer<AbstractNetworkManagerInterface> network(m_network);
    m_network->SendRequest(request, [self, network, tagReply](QNetworkReply* reply) {
        if (!self || !reply) {
            return;
        }
        reply->setProperty("RequestType", QStringLiteral("SendRequestWithoutToken"));
        if (tagReply) {
            tagReply(reply);
        }
        // Only handlers that declare handleResponse want the answer.
        if (self->metaObject()->indexOfSlot("handleResponse()") >= 0) {
            QObject::connect(reply, SIGNAL(finished()), self.data(), SLOT(handleResponse()));
        }
        if (network) {
            QObject::connect(reply, &QNetworkReply::errorOccurred, network.data(),
                &AbstractNetworkManagerInterface::OnError);
        }
    });
}

bool UpgradeHandler::IsAllowedDownloadUrl(const QString& url)
{
    const QUrl address(url, QUrl::TolerantMode);
    const QString scheme = address.scheme().toLower();
    bool allowed = false;
    if (address.isValid() && !address.host().isEmpty()) {
        allowed = scheme == QLatin1String("https")
            || (scheme == QLatin1String("http") && IsLoopbackHost(address.host()));
    }
    if (!allowed) {
        // Scheme and host only: the rest of a refused address may be anything, a data: payload included.
        qCWarning(LogCategoryDeviceUpgrade)
            << "Refused download address, scheme:" << address.scheme() << "host:" << address.host();
    }
    return allowed;
}
