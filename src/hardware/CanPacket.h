#pragma once

#include <QtGlobal>

// One CAN frame of the link to the Tarvo. Multi-byte numbers inside the data are little-endian.
struct canpacket_t {
    quint16 id = 0; // 11 bits used; the text form carries 12
    quint16 len = 0; // 0 to 8 data bytes; CanNoDataLength marks a frame without data
    quint8 data[8] = {}; // data[0] command, data[1] section, block or sub-command, data[2..7] arguments
};

// A frame that carries no data at all ('*' on the line).
constexpr quint16 CanNoDataLength = 0x10;

namespace CanId {
constexpr quint16 TransponderRequest = 0x707;
constexpr quint16 BelmixRequest = 0x717;
constexpr quint16 Tarvo = 0x722;
constexpr quint16 CorvaneCcRequest = 0x757;
constexpr quint16 CorvaneBleRequest = 0x767;
constexpr quint16 BootloaderRequest = 0x702;
constexpr quint16 BootloaderReply = 0x720;
constexpr quint16 TransponderReply = 0x770;
constexpr quint16 BelmixReply = 0x771;
constexpr quint16 CorvaneCcReply = 0x775;
constexpr quint16 CorvaneBleReply = 0x776;
constexpr quint16 Ignored = 0x7FF;
}

// Bus numbers of the devices behind the Tarvo.
namespace CanBus {
constexpr int Transponder = 0;
constexpr int Belmix = 1;
constexpr int Tarvo = 2;
constexpr int CorvaneCc = 5;
constexpr int CorvaneBle = 6;
constexpr int None = 7;
}
