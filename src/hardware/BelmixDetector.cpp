/*
 * Handles the replies of one device: the base class sees each reply first, and of those it leaves
 * over only command 0x01 is taken, to continue the section walk. The value read from a section
 * goes into the specification.
 */
#include "hardware/BelmixDetector.h"

#include "core/LogCategories.h"
#include "hardware/CanComm.h"
#include "model/BelmixData.h"

BelmixDetector::BelmixDetector(CanComm* link, BelmixSpecification* model)
    : V9DeviceBaseDetector(link, CanBus::Belmix, model, &LogCategoryDeviceBelmix)
    , m_specification(model)
{
    // Without this registration the link has no receiver for the device's replies.
    if (link) {
        link->SetBelmixDetector(this);
    }
}

bool BelmixDetector::ProcessResponseFromDevice(const canpacket_t* reply)
{
    if (V9DeviceBaseDetector::ProcessResponseFromDevice(reply)) {
        return true;
    }
    if (!AcceptsLeftOverReply(reply)) {
        return false;
    }
    if (reply->data[0] != 0x01) {
        qCWarning(Category()) << "Received unhandled response" << reply->data[0];
        return false;
    }
    ContinueSectionWalk(reply, LastSection, m_specification);
    return true;
}

int BelmixDetector::ExtractDiagnosticsData(const canpacket_t* reply)
{
    const int section = reply->data[1];
    // The section number is returned even when it is not supported, so the caller still learns
    // which one arrived.
    if (section != LastSection) {
        qCWarning(Category()) << "Received an unsupported section of the diagnostic information" << section;
        return section;
    }
    if (m_specification) {
        // The value starts at data[2], after the command and section bytes.
        m_specification->SetPowerAdjust(ReadU32(reply, 2));
    }
    return section;
}
