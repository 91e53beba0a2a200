#include "hardware/CorvaneDetector.h"

#include "core/LogCategories.h"
#include "hardware/CorvaneBLEDetector.h"
#include "hardware/CorvaneCCDetector.h"

#include <cmath>

CorvaneDetector::CorvaneDetector(CorvaneCCDetector* cc, CorvaneBLEDetector* ble)
    : m_cc(cc)
    , m_ble(ble)
{
    // Each board reports itself connected right before it enters service; queueing the connected
    // reports lets the pair's operational report go first.
    connect(m_cc, &V9DeviceBaseDetector::DeviceConnected, this, &CorvaneDetector::OnCCConnected,
        Qt::QueuedConnection);
    connect(m_cc, &V9DeviceBaseDetector::DeviceDisconnected, this, &CorvaneDetector::OnCCDisconnected);
    connect(m_cc, &V9DeviceBaseDetector::DeviceOperational, this, &CorvaneDetector::OnCCOperational);
    connect(m_ble, &V9DeviceBaseDetector::DeviceConnected, this, &CorvaneDetector::OnBLEConnected,
        Qt::QueuedConnection);
    connect(m_ble, &V9DeviceBaseDetector::DeviceDisconnected, this, &CorvaneDetector::OnBLEDisconnected);
    connect(m_ble, &V9DeviceBaseDetector::DeviceOperational, this, &CorvaneDetector::OnBLEOperational);
    // A board's own uploader is cancelled by the board's DeviceDisconnected before these
    // connections run (the board wired it first), so a cancel has cleared the wait for the CC
    // board by the time the loss is judged.
    connect(m_cc, &CorvaneBoardDetector::FirmwareUpgradeFinished, this, &CorvaneDetector::OnUpgradeFinished);
    connect(m_ble, &CorvaneBoardDetector::FirmwareUpgradeFinished, this, &CorvaneDetector::OnUpgradeFinished);
    connect(m_cc, &V9DeviceBaseDetector::FirmwareUpgradeCanceled, this, &CorvaneDetector::OnCancelUpgrade);
    connect(m_ble, &V9DeviceBaseDetector::FirmwareUpgradeCanceled, this, &CorvaneDetector::OnCancelUpgrade);
    connect(m_cc, &V9DeviceBaseDetector::UpdateProgressFirmwareUpgrade, this,
        &CorvaneDetector::OnUpdateProgressFirmwareUpgrade);
    connect(m_ble, &V9DeviceBaseDetector::UpdateProgressFirmwareUpgrade, this,
        &CorvaneDetector::OnUpdateProgressFirmwareUpgrade);
}

void CorvaneDetector::Tick()
{
    m_cc->Tick();
    if (GetState() == FINISH_FW_UPGRADE) {
        // The CC board is back from flashing its image: the chain goes on.
        if (m_ccOperational) {
            m_waitForCc = false;
            SetState(OPERATION);
            StartNextUpgrade(m_index);
        } else if (++m_ticksWaitingForCc >= CcReturnTicks) {
            GiveUpWaitingForCc();
        }
        return;
    }
    if (m_ccOperational) {
        m_ble->Tick();
    }
}

void CorvaneDetector::Reset()
{
    m_cc->Reset();
    m_ble->Reset();
    // The boards start again from not found, so neither is in service any more.
    m_ccConnected = false;
    m_bleConnected = false;
    m_ccOperational = false;
    m_bleOperational = false;
}

void CorvaneDetector::SetFirmwareFiles(const QStringList& names)
{
    m_files = names;
    m_index = 0;
    m_waitForCc = false;
    StartNextUpgrade(0);
}

void CorvaneDetector::StartNextUpgrade(quint8 index)
{
    if (index >= m_files.size()) {
        return;
    }
    const QString& name = m_files.at(index);
    if (name == CcFirmwareFile) {
        // Set before the start: a start that is refused at once clears it again.
        if (m_files.size() > 1 && index != m_files.size() - 1) {
            m_waitForCc = true;
        }
        emit m_cc->StartUpgradingFirmware(name);
    } else if (name == BleFirmwareFile) {
        emit m_ble->StartUpgradingFirmware(name);
    } else {
        qCWarning(LogCategoryDeviceCorvane) << "Requested firmware upgrade for unsupported device" << name;
    }
}

void CorvaneDetector::OnStartUpgrade() { }

void CorvaneDetector::OnCancelUpgrade()
{
    m_files.clear();
    m_index = 0;
    // Nothing is coming back from a flashing that did not complete: a wait left standing would
    // hide every later loss of the Corvane.
    m_waitForCc = false;
}

void CorvaneDetector::OnUpgradeFinished()
{
    ++m_index;
    if (m_waitForCc) {
        m_ccOperational = false;
        m_ticksWaitingForCc = 0;
        SetState(FINISH_FW_UPGRADE);
        return;
    }
    StartNextUpgrade(m_index);
}

void CorvaneDetector::OnCCConnected()
{
    m_ccConnected = true;
    if (m_bleConnected) {
        emit DeviceConnected();
    }
}

void CorvaneDetector::OnBLEConnected()
{
    m_bleConnected = true;
    if (m_ccConnected) {
        emit DeviceConnected();
    }
}

void CorvaneDetector::OnCCOperational()
{
    m_ccOperational = true;
    if (m_bleOperational) {
        emit DeviceOperational();
    }
}

void CorvaneDetector::OnBLEOperational()
{
    m_bleOperational = true;
    if (m_ccOperational) {
        emit DeviceOperational();
    }
}

void CorvaneDetector::OnCCDisconnected() { BoardLost(); }

void CorvaneDetector::OnBLEDisconnected() { BoardLost(); }

void CorvaneDetector::BoardLost()
{
    m_ccConnected = false;
    m_bleConnected = false;
    m_ccOperational = false;
    m_bleOperational = false;
    m_cc->SetState(NOT_FOUND);
    m_ble->SetState(NOT_FOUND);
    // While the CC board reboots into a new image it is lost on purpose; the Corvane stays.
    if (!m_waitForCc) {
        emit DeviceDisconnected();
    }
}

void CorvaneDetector::GiveUpWaitingForCc()
{
    // A CC board that never comes back must not hold the chain, and the Corvane's panel, for good.
    qCWarning(LogCategoryDeviceCorvane)
        << "The CC board did not come back after its flashing; the chain is dropped";
    m_files.clear();
    m_index = 0;
    m_waitForCc = false;
    SetState(NOT_FOUND);
    emit FirmwareUpgradeCanceled();
    // The loss held back while the board rebooted is reported now.
    if (!m_ccConnected) {
        emit DeviceDisconnected();
    }
}

void CorvaneDetector::OnUpdateProgressFirmwareUpgrade(quint8 progress)
{
    // A board flashed outside a chain counts as a chain of one.
    const int count = qMax(1, int(m_files.size()));
    const int index = qMin<int>(m_index, count);
    const int total = progress / count + int(std::trunc(double(index) / count * 100.0));
    emit updateProgressFirmwareUpgrade(static_cast<quint8>(total));
}
