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

// Logs a read error that the store behind settings reports. False when there was one.
bool SettingsReadWithoutError(QSettings& settings);

// True when the file behind settings may be written: it is missing, or Qt reads it without an
// error. Otherwise logs the error and returns false. Qt rewrites the whole file on any write and
// drops what it could not parse, so writing to such a file would throw away the user's lines.
bool SettingsFileWritable(QSettings& settings);
