#pragma once

#include "core/ReplaceableService.h"

#include <QList>
#include <QString>

// One loaded language file.
struct LanguageInfo {
    qint32 languageId = 0;
    // Read from the file and kept; it has no meaning to the application.
    qint32 headerValue = 0;
    QString displayName;
    QString filePath;
};

// The language service. Languages are Windows language identifiers (1033 English, 1043 Dutch,
// 1041 Japanese). The bare interface is the null object used before the real controller is
// installed: every text is empty, no language is loaded, the current language is 0 and nothing
// switches.
class LanguageInterface {
public:
    virtual ~LanguageInterface() = default;
    // The two-letter code of the current language ("en", "nl", "jp"), empty for other identifiers.
    virtual QString GetCurrentLanguageCode() { return {}; }
    virtual QString Translate(const QString& key)
    {
        Q_UNUSED(key)
        return {};
    }
    // Scans the language folder again, then switches to the identifier.
    virtual void ReloadLanguages(int languageId) { Q_UNUSED(languageId) }
    virtual int GetCurrentLanguage() { return 0; }
    virtual QList<LanguageInfo> GetLanguages() { return {}; }
    // True when the language changed; false when it already was current or is not loaded.
    virtual bool SwitchLanguage(int languageId)
    {
        Q_UNUSED(languageId)
        return false;
    }
    // Whether a file for the identifier is loaded. Only a loaded identifier is worth storing as
    // the user's choice: the current one is a placeholder while no language file was found.
    virtual bool IsLanguageLoaded(int languageId)
    {
        Q_UNUSED(languageId)
        return false;
    }
};

class Languages : public ReplaceableService<LanguageInterface> { };
