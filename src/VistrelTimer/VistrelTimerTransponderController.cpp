/*
 * Wires one transponder's model, protocol and uploader together: requests and firmware blocks go
 * out through the protocol, replies come in through ProcessReply, and the model's change mask
 * comes back to OnDeviceModelUpdated, which may start the diagnostics timer.
 */
#include "VistrelTimer/VistrelTimerTransponderController.h"

#include "VistrelTimer/VistrelTimerFirmwareUpgradeInterface.h"
#include "VistrelTimer/VistrelTimerTransponderModelInterface.h"
#include "VistrelTimer/VistrelTimerTransponderProtocol.h"
#include "core/LogCategories.h"
#include "core/SettingKeys.h"

namespace {
// The transponder's own change codes begin at 12.
constexpr unsigned OwnCodesMask = 0x1000;
}

VistrelTimerTransponderController::VistrelTimerTransponderController(
    VistrelTimerTransponderModelInterface* model, VistrelTimerTransponderProtocolInterface* protocol,
    FirmwareUpgradeInterface* uploader)
    : TransponderController(model, protocol, uploader)
    , m_model(model)
    , m_protocol(protocol)
{
    connect(m_model, &DeviceModelInterface::Updated, this, &VistrelTimerTransponderController::OnDeviceModelUpdated);
    if (auto* timerUploader = qobject_cast<VistrelTimerFirmwareUpgradeInterface*>(uploader)) {
        // Signal to signal: each block leaves through the protocol's own signal unchanged, so no
        // routing tag is added on this path.
        connect(timerUploader, &VistrelTimerFirmwareUpgradeInterface::TransmitMessage, m_protocol,
            &DeviceProtocolInterface::TransmitMessage);
    }
    // With the connector setting on, nothing is requested at creation.
    if (!ReadSetting(SettingKeys::ProductManagerConnectorEnabled).toBool()) {
        RequestRtc();
        RequestDiagnosticUpload();
        RequestProductInfo();
        RequestVersion();
        m_protocol->RequestCrc();
    }
    qCDebug(LogCategoryDeviceTransponder) << "Created Vistrel Timer transponder";
}

VistrelTimerTransponderController::~VistrelTimerTransponderController()
{
    qCDebug(LogCategoryDeviceTransponder) << "Destroyed Vistrel Timer transponder";
    // Cut first, so that no model signal reaches this half-destroyed object. The protocol then
    // goes before the model it points to.
    disconnect(m_model, nullptr, this, nullptr);
    delete m_protocol;
    delete m_model;
}

void VistrelTimerTransponderController::RequestProductInfo() { m_protocol->GetProductionInformation(); }

void VistrelTimerTransponderController::ProcessReply(const TransponderReply& reply)
{
    m_protocol->ProcessReply(reply);
}

void VistrelTimerTransponderController::OnDeviceModelUpdated(unsigned What)
{
    TransponderController::OnDeviceModelUpdated(What);
    // True when bit 12 or a higher one is set: 0x2000 passes, 0x0801 does not.
    if (What >= OwnCodesMask) {
        StartDiagnosticsTimer();
    }
}
