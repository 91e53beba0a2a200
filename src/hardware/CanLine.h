#pragma once

#include "hardware/CanPacket.h"

#include <QByteArray>

#include <functional>

// The text form of a frame that the application writes: "+C", three id digits, then '*' for a
// frame without data or ".xx" per data byte, then '\n'. Lower-case hexadecimal throughout.
QByteArray CanPacketToLine(const canpacket_t& packet);

// Reassembles the Tarvo's lines, which may arrive split over several reads, and turns each
// complete line into a frame. Lines without three id digits are dropped.
class CanLineParser {
public:
    static constexpr int BufferSize = 80;
    using FrameHandler = std::function<void(const canpacket_t&)>;

    explicit CanLineParser(FrameHandler handler);

    void Feed(const QByteArray& bytes);
    void Feed(char character);

    // Parses one line's text (the characters after '+', without the line end). Returns false when
    // the line carries no complete id.
    static bool ParseLine(const char* text, int length, canpacket_t* out);

private:
    FrameHandler m_handler;
    char m_buffer[BufferSize + 1] = {};
    int m_position = 0;
};
