#include "gui/PanelBelmix.h"

#include "gui/FirmwareNotices.h"
#include "hardware/V9DeviceBaseDetector.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>

const QString PanelBelmix::FirmwareFileName = QStringLiteral("firmware_belmix.dat");

PanelBelmix::PanelBelmix(V9DeviceBaseDetector* detector, QWidget* parent)
    : PanelBase(parent)
    , m_detector(detector)
{
    auto* form = new QWidget(this);
    form->setObjectName(QStringLiteral("PanelBelmix"));
    form->setGeometry(0, 0, 455, 180);
    auto* title = new QLabel(form);
    title->setObjectName(QStringLiteral("deviceTitle"));
    title->setGeometry(110, 15, 280, 36);
    title->setMaximumSize(280, 36);
    title->setStyleSheet(QStringLiteral("color:#4D4D4D;font-family:TitilliumWeb;font-size:24px;"));
    title->setText(QStringLiteral("V9 Belmix"));
    auto* icon = new QLabel(form);
    icon->setObjectName(QStringLiteral("deviceIcon"));
    icon->setGeometry(20, 75, 103, 63);
    icon->setMaximumSize(103, 63);
    icon->setPixmap(QPixmap(QStringLiteral(":/res/belmix.png")));
    icon->setScaledContents(true);
    form->stackUnder(ActionButton());
    SetIdle();
    SetHighlighted();
    if (m_detector) {
        connect(
            m_detector, &V9DeviceBaseDetector::FirmwareUpgradeCanceled, this, &PanelBelmix::OnUpgradeFailed);
    }
}

PanelBelmix::~PanelBelmix()
{
    if (m_progressNotice) {
        m_progressNotice->Dismiss();
        delete m_progressNotice;
        m_progressNotice = nullptr;
    }
}

void PanelBelmix::CloseProgress()
{
    StopBusyAndWatcher();
    if (m_progressNotice) {
        m_progressNotice->Dismiss();
        delete m_progressNotice;
        m_progressNotice = nullptr;
    }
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
