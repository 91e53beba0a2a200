#include "VistrelKesh/VistrelKeshTransponderDiscoveryProtocol.h"

#include "VistrelKesh/KeshFrame.h"
#include "core/LogCategories.h"
#include "serial/HexConversion.h"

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
    if (payload.left(2).toInt() != KeshFrame::StatusMessageType) {
        qCDebug(LogCategoryVistrelKeshScanner).noquote()
            << "different message from Chip: Payload = " + QString::fromLatin1(payload);
        return;
    }
    const SerialNumber_t serial = HexToUInt32(QString::fromLatin1(payload.mid(4, 8)));
    m_detectionFrame = Message;
    Q_EMIT TransponderDetected(serial);
}
