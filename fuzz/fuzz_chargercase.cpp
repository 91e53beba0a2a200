// The charger case's reply lines, byte by byte through the line assembly and as whole lines.
#include "fuzz/FuzzSupport.h"

#include "V9ChargerCase/V9ChargerCaseModel.h"
#include "V9ChargerCase/V9ChargerCaseProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    V9ChargerCaseModel model(nullptr);
    V9ChargerCaseProtocol protocol(&model);
    // The protocol's own connection is queued; without an event loop the lines are handled here,
    // in order. What stays posted goes with the protocol.
    QObject::connect(&protocol, &V9ChargerCaseProtocol::ReceivedMessage, &protocol,
        &V9ChargerCaseProtocol::ProcessReceivedMessage, Qt::DirectConnection);
    while (!input.AtEnd()) {
        if (input.Byte() % 2 == 0) {
            for (const char byte : input.Chunk()) {
                protocol.ReceiveByte(static_cast<quint8>(byte));
            }
        } else {
            protocol.ProcessReceivedMessage(input.Chunk());
        }
    }
    return 0;
}
