#pragma once

#include <QString>

#include <functional>

// The HTTP client and the account models need two things from the language service: the current
// language code (for "Accept-Language") and the translation of a key. They reach the service
// through these hooks, which main wires to the language service; unwired, the code is empty and a
// key translates to itself (as the language service does before the first language switch).
namespace LanguageAccess {
using CodeFunction = std::function<QString()>;
using TranslateFunction = std::function<QString(const QString&)>;

void SetCurrentLanguageCodeFunction(CodeFunction function);
void SetTranslateFunction(TranslateFunction function);

QString CurrentLanguageCode();
QString Translate(const QString& key);
}
