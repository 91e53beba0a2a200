/*
 * Compares what the back end last said about a firmware with the ledger entry and the file on
 * disk, and updates the ledger after a download. ParseServerVersion fills the server members, so
 * it has to run before VerifyFile, IsDifferentFrom, IsNewVersionAvailable or
 * StoreDownloadedVersion can give a meaningful result. Ledger values are not cached in the object:
 * ReadValue and WriteValues open the file anew on each call.
 */
#include "network/DownloadTarget.h"

#include "core/LogCategories.h"
#include "core/Md5.h"
#include "core/Paths.h"
#include "core/SettingHandler.h"
#include "core/SettingKeys.h"
#include "network/LoggableUrl.h"

#include <QJsonDocument>
#include <QSettings>
#include <QUrl>

namespace {
const QString VersionKey = QStringLiteral("version");
const QString ChecksumKey = QStringLiteral("checksum");

QString StringMember(const QJsonObject& object, const char* key)
{
    // A missing member and one of another type both end up empty: a "number" sent as 12 instead of
    // "12" counts as no version.
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}
}

DownloadTarget::DownloadTarget(Target* target)
    : m_target(target)
{
}

DownloadTarget::~DownloadTarget() = default;

const QString& DownloadTarget::GetName() const { return m_target->GetName(); }

const QString& DownloadTarget::GetFileName() const { return m_target->GetFileName(); }

QString DownloadTarget::GetVersionUrl() const
{
    return ReadBaseAddress(SettingKeys::GatewayApi) + m_target->GetVersionPath();
}

void DownloadTarget::ParseServerVersion(const QJsonObject& object)
{
    // All three members are overwritten on each call, so nothing of an earlier answer survives one
    // that lacks a member.
    m_serverVersion = StringMember(object, "number");
    m_serverChecksum = StringMember(object, "md5sum");
    m_downloadUrl = StringMember(object, "url");
    qCDebug(LogCategoryBackoffice) << "QJsonObject downloadTarget" << GetName() << GetFileName()
                                   << LoggableAnswer(object);
}

QJsonObject DownloadTarget::LoggableAnswer(const QJsonObject& object)
{
    QJsonObject loggable = object;
    const QJsonValue url = object.value(QLatin1String("url"));
    if (url.isString()) {
        loggable.insert(QLatin1String("url"), LoggableUrl(QUrl(url.toString())));
    }
    return loggable;
}

QString DownloadTarget::LedgerPath() { return AppDirFile(QStringLiteral("firmwares.ini")); }

QString DownloadTarget::ReadValue(const QString& key) const
{
    QSettings ledger(LedgerPath(), QSettings::IniFormat);
    // The group separates the targets: "version" of the target "Belmix" is stored as
    // "Belmix/version". A key not yet written reads as an empty string.
    ledger.beginGroup(GetName());
    return ledger.value(key).toString();
}

void DownloadTarget::WriteValue(const QString& key, const QString& value) { WriteValues({ { key, value } }); }

void DownloadTarget::WriteValues(const QList<std::pair<QString, QString>>& values)
{
    QSettings ledger(LedgerPath(), QSettings::IniFormat);
    // Qt rewrites the whole file and drops every line it could not read: a ledger edited by
    // hand or cut short stays as it is.
    if (!SettingsFileWritable(ledger)) {
        qCWarning(LogCategoryDeviceUpgrade)
            << "Left the unreadable firmware ledger unchanged for:" << GetName();
        return;
    }
    ledger.beginGroup(GetName());
    for (const auto& [key, value] : values) {
        ledger.setValue(key, value);
    }
    ledger.endGroup();
    // Forces the write now, so that status() below reports its outcome; otherwise the data could
    // reach the disk as late as the destructor, after the check.
    ledger.sync();
    if (ledger.status() != QSettings::NoError) {
        qCWarning(LogCategoryDeviceUpgrade) << "Failed to write the firmware ledger for:" << GetName();
    }
}

QString DownloadTarget::GetLocalVersion() const { return ReadValue(VersionKey); }

void DownloadTarget::StoreVersion(const QString& version) { WriteValue(VersionKey, version); }

void DownloadTarget::StoreChecksum(const QString& checksum) { WriteValue(ChecksumKey, checksum); }

void DownloadTarget::StoreDownloadedVersion()
{
    // In one write: Qt writes some lines it read (a key ending in a slash) back in a form it cannot
    // read, and a second write would then be refused, leaving the new checksum beside the old
    // version.
    WriteValues({ { ChecksumKey, m_serverChecksum }, { VersionKey, m_serverVersion } });
}

QString DownloadTarget::FileChecksum(const QString& path) { return FileMd5Hex(path); }

QString DownloadTarget::GetLocalFileChecksum() const { return FileChecksum(AppDirFile(GetFileName())); }

bool DownloadTarget::VerifyFile(const QString& path) const
{
    // An unreadable file has no checksum; it never matches, not even an empty server checksum.
    const QString checksum = FileChecksum(path);
    return !checksum.isEmpty() && checksum == m_serverChecksum;
}

bool DownloadTarget::IsDifferentFrom(quint16 version) const
{
    // Compares text, not numbers: with server version "12", 12 gives false and 11 gives true.
    // Before any answer, or for version 0, the result is false, as there is nothing to compare.
    return !m_serverVersion.isEmpty() && version != 0 && m_serverVersion != QString::number(version);
}

bool DownloadTarget::IsNewVersionAvailable() const
{
    const QString localVersion = GetLocalVersion();
    // Asks for a different version, not a higher one: server "5" against local "7" counts as new.
    // A matching ledger is not enough, since the file may have been deleted or changed since; it
    // is hashed only when both ledger values match.
    const bool upToDate = localVersion == m_serverVersion && ReadValue(ChecksumKey) == m_serverChecksum
        && GetLocalFileChecksum() == m_serverChecksum;
    if (upToDate) {
        qCInfo(LogCategoryDeviceUpgrade) << "No new version available for:" << GetName();
    } else {
        qCInfo(LogCategoryDeviceUpgrade) << "New version available for:" << GetName()
                                         << "Server:" << m_serverVersion << "Local:" << localVersion;
    }
    return !upToDate;
}
