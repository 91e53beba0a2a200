#pragma once

#include "model/FirmwareTargetInterface.h"
#include "network/FirmwareTargets.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <utility>

// One firmware download target: the back end's last version answer for it, its entry in the
// version ledger "firmwares.ini" and the MD5 checks of its file in the application folder.
class DownloadTarget : public FirmwareTargetInterface {
public:
    // Takes the target over.
    explicit DownloadTarget(Target* target);
    ~DownloadTarget() override;

    DownloadTarget(const DownloadTarget&) = delete;
    DownloadTarget& operator=(const DownloadTarget&) = delete;

    virtual bool VerifyFile(const QString& path) const;
    virtual QString GetVersionUrl() const;
    virtual void WriteValue(const QString& key, const QString& value);
    virtual QString ReadValue(const QString& key) const;

    const QString& GetName() const;
    const QString& GetFileName() const;

    void ParseServerVersion(const QJsonObject& object);
    const QString& GetServerVersion() const { return m_serverVersion; }
    const QString& GetServerChecksum() const { return m_serverChecksum; }
    const QString& GetDownloadUrl() const { return m_downloadUrl; }

    QString GetLocalVersion() const;
    void StoreVersion(const QString& version);
    void StoreChecksum(const QString& checksum);
    // Records the server's checksum and version as the stored file's.
    void StoreDownloadedVersion();

    static QString FileChecksum(const QString& path);
    QString GetLocalFileChecksum() const;

    // The transponder model asks it whether the transponder needs an update.
    bool IsDifferentFrom(quint16 version) const override;
    bool IsNewVersionAvailable() const;

    // The ledger's path: the application folder, the native separator, "firmwares.ini".
    static QString LedgerPath();

    // A version answer fit for the log: its "url" without user info, query and fragment, which
    // may carry a download signature.
    static QJsonObject LoggableAnswer(const QJsonObject& object);

private:
    // Sets the keys in the target's group in one rewrite of the ledger, or none of them.
    void WriteValues(const QList<std::pair<QString, QString>>& values);

    std::unique_ptr<Target> m_target;
    QString m_serverVersion;
    QString m_downloadUrl;
    QString m_serverChecksum;
};
