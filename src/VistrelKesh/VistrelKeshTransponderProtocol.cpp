/*
 * Sorts the frame texts of a known transponder. Those for the back end are wrapped again and
 * passed up, status messages for the application are decoded into the model, and the rest is
 * logged and dropped. Commands go the other way: Send builds a message with the model's serial
 * number and emits it through TransmitMessage to the port's framing object. The model is borrowed
 * and must outlive this object's use of it.
 */
#include "VistrelKesh/VistrelKeshTransponderProtocol.h"

#include "VistrelKesh/KeshFrame.h"
#include "VistrelKesh/VistrelKeshProtocolBase.h"
#include "VistrelKesh/VistrelKeshTransponderModel.h"
#include "core/LogCategories.h"
#include "serial/HexConversion.h"

#include <QDateTime>

VistrelKeshTransponderProtocol::VistrelKeshTransponderProtocol(VistrelKeshProtocolBaseInterface* protocolBase,
    VistrelKeshFactory* factory, VistrelKeshTransponderModelInterface* model)
    : m_factory(factory)
    , m_model(model)
{
    qCDebug(LogCategorySerial) << "Created Vistrel Kesh protocol";
    // Without a framing object nothing is connected, and the request sent at the end of the
    // constructor reaches nobody.
    if (protocolBase) {
        // Links signal to signal: what is emitted here is emitted again by the framing object.
        connect(this, &DeviceProtocolInterface::TransmitMessage, protocolBase,
            &DeviceProtocolInterface::TransmitMessage);
        connect(protocolBase, &VistrelKeshProtocolBaseInterface::ProcessReceivedMessage, this,
            &VistrelKeshTransponderProtocol::ProcessReceivedMessage);
    }
    // Must come after the connections, or the request would be lost, and after m_model is set,
    // because the message carries its serial number. Inside a constructor the call resolves to
    // this class's version, even if a subclass overrides it.
    GetDiagnostics();
}

VistrelKeshTransponderProtocol::~VistrelKeshTransponderProtocol() = default;

void VistrelKeshTransponderProtocol::GetProductionInformation()
{
    qCWarning(LogCategoryVistrelKeshScanner) << "Get product info not supported";
}

void VistrelKeshTransponderProtocol::GetVersionInformation()
{
    qCWarning(LogCategoryVistrelKeshScanner) << "Get version info not supported";
}

void VistrelKeshTransponderProtocol::GetDiagnostics()
{
    qCDebug(LogCategoryVistrelKeshScanner) << "Request diagnostic upload for" << m_model->GetSerialNumber();
    Send(KeshFrame::CommandDiagnosticsUpload);
}

// The clock is not asked for separately; it arrives with each status message.
void VistrelKeshTransponderProtocol::GetRtc()
{
    qCWarning(LogCategoryVistrelKeshScanner) << "Get RTC not supported";
}

// Sends the command and returns without waiting; a later status message shows the resulting clock.
void VistrelKeshTransponderProtocol::RequestTimeSync()
{
    qCInfo(LogCategoryVistrelKeshScanner) << "Request time sync for" << m_model->GetSerialNumber();
    Send(KeshFrame::CommandTimeSync);
}

void VistrelKeshTransponderProtocol::Send(int command)
{
    // The model keeps the serial number as a signed value; the cast turns it back into the type
    // the message builder takes.
    Q_EMIT TransmitMessage(
        BuildKeshMessage(command, static_cast<SerialNumber_t>(m_model->GetSerialNumber())));
}

void VistrelKeshTransponderProtocol::ProcessReceivedMessage(QByteArray Message)
{
    // Tested first, so a text that passed both tests would go to the back end and not be decoded
    // here.
    if (IsMessageForBackEnd(Message)) {
        // The framing removed STX and ETX, and the back end expects a complete frame, so both are
        // put back.
        const QByteArray frame = KeshFrame::Stx + Message + KeshFrame::Etx;
        qCDebug(LogCategoryGeneral) << "Received message for back-end:" << frame
                                    << "from:" << m_model->GetSerialNumberText();
        Q_EMIT SendMessageToBackEnd(frame);
        return;
    }
    if (IsMessageForApplication(Message)) {
        const QByteArray payload = GetKeshPayload(Message);
        if (payload.left(2).toInt() == KeshFrame::StatusMessageType) {
            ProcessStatusMessage(payload);
        } else {
            qCDebug(LogCategoryVistrelKeshScanner).noquote()
                << "different message from Chip: Payload = " + QString::fromLatin1(payload);
        }
        return;
    }
    qCWarning(LogCategoryVistrelKeshScanner)
        << "Received a message which we can't handle, dropping the message" << Message;
}

void VistrelKeshTransponderProtocol::ProcessStatusMessage(const QByteArray& payload)
{
    const auto field
        = [&payload](int offset, int length) { return QString::fromLatin1(payload.mid(offset, length)); };
    // Offsets count characters of the payload, two per byte: firmware at 2, clock at 12, battery
    // at 28, status at 30. The serial number at 4 and the value at 20 are not read here. The
    // firmware is shown in decimal, so 1F becomes "31".
    m_model->SetFirmwareVersion(QString::number(HexToUInt8(field(2, 2))));
    // The level is hexadecimal: 18 is a raw 24, which the model turns into 50 %.
    m_model->SetBatteryLevel(HexToUInt8(field(28, 2)));
    m_model->SetStatus(HexToUInt16(field(30, 4)));
    // The clock counts seconds since 1970 in UTC. The model's RTC update is what leads the
    // controller to check the drift.
    m_model->SetRtc(QDateTime::fromSecsSinceEpoch(HexToUInt32(field(12, 8)), Qt::UTC));
}
