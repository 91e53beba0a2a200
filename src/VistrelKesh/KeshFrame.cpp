/*
 * Builds and checks frames as hexadecimal text. BuildKeshMessage puts a CRC in front of the text
 * it covers, and KeshFrameFaultFor computes it again over all that follows those four characters.
 * Both sides use CalculateKeshCrc and KeshSerialText, so they agree on the byte order.
 */
#include "VistrelKesh/KeshFrame.h"

#include "core/LogCategories.h"

namespace {
const QByteArray FixedHeader = QByteArrayLiteral("0140028000");

int Nibble(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

int TwoDigitDecimal(const QByteArray& text, int offset)
{
    if (text.size() < offset + 2) {
        return -1;
    }
    bool ok = false;
    const int value = text.mid(offset, 2).toInt(&ok, 10);
    return ok ? value : -1;
}
}

// 0x12345678 becomes "78563412"; the padding keeps two characters for a byte below 0x10.
QByteArray KeshSerialText(SerialNumber_t serial)
{
    QByteArray text;
    for (int i = 0; i < 4; ++i) {
        text += QByteArray::number((serial >> (8 * i)) & 0xFF, 16).rightJustified(2, '0').toUpper();
    }
    return text;
}

QByteArray BuildKeshMessage(int command, SerialNumber_t serial, const QByteArray& payload)
{
    // The serial number lands at SerialOffset only with a two-digit command: 4 CRC characters, 10
    // of header, 2 of command and 2 for "0A" make 18.
    const QByteArray text = FixedHeader + QByteArray::number(command) + QByteArrayLiteral("0A")
        + KeshSerialText(serial) + payload;
    return KeshFrame::Stx + CalculateKeshCrc(text) + text + KeshFrame::Etx;
}

QByteArray CalculateKeshCrc(const QByteArray& text)
{
    quint16 crc = 0;
    bool warned = false;
    for (qsizetype i = 0; i + 1 < text.size(); i += 2) {
        const int high = Nibble(text.at(i));
        const int low = Nibble(text.at(i + 1));
        quint8 byte = 0;
        // A pair that is not hexadecimal counts as a zero byte, with one warning per call.
        if (high < 0 || low < 0) {
            if (!warned) {
                qCWarning(LogCategoryVistrelKeshScanner) << "Failed to calculate the CRC for the message";
                warned = true;
            }
        } else {
            byte = static_cast<quint8>((high << 4) | low);
        }
        crc ^= static_cast<quint16>(byte << 8);
        for (int bit = 0; bit < 8; ++bit) {
            // Most significant bit first, from a start value of 0. For the text "01" the register
            // goes from 0x0100 to 0x8000 in seven shifts, the eighth gives 0x8005, and "0580" is
            // returned.
            crc = (crc & 0x8000) ? static_cast<quint16>((crc << 1) ^ 0x8005) : static_cast<quint16>(crc << 1);
        }
    }
    const QByteArray digits = QByteArray::number(crc, 16).rightJustified(4, '0').toUpper();
    return digits.mid(2, 2) + digits.left(2);
}

QByteArray GetKeshPayload(const QByteArray& frameText) { return frameText.mid(KeshFrame::PayloadOffset); }

bool IsMessageForApplication(const QByteArray& frameText) { return TwoDigitDecimal(frameText, 6) == 2; }

bool IsMessageForBackEnd(const QByteArray& frameText) { return TwoDigitDecimal(frameText, 6) == 1; }

QString KeshFrameFaultFor(const QByteArray& bytes, SerialNumber_t serial)
{
    if (bytes.size() < 2 || bytes.front() != KeshFrame::Stx || bytes.back() != KeshFrame::Etx) {
        return QStringLiteral("not framed by STX and ETX");
    }
    const QByteArray text = bytes.mid(1, bytes.size() - 2);
    // From here on the text has at least 26 characters, so the CRC and the serial number can be
    // cut out whole.
    if (text.size() < KeshFrame::SerialOffset + 8 || text.size() % 2 != 0) {
        return QStringLiteral("wrong length");
    }
    // Must come before the CRC, which would take bad pairs as zero bytes instead of failing.
    for (const char c : text) {
        if (Nibble(c) < 0) {
            return QStringLiteral("not hexadecimal text");
        }
    }
    if (CalculateKeshCrc(text.mid(4)).compare(text.left(4), Qt::CaseInsensitive) != 0) {
        return QStringLiteral("CRC mismatch");
    }
    if (text.mid(KeshFrame::SerialOffset, 8).compare(KeshSerialText(serial), Qt::CaseInsensitive) != 0) {
        return QStringLiteral("addressed to another transponder");
    }
    return {};
}
