// The Tarvo's text lines as they arrive from the serial port, split over reads at any point.
#include "fuzz/FuzzSupport.h"

#include "hardware/CanLine.h"

#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    // The first byte cuts the rest into reads of that size (0: one read).
    const int readSize = input.Byte();
    const QByteArray stream = input.Rest();
    CanLineParser parser([](const canpacket_t& packet) {
        // A frame handed out has at most eight data bytes, or none at all.
        if (!(packet.len & CanNoDataLength) && packet.len > 8) {
            std::abort();
        }
        if (packet.id > 0xFFF) {
            std::abort();
        }
        // What the link would answer with goes through the writer.
        (void)CanPacketToLine(packet);
    });
    if (readSize == 0) {
        parser.Feed(stream);
    } else {
        for (qsizetype at = 0; at < stream.size(); at += readSize) {
            parser.Feed(stream.mid(at, readSize));
        }
    }
    // The line parser on its own, with the exact length: nothing past it may be read.
    canpacket_t packet;
    const QByteArray line = stream.left(CanLineParser::BufferSize);
    std::unique_ptr<char[]> exact(new char[static_cast<size_t>(line.size()) + 1]);
    std::memcpy(exact.get(), line.constData(), static_cast<size_t>(line.size()));
    CanLineParser::ParseLine(exact.get(), static_cast<int>(line.size()), &packet);
    return 0;
}
