#include "core/SettingHandler.h"

#include "core/LogCategories.h"

#include <QMetaEnum>
#include <QSettings>

SettingHandler::SettingHandler() { QSettings::setDefaultFormat(QSettings::IniFormat); }

QVariant SettingHandler::Value(const QString& key, const QVariant& defaultValue, bool writeBack)
{
    QSettings settings;
    const bool present = settings.contains(key);
    const QVariant value = settings.value(key, defaultValue);
    if (!SettingsStoreReadable(settings)) {
        return value;
    }
    // An existing value is left as it is: writing it back unchanged would only rewrite the file and
    // drop the user's comments.
    if (writeBack && !present) {
        settings.setValue(key, value);
    }
    return value;
}

void SettingHandler::SetValue(const QString& key, const QVariant& value)
{
    QSettings settings;
    if (!SettingsStoreReadable(settings)) {
        return;
    }
    settings.setValue(key, value);
    settings.sync();
}

void SettingHandler::Remove(const QString& key)
{
    QSettings settings;
    if (!SettingsStoreReadable(settings)) {
        return;
    }
    settings.remove(key);
    settings.sync();
}

void SetSettingsInstance()
{
    Settings::Install([]() -> SettingsInterface* { return new SettingHandler(); });
}

bool SettingsStoreReadable(QSettings& settings)
{
    // The file is read lazily; asking for a key makes the status tell about the file on disk.
    settings.contains(QStringLiteral("General"));
    const QSettings::Status status = settings.status();
    if (status == QSettings::NoError) {
        return true;
    }
    qCCritical(LogCategoryGeneral) << "Error occurred while reading settings"
                                   << QMetaEnum::fromType<QSettings::Status>().valueToKey(status);
    return false;
}
