// Each V9 detector's handling of the frames that reach it over the CAN link, mixed with the
// requests, state changes and firmware upgrades that make it expect an answer. The link itself is
// left out (a detector without one sends nothing), so the state machine runs on the frames alone.
#include "fuzz/FuzzSupport.h"

#include "hardware/BelmixDetector.h"
#include "hardware/CorvaneBLEDetector.h"
#include "hardware/CorvaneCCDetector.h"
#include "hardware/CorvaneDetector.h"
#include "hardware/TarvoDetector.h"
#include "hardware/TransponderDetector.h"
#include "hardware/V9FirmwareUpgrade.h"
#include "model/BelmixData.h"
#include "model/CorvaneBLEData.h"
#include "model/CorvaneCCData.h"
#include "model/TarvoData.h"
#include "model/TransponderData.h"

namespace {
// The ids the link hands to a detector, and one taken from the input.
constexpr quint16 ReplyIds[] = { CanId::TransponderReply, CanId::BootloaderReply, CanId::Tarvo,
    CanId::BelmixReply, CanId::CorvaneCcReply, CanId::CorvaneBleReply, CanId::Ignored };

canpacket_t Frame(FuzzInput& input)
{
    canpacket_t packet;
    const quint8 idChoice = input.Byte();
    packet.id = idChoice < 7 * 32 ? ReplyIds[idChoice % 7] : static_cast<quint16>(input.Word() & 0x7FF);
    const quint8 length = input.Byte();
    // Most frames carry data; a few carry none, as a '*' line does.
    packet.len = (length & 0xF0) == 0xF0 ? CanNoDataLength : static_cast<quint16>(length % 9);
    const QByteArray bytes = input.Bytes(packet.len & CanNoDataLength ? 0 : packet.len);
    std::copy(bytes.cbegin(), bytes.cend(), packet.data);
    return packet;
}

void Drive(V9DeviceBaseDetector& detector, TarvoDetector* tarvo, FuzzInput& input)
{
    while (!input.AtEnd()) {
        const quint8 op = input.Byte();
        switch (op % 10) {
        case 0:
        case 1:
        case 2:
        case 3: {
            const canpacket_t packet = Frame(input);
            detector.ProcessResponseFromDevice(&packet);
            break;
        }
        case 4:
            detector.RequestDiagnosticSection(input.Byte());
            break;
        case 5:
            detector.RequestVersion();
            break;
        case 6:
            detector.SetState(static_cast<V9DeviceBaseDetector::DeviceState_t>(input.Byte() % 7));
            break;
        case 7:
            detector.GetFirmwareUpgrade()->StartUpgradingFirmware(input.Bytes(input.Word() % 2048));
            break;
        case 8:
            if (input.Byte() & 1) {
                detector.OnDeviceContactTimeout();
            } else {
                detector.GetFirmwareUpgrade()->OnCancelUpgradingProcess();
            }
            break;
        default:
            if (tarvo) {
                const quint8 which = input.Byte();
                if (which & 1) {
                    tarvo->RequestRtc();
                } else {
                    tarvo->RequestLogData(which >> 1);
                }
            } else {
                detector.Reset();
            }
            break;
        }
    }
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    switch (input.Byte() % 4) {
    case 0: {
        TarvoSpecification model;
        TarvoDetector detector(nullptr, &model);
        Drive(detector, &detector, input);
        break;
    }
    case 1: {
        TransponderSpecification model(static_cast<FirmwareTargetInterface*>(nullptr));
        TransponderDetector detector(nullptr, &model);
        Drive(detector, nullptr, input);
        break;
    }
    case 2: {
        BelmixSpecification model;
        BelmixDetector detector(nullptr, &model);
        Drive(detector, nullptr, input);
        break;
    }
    default: {
        // The Corvane's two boards, joined as the frame joins them.
        CorvaneCCSpecification ccModel;
        CorvaneBLESpecification bleModel;
        CorvaneCCDetector cc(nullptr, &ccModel);
        CorvaneBLEDetector ble(nullptr, &bleModel);
        CorvaneDetector corvane(&cc, &ble);
        if (input.Byte() & 1) {
            Drive(cc, nullptr, input);
        } else {
            Drive(ble, nullptr, input);
        }
        break;
    }
    }
    return 0;
}
