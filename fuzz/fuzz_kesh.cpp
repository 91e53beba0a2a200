// The Kesh transponders' input: bytes on a port through the framing into the discovery protocol
// and a known transponder's protocol (CRC, addressing and status decoding included), and the web
// relay's XML answers with the frames they carry back to a transponder.
#include "fuzz/FuzzSupport.h"

#include "VistrelKesh/KeshFrame.h"
#include "VistrelKesh/KeshWebController.h"
#include "VistrelKesh/VistrelKeshProtocolBase.h"
#include "VistrelKesh/VistrelKeshTransponderDiscoveryProtocol.h"
#include "VistrelKesh/VistrelKeshTransponderModel.h"
#include "VistrelKesh/VistrelKeshTransponderProtocol.h"

namespace {
constexpr SerialNumber_t Serial = 0x01020304;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    VistrelKeshProtocolBase framing;
    VistrelKeshTransponderDiscoveryProtocol discovery;
    VistrelKeshTransponderModel model(Serial);
    VistrelKeshTransponderProtocol transponder(nullptr, nullptr, &model);
    QObject::connect(&framing, &VistrelKeshProtocolBaseInterface::ProcessReceivedMessage, &discovery,
        &VistrelKeshTransponderDiscoveryProtocol::ProcessReceivedMessage);
    QObject::connect(&framing, &VistrelKeshProtocolBaseInterface::ProcessReceivedMessage, &transponder,
        &VistrelKeshTransponderProtocol::ProcessReceivedMessage);
    while (!input.AtEnd()) {
        switch (input.Byte() % 4) {
        case 0:
        case 1:
            for (const char byte : input.Chunk()) {
                framing.ReceiveByte(static_cast<quint8>(byte));
            }
            break;
        case 2: {
            const KeshRelayMessage message = ReadKeshRelayMessage(QString::fromUtf8(input.Chunk()));
            const auto decoded
                = QByteArray::fromBase64Encoding(message.rawData, QByteArray::AbortOnBase64DecodingErrors);
            if (message.supported && decoded) {
                KeshFrameFaultFor(*decoded, Serial);
            }
            break;
        }
        case 3:
            KeshFrameFaultFor(input.Chunk(), Serial);
            break;
        }
    }
    return 0;
}
