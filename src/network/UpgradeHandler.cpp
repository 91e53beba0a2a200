/*
 * Stores downloaded bytes by way of a ".part" file and sends plain GET requests on behalf of
 * subclasses. Saving runs in a fixed order: write, verify what was written, flush, rename; each
 * step runs only if the one before it succeeded. Requests are answered through callbacks that can
 * outlive this object, so they hold guarded pointers and do nothing once it is gone.
 */
#include "network/UpgradeHandler.h"

#include "core/FactoryInterface.h"
#include "core/FileInterface.h"
#include "core/LogCategories.h"
#include "core/Md5.h"
#include "core/Paths.h"
#include "network/DownloadTarget.h"
#include "network/NetworkManagerInterface.h"
#include "network/UrlChecks.h"

#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

UpgradeHandler::UpgradeHandler(
    AbstractNetworkManagerInterface* network, FactoryInterface* factory, QObject* parent)
    : QObject(parent)
    , m_network(network)
    , m_factory(factory)
{
}

// Both names must lie on the same file system, since rename() does not move data between file
// systems; StoreVerifiedFile ensures this by keeping the source beside the target. On failure the
// source is left for the caller to remove.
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

// Reads the whole file into memory and compares the digest text exactly. An empty file is hashed
// like any other, and a null file counts as a mismatch.
bool UpgradeHandler::FileHasChecksum(FileInterface* file, const QString& expected)
{
    if (!file || !file->Open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray content = file->ReadAll();
    file->Close();
    return Md5Hex(content) == expected;
}

UpgradeHandler::StoreResult_t UpgradeHandler::StoreVerifiedFile(
    const QByteArray& data, const QString& path, const std::function<bool(const QString&)>& verify)
{
    const QString partPath = path + QStringLiteral(".part");
    bool written = false;
    {
        // The file object lives only in this block, so it is closed and destroyed before verify
        // reads the same path and before the rename. Truncate discards what an interrupted earlier
        // save may have left under the ".part" name.
        std::unique_ptr<FileInterface> file(m_factory->CreateFile(partPath));
        if (file && file->Open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            // A short write counts as a failure: with 1000 bytes of data and 600 written, the
            // result is NotWritten. Empty data passes with 0 == 0 and is left for verify to judge.
            written = file->Write(data) == data.size();
            file->Close();
        }
    }
    StoreResult_t result = StoreResult_t::Stored;
    if (!written) {
        result = StoreResult_t::NotWritten;
    } else if (!verify(partPath)) {
        result = StoreResult_t::NotVerified;
    } else if (!ReplaceFile(partPath, path)) {
        result = StoreResult_t::NotReplaced;
    }
    // After a successful rename the ".part" name no longer exists, so only the failures have
    // something to clean up. Removing a file that was never created does no harm.
    if (result != StoreResult_t::Stored) {
        QFile::remove(partPath);
    }
    return result;
}

bool UpgradeHandler::SaveFirmwareFile(const QByteArray& data, DownloadTarget* target)
{
    // Checked from what is on disk, not from the bytes in memory.
    const StoreResult_t result = StoreVerifiedFile(data, AppDirFile(target->GetFileName()),
        [target](const QString& writtenPath) { return target->VerifyFile(writtenPath); });
    switch (result) {
    case StoreResult_t::Stored:
        qCInfo(LogCategoryDeviceUpgrade) << "Downloaded new version for:" << target->GetName();
        return true;
    case StoreResult_t::NotVerified:
        qCWarning(LogCategoryDeviceUpgrade) << "Removed downloaded, incorrect CRC:" << target->GetName();
        return false;
    case StoreResult_t::NotWritten:
    case StoreResult_t::NotReplaced:
        break;
    }
    qCWarning(LogCategoryDeviceUpgrade) << "Failed to save the new version:" << target->GetName();
    return false;
}

void UpgradeHandler::SendRequestWithoutToken(const QString& url, std::function<void(QNetworkReply*)> tagReply)
{
    QNetworkRequest request { QUrl(url) };
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QPointer<UpgradeHandler> self(this);
    QPointer<AbstractNetworkManagerInterface> network(m_network);
    // The reply may be delivered after this object or the network manager has been destroyed; the
    // QPointers turn null then, where raw pointers would dangle.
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
            // The slot is looked up by name in the meta-object of the actual subclass, because
            // this base class declares no handleResponse. The string-based connect is needed for
            // the same reason.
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
    // Examples: an https address with a host passes, plain http passes for localhost but not for
    // another host, and a relative path or a data: address fails because it has no host.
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
