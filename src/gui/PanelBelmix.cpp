/*
 * Runs a one-image firmware update from a device card. An accepted click shows a modal notice fed
 * by the detector's progress signal, then emits the detector's start signal. A cancel from the
 * detector comes back to OnUpgradeFailed, which takes the notice down and turns the card to an
 * error.
 */
#include "gui/PanelBelmix.h"

#include "gui/FirmwareNotices.h"
#include "hardware/V9DeviceBaseDetector.h"

#include <QRect>

const QString PanelBelmix::FirmwareFileName = QStringLiteral("firmware_belmix.dat");

PanelBelmix::PanelBelmix(V9DeviceBaseDetector* detector, QWidget* parent)
    : PanelBase(parent)
    , m_detector(detector)
{
    BuildTitleAndIconForm(QStringLiteral("PanelBelmix"), QStringLiteral("V9 Belmix"), QRect(20, 75, 103, 63),
        QStringLiteral(":/res/belmix.png"));
    SetIdle();
    SetHighlighted();
    if (m_detector) {
        connect(
            m_detector, &V9DeviceBaseDetector::FirmwareUpgradeCanceled, this, &PanelBelmix::OnUpgradeFailed);
    }
}

// The notice is created with the card's parent widget, not the card, so it is dismissed here
// explicitly.
PanelBelmix::~PanelBelmix() { NoticeFirmwareUpdateProgress::DismissAndDelete(m_progressNotice); }

void PanelBelmix::CloseProgress()
{
    StopBusyAndWatcher();
    NoticeFirmwareUpdateProgress::DismissAndDelete(m_progressNotice);
}

void PanelBelmix::OnActionButton()
{
    if (GetAction() != UPDATE_FIRMWARE || !m_detector) {
        return;
    }
    if (!m_progressNotice) {
        m_progressNotice = new NoticeFirmwareUpdateProgress(
            QStringLiteral("tuvoLabel_UpdatingBelmixFirmware"), parentWidget());
        m_progressNotice->setModal(true);
        connect(m_detector, &V9DeviceBaseDetector::UpdateProgressFirmwareUpgrade, m_progressNotice,
            &NoticeFirmwareUpdateProgress::onFirmwareUpdateProgress);
    }
    // Shown before the start signal because OnUpgradeFailed ignores a cancel while the notice is
    // not visible, even one raised during the emit.
    m_progressNotice->show();
    Q_EMIT m_detector->StartUpgradingFirmware(FirmwareFileName);
}

void PanelBelmix::OnUpgradeFailed()
{
    if (!m_progressNotice || !m_progressNotice->isVisible()) {
        return;
    }
    CloseProgress();
    ShowError(QStringLiteral("tuvoError_UpgradeFirmware"), NONE);
}
