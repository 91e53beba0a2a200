/*
 * Keeps the user's settings and the back-end addresses in memory and writes changes back to
 * "settings.ini". The constructor reads the file once; afterwards the getters answer from members,
 * except the upgrade check, which opens the file again. Each setter updates its member first and
 * the file second, so a file that can't be written still leaves the new value in force until the
 * process ends.
 */
#include "core/AppSettingsInterface.h"

#include "core/LogCategories.h"
#include "core/Paths.h"
#include "core/SettingHandler.h"
#include "core/SettingKeys.h"

#include <QSettings>

namespace {
// Same value as the initializer of m_language in the header; change both together.
constexpr qint32 DefaultLanguage = 1033;

const QString LanguageKey = QStringLiteral("language");
const QString UserNameKey = QStringLiteral("username");
const QString AccountServerKey = QStringLiteral("accountserver");
const QString SkipCheckForUpgradeKey = QStringLiteral("SkipCheckForUpgrade");

}

AppSettingsInterface* AppSettingsInterface::Instance()
{
    // A function-local static: built on the first call, with initialization that is thread-safe in
    // C++, and destroyed at process exit. Callers must not delete the pointer.
    static AppSettingsInterface instance;
    return &instance;
}

AppSettingsInterface::AppSettingsInterface()
    : m_serverDate(QDate::currentDate())
{
    QSettings file(GetSettingsPath(), QSettings::IniFormat);
    SettingsReadWithoutError(file);
    const QVariant language = file.value(LanguageKey, DefaultLanguage);
    bool isNumber = false;
    // toInt clears the flag and returns 0 for text that is no number. "1043" gives 1043, while
    // "dutch" is logged and replaced by 1033. A number without a language file passes here and is
    // dealt with by LanguageController::ReloadLanguages.
    m_language = language.toInt(&isNumber);
    if (!isNumber) {
        qCWarning(LogCategoryGeneral)
            << "Ignoring invalid language" << language.toString() << "in" << GetSettingsPath();
        m_language = DefaultLanguage;
    }
    m_userName = file.value(UserNameKey, QString()).toString();
    m_accountServerUrl
        = WithTrailingSlash(file.value(AccountServerKey, SettingKeys::DefaultAccountServer()).toString());
    m_gatewayUrl = ReadBaseAddress(SettingKeys::GatewayApi);
}

AppSettingsInterface::~AppSettingsInterface() = default;

QString AppSettingsInterface::GetAccountServerUrl() const { return m_accountServerUrl; }

QString AppSettingsInterface::GetGatewayUrl() const { return m_gatewayUrl; }

QString AppSettingsInterface::GetVersionCheckUrl() const
{
    // Needs no separator, because the gateway address already ends with "/".
    return m_gatewayUrl + QStringLiteral("version/QUELIXConnect/") + QStringLiteral("windows");
}

bool AppSettingsInterface::ShouldCheckForUpgrade() const
{
    const QSettings file(GetSettingsPath(), QSettings::IniFormat);
    // The key is phrased as "skip", hence the negation: a missing key reads as false and the check
    // goes ahead.
    return !file.value(SkipCheckForUpgradeKey, false).toBool();
}

bool AppSettingsInterface::IsOnline() const { return !m_connectionState.IsFalse(); }

bool AppSettingsInterface::IsOffline() const { return m_connectionState.IsFalse(); }

QDate AppSettingsInterface::GetServerDate() const { return m_serverDate; }

bool AppSettingsInterface::SetServerDate(const QDate& date)
{
    if (date == m_serverDate) {
        return false;
    }
    m_serverDate = date;
    return true;
}

void AppSettingsInterface::SetLanguage(qint32 language)
{
    if (language == m_language) {
        return;
    }
    m_language = language;
    QSettings file(GetSettingsPath(), QSettings::IniFormat);
    if (!SettingsFileWritable(file)) {
        return;
    }
    // Reached only when the value differs from the one in memory, so choosing the current language
    // again causes no disk write.
    file.setValue(LanguageKey, language);
    file.sync();
}

QString AppSettingsInterface::GetUserName() const { return m_userName; }

qint32 AppSettingsInterface::GetLanguage() const { return m_language; }

void AppSettingsInterface::SetUserName(const QString& userName)
{
    m_userName = userName;
    QSettings file(GetSettingsPath(), QSettings::IniFormat);
    // Compares with the file and not with the member, so a name that could not be written earlier
    // is tried again on the next call. A missing key counts as an empty name, and setting an empty
    // name then writes nothing.
    if (file.value(UserNameKey, QString()).toString() == userName || !SettingsFileWritable(file)) {
        return;
    }
    file.setValue(UserNameKey, userName);
    file.sync();
}

QString AppSettingsInterface::GetSettingsPath() const { return AppDirFile(QStringLiteral("settings.ini")); }

// Points into this object, so it stays valid as long as the settings object does and must not be
// deleted.
TriState* AppSettingsInterface::GetServerConnectionState() { return &m_connectionState; }
