/*
 * Updates a device made of two boards from one card. Two stored flags say which board images are
 * out of date; a click turns them into a file list, shows a modal progress notice and hands the
 * list to the detector as one job. A cancel from either board ends the job in OnUpgradeFailed. The
 * flags must be set before the click, because the list is built at that moment.
 */
#include "gui/PanelCorvane.h"

#include "gui/FirmwareNotices.h"
#include "hardware/CorvaneBLEDetector.h"
#include "hardware/CorvaneCCDetector.h"
#include "hardware/CorvaneDetector.h"

#include <QRect>

PanelCorvane::PanelCorvane(CorvaneDetector* detector, QWidget* parent)
    : PanelBase(parent)
    , m_detector(detector)
{
    BuildTitleAndIconForm(QStringLiteral("PanelCorvane"), QStringLiteral("V9 Corvane"),
        QRect(20, 15, 75, 149), QStringLiteral(":/res/corvane.png"));
    SetIdle();
    // Either board detector may be null and is then skipped. The casts give both pointers the
    // single element type that the braced list needs.
    if (m_detector) {
        // The chain fails with whichever board's flashing fails.
        for (V9DeviceBaseDetector* board : { static_cast<V9DeviceBaseDetector*>(m_detector->GetCCDetector()),
                 static_cast<V9DeviceBaseDetector*>(m_detector->GetBLEDetector()) }) {
            if (board) {
                connect(board, &V9DeviceBaseDetector::FirmwareUpgradeCanceled, this,
                    &PanelCorvane::OnUpgradeFailed);
            }
        }
    }
}

PanelCorvane::~PanelCorvane() { NoticeFirmwareUpdateProgress::DismissAndDelete(m_progressNotice); }

void PanelCorvane::SetFirmwareFlags(bool ccOutOfDate, bool bleOutOfDate)
{
    m_ccOutOfDate = ccOutOfDate;
    m_bleOutOfDate = bleOutOfDate;
}

void PanelCorvane::ClearFirmwareFlags()
{
    m_ccOutOfDate = false;
    m_bleOutOfDate = false;
    SetIdle();
}

void PanelCorvane::CloseProgress()
{
    StopBusyAndWatcher();
    NoticeFirmwareUpdateProgress::DismissAndDelete(m_progressNotice);
}

// Both flags set give the CC file and then the BLE file, one flag gives a one-file list, and none
// gives an empty list.
QStringList PanelCorvane::FirmwareFiles() const
{
    QStringList files;
    if (m_ccOutOfDate) {
        files.append(CorvaneDetector::CcFirmwareFile);
    }
    if (m_bleOutOfDate) {
        files.append(CorvaneDetector::BleFirmwareFile);
    }
    return files;
}

void PanelCorvane::OnActionButton()
{
    if (GetAction() != UPDATE_FIRMWARE || !m_detector) {
        return;
    }
    // Progress is connected only when a notice is created; connecting on each click would deliver
    // every update to a reused notice several times.
    if (!m_progressNotice) {
        m_progressNotice = new NoticeFirmwareUpdateProgress(
            QStringLiteral("tuvoLabel_UpdatingCorvraneFirmware"), parentWidget());
        m_progressNotice->setModal(true);
        connect(m_detector, &CorvaneDetector::updateProgressFirmwareUpgrade, m_progressNotice,
            &NoticeFirmwareUpdateProgress::onFirmwareUpdateProgress);
    }
    const QStringList files = FirmwareFiles();
    // An empty chain flashes nothing, so no notice would ever be ended.
    if (!files.isEmpty()) {
        m_progressNotice->show();
    }
    m_detector->SetFirmwareFiles(files);
}

void PanelCorvane::OnUpgradeFailed()
{
    if (!m_progressNotice || !m_progressNotice->isVisible()) {
        return;
    }
    CloseProgress();
    ShowError(QStringLiteral("tuvoError_UpgradeFirmware"), NONE);
}
