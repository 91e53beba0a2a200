/*
 * Passes requests and received bytes on to the protocol, doing nothing when there is none, and
 * decides when a device's diagnostics are due. Each model update that carries an identity change
 * restarts a single-shot timer, so UploadDiagnostics is emitted only after the identity fields
 * have been quiet for the configured time.
 */
#include "model/DeviceController.h"

#include "core/LogCategories.h"
#include "core/SettingKeys.h"
#include "model/DeviceModelInterface.h"
#include "model/DeviceProtocolInterface.h"
#include "model/FirmwareUpgradeInterface.h"
#include "model/TimerRelease.h"

#include <QThread>
#include <QTimer>

namespace {
// Bits of the identity codes SERIAL_NUMBER to HARDWARE_REVISION.
constexpr unsigned IdentityCodesMask = (1u << (DeviceModelInterface::HARDWARE_REVISION + 1)) - 1;

int DiagnosticsTimeoutMs()
{
    bool ok = false;
    const int value = ReadSetting(SettingKeys::CollectDiagnosticsTimeoutMs).toInt(&ok);
    // Without a settings service the read gives nothing; the key's own default holds then.
    return ok ? value : SettingKeys::CollectDiagnosticsTimeoutMs.defaultValue().toInt();
}
}

DeviceController::DeviceController(
    DeviceModelInterface* model, DeviceProtocolInterface* protocol, FirmwareUpgradeInterface* firmwareUpgrade)
    : m_model(model)
    , m_protocol(protocol)
    , m_firmwareUpgrade(firmwareUpgrade)
    // A child, so that it fires on whichever thread the controller lives on.
    , m_diagnosticsTimer(new QTimer(this))
{
    m_diagnosticsTimer->setSingleShot(true);
    // A signal connected to a signal: the timeout itself emits UploadDiagnostics, with no slot in
    // between.
    connect(m_diagnosticsTimer, &QTimer::timeout, this, &DeviceControllerInterface::UploadDiagnostics);
    qCDebug(LogCategoryDevice) << "Created device controller";
}

DeviceController::~DeviceController()
{
    // Cut off before the release, so that a late timeout cannot emit from an object being
    // destroyed.
    disconnect(m_diagnosticsTimer, nullptr, this, nullptr);
    ReleaseTimer(m_diagnosticsTimer);
    qCDebug(LogCategoryDevice) << "Destroyed device controller";
    delete m_firmwareUpgrade;
}

void DeviceController::RequestVersion()
{
    qCDebug(LogCategoryDevice) << "Requesting version information";
    if (m_protocol) {
        m_protocol->GetVersionInformation();
    }
}

void DeviceController::RequestProductInfo()
{
    if (m_protocol) {
        m_protocol->GetProductionInformation();
    }
}

// Only asks the device for its diagnostics; it neither emits UploadDiagnostics nor touches the
// timer.
void DeviceController::RequestDiagnosticUpload()
{
    if (m_protocol) {
        m_protocol->GetDiagnostics();
    }
}

void DeviceController::ProcessReceivedMessage(QByteArray Message)
{
    if (m_protocol) {
        m_protocol->ProcessReceivedMessage(Message);
    }
}

DeviceModelInterface* DeviceController::GetModel() { return m_model; }

void DeviceController::StartDiagnosticsTimer()
{
    // Read at each start rather than kept from construction.
    const int timeoutMs = DiagnosticsTimeoutMs();
    if (QThread::currentThread() == m_diagnosticsTimer->thread()) {
        // Starting a running timer begins its wait again, which is what puts the upload off while
        // changes keep coming.
        m_diagnosticsTimer->start(timeoutMs);
        return;
    }
    // A timer is started only on its own thread.
    QMetaObject::invokeMethod(m_diagnosticsTimer, "start", Qt::QueuedConnection, Q_ARG(int, timeoutMs));
}

FirmwareUpgradeInterface* DeviceController::GetFirmwareUpgrade() { return m_firmwareUpgrade; }

void DeviceController::OnDeviceModelUpdated(unsigned What)
{
    // The mask is 0x7F: an update of 0x20 (firmware version) restarts the timer, while 0x80, the
    // first code past the identity fields, does not.
    if (What & IdentityCodesMask) {
        StartDiagnosticsTimer();
    }
}
