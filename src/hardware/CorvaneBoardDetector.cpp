#include "hardware/CorvaneBoardDetector.h"

#include "model/V9DeviceSpecification.h"

CorvaneBoardDetector::CorvaneBoardDetector(
    CanComm* link, int bus, V9DeviceSpecification* model, LogCategoryFunction category, int lastSection)
    : V9DeviceBaseDetector(link, bus, model, category)
    , m_specification(model)
    , m_lastSection(lastSection)
{
}

bool CorvaneBoardDetector::ProcessResponseFromDevice(const canpacket_t* reply)
{
    if (V9DeviceBaseDetector::ProcessResponseFromDevice(reply)) {
        return true;
    }
    if (!IsExpectedReply(reply)) {
        qCWarning(Category()) << "Not going to process unexpected message. Base handled:" << 0
                              << "Data field:" << reply->data[0] << reply->data[1];
        return false;
    }
    if (reply->data[0] != 0x01) {
        qCInfo(Category()) << "Received response which we didn't handle" << reply->data[0];
        return false;
    }
    ClearExpectedReply(reply);
    const int section = ExtractDiagnosticsData(reply);
    if (section == m_lastSection) {
        if (m_specification) {
            m_specification->ReportState(2);
        }
        emit DeviceConnected();
        SetState(OPERATION);
    } else {
        RequestDiagnosticSection(section + 1);
    }
    return true;
}

void CorvaneBoardDetector::OnUpgradeFinished()
{
    V9DeviceBaseDetector::OnUpgradeFinished();
    emit FirmwareUpgradeFinished();
}
