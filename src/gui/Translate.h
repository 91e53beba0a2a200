#pragma once

#include "core/LanguageInterface.h"

#include <QString>

// The current language's text for a translation key (the key itself when it has none).
inline QString Tr(const QString& key) { return Languages::Instance()->Translate(key); }
inline QString Tr(const char* key) { return Languages::Instance()->Translate(QString::fromLatin1(key)); }
