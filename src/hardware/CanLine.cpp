#include "hardware/CanLine.h"

#include "core/LogCategories.h"

#include <QDebug>

namespace {
const char HexDigits[] = "0123456789abcdef";

// Only lower-case digits count: the Tarvo writes lower case, anything else is noise.
int HexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}
}

QByteArray CanPacketToLine(const canpacket_t& packet)
{
    QByteArray line;
    line.reserve(30);
    line.append('+');
    line.append('C');
    line.append(HexDigits[(packet.id >> 8) & 0xF]);
    line.append(HexDigits[(packet.id >> 4) & 0xF]);
    line.append(HexDigits[packet.id & 0xF]);
    if (packet.len & CanNoDataLength) {
        line.append('*');
    } else {
        const int count = qMin<int>(packet.len, 8);
        for (int i = 0; i < count; ++i) {
            line.append('.');
            line.append(HexDigits[packet.data[i] >> 4]);
            line.append(HexDigits[packet.data[i] & 0xF]);
        }
    }
    line.append('\n');
    return line;
}

CanLineParser::CanLineParser(FrameHandler handler)
    : m_handler(std::move(handler))
{
}

void CanLineParser::Feed(const QByteArray& bytes)
{
    for (const char c : bytes) {
        Feed(c);
    }
}

void CanLineParser::Feed(char character)
{
    if (character == '+') {
        m_position = 0;
        return;
    }
    if (character == '\n') {
        m_buffer[m_position] = '\n';
        const int length = m_position;
        // Every line end starts a fresh line: a stray line end must not hand the previous frame
        // out a second time, nor may text between lines be glued onto the last one.
        m_position = 0;
        canpacket_t packet;
        if (ParseLine(m_buffer, length, &packet)) {
            m_handler(packet);
        } else if (length > 0) {
            qCInfo(LogCategoryGeneral)
                << "Dropped a line from the Tarvo without a CAN id:" << QByteArray(m_buffer, length);
        }
        return;
    }
    if (m_position < BufferSize) {
        m_buffer[m_position++] = character;
    }
}

bool CanLineParser::ParseLine(const char* text, int length, canpacket_t* out)
{
    *out = canpacket_t {};
    // text[0] is the direction letter, which carries nothing the application needs.
    int index = 1;
    int digits = 0;
    quint16 id = 0;
    while (digits < 3) {
        if (index >= length) {
            return false;
        }
        const int value = HexValue(text[index++]);
        if (value >= 0) {
            id = static_cast<quint16>((id << 4) | value);
            ++digits;
        }
    }
    out->id = id;
    if (index < length && text[index] == '*') {
        out->len = CanNoDataLength;
        return true;
    }
    int count = 0;
    int high = -1;
    while (index < length && count < 8) {
        const int value = HexValue(text[index++]);
        if (value < 0) {
            continue;
        }
        if (high < 0) {
            high = value;
        } else {
            out->data[count++] = static_cast<quint8>((high << 4) | value);
            high = -1;
        }
    }
    out->len = static_cast<quint16>(count);
    return true;
}
