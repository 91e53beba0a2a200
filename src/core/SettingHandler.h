#pragma once

#include "core/SettingsInterface.h"

class QSettings;

// The settings service over the user-scope INI settings store. Every call opens and closes its own
// settings object, so it may be called from any thread and sees changes made by hand or by another
// process.
class SettingHandler : public SettingsInterface {
public:
    SettingHandler();

    QVariant Value(const QString& key, const QVariant& defaultValue, bool writeBack) override;
    void SetValue(const QString& key, const QVariant& value) override;
    void Remove(const QString& key) override;
};

// Makes Settings::Instance build a SettingHandler.
void SetSettingsInstance();

// True when the store behind settings could be read. Otherwise logs the read error and returns
// false: Qt rewrites the whole file on any write, so writing to a file it could not read would
// throw away what the user has there.
bool SettingsStoreReadable(QSettings& settings);
