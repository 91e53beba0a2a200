/*
 * Registers with the CAN link and copies the values of the radio board's own diagnostic sections
 * into the model, handing the section number back to its caller.
 */
#include "hardware/CorvaneBLEDetector.h"

#include "core/LogCategories.h"
#include "hardware/CanComm.h"
#include "model/CorvaneBLEData.h"

CorvaneBLEDetector::CorvaneBLEDetector(CanComm* link, CorvaneBLESpecification* model)
    : CorvaneBoardDetector(link, CanBus::CorvaneBle, model, &LogCategoryDeviceCorvaneBle, LastSection)
    , m_specification(model)
{
    if (link) {
        link->SetCorvaneBLEDetector(this);
    }
}

int CorvaneBLEDetector::ExtractDiagnosticsData(const canpacket_t* reply)
{
    const int section = reply->data[1];
    const quint32 value = ReadU32(reply, 2);
    // An unsupported section leaves the model untouched, yet its number is still returned.
    if (section < 5 || section > LastSection) {
        qCWarning(Category()) << "Received an unsupported section of the diagnostic information" << section;
        return section;
    }
    // Without a model the value is dropped, but the section is reported as usual.
    if (!m_specification) {
        return section;
    }
    switch (section) {
    case 5:
        m_specification->SetRfPower(value);
        break;
    case 6:
        m_specification->SetDefaultPin(value);
        break;
    case 7:
        m_specification->SetMacHigh(value);
        break;
    // Section 8 alone gets here, since the range check has turned away the rest.
    default:
        m_specification->SetMacLow(value);
        break;
    }
    return section;
}
