#include "gui/PanelCorvane.h"

#include "gui/FirmwareNotices.h"
#include "hardware/CorvaneBLEDetector.h"
#include "hardware/CorvaneCCDetector.h"
#include "hardware/CorvaneDetector.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>

PanelCorvane::PanelCorvane(CorvaneDetector* detector, QWidget* parent)
    : PanelBase(parent)
    , m_detector(detector)
{
    auto* form = new QWidget(this);
    form->setObjectName(QStringLiteral("PanelCorvane"));
    form->setGeometry(0, 0, 455, 180);
    auto* title = new QLabel(form);
    title->setObjectName(QStringLiteral("deviceTitle"));
    title->setGeometry(110, 15, 280, 36);
    title->setMaximumSize(280, 36);
    title->setStyleSheet(QStringLiteral("color:#4D4D4D;font-family:TitilliumWeb;font-size:24px;"));
    title->setText(QStringLiteral("V9 Corvane"));
    auto* icon = new QLabel(form);
    icon->setObjectName(QStringLiteral("deviceIcon"));
    icon->setGeometry(20, 15, 75, 149);
    icon->setMaximumSize(75, 149);
    icon->setPixmap(QPixmap(QStringLiteral(":/res/corvane.png")));
    icon->setScaledContents(true);
    form->stackUnder(ActionButton());
    SetIdle();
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

PanelCorvane::~PanelCorvane()
{
    if (m_progressNotice) {
        m_progressNotice->Dismiss();
        delete m_progressNotice;
        m_progressNotice = nullptr;
    }
}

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
    if (m_progressNotice) {
        m_progressNotice->Dismiss();
        delete m_progressNotice;
        m_progressNotice = nullptr;
    }
}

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
