/*
 * Waits on a port for a usable status message and announces the serial number in it. A text passes
 * three tests in turn: meant for the application, of the status type, and whole with a readable
 * serial number. One that fails is logged and dropped, and the object stays ready for the next.
 * Nothing here ends the listening, so a further whole status emits TransponderDetected again.
 */
#include "VistrelKesh/VistrelKeshTransponderDiscoveryProtocol.h"

#include "VistrelKesh/KeshFrame.h"
#include "core/LogCategories.h"
#include "serial/HexConversion.h"

#include <algorithm>
#include <cctype>

namespace {
// Message type, firmware, serial, clock, a value, battery and status word.
constexpr int StatusPayloadLength = 2 + 2 + 8 + 8 + 8 + 2 + 4;
}

VistrelKeshTransponderDiscoveryProtocol::VistrelKeshTransponderDiscoveryProtocol(QObject* parent)
    : DeviceProtocolInterface(parent)
{
    qCDebug(LogCategorySerial) << "Created Vistrel Kesh discovery protocol";
}

VistrelKeshTransponderDiscoveryProtocol::~VistrelKeshTransponderDiscoveryProtocol() = default;

void VistrelKeshTransponderDiscoveryProtocol::GetProductionInformation()
{
    qCCritical(LogCategorySerial) << "GetProductInformation not supported";
}

void VistrelKeshTransponderDiscoveryProtocol::GetVersionInformation()
{
    qCCritical(LogCategorySerial) << "GetVersionInformation not supported";
}

void VistrelKeshTransponderDiscoveryProtocol::GetDiagnostics()
{
    qCCritical(LogCategorySerial) << "GetDiagnostics not supported";
}

void VistrelKeshTransponderDiscoveryProtocol::ProcessReceivedMessage(QByteArray Message)
{
    if (!IsMessageForApplication(Message)) {
        qCWarning(LogCategoryVistrelKeshScanner)
            << "Received a message which we can't handle, dropping the message" << Message;
        return;
    }
    const QByteArray payload = GetKeshPayload(Message);
    // The type is read as two decimal characters; toInt gives 0 when they are not a number.
    if (payload.left(2).toInt() != KeshFrame::StatusMessageType) {
        qCDebug(LogCategoryVistrelKeshScanner).noquote()
            << "different message from Chip: Payload = " + QString::fromLatin1(payload);
        return;
    }
    // A broken first status would name a transponder that is not there (serial 0) and keep the
    // real one from being known on this port: wait for a whole one.
    const QByteArray serialField = payload.mid(4, 8);
    // The cast is needed because isxdigit is undefined for negative char values. all_of is true
    // for an empty range, so a payload that ends before the serial number passes here and is
    // stopped by the size tests below.
    const bool hex = std::all_of(serialField.begin(), serialField.end(),
        [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
    // The field widths add up to 34 characters; a longer payload is accepted.
    if (payload.size() < StatusPayloadLength || !hex || serialField.size() != 8) {
        qCWarning(LogCategoryVistrelKeshScanner)
            << "Dropped a broken status message while waiting for the transponder's serial number" << Message;
        return;
    }
    // The serial number follows two characters of type and two of firmware. As hexadecimal,
    // 0000002A gives 42.
    const SerialNumber_t serial = HexToUInt32(QString::fromLatin1(serialField));
    // Stored before the emit, so a slot can already call DetectionFrame() for the clock, battery
    // and status that the signal does not carry.
    m_detectionFrame = Message;
    Q_EMIT TransponderDetected(serial);
}
