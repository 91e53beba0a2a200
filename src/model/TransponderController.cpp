/*
 * Ties the transponder's clock to its diagnostics: RequestRtc asks the protocol for the clock, and
 * a model update that carries the RTC bit starts the diagnostics timer.
 */
#include "model/TransponderController.h"

#include "core/LogCategories.h"
#include "model/TransponderModelInterface.h"
#include "model/TransponderProtocolInterface.h"

TransponderController::TransponderController(TransponderModelInterface* model,
    TransponderProtocolInterface* protocol, FirmwareUpgradeInterface* firmwareUpgrade)
    : TransponderControllerInterface(model, protocol, firmwareUpgrade)
    , m_transponderModel(model)
    , m_transponderProtocol(protocol)
{
    qCDebug(LogCategoryDeviceTransponder) << "Created transponder controller";
}

TransponderController::~TransponderController()
{
    qCDebug(LogCategoryDeviceTransponder) << "Destroyed transponder controller";
}

void TransponderController::RequestRtc()
{
    // Without a protocol the request is dropped silently.
    if (m_transponderProtocol) {
        m_transponderProtocol->GetRtc();
    }
}

void TransponderController::OnDeviceModelUpdated(unsigned What)
{
    DeviceController::OnDeviceModelUpdated(What);
    // What is a mask of shifted codes, not a code: code 10 is bit value 1024, so a mask of 1025
    // matches and 10 does not.
    if (What & (1u << TransponderModelInterface::RTC)) {
        StartDiagnosticsTimer();
    }
}
