#pragma once

#include "core/LanguageInterface.h"

#include <QHash>

// A language service with a table the test fills; unknown keys translate to themselves.
class FakeLanguage : public LanguageInterface {
public:
    QHash<QString, QString> texts;
    QString code = QStringLiteral("en");
    int current = 1033;

    QString GetCurrentLanguageCode() override { return code; }
    QString Translate(const QString& key) override { return texts.value(key, key); }
    int GetCurrentLanguage() override { return current; }
    bool IsLanguageLoaded(int languageId) override { return loaded && languageId == current; }
    bool loaded = false;

    // Installs a fresh fake as the process's language service and returns it.
    static FakeLanguage* Install()
    {
        Languages::DeleteInstance();
        auto* fake = new FakeLanguage();
        Languages::Install([fake] { return fake; });
        Languages::Instance();
        return fake;
    }
};
