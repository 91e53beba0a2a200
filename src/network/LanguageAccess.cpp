/*
 * Holds two replaceable functions and calls them on request, with a fallback answer while one is
 * empty.
 */
#include "network/LanguageAccess.h"

namespace {
LanguageAccess::CodeFunction& CodeSlot()
{
    // Built on the first call, so a hook can be set regardless of the order in which static
    // objects are initialised.
    static LanguageAccess::CodeFunction function;
    return function;
}

LanguageAccess::TranslateFunction& TranslateSlot()
{
    static LanguageAccess::TranslateFunction function;
    return function;
}
}

namespace LanguageAccess {
void SetCurrentLanguageCodeFunction(CodeFunction function) { CodeSlot() = std::move(function); }

void SetTranslateFunction(TranslateFunction function) { TranslateSlot() = std::move(function); }

QString CurrentLanguageCode()
{
    const auto& function = CodeSlot();
    return function ? function() : QString();
}

QString Translate(const QString& key)
{
    const auto& function = TranslateSlot();
    return function ? function(key) : key;
}
}
