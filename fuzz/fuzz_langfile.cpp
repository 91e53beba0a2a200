// The binary language files read from the Languages folder.
#include "fuzz/FuzzSupport.h"

#include "core/LanguageFile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LanguageFileContents contents;
    QString error;
    const bool parsed = LanguageFile::Parse(AllBytes(data, size), &contents, &error);
    if (!parsed && error.isEmpty()) {
        std::abort(); // a refusal always says why
    }
    return 0;
}
