/*
 * Adds to the base detector what both Corvane boards need: replies the base leaves over drive the
 * section walk, and a finished upgrade is signalled onward.
 */
#include "hardware/CorvaneBoardDetector.h"

#include "model/V9DeviceData.h"

CorvaneBoardDetector::CorvaneBoardDetector(
    CanComm* link, int bus, V9DeviceSpecification* model, LogCategoryFunction category, int lastSection)
    : V9DeviceBaseDetector(link, bus, model, category)
    , m_specification(model)
    , m_lastSection(lastSection)
{
}

bool CorvaneBoardDetector::ProcessResponseFromDevice(const canpacket_t* reply)
{
    // The base has first pick; only what it declines is examined here.
    if (V9DeviceBaseDetector::ProcessResponseFromDevice(reply)) {
        return true;
    }
    if (!AcceptsLeftOverReply(reply)) {
        return false;
    }
    if (reply->data[0] != 0x01) {
        qCInfo(Category()) << "Received response which we didn't handle" << reply->data[0];
        return false;
    }
    ContinueSectionWalk(reply, m_lastSection, m_specification);
    return true;
}

void CorvaneBoardDetector::OnUpgradeFinished()
{
    // The base finishes its own part before the signal, because a listener may start the next
    // image from its slot.
    V9DeviceBaseDetector::OnUpgradeFinished();
    emit FirmwareUpgradeFinished();
}
