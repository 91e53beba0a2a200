#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class AbstractNetworkManagerInterface;
class DownloadTarget;
class FactoryInterface;
class FileInterface;
class QNetworkReply;

// The base of the download handlers: the HTTP client and the factory (neither owned), saving and
// verifying a downloaded firmware file and a plain version request.
class UpgradeHandler : public QObject {
    Q_OBJECT
public:
    UpgradeHandler(
        AbstractNetworkManagerInterface* network, FactoryInterface* factory, QObject* parent = nullptr);
    ~UpgradeHandler() override = default;

    // True when the file opens for reading and the MD5 of its whole content is the expected one.
    static bool FileHasChecksum(FileInterface* file, const QString& expected);

    // Stores the bytes as the target's file in the application folder when their MD5 is the
    // server's. The bytes go to a file beside the old one first and replace it only once they are
    // on disk and verified, so a failed or corrupt download never costs the good file. The ledger
    // is left to the caller.
    bool SaveFirmwareFile(const QByteArray& data, DownloadTarget* target);

    // A GET of the url with the Content-Type "application/json" and no other header. The reply's
    // finished reaches a subclass's handleResponse slot when it has one; tagReply, when given, is
    // called with the reply before anything else can happen to it.
    void SendRequestWithoutToken(const QString& url, std::function<void(QNetworkReply*)> tagReply = {});

    // Download addresses come from the back end's answers: only HTTPS (or plain HTTP to this
    // machine) is fetched. Anything else is refused with a log line.
    static bool IsAllowedDownloadUrl(const QString& url);

protected:
    enum class StoreResult_t { Stored, NotWritten, NotVerified, NotReplaced };

    // Writes the bytes to a file beside path, lets verify check what reached the disk, and only
    // then puts that file in path's place. On any failure the file at path is left untouched and
    // the file beside it is removed.
    StoreResult_t StoreVerifiedFile(
        const QByteArray& data, const QString& path, const std::function<bool(const QString&)>& verify);

    // Puts the fully written source file in the place of the target, durably and in one step.
    static bool ReplaceFile(const QString& source, const QString& target);

    AbstractNetworkManagerInterface* m_network;
    FactoryInterface* m_factory;
};
