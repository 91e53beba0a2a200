#pragma once

#include "core/LanguageInterface.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

// The language service: the ".lang" files in the folder "Languages" of the application folder,
// the current language and the translations of every key loaded so far.
class LanguageController : public QObject, public LanguageInterface {
    Q_OBJECT
public:
    // No language names this identifier, so the first switch to any real one goes ahead.
    static constexpr int NoLanguage = 9;
    static constexpr int English = 1033;

    LanguageController();
    ~LanguageController() override;

    QString GetCurrentLanguageCode() override;
    QString Translate(const QString& key) override;
    // Falls back to English, then to the first language found, when the identifier has no file.
    void ReloadLanguages(int languageId) override;
    int GetCurrentLanguage() override;
    QList<LanguageInfo> GetLanguages() override;
    bool SwitchLanguage(int languageId) override;
    bool IsLanguageLoaded(int languageId) override;

    // The folder scanned for ".lang" files, ending with "/".
    static QString LanguageFolder();

Q_SIGNALS:
    // After every successful switch, with the new identifier.
    void LanguageChanged(int languageId);

private:
    void LoadLanguages();
    const LanguageInfo* FindLanguage(int languageId) const;

    int m_current = NoLanguage;
    const QHash<int, QString> m_codes;
    QList<LanguageInfo> m_languages;
    // A switch only overwrites the keys the new file carries, so a key missing from one language
    // keeps the text of the language loaded before.
    QMap<QString, QString> m_translations;
};

// Makes Languages::Instance build a LanguageController.
void SetLanguageInstance();
