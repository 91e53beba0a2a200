#include "core/SettingHandler.h"

#include "core/LogCategories.h"

#include <QFile>
#include <QMetaEnum>
#include <QSettings>
#include <QTemporaryFile>

namespace {
void LogReadError(QSettings::Status status)
{
    qCCritical(LogCategoryGeneral) << "Error occurred while reading settings"
                                   << QMetaEnum::fromType<QSettings::Status>().valueToKey(status);
}

// Qt keeps every settings file it has parsed in a cache of its own and reads it again only when it
// changed, so a second settings object on a broken file reports no error. A copy under a name of
// its own is parsed afresh.
QSettings::Status StatusOfFreshRead(const QString& path)
{
    QFile file(path);
    if (!file.exists()) {
        return QSettings::NoError;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return QSettings::AccessError;
    }
    const QByteArray contents = file.readAll();
    QTemporaryFile copy;
    if (!copy.open() || copy.write(contents) != contents.size() || !copy.flush()) {
        // Without a copy, Qt's own read (which found no error) is all there is to go by.
        return QSettings::NoError;
    }
    QSettings parsed(copy.fileName(), QSettings::IniFormat);
    parsed.allKeys();
    return parsed.status();
}
}

SettingHandler::SettingHandler() { QSettings::setDefaultFormat(QSettings::IniFormat); }

QVariant SettingHandler::Value(const QString& key, const QVariant& defaultValue, bool writeBack)
{
    QSettings settings;
    const bool present = settings.contains(key);
    const QVariant value = settings.value(key, defaultValue);
    if (!SettingsReadWithoutError(settings)) {
        return value;
    }
    // An existing value is left as it is: writing it back unchanged would only rewrite the file and
    // drop the user's comments.
    if (writeBack && !present && SettingsFileWritable(settings)) {
        settings.setValue(key, value);
    }
    return value;
}

void SettingHandler::SetValue(const QString& key, const QVariant& value)
{
    QSettings settings;
    if (!SettingsFileWritable(settings)) {
        return;
    }
    settings.setValue(key, value);
    settings.sync();
}

void SettingHandler::Remove(const QString& key)
{
    QSettings settings;
    if (!SettingsFileWritable(settings)) {
        return;
    }
    settings.remove(key);
    settings.sync();
}

void SetSettingsInstance()
{
    Settings::Install([]() -> SettingsInterface* { return new SettingHandler(); });
}

bool SettingsReadWithoutError(QSettings& settings)
{
    // The file is read lazily; asking for a key makes the status tell about the file on disk.
    settings.contains(QStringLiteral("General"));
    const QSettings::Status status = settings.status();
    if (status != QSettings::NoError) {
        LogReadError(status);
        return false;
    }
    return true;
}

bool SettingsFileWritable(QSettings& settings)
{
    if (!SettingsReadWithoutError(settings)) {
        return false;
    }
    const QSettings::Status status = StatusOfFreshRead(settings.fileName());
    if (status != QSettings::NoError) {
        LogReadError(status);
        return false;
    }
    return true;
}
