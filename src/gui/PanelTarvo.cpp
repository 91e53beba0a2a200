/*
 * Shows the key's state on one of two stacked pages and leads a firmware update from the click to
 * its result. A click locks logging out, starts the busy display and the error watcher, and then
 * asks for the download by signal. Later calls report the outcome, by way of a progress notice for
 * a serial upgrade or a closing notice for a mass storage one. Both notices are built with the
 * card's parent widget, so the card has to end them itself. Each path that ends an upgrade also
 * has to allow logging out again.
 */
#include "gui/PanelTarvo.h"

#include "core/LogCategories.h"
#include "gui/FirmwareNotices.h"
#include "gui/PixmapLoaders.h"
#include "gui/Translate.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
const QString kTitleStyle = QStringLiteral("color:#4D4D4D;font-family:TitilliumWeb;font-size:24px;");
const QString kHintStyle = QStringLiteral("color:#4D4D4D;font-family:Ubuntu;font-size:18px");
}

// BuildForm() has to run first, since the lines after it and ShowModeView() use the widgets it
// creates. The mode is fixed here for the life of the card.
PanelTarvo::PanelTarvo(QWidget* parent, bool loggedIn)
    : PanelBase(parent)
    , m_mode(loggedIn ? ONLINE : ANONYMOUS)
{
    BuildForm();
    m_tarvoDisconnected->setFixedSize(292, 113);
    m_tarvoDisconnected->setMaximumSize(292, 113);
    m_tarvoDisconnected->move(128, 50);
    ShowModeView();
}

PanelTarvo::~PanelTarvo()
{
    // The watcher is stopped before anything is taken down, so that no timeout reaches a
    // half-destroyed card.
    StopWatcher();
    DeleteUpgradedNotice();
    // The notice was given the card's parent widget, not the card, so it would outlive the card if
    // it were not deleted here.
    if (m_progressNotice) {
        m_progressNotice->hide();
        m_progressNotice->close();
        disconnect(this, &PanelTarvo::SetUpgradeProgress, m_progressNotice, nullptr);
        delete m_progressNotice;
        m_progressNotice = nullptr;
    }
}

// The order of the pages matters: the online page is added first and gets index 0, the anonymous
// page gets index 1, and the views select them by these numbers.
void PanelTarvo::BuildForm()
{
    auto* form = new QWidget(this);
    form->setObjectName(QStringLiteral("PanelTarvo"));
    form->setGeometry(0, 0, 455, 225);
    form->setMaximumSize(455, 225);
    auto* verticalLayout = new QVBoxLayout(form);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    m_stackedWidget = new QStackedWidget(form);
    m_stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    verticalLayout->addWidget(m_stackedWidget);
    // A fixed strip of 45 pixels stays free at the bottom, which leaves the pages 180 of the
    // form's 225.
    verticalLayout->addItem(new QSpacerItem(20, 45, QSizePolicy::Minimum, QSizePolicy::Fixed));

    auto* online = new QWidget();
    online->setObjectName(QStringLiteral("OnlineMode"));
    auto* horizontal = new QHBoxLayout(online);
    horizontal->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontal->setSpacing(10);
    horizontal->setContentsMargins(20, 15, 0, 0);
    m_deviceIcon = new QLabel(online);
    m_deviceIcon->setObjectName(QStringLiteral("deviceIcon"));
    m_deviceIcon->setMaximumSize(75, 149);
    m_deviceIcon->setPixmap(LoadScaledPixmap(this, QStringLiteral(":/res/tarvo.png")));
    m_deviceIcon->setAlignment(Qt::AlignTop);
    horizontal->addWidget(m_deviceIcon, 0, Qt::AlignTop);
    m_titleLayout = new QVBoxLayout();
    m_titleLayout->setObjectName(QStringLiteral("verticalLayout_2"));
    m_titleLayout->setSpacing(0);
    m_deviceTitle = new QLabel(online);
    m_deviceTitle->setObjectName(QStringLiteral("deviceTitle"));
    m_deviceTitle->setMaximumHeight(36);
    m_deviceTitle->setStyleSheet(kTitleStyle);
    m_deviceTitle->setText(QStringLiteral("V9 Tarvo"));
    m_deviceTitle->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_titleLayout->addWidget(m_deviceTitle);
    m_tarvoDisconnected = new QLabel(online);
    m_tarvoDisconnected->setObjectName(QStringLiteral("tarvoDisconnected"));
    m_tarvoDisconnected->setPixmap(LoadScaledPixmap(this, QStringLiteral(":/res/tarvo_disconnected.png")));
    // The picture is stretched to the label, whose size of 292 by 113 the constructor fixes
    // afterwards.
    m_tarvoDisconnected->setScaledContents(true);
    m_titleLayout->addWidget(m_tarvoDisconnected, 0, Qt::AlignHCenter);
    m_titleLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_titleLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    horizontal->addLayout(m_titleLayout);
    m_stackedWidget->addWidget(online);

    auto* anonymous = new QWidget();
    anonymous->setObjectName(QStringLiteral("AnonymousMode"));
    auto* vertical = new QVBoxLayout(anonymous);
    vertical->setObjectName(QStringLiteral("verticalLayout_3"));
    vertical->addItem(new QSpacerItem(20, 76, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_anonymousPicture = new QLabel(anonymous);
    m_anonymousPicture->setObjectName(QStringLiteral("anonymousPicture"));
    vertical->addWidget(m_anonymousPicture, 0, Qt::AlignHCenter);
    m_anonymousText = new QLabel(anonymous);
    m_anonymousText->setObjectName(QStringLiteral("anonymousText"));
    m_anonymousText->setStyleSheet(QStringLiteral(
        "  font-family: Tahoma;\n  font-size: 15px;\n  font-weight: bold;\n  color: rgb(126, 130, 132);"));
    m_anonymousText->setWordWrap(true);
    m_anonymousText->setAlignment(Qt::AlignHCenter);
    vertical->addWidget(m_anonymousText, 0, Qt::AlignHCenter);
    vertical->addItem(new QSpacerItem(20, 76, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_stackedWidget->addWidget(anonymous);
    // The card's own strip and action button stay above the pages.
    form->stackUnder(ActionButton());
}

void PanelTarvo::StopWatcher()
{
    if (GetErrorWatcher() && GetErrorWatcher()->isActive()) {
        GetErrorWatcher()->Stop();
    }
}

// Does not emit AllowLoggingOut(); that is left to the callers. The notice object is kept, so
// UpgradeFirmwareOnSerial() can show it again.
bool PanelTarvo::HideProgressNotice()
{
    if (!m_progressNotice || !m_progressNotice->isVisible()) {
        return false;
    }
    m_progressNotice->hide();
    m_progressNotice->ResetProgress();
    m_progressNotice->close();
    return true;
}

// Without a visible notice nothing happens and no signal is sent.
void PanelTarvo::DismissProgressNotice()
{
    if (m_progressNotice && m_progressNotice->isVisible()) {
        Q_EMIT AllowLoggingOut(true);
        m_progressNotice->Dismiss();
    }
}

void PanelTarvo::DeleteUpgradedNotice()
{
    if (m_upgradedNotice) {
        NoticeFirmwareUpgraded* notice = m_upgradedNotice;
        // The member is cleared before close(), so a call that comes back here while the notice
        // closes finds null and returns.
        m_upgradedNotice = nullptr;
        notice->close();
        // A notice that still runs its own event loop is deleted once that loop has returned.
        notice->deleteLater();
    }
}

void PanelTarvo::ShowModeView()
{
    switch (m_mode) {
    case ONLINE:
        m_stackedWidget->setCurrentIndex(0);
        // isVisible() is also false while a parent is hidden, so a call from the constructor takes
        // this branch. If the picture already shows, SetNormal() is skipped.
        if (!m_tarvoDisconnected->isVisible()) {
            m_tarvoDisconnected->show();
            SetNormal();
        }
        ShowWarning(QStringLiteral("tuvoLabel_ConnectYourTarvo"));
        break;
    case ANONYMOUS:
        // Sets the text before adjustSize() below, so that the card is measured with its final
        // wording.
        OnLanguageChanged();
        m_anonymousPicture->setPixmap(
            RenderSvgPixmap(QSize(264, 90), QStringLiteral(":/connect_tarvo_anonymous")));
        SetNormal();
        HidePanelBody();
        adjustSize();
        m_stackedWidget->setCurrentIndex(1);
        break;
    default:
        qCWarning(LogCategoryDeviceTarvo) << "Unknown mode:" << m_mode;
        break;
    }
}

// The common step of the views for a connected key. Hiding the picture here also lets a later
// ShowModeView() in online mode see it as gone and set the card back to normal. Page 0 is chosen
// in both modes, so an anonymous user leaves the anonymous page as well.
void PanelTarvo::ResetConnectedView()
{
    DeleteUpgradedNotice();
    m_tarvoDisconnected->hide();
    SetHighlighted();
    m_stackedWidget->setCurrentIndex(0);
}

void PanelTarvo::ShowOnlineView()
{
    StopBusy();
    StopWatcher();
    ResetConnectedView();
    ShowPanelBody();
    // The two hints are created together on the first call and reused later, so repeated calls do
    // not add more labels to the layout.
    if (!m_firstHint && !m_secondHint) {
        QWidget* page = m_stackedWidget->widget(0);
        m_firstHint = new QLabel(page);
        m_firstHint->setObjectName(QStringLiteral("firstHint"));
        m_secondHint = new QLabel(page);
        m_secondHint->setObjectName(QStringLiteral("secondHint"));
        for (QLabel* hint : { m_firstHint, m_secondHint }) {
            hint->setStyleSheet(kHintStyle);
            hint->setWordWrap(true);
        }
        m_titleLayout->setContentsMargins(0, 0, 9, 0);
        m_titleLayout->setSpacing(15);
        // The layout starts with the title at 0 and the disconnected picture at 1. After both
        // inserts the order is title, first hint, second hint, picture.
        m_titleLayout->insertWidget(1, m_firstHint);
        m_titleLayout->insertWidget(2, m_secondHint);
        m_firstHint->show();
        m_secondHint->show();
    }
    if (m_mode == ANONYMOUS) {
        // The labels are created without text, and this call fills them in. They are shown again
        // because SetAnonymousHintsVisible(true) may have hidden them since an earlier call.
        OnLanguageChanged();
        m_firstHint->show();
        m_secondHint->show();
    }
}

void PanelTarvo::ShowLoggedInView()
{
    DismissProgressNotice();
    ResetConnectedView();
    StopBusy();
    StopWatcher();
    SetIdle();
}

void PanelTarvo::ShowOfflineView()
{
    StopBusy();
    StopWatcher();
    ResetConnectedView();
}

void PanelTarvo::ShowFirmwareUpdateRequired()
{
    // In anonymous mode the view is left as it is, and only the base class's part runs.
    if (m_mode == ONLINE) {
        DismissProgressNotice();
        ResetConnectedView();
    }
    PanelBase::ShowFirmwareUpdateRequired();
}

void PanelTarvo::ShowKeyBroken() { ShowError(QStringLiteral("tuvoError_TarvoBroken"), NONE); }

void PanelTarvo::ShowUpdateNeedsOnline() { ShowError(QStringLiteral("tuvoError_TarvoUpdateOffline"), NONE); }

void PanelTarvo::CloseFirmwareProgress()
{
    StopBusy();
    StopWatcher();
    // Logging out is allowed again only if a notice was really on show, unlike in
    // EndSerialUpgrade(), which sends the signal in any case.
    if (HideProgressNotice()) {
        Q_EMIT AllowLoggingOut(true);
    }
    ShowModeView();
}

// Has no effect until ShowOnlineView() has created the hints, nor in online mode. A present
// transponder hides them; otherwise they are translated anew and shown.
void PanelTarvo::SetAnonymousHintsVisible(bool transponderPresent)
{
    if (m_mode != ANONYMOUS || !m_firstHint || !m_secondHint) {
        return;
    }
    if (transponderPresent) {
        m_firstHint->hide();
        m_secondHint->hide();
        return;
    }
    OnLanguageChanged();
    m_firstHint->show();
    m_secondHint->show();
}

void PanelTarvo::OnLanguageChanged()
{
    if (m_mode == ANONYMOUS) {
        m_anonymousText->setText(Tr("tuvoLabel_ConnectTarvoAnonymous"));
        // The minimum is taken from the size hint, so it has to be set after the new text.
        m_anonymousText->setMinimumSize(m_anonymousText->sizeHint());
    }
    if (m_firstHint) {
        m_firstHint->setText(Tr("tuvoLabel_LoginAnonymous"));
        m_firstHint->adjustSize();
    }
    if (m_secondHint) {
        m_secondHint->setText(Tr("tuvoLabel_ConnectTransponderAnonymous"));
        m_secondHint->adjustSize();
    }
    PanelBase::OnLanguageChanged();
}

// The lock, the busy display and the watcher come before the download signal. A directly connected
// receiver may fail at once, and its error handling must find that state already set in order to
// undo it.
void PanelTarvo::OnActionButton()
{
    if (GetAction() != UPDATE_FIRMWARE) {
        return;
    }
    Q_EMIT AllowLoggingOut(false);
    ShowBusy(QStringLiteral("tuvoProgress_UpgradeFirmware"));
    StartErrorWatcher(ErrorWatcher::FIRMWARE_UPGRADE);
    Q_EMIT DownloadTarvoFirmware();
}

void PanelTarvo::OnErrorWatcherTimeOut()
{
    StopBusy();
    // The timeout counts as a failed upgrade only if TakeErrorType2() returns true; otherwise just
    // the busy display ends.
    if (GetErrorWatcher() && GetErrorWatcher()->TakeErrorType2()) {
        // An uncloseable notice must not outlive the upgrade it shows: it ends with the failure.
        HideProgressNotice();
        Q_EMIT AllowLoggingOut(true);
        ShowError(QStringLiteral("tuvoError_UpgradeFirmware"), NONE);
    }
}

void PanelTarvo::OnSerialUpgradeFailed() { EndSerialUpgrade(QStringLiteral("tuvoError_UpgradeFirmware")); }

void PanelTarvo::OnSerialUpgradeFinished()
{
    // The watchdog would otherwise report the finished upgrade as failed when the key does not
    // drop off the bus while it restarts.
    EndSerialUpgrade(QStringLiteral("tuvoLabel_TarvoFirmwareUpgraded"));
}

// Stopping the watcher first keeps a late timeout from replacing the result. ShowError() serves
// for success too: the key passed in decides the text, and NONE goes with it as the action.
void PanelTarvo::EndSerialUpgrade(const QString& statusKey)
{
    StopBusyAndWatcher();
    HideProgressNotice();
    Q_EMIT AllowLoggingOut(true);
    ShowError(statusKey, NONE);
}

// Only shows the progress; the file name is not used. The notice and its connection are made once
// and kept, so a second upgrade does not deliver each progress value twice.
void PanelTarvo::UpgradeFirmwareOnSerial(QString /*FirmwareFileName*/)
{
    if (!m_progressNotice) {
        m_progressNotice = new NoticeFirmwareUpdateProgress(
            QStringLiteral("tuvoLabel_UpdatingTarvoFirmware"), parentWidget());
        m_progressNotice->setModal(true);
        // The value is clamped before it is narrowed to eight bits: 300 becomes 100, where a bare
        // cast would give 44, and -1 becomes 0 instead of 255.
        connect(this, &PanelTarvo::SetUpgradeProgress, m_progressNotice,
            [notice = m_progressNotice](
                int progress) { notice->onFirmwareUpdateProgress(quint8(qBound(0, progress, 100))); });
    }
    // The notice is reused, so the progress of an earlier run has to be cleared before it shows
    // again.
    m_progressNotice->ResetProgress();
    m_progressNotice->show();
}

// The result is shown and logging out allowed before the notice opens, because exec() does not
// return until the notice is closed.
void PanelTarvo::OnMassStorageDeviceFirmwareUpgradeFinished(bool Success)
{
    StopBusyAndWatcher();
    ShowError(Success ? QStringLiteral("tuvoLabel_TarvoFirmwareUpgraded")
                      : QStringLiteral("tuvoError_UpgradeFirmware"),
        NONE);
    Q_EMIT AllowLoggingOut(true);
    if (!Success) {
        return;
    }
    DeleteUpgradedNotice();
    auto* notice = new NoticeFirmwareUpgraded(parentWidget());
    // The member lets DeleteUpgradedNotice() close the notice from inside its own event loop. The
    // local pointer is used for exec(), since the member may be null or gone by the time it
    // returns.
    m_upgradedNotice = notice;
    // Runs until the user closes it or the key is found again; the card may be gone by then, so
    // nothing of it is touched afterwards.
    notice->exec();
}
