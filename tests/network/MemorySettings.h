#pragma once

#include "core/SettingsInterface.h"

#include <QHash>

// A settings service held in memory: stored values win, otherwise the reader's default.
class MemorySettings : public SettingsInterface {
public:
    QVariant Value(const QString& key, const QVariant& defaultValue, bool writeBack) override
    {
        Q_UNUSED(writeBack)
        return m_values.value(key, defaultValue);
    }
    void SetValue(const QString& key, const QVariant& value) override { m_values.insert(key, value); }
    void Remove(const QString& key) override { m_values.remove(key); }

    // Installs a fresh store as the process's settings service and returns it.
    static MemorySettings* Install()
    {
        Settings::ResetForTests();
        Settings::Install([] { return new MemorySettings(); });
        return static_cast<MemorySettings*>(Settings::Instance());
    }

private:
    QHash<QString, QVariant> m_values;
};
