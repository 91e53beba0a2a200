#pragma once

#include "core/ReplaceableService.h"

#include <QSet>
#include <QString>

struct LanguageInfo;

// The language service. The bare interface is the null object used before the real controller is
// installed: no language is loaded and every key translates to itself.
class LanguageInterface {
public:
    virtual ~LanguageInterface() = default;
    virtual QString GetCurrentLanguageCode() { return {}; }
    virtual QString Translate(const QString& key) { return key; }
    virtual void ReloadLanguages(int languageId) { Q_UNUSED(languageId) }
    virtual int GetCurrentLanguage() { return 9; }
    virtual QSet<LanguageInfo*> GetLanguages() { return {}; }
    virtual bool SwitchLanguage(int languageId)
    {
        Q_UNUSED(languageId)
        return false;
    }
};

class Languages : public ReplaceableService<LanguageInterface> { };
