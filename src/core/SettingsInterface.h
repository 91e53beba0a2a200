#pragma once

#include "core/ReplaceableService.h"

#include <QString>
#include <QVariant>

// The settings service. The bare interface is the null object used before the real handler is
// installed: it answers every read with an invalid value (not the default) and ignores writes.
class SettingsInterface {
public:
    virtual ~SettingsInterface() = default;
    virtual QVariant Value(const QString& key, const QVariant& defaultValue, bool writeBack)
    {
        Q_UNUSED(key)
        Q_UNUSED(defaultValue)
        Q_UNUSED(writeBack)
        return {};
    }
    virtual void SetValue(const QString& key, const QVariant& value)
    {
        Q_UNUSED(key)
        Q_UNUSED(value)
    }
    virtual void Remove(const QString& key) { Q_UNUSED(key) }
};

class Settings : public ReplaceableService<SettingsInterface> {
};
