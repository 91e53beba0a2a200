/*
 * Converts between bytes and hexadecimal text. The functions that read bytes take lowercase
 * digits, move the position only on success and read a bad digit as 0 with a warning. The
 * HexToUInt functions take a whole text in either case as little-endian, reverse its byte pairs
 * and return 0 with a warning when it does not parse.
 */
#include "serial/HexConversion.h"

#include "core/LogCategories.h"

namespace {
constexpr char Digits[] = "0123456789abcdef";

// 0 for anything but "0"-"9" and "a"-"f"; `valid` is cleared then.
int LowerHexValue(char c, bool& valid)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    valid = false;
    return 0;
}

// False only when fewer than 2 * N characters are left, with position and bytes untouched. Bad
// digits still give true.
template <size_t N> bool ReadBytes(QByteArrayView text, qsizetype& position, std::array<quint8, N>& bytes)
{
    constexpr qsizetype needed = static_cast<qsizetype>(2 * N);
    // The first two tests keep the subtraction in range, and subtracting avoids the overflow that
    // position + needed could have.
    if (position < 0 || position > text.size() || text.size() - position < needed) {
        return false;
    }
    bool valid = true;
    for (size_t i = 0; i < N; ++i) {
        const int high = LowerHexValue(text[position + static_cast<qsizetype>(2 * i)], valid);
        const int low = LowerHexValue(text[position + static_cast<qsizetype>(2 * i + 1)], valid);
        // A bad digit costs only its own half: "4x" gives 0x40.
        bytes[i] = static_cast<quint8>((high << 4) | low);
    }
    if (!valid) {
        qCWarning(LogCategoryGeneral) << "Non-hexadecimal character read as 0 in"
                                      << text.sliced(position, needed).toByteArray();
    }
    position += needed;
    return true;
}

bool IsHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// Reverses, checks every character (QString's own parser would also take a "0x" prefix, a sign or
// blanks), parses at the given width and checks the length.
quint32 ParseLittleEndian(
    const QString& text, qsizetype expectedLength, bool wide, const char* failureMessage)
{
    // "3412" becomes "1234" and is read as 0x1234, 4660.
    const QString reversed = ReverseHexBytes(text);
    bool ok = !reversed.isEmpty();
    for (const QChar c : reversed) {
        ok = ok && IsHexDigit(c);
    }
    quint32 value = 0;
    if (ok) {
        // The narrow parse fails above FFFF instead of cutting the value.
        value = wide ? reversed.toUInt(&ok, 16) : reversed.toUShort(&ok, 16);
    }
    if (!ok) {
        qCWarning(LogCategoryGeneral) << failureMessage << reversed;
        value = 0;
    }
    // A wrong length only warns: "34" read as a uint16 still gives 0x34.
    if (reversed.size() != expectedLength) {
        qCWarning(LogCategoryGeneral) << "The length of the hex string doesn't match with the type";
    }
    return value;
}
}

// A negative position counts as 0, and text grows when the two digits do not fit. The result is
// the position for the next byte.
qsizetype ByteToHex(quint8 byte, QByteArray& text, qsizetype position)
{
    if (position < 0) {
        position = 0;
    }
    if (text.size() < position + 2) {
        text.resize(position + 2);
    }
    text[position] = Digits[byte >> 4];
    text[position + 1] = Digits[byte & 0x0f];
    return position + 2;
}

bool HexToByte(QByteArrayView text, qsizetype& position, quint8& byte)
{
    std::array<quint8, 1> read {};
    if (!ReadBytes(text, position, read)) {
        return false;
    }
    // Assigned only after a successful read, so byte keeps its value on failure.
    byte = read[0];
    return true;
}

bool HexToBytes2(QByteArrayView text, qsizetype& position, std::array<quint8, 2>& bytes)
{
    return ReadBytes(text, position, bytes);
}

bool HexToBytes4(QByteArrayView text, qsizetype& position, std::array<quint8, 4>& bytes)
{
    return ReadBytes(text, position, bytes);
}

QString ReverseHexBytes(const QString& text)
{
    QString reversed;
    // One more than the text, for the zero that pads an odd length.
    reversed.reserve(text.size() + 1);
    const QStringView view(text);
    qsizetype end = text.size();
    for (; end >= 2; end -= 2) {
        // A view, not mid(): a line of a few hundred bytes would make as many small strings.
        reversed += view.sliced(end - 2, 2);
    }
    // An odd text leaves its first digit over, which becomes a pair of its own: "123" gives
    // "2301".
    if (end == 1) {
        reversed += QLatin1Char('0');
        reversed += text.at(0);
    }
    return reversed;
}

quint8 HexToUInt8(const QString& text)
{
    // The parse is 16 bits wide, so a four-digit text gets through with a length warning. The mask
    // then keeps its first pair: "3412" gives 0x34.
    return static_cast<quint8>(ParseLittleEndian(text, 2, false, "Failed converting hex string to uint8") & 0xff);
}

quint16 HexToUInt16(const QString& text)
{
    return static_cast<quint16>(ParseLittleEndian(text, 4, false, "Failed converting hex string to uint16"));
}

quint32 HexToUInt32(const QString& text)
{
    return ParseLittleEndian(text, 8, true, "Failed converting hex string to uint32");
}
