// Turns a readable language source into the binary ".lang" file that the application loads.
//
//   qc_langtool SOURCE OUTPUT
//
// The source is UTF-8 text, one item a line; blank lines and lines starting with '#' are ignored:
//   @header 1                    the file's header value (kept by the reader, not interpreted)
//   @id 1033                     the Windows language identifier
//   @name English                the display name shown in the language menu
//   tuvoLabel_Battery = Battery  a translation: key, '=', text
// Blanks around keys and texts are dropped. In a text, "\n" is a line break, "\t" a tab, "\s" a
// blank (for one that must stay at either end) and "\\" a backslash.
//
// Written without Qt so that it builds and runs on the build machine alone.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The flags tell a directive that was given from a value that is merely 0, and let a second one be
// refused. Without an @header line the header stays 0 and is written as such; the id and the name
// are required.
struct Source {
    bool hasHeader = false;
    bool hasId = false;
    bool hasName = false;
    int32_t header = 0;
    int32_t id = 0;
    std::string name;
    // A vector, so that the translations are written in the order of the source.
    std::vector<std::pair<std::string, std::string>> entries;
};

// The carriage return counts as a blank because the source is opened in binary mode, where a line
// ending in CR LF keeps its CR.
std::string Trim(const std::string& text)
{
    const char* blanks = " \t\r";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Takes the whole text or nothing: "12x" fails because stoll stops after 2 of 3 characters.
// Parsing into a long long lets a number just outside 32 bits, such as 2147483648, be caught by
// the range check; larger ones, and text without digits, make stoll throw.
bool ParseInt(const std::string& text, int32_t* value)
{
    if (text.empty()) {
        return false;
    }
    try {
        size_t used = 0;
        const long long parsed = std::stoll(text, &used, 10);
        if (used != text.size() || parsed < INT32_MIN || parsed > INT32_MAX) {
            return false;
        }
        *value = static_cast<int32_t>(parsed);
        return true;
    } catch (...) {
        return false;
    }
}

// On failure `out` holds the part converted so far and must not be used.
bool Unescape(const std::string& text, std::string* out, std::string* error)
{
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out->push_back(text[i]);
            continue;
        }
        // Steps on to the character after the backslash, so in "\\n" the second backslash is used
        // up and the n stays a plain letter.
        if (++i == text.size()) {
            *error = "a backslash ends the text";
            return false;
        }
        switch (text[i]) {
        case 'n':
            out->push_back('\n');
            break;
        case 't':
            out->push_back('\t');
            break;
        case 's':
            out->push_back(' ');
            break;
        case '\\':
            out->push_back('\\');
            break;
        default:
            *error = std::string("unknown escape \\") + text[i];
            return false;
        }
    }
    return true;
}

// Decodes each sequence and checks its value as well as its form. For example C3 A9 gives 3 from
// the first byte, then (3 << 6) | 0x29 = 0xE9, which is valid for two bytes.
bool ValidUtf8(const std::string& text)
{
    size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        size_t more = 0;
        uint32_t code = 0;
        if (byte < 0x80) {
            ++i;
            continue;
        } else if ((byte & 0xE0) == 0xC0) {
            more = 1;
            code = byte & 0x1F;
        } else if ((byte & 0xF0) == 0xE0) {
            more = 2;
            code = byte & 0x0F;
        } else if ((byte & 0xF8) == 0xF0) {
            more = 3;
            code = byte & 0x07;
        } else {
            return false;
        }
        // The last byte needed is at i + more, so a sequence cut off by the end of the line is
        // refused before it is read.
        if (i + more >= text.size()) {
            return false;
        }
        for (size_t k = 1; k <= more; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (next & 0x3F);
        }
        // Indexed by the number of following bytes: the least value that needs that length. C0 80
        // decodes to 0, below 0x80, and is refused as overlong; surrogates and values above
        // 0x10FFFF are refused too.
        const uint32_t smallest[] = { 0, 0x80, 0x800, 0x10000 };
        if (code < smallest[more] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += more + 1;
    }
    return true;
}

// Goes on after a bad line, so one run reports every line at fault. `source` may be partly filled
// when this returns false and is then not to be written.
bool ReadSource(const std::string& path, Source* source)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << path << ": cannot be opened\n";
        return false;
    }
    std::set<std::string> keys;
    std::string line;
    int number = 0;
    bool ok = true;
    // Prints the message with the current line number and makes the final result false; the caller
    // still has to skip the line itself.
    auto fail = [&](const std::string& message) {
        std::cerr << path << ':' << number << ": " << message << '\n';
        ok = false;
    };
    while (std::getline(in, line)) {
        ++number;
        // Some editors put a byte order mark before the first line; left in, it would become part
        // of the first key or hide a '#' or '@'.
        if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            line.erase(0, 3);
        }
        if (!ValidUtf8(line)) {
            fail("not UTF-8");
            continue;
        }
        const std::string text = Trim(line);
        if (text.empty() || text[0] == '#') {
            continue;
        }
        if (text[0] == '@') {
            const auto blank = text.find_first_of(" \t");
            const std::string directive = text.substr(0, blank);
            const std::string argument
                = blank == std::string::npos ? std::string() : Trim(text.substr(blank));
            if (directive == "@header") {
                if (source->hasHeader || !ParseInt(argument, &source->header)) {
                    fail("@header needs one number, once");
                }
                // Set even after a bad value, so a faulty line is not also reported as missing at
                // the end, and a second one still counts as a repeat.
                source->hasHeader = true;
            } else if (directive == "@id") {
                if (source->hasId || !ParseInt(argument, &source->id)) {
                    fail("@id needs one number, once");
                }
                source->hasId = true;
            } else if (directive == "@name") {
                std::string error;
                if (source->hasName || argument.empty() || !Unescape(argument, &source->name, &error)) {
                    fail("@name needs a name, once");
                }
                source->hasName = true;
            } else {
                fail("unknown directive " + directive);
            }
            continue;
        }
        // Splits at the first '=', so a text may contain more of them: "a = b=c" gives the key "a"
        // and the text "b=c".
        const auto equals = text.find('=');
        if (equals == std::string::npos) {
            fail("expected key = text");
            continue;
        }
        const std::string key = Trim(text.substr(0, equals));
        if (key.empty() || key.find_first_of(" \t") != std::string::npos) {
            fail("a key is one word");
            continue;
        }
        std::string value;
        std::string error;
        // Trimmed before the escapes are replaced; the other way round, the blank made by "\s" at
        // either end would be dropped again. An empty text is accepted.
        if (!Unescape(Trim(text.substr(equals + 1)), &value, &error)) {
            fail(error);
            continue;
        }
        if (!keys.insert(key).second) {
            fail("key " + key + " appears twice");
            continue;
        }
        source->entries.emplace_back(key, value);
    }
    if (!source->hasId) {
        number = 0;
        fail("@id is missing");
    }
    if (!source->hasName) {
        number = 0;
        fail("@name is missing");
    }
    return ok;
}

// Writes four bytes, lowest first, whatever the byte order of the machine: 1033 (0x409) becomes 09
// 04 00 00. The unsigned copy keeps the shifts well defined for negative values.
void PutInt(std::string* out, int32_t value)
{
    const auto raw = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) {
        out->push_back(static_cast<char>((raw >> shift) & 0xFF));
    }
}

// The length counts UTF-8 bytes, not characters, and no terminating zero follows: "Hi" becomes 02
// 00 00 00 48 69.
bool PutText(std::string* out, const std::string& text)
{
    if (text.size() > INT32_MAX) {
        return false;
    }
    PutInt(out, static_cast<int32_t>(text.size()));
    out->append(text);
    return true;
}

// The layout is header, id, name, number of entries, then key and text for each entry. The file
// has no field names or markers, so a reader must take the items in exactly this order.
bool Write(const Source& source, const std::string& path)
{
    std::string data;
    PutInt(&data, source.header);
    PutInt(&data, source.id);
    PutText(&data, source.name);
    PutInt(&data, static_cast<int32_t>(source.entries.size()));
    for (const auto& entry : source.entries) {
        if (!PutText(&data, entry.first) || !PutText(&data, entry.second)) {
            std::cerr << path << ": text too long\n";
            return false;
        }
    }
    // Written beside the target and renamed, so a failed run never leaves half a file behind.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        // Closed before the check, because buffered data may reach the disk only now and fail
        // there. The same check also catches a file that could not be opened.
        out.close();
        if (!out) {
            std::cerr << temporary << ": cannot be written\n";
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::cerr << path << ": cannot be written\n";
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}

// Returns 2 for a wrong call and 1 when reading or writing fails, so a build script can stop. A
// source with any fault leaves an existing output untouched.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: qc_langtool SOURCE OUTPUT\n";
        return 2;
    }
    Source source;
    if (!ReadSource(argv[1], &source)) {
        return 1;
    }
    return Write(source, argv[2]) ? 0 : 1;
}
