#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>

// ASCII hexadecimal text as the line protocols carry it: two characters per byte. Stateless; safe
// from any thread.
//
// Writers produce lower-case digits. The fixed-length byte readers read exactly 2, 4 or 8
// characters: "0"-"9" and "a"-"f" are digits, any other character (upper case included) counts as
// 0 and is logged, which the device protocols rely on. Input too short for the read is refused
// (false, with position and output untouched): nothing past the end of the text is ever read. The
// numeric readers take little-endian text in either letter case.

// Writes the byte's two lower-case digits at `position` of `text` (growing it when needed) and
// returns the position after them.
qsizetype ByteToHex(quint8 byte, QByteArray& text, qsizetype position);

// Reads the byte at `position` (high nibble first) and moves `position` past it.
bool HexToByte(QByteArrayView text, qsizetype& position, quint8& byte);
// Reads two or four bytes in the order of the text; taken as a little-endian number they give the
// value of little-endian hex text ("3412" gives the bytes 0x34 0x12, that is 0x1234).
bool HexToBytes2(QByteArrayView text, qsizetype& position, std::array<quint8, 2>& bytes);
bool HexToBytes4(QByteArrayView text, qsizetype& position, std::array<quint8, 4>& bytes);

// The two-character groups in reverse order, counted from the end; a lone first character of odd
// text becomes "0" and that character, placed last ("a1b2c3" gives "c3b2a1", "abc" gives "bc0a").
QString ReverseHexBytes(const QString& text);

// Little-endian hex text (least significant byte first), expected to be 2, 4 or 8 digits after
// ReverseHexBytes ("3412" gives 0x1234, "a" gives 0x0a). Text that does not parse is logged on
// "kx.general" and gives 0; text of another length is logged and gives the value parsed.
quint8 HexToUInt8(const QString& text);
quint16 HexToUInt16(const QString& text);
quint32 HexToUInt32(const QString& text);
