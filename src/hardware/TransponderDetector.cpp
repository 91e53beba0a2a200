/*
 * Walks a CAN device through numbered diagnostic sections and stores what they report in the
 * specification. Tick only starts contact and, once in operation, polls the battery; in between,
 * accepted replies request the next section. Replies and requests go to the base class first, and
 * only what it declines is handled here.
 */
#include "hardware/TransponderDetector.h"

#include "core/LogCategories.h"
#include "hardware/CanComm.h"
#include "model/TransponderData.h"

namespace {
constexpr int ConnectSection = 5;
// The walk ends here, although ExtractDiagnosticsData accepts sections up to 12.
constexpr int LastSection = 10;
constexpr int BatterySection = 8;
}

TransponderDetector::TransponderDetector(CanComm* link, TransponderSpecification* model)
    : V9DeviceBaseDetector(link, CanBus::Transponder, model, &LogCategoryDeviceTransponder)
    , m_specification(model)
{
    if (link) {
        link->SetTransponderDetector(this);
    }
    // The transponder keeps its versions in section 5 and leaves the version request alone,
    // which a restarted walk still sends.
    AllowUnanswered(0x0C);
}

void TransponderDetector::Tick()
{
    switch (GetState()) {
    case NOT_FOUND:
        RequestDiagnosticSection(0);
        break;
    // Nothing is sent in these states: during the walk the replies themselves trigger the next
    // request.
    case START_REQUESTING_DIAGNOSTIC:
    case REQUESTING_DIAGNOSTIC:
    case START_FW_UPGRADE:
    case UPGRADING_FW:
    case FINISH_FW_UPGRADE:
        break;
    case OPERATION:
        RequestDiagnosticSection(BatterySection);
        break;
    default:
        qCWarning(Category()) << "is in an unknown state" << int(GetState());
        break;
    }
}

bool TransponderDetector::ProcessResponseFromDevice(const canpacket_t* reply)
{
    qCDebug(LogCategorySerial) << "TransponderDetector::ProcessResponseFromDevice" << reply->data[0];
    if (V9DeviceBaseDetector::ProcessResponseFromDevice(reply)) {
        return true;
    }
    if (!AcceptsLeftOverReply(reply)) {
        return false;
    }
    if (reply->data[0] == 0x01) {
        ClearExpectedReply(reply);
        const int section = ExtractDiagnosticsData(reply);
        // A reply to section 4 requests 5, while one to 10 requests nothing. The state check keeps
        // the battery reply polled in operation from setting off sections 9 and 10 again.
        if (section < LastSection && GetState() != OPERATION) {
            RequestDiagnosticSection(section + 1);
        }
        if (section == ConnectSection) {
            if (m_specification) {
                m_specification->ReportState(2);
            }
            emit DeviceConnected();
        }
        if (section == LastSection) {
            SetState(OPERATION);
        }
        return true;
    }
    qCInfo(Category()) << "Received response which we didn't handle" << reply->data[0];
    return false;
}

int TransponderDetector::ExtractDiagnosticsData(const canpacket_t* reply)
{
    const int section = reply->data[1];
    const quint32 value = ReadU32(reply, 2);
    if (section < 4 || section > 12) {
        qCWarning(Category()) << "Received an unsupported section of the diagnostic information" << section;
        return section;
    }
    if (!m_specification) {
        return section;
    }
    switch (section) {
    case 4:
        m_specification->SetTransponderNumber(static_cast<qint32>(value));
        break;
    // Both versions share one value: 0x00030002 is hardware 2 and firmware 3.
    case 5:
        m_specification->SetHardwareVersion(static_cast<int>(value & 0xFFFF));
        m_specification->SetFirmwareVersion(QString::number(value >> 16));
        break;
    case 7:
        m_specification->SetStatusText(reply->data[2]);
        m_specification->SetFuseState(reply->data[4]);
        break;
    case 8:
        // A reply without payload keeps the last battery time. Otherwise only bytes that arrived
        // are joined, least significant first and at most four: length 5 with hex 10 0E 00 gives
        // 0x0E10, which is 3600.
        if (!(reply->len & CanNoDataLength) && reply->len > 2) {
            const int count = qMin(4, reply->len - 2);
            quint32 seconds = 0;
            for (int i = 0; i < count; ++i) {
                seconds |= quint32(reply->data[2 + i]) << (8 * i);
            }
            m_specification->SetBatteryTime(static_cast<qint32>(seconds));
        }
        break;
    default:
        break;
    }
    return section;
}

bool TransponderDetector::SetExpectedReply(const canpacket_t* request)
{
    if (V9DeviceBaseDetector::SetExpectedReply(request)) {
        return true;
    }
    qCDebug(LogCategorySerial) << "TransponderDetector: Setting expected reply for" << request->data[0];
    switch (request->data[0]) {
    case 0xE1:
        AppendExpectedAnswer(0xE2, 0);
        return true;
    // The answer is expected to carry the number after the one in byte 5, wrapping within a byte:
    // 7 gives 8 and 255 gives 0.
    case 0xE3:
        AppendExpectedAnswer(0xE2, (request->data[5] + 1) & 0xFF);
        return true;
    default:
        qCWarning(Category()) << "Could not set expected reply for request " << request->data[0];
        return false;
    }
}

void TransponderDetector::OnDeviceContactTimeout()
{
    V9DeviceBaseDetector::OnDeviceContactTimeout();
    Reset();
}

void TransponderDetector::Reset() { V9DeviceBaseDetector::Reset(); }
