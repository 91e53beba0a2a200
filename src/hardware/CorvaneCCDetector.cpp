/*
 * Binds the CC board's bus, log category and last section to the shared board logic and registers
 * with the link if there is one.
 */
#include "hardware/CorvaneCCDetector.h"

#include "core/LogCategories.h"
#include "hardware/CanComm.h"
#include "model/CorvaneCCData.h"

CorvaneCCDetector::CorvaneCCDetector(CanComm* link, CorvaneCCSpecification* model)
    : CorvaneBoardDetector(link, CanBus::CorvaneCc, model, &LogCategoryDeviceCorvaneCc, LastSection)
    , m_specification(model)
{
    if (link) {
        link->SetCorvaneCCDetector(this);
    }
}
