/*
 * Runs the page of device cards: a ping timer drives the search and the polling, and detector
 * signals add, reorder or remove cards in one flow layout. While the link is closed, a ping looks
 * for the Tarvo on the link and then among the drives; once it is open, a ping ticks the
 * detectors. The shown flags and the list of transponder cards record what belongs on the page,
 * and the placing methods read them when they rebuild the order. Some handlers wait in nested
 * event loops, so pings are guarded against re-entry and state can change across a wait.
 */
#include "gui/FrameDevices.h"

#include "core/AppSettingsInterface.h"
#include "core/FactoryInterface.h"
#include "core/LogCategories.h"
#include "core/TimerInterface.h"
#include "core/WaitMs.h"
#include "gui/DiagnosticsDialog.h"
#include "gui/FirmwareNotices.h"
#include "gui/FlowLayout.h"
#include "gui/GuiSizes.h"
#include "gui/PanelBelmix.h"
#include "gui/PanelCorvane.h"
#include "gui/PanelHeaderOnline.h"
#include "gui/PanelRegisterNew.h"
#include "gui/PanelTarvo.h"
#include "gui/PanelTransponder.h"
#include "hardware/BelmixDetector.h"
#include "hardware/CanComm.h"
#include "hardware/CorvaneBLEDetector.h"
#include "hardware/CorvaneCCDetector.h"
#include "hardware/CorvaneDetector.h"
#include "hardware/TarvoDetector.h"
#include "hardware/TarvoMassStorageDetector.h"
#include "hardware/TarvoScsi.h"
#include "hardware/TransponderDetector.h"
#include "hardware/V9FirmwareUpgrade.h"
#include "model/BelmixData.h"
#include "model/CorvaneBLEData.h"
#include "model/CorvaneCCData.h"
#include "model/CorvaneData.h"
#include "model/FirmwareUpgradeInterface.h"
#include "model/TarvoData.h"
#include "model/TransponderData.h"
#include "network/BackOfficeInterface.h"
#include "network/DiagnosticsUploader.h"
#include "network/DownloadTarget.h"
#include "network/V9UpgradeHandler.h"
#include "platform/QtDesktopServices.h"

#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

FixedVerticalScrollBar::FixedVerticalScrollBar(QWidget* parent)
    : QScrollBar(Qt::Vertical, parent)
{
}

// Pins the width to 17 pixels whatever the style suggests; the minimum below repeats it so that
// both hints agree.
QSize FixedVerticalScrollBar::sizeHint() const { return QSize(17, QScrollBar::sizeHint().height()); }

QSize FixedVerticalScrollBar::minimumSizeHint() const
{
    return QSize(17, QScrollBar::minimumSizeHint().height());
}

FrameDevices::FrameDevices(QWidget* parent, BackOfficeInterface* backOffice, PanelHeaderOnline* accountPanel,
    AbstractNetworkManagerInterface* client, FactoryInterface* factory, InfoBarController* infoBars)
    : QWidget(parent)
    , m_backOffice(backOffice)
    , m_accountPanel(accountPanel)
    , m_factory(factory)
    , m_infoBars(infoBars)
    , m_ownDesktop(std::make_unique<QtDesktopServices>())
    , m_desktop(m_ownDesktop.get())
{
    // These two cards have to exist before BuildForm(), which moves them into the scroll area and
    // hides them.
    m_tarvoPanel = new PanelTarvo(this, IsAccountLoggedIn());
    m_registerNewPanel = new PanelRegisterNew(this);
    m_registerNewPanel->SetDesktopServices(m_desktop);
    m_canComm = new CanComm();
    m_driveDetector = m_factory->CreateTarvoMassStorageDetector();
    m_pingTimer = m_factory->CreateTimer(this);
    connect(m_pingTimer, &TimerInterface::TimeOut, this, &FrameDevices::OnPingingHardwareDevices);

    BuildForm();

    // Creation follows the pointers: a specification comes before the detector that takes it, and
    // the outer Corvane objects are built over the separate CC and BLE ones. The upgrade handler
    // precedes the transponder specification, whose constructor needs its target.
    m_tarvoSpecification = new TarvoSpecification();
    m_belmixSpecification = new BelmixSpecification();
    m_belmixDetector = new BelmixDetector(m_canComm, m_belmixSpecification);
    m_bleSpecification = new CorvaneBLESpecification();
    m_bleDetector = new CorvaneBLEDetector(m_canComm, m_bleSpecification);
    m_ccSpecification = new CorvaneCCSpecification();
    m_ccDetector = new CorvaneCCDetector(m_canComm, m_ccSpecification);
    m_corvaneSpecification = new CorvaneSpecification(m_ccSpecification, m_bleSpecification);
    m_corvaneDetector = new CorvaneDetector(m_ccDetector, m_bleDetector);
    m_upgradeHandler = new V9UpgradeHandler(client, m_factory);
    m_transponderSpecification = new TransponderSpecification(m_upgradeHandler->GetTransponderTarget());
    m_transponderDetector = new TransponderDetector(m_canComm, m_transponderSpecification);
    m_tarvoDetector = new TarvoDetector(m_canComm, m_tarvoSpecification);

    // Queued, so the card is added from the event loop after the detector's own call has returned.
    // The disconnect and operational signals use default connections and run at once when emitted
    // on this thread, so an operational report sent right after a connect one is handled before
    // it.
    connect(m_belmixDetector, &V9DeviceBaseDetector::DeviceConnected, this, &FrameDevices::OnBelmixConnected,
        Qt::QueuedConnection);
    connect(m_belmixDetector, &V9DeviceBaseDetector::DeviceDisconnected, this,
        &FrameDevices::OnBelmixDisconnected);
    connect(
        m_belmixDetector, &V9DeviceBaseDetector::DeviceOperational, this, &FrameDevices::OnBelmixOperational);
    connect(m_corvaneDetector, &V9DeviceBaseDetector::DeviceConnected, this,
        &FrameDevices::OnCorvaneConnected, Qt::QueuedConnection);
    connect(m_corvaneDetector, &V9DeviceBaseDetector::DeviceDisconnected, this,
        &FrameDevices::OnCorvaneDisconnected);
    connect(m_corvaneDetector, &V9DeviceBaseDetector::DeviceOperational, this,
        &FrameDevices::OnCorvaneOperational);
    if (m_accountPanel) {
        connect(
            m_tarvoPanel, &PanelTarvo::AllowLoggingOut, m_accountPanel, &PanelHeaderOnline::OnAllowingLogout);
    }
    connect(this, &FrameDevices::languageChanged, m_tarvoPanel, &PanelBase::OnLanguageChanged);
    connect(m_tarvoPanel, &PanelTarvo::DownloadTarvoFirmware, m_upgradeHandler,
        &V9UpgradeHandler::OnDownloadingTarvoFirmware);

    // Queued: the copy waits for its thread in a nested event loop, in which the user may leave
    // the frame; nothing of the handler that announced the file may be on the stack then.
    connect(m_upgradeHandler, &V9UpgradeHandler::FirmwareForUsbDownloaded, m_driveDetector,
        &TarvoMassStorageDetector::LoadFirmwareFileToTarvo, Qt::QueuedConnection);
    connect(m_driveDetector, &TarvoMassStorageDetector::UploadingDone, m_tarvoPanel,
        &PanelTarvo::OnMassStorageDeviceFirmwareUpgradeFinished);
    connect(m_upgradeHandler, &V9UpgradeHandler::FirmwareForSerialDownloaded, m_tarvoPanel,
        &PanelTarvo::UpgradeFirmwareOnSerial);
    connect(m_upgradeHandler, &V9UpgradeHandler::FirmwareForSerialDownloaded, m_tarvoDetector,
        &V9DeviceBaseDetector::StartUpgradingFirmware);
    // SetUpgradeProgress is itself a signal of the card, so the lambda re-emits it. Naming the
    // card as context ends the connection when the card is deleted.
    connect(m_tarvoDetector, &V9DeviceBaseDetector::UpdateProgressFirmwareUpgrade, m_tarvoPanel,
        [this](uchar percentage) { Q_EMIT m_tarvoPanel->SetUpgradeProgress(percentage); });
    connect(m_tarvoDetector, &V9DeviceBaseDetector::FirmwareUpgradeCanceled, m_tarvoPanel,
        &PanelTarvo::OnSerialUpgradeFailed);
    // A detector may have no upgrade object; the finished signal is then simply not connected.
    if (FirmwareUpgradeInterface* upgrade = m_tarvoDetector->GetFirmwareUpgrade()) {
        connect(upgrade, &FirmwareUpgradeInterface::FirmwareUpgradeFinished, m_tarvoPanel,
            &PanelTarvo::OnSerialUpgradeFinished);
    }
    m_upgradeHandler->SetFrameDevices(this);

    connect(m_tarvoDetector, &V9DeviceBaseDetector::DeviceOperational, this,
        &FrameDevices::OnSendingTarvoDiagnostics);
    connect(m_tarvoDetector, &TarvoDetector::SignalSendingLogDiagnostics, this,
        &FrameDevices::OnSendingLogDiagnostics);
    connect(m_transponderSpecification, &TransponderSpecification::TransponderLabelCreated, this,
        &FrameDevices::OnTransponderLabelDetected);
    connect(m_transponderDetector, &V9DeviceBaseDetector::DeviceConnected, this,
        &FrameDevices::OnTransponderConnectionDetected, Qt::QueuedConnection);
    connect(m_transponderDetector, &V9DeviceBaseDetector::DeviceDisconnected, this,
        &FrameDevices::OnNoTransponderDetected);
    connect(m_transponderDetector, &V9DeviceBaseDetector::FirmwareUpgradeCanceled, this,
        &FrameDevices::OnTransponderUpgradeCanceled);
    if (FirmwareUpgradeInterface* upgrade = m_transponderDetector->GetFirmwareUpgrade()) {
        connect(upgrade, &FirmwareUpgradeInterface::FirmwareUpgradeFinished, this,
            &FrameDevices::OnTransponderUpgradeFinished);
    }
    connect(m_upgradeHandler, &V9UpgradeHandler::TransponderFirmwareVersionTargeted, this,
        &FrameDevices::OnTransponderFirmwareVersionTargeted);
    // The notice exists before the flashing starts.
    connect(m_upgradeHandler, &V9UpgradeHandler::TransponderFirmwareDownloadCompleted, this,
        &FrameDevices::OnTransponderFirmwareDownloadCompleted);
    // Direct slots run in the order they were connected, so this connect has to stay below the one
    // that creates the notice.
    connect(m_upgradeHandler, &V9UpgradeHandler::TransponderFirmwareDownloadCompleted, m_transponderDetector,
        &V9DeviceBaseDetector::StartUpgradingFirmware);
    connect(m_driveDetector, &TarvoMassStorageDetector::tarvoV1Found, this, &FrameDevices::OnTarvoV1Found);
    if (DiagnosticsUploader* uploader = Uploader()) {
        connect(uploader, &DiagnosticsUploader::FinishPostingLogDiagnostics, m_tarvoDetector,
            &TarvoDetector::OnFinishPostingLogDiagnostics);
    }

    // These two cards are created once and then only shown, hidden and moved, whereas a
    // transponder card is built anew for each connection. They come after the detectors because
    // their constructors take them.
    m_corvanePanel = new PanelCorvane(m_corvaneDetector, m_scrollContents);
    m_belmixPanel = new PanelBelmix(m_belmixDetector, m_scrollContents);
    connect(this, &FrameDevices::languageChanged, m_corvanePanel, &PanelBase::OnLanguageChanged);
    connect(this, &FrameDevices::languageChanged, m_belmixPanel, &PanelBase::OnLanguageChanged);
    m_corvanePanel->hide();
    m_belmixPanel->hide();
}

FrameDevices::~FrameDevices()
{
    // No ping may run on a frame being taken apart (the link's farewell may wait in event loops).
    m_pingTimer->Stop();
    // Makes OnPingingHardwareDevices() return at once if it is still reached from an event loop
    // during the teardown.
    m_pinging = true;
    // A firmware copy that still runs is stopped and joined first (the drive detector does it);
    // then the link, while the Tarvo detector can still switch the bridge mode off.
    delete m_driveDetector;
    m_driveDetector = nullptr;
    delete m_canComm;
    m_canComm = nullptr;
    // From here a detector goes before the specification it points to, and the outer Corvane
    // objects go before the CC and BLE ones they were built on. Keep that order when adding a
    // device.
    delete m_transponderDetector;
    m_transponderDetector = nullptr;
    delete m_transponderSpecification;
    m_transponderSpecification = nullptr;
    delete m_tarvoDetector;
    m_tarvoDetector = nullptr;
    delete m_corvaneDetector;
    m_corvaneDetector = nullptr;
    delete m_corvaneSpecification;
    m_corvaneSpecification = nullptr;
    delete m_ccDetector;
    m_ccDetector = nullptr;
    delete m_ccSpecification;
    m_ccSpecification = nullptr;
    delete m_bleDetector;
    m_bleDetector = nullptr;
    delete m_bleSpecification;
    m_bleSpecification = nullptr;
    delete m_belmixDetector;
    m_belmixDetector = nullptr;
    delete m_belmixSpecification;
    m_belmixSpecification = nullptr;
    m_pingTimer->Stop();
    delete m_transponderProgress;
    m_transponderProgress = nullptr;
    delete m_tarvoV1Notice;
    m_tarvoV1Notice = nullptr;
    // The cards are Qt children as well, but a widget detaches from its parent when deleted, so
    // nothing is deleted twice. Doing it here also puts them ahead of the upgrade handler they are
    // connected to.
    DeleteTransponderPanels();
    delete m_tarvoPanel;
    m_tarvoPanel = nullptr;
    delete m_registerNewPanel;
    m_registerNewPanel = nullptr;
    delete m_corvanePanel;
    m_corvanePanel = nullptr;
    delete m_belmixPanel;
    m_belmixPanel = nullptr;
    // Outlives the transponder specification, which was constructed on this handler's target.
    delete m_upgradeHandler;
    m_upgradeHandler = nullptr;
    delete m_tarvoSpecification;
    m_tarvoSpecification = nullptr;
}

void FrameDevices::BuildForm()
{
    setObjectName(QStringLiteral("FrameDevices"));
    m_background = new QLabel(this);
    m_background->setObjectName(QStringLiteral("frameDevicesBackground"));
    m_background->setMaximumSize(970, 520);
    m_background->setGeometry(0, 0, 970, 520);
    m_background->setStyleSheet(QStringLiteral("background-color:white;"));

    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setObjectName(QStringLiteral("scrollArea"));
    m_scrollArea->setGeometry(0, 0, 970, 520);
    m_scrollArea->setStyleSheet(QStringLiteral("QScrollArea{border:0px;background:transparent;}"));
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setVerticalScrollBar(new FixedVerticalScrollBar(m_scrollArea));
    // Created without a parent because setWidget() below hands it to the scroll area, which then
    // owns it.
    m_scrollContents = new QWidget();
    m_scrollContents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    // The selector names this one widget; a bare background rule would also be inherited by the
    // cards inside it.
    m_scrollContents->setStyleSheet(QStringLiteral("#scrollAreaWidgetContents{background:transparent;}"));
    m_scrollArea->setWidget(m_scrollContents);
    m_background->stackUnder(m_scrollArea);

    GuiSizes::ApplyDeviceFrameGeometry(this);
    // The background and the scroll area both fill the frame, whatever height it is given.
    auto* fill = new QGridLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(m_background, 0, 0);
    fill->addWidget(m_scrollArea, 0, 0);
    // Margins of 20, with gaps of 20 between cards and 25 between rows. The layout methods below
    // replace the margins but leave the gaps alone.
    m_layout = new FlowLayout(m_scrollContents, 20, 20, 25);
    // The cards were created as children of the frame. They have to be children of the scrolled
    // widget, or the flow layout's coordinates would not refer to their parent and they would not
    // scroll.
    m_tarvoPanel->setParent(m_scrollContents);
    m_registerNewPanel->setParent(m_scrollContents);
    m_tarvoPanel->hide();
    m_registerNewPanel->hide();
}

void FrameDevices::SetDesktopServices(DesktopServicesInterface* desktop)
{
    // Null switches back to the frame's own services. The caller keeps ownership of what it
    // passes, and a V1 notice that already exists goes on using the pointer it was built with.
    m_desktop = desktop ? desktop : m_ownDesktop.get();
    m_registerNewPanel->SetDesktopServices(m_desktop);
}

// Without a back office the frame counts as logged out, and Uploader() likewise returns null,
// which its callers take as "send nothing".
bool FrameDevices::IsAccountLoggedIn() const { return m_backOffice && m_backOffice->IsLoggedIn(); }

DiagnosticsUploader* FrameDevices::Uploader() const
{
    return m_backOffice ? m_backOffice->GetDiagnosticsUploader() : nullptr;
}

bool FrameDevices::IsPinging() const { return m_pingTimer->IsActive(); }

QList<QWidget*> FrameDevices::LaidOutPanels() const
{
    QList<QWidget*> panels;
    for (int i = 0; i < m_layout->count(); ++i) {
        if (QWidget* widget = m_layout->itemAt(i)->widget()) {
            panels.append(widget);
        }
    }
    return panels;
}

void FrameDevices::TakeOut(QWidget* panel)
{
    // Accepts null and cards that are not laid out, so callers need not check. Removing a card
    // from the layout neither hides nor deletes it: a caller that wants it gone from the screen
    // must do that too.
    if (panel && m_layout->indexOf(panel) >= 0) {
        m_layout->removeWidget(panel);
        RefreshLayout();
    }
}

void FrameDevices::RefreshLayout()
{
    // A layout request that reaches the cards' area while it is hidden is dropped, and later
    // changes then post none: the cards would keep the places of an older order.
    m_layout->invalidate();
    m_layout->activate();
}

void FrameDevices::AddPanel(QWidget* panel)
{
    // Taking the card out first moves one that is already laid out to the end instead of listing
    // it twice. Cards therefore appear in the order of the AddPanel() calls, and inserting in the
    // middle means taking out and adding again whatever follows.
    TakeOut(panel);
    m_layout->addWidget(panel);
    panel->show();
    RefreshLayout();
}

void FrameDevices::TakeOutAllPanels()
{
    // The Tarvo and register cards are only taken out, because the callers add or hide them right
    // afterwards. The other cards are hidden too, but stay in the transponder list and keep their
    // shown flags.
    TakeOut(m_tarvoPanel);
    TakeOut(m_registerNewPanel);
    for (PanelTransponder* panel : std::as_const(m_transponderPanels)) {
        TakeOut(panel);
        panel->hide();
    }
    for (PanelBase* panel :
        { static_cast<PanelBase*>(m_corvanePanel), static_cast<PanelBase*>(m_belmixPanel) }) {
        TakeOut(panel);
        panel->hide();
    }
}

void FrameDevices::ShowAnonymousLayout()
{
    TakeOutAllPanels();
    m_layout->setContentsMargins(20, 20, 0, 20);
    AddPanel(m_tarvoPanel);
    m_registerNewPanel->hide();
    m_upgradeHandler->CheckBelmixFirmwareVersions();
    setFocus();
    show();
    // A running timer is left alone, so switching layouts does not restart the current interval.
    if (!m_pingTimer->IsActive()) {
        m_pingTimer->StartMs(PingIntervalMs);
    }
}

void FrameDevices::ShowWithoutInternetLayout()
{
    TakeOutAllPanels();
    // A top margin of 66 instead of 20 places the cards 46 pixels lower than in the anonymous
    // layout.
    m_layout->setContentsMargins(20, 66, 0, 20);
    AddPanel(m_tarvoPanel);
    m_registerNewPanel->hide();
    setFocus();
    show();
    if (!m_pingTimer->IsActive()) {
        m_pingTimer->StartMs(PingIntervalMs);
    }
}

void FrameDevices::ShowLoggedInLayout()
{
    m_layout->setContentsMargins(20, 20, 0, 20);
    AddPanel(m_tarvoPanel);
    ResetSubDevices();
    // Added after the Tarvo's card. Its presence in the layout later tells the placing methods to
    // put it back at the end.
    AddPanel(m_registerNewPanel);
    setFocus();
    show();
    m_upgradeHandler->CheckBelmixFirmwareVersions();
    if (!m_pingTimer->IsActive()) {
        m_pingTimer->StartMs(PingIntervalMs);
    }
}

void FrameDevices::ShowOfflineLayout()
{
    // Held while the cards are being deleted and started again at the end.
    m_pingTimer->Stop();
    PanelTransponder* kept = nullptr;
    // At most one card survives, the first that has a device model: of A without a model and B and
    // C with one, B stays. The list keeps pointers to deleted cards until clear() below, so
    // nothing called in this loop may walk it.
    for (PanelTransponder* panel : std::as_const(m_transponderPanels)) {
        if (!kept && panel->HasDeviceModel()) {
            kept = panel;
            continue;
        }
        TakeOut(panel);
        delete panel;
    }
    m_transponderPanels.clear();
    if (kept) {
        m_transponderPanels.append(kept);
    }
    m_layout->setContentsMargins(20, 66, 0, 20);
    m_registerNewPanel->hide();
    TakeOut(m_registerNewPanel);
    // Without a connected link the Tarvo's card keeps the view it has.
    if (m_canComm->IsConnected()) {
        m_tarvoPanel->ShowOfflineView();
    }
    if (kept) {
        kept->UpdateStatus();
    }
    setFocus();
    show();
    if (!m_pingTimer->IsActive()) {
        m_pingTimer->StartMs(PingIntervalMs);
    }
}

// The null check covers a call that arrives during destruction, after the link has been deleted
// and its pointer emptied.
bool FrameDevices::GetCanCommState() { return m_canComm && m_canComm->GetConnectedFlag(); }

void FrameDevices::ShowTarvoFirmwareUpdateRequired() { m_tarvoPanel->ShowFirmwareUpdateRequired(); }

void FrameDevices::OnServerDateChanged() { }

void FrameDevices::ShowDiagnosticsDialog()
{
    DiagnosticsDialog dialog(this, m_canComm, m_driveDetector, m_transponderDetector, m_tarvoDetector);
    dialog.SetDesktopServices(m_desktop);
    dialog.Show();
}

void FrameDevices::OnLanguageChanged()
{
    // The register card is not connected to languageChanged, so its button is refreshed by hand;
    // the other cards follow the signal.
    m_registerNewPanel->ShowActionButtonSized(QStringLiteral("tuvoButton_RegisterNewTrans"));
    Q_EMIT languageChanged();
}

void FrameDevices::OnPingingHardwareDevices()
{
    // The link's connect sequence and the clock waits run nested event loops in which the timer
    // fires again; a ping inside a ping would open the link a second time.
    if (m_pinging) {
        return;
    }
    m_pinging = true;
    // A counter rather than a flag, because HandOverDevice() can raise it again from inside a
    // tick: it then goes 1, 2, 1 and back to 0.
    ++m_nestedWork;
    if (m_canComm->IsOpen()) {
        m_tarvoDetector->Tick();
        m_transponderDetector->Tick();
        m_corvaneDetector->Tick();
        m_belmixDetector->Tick();
    } else {
        SearchTarvo();
    }
    // The notice goes away by itself once the drive detector no longer reports a V1 device. One
    // that is merely hidden is kept and can be shown again by OnTarvoV1Found().
    if (m_tarvoV1Notice && m_tarvoV1Notice->isVisible() && !m_driveDetector->IsV1Flagged()) {
        delete m_tarvoV1Notice;
        m_tarvoV1Notice = nullptr;
    }
    --m_nestedWork;
    m_pinging = false;
}

// Tries the link first and the drives second. Either success marks the Tarvo as present and
// returns, so the cleanup at the end is reached only when both have failed.
void FrameDevices::SearchTarvo()
{
    if (m_canComm->Connect()) {
        // The card's view changes only when SetDetected() returns true; otherwise the Tarvo is
        // just noted as present.
        if (m_canComm->SetDetected()) {
            if (m_tarvoSpecification->IsClockValid()) {
                if (IsAccountLoggedIn()) {
                    m_tarvoPanel->ShowLoggedInView();
                } else {
                    m_tarvoPanel->ShowOnlineView();
                }
                m_upgradeHandler->CheckTarvoFirmwareVersion(m_tarvoSpecification->GetFirmwareVersion());
            } else {
                m_tarvoPanel->ShowKeyBroken();
            }
        }
        // Once a Tarvo answers on the link, a V1 flag left from the drives no longer applies.
        // Clearing it here lets the ping that called this remove an open V1 notice straight away.
        m_driveDetector->ClearV1Flag();
        m_tarvoPresent = true;
        return;
    }
    if (m_driveDetector->ScanDrives()) {
        if (m_driveDetector->SetDetected()) {
            TarvoScsi* scsi = m_driveDetector->GetScsi();
            // On the drive route a missing SCSI object is treated like an invalid clock, and both
            // lead to the broken-key view.
            if (scsi && scsi->IsClockValid()) {
                if (!IsAccountLoggedIn()) {
                    m_tarvoPanel->ShowOnlineView();
                }
                if (AppSettingsInterface::Instance()->IsOnline()) {
                    m_tarvoPanel->ShowFirmwareUpdateRequired();
                } else {
                    m_tarvoPanel->ShowUpdateNeedsOnline();
                }
            } else {
                m_tarvoPanel->ShowKeyBroken();
            }
        }
        m_tarvoPresent = true;
        return;
    }
    // The flag still holds the result of the previous search, so the cleanup runs once, on the
    // change from present to absent, and not on each ping while nothing is plugged in.
    if (m_tarvoPresent) {
        ResetSubDevices();
        m_tarvoPanel->CloseFirmwareProgress();
        OnNoTransponderDetected();
        RemoveSubDevicePanels();
        if (!m_pingTimer->IsActive()) {
            m_pingTimer->StartMs(PingIntervalMs);
        }
    }
    m_transponderConnected = false;
    m_tarvoPresent = false;
}

void FrameDevices::ResetSubDevices()
{
    // Whatever sat behind the Tarvo is found again from the start, each with its own walk.
    m_transponderDetector->Reset();
    m_corvaneDetector->Reset();
    m_belmixDetector->Reset();
}

void FrameDevices::OnTransponderConnectionDetected()
{
    m_transponderConnected = true;
    // The card is added before the hand-over because that one waits for the clock; the user sees
    // the transponder in the meantime.
    AddConnectedTransponderPanel();
    HandOverTransponderDiagnostics();
}

void FrameDevices::DeleteTransponderPanels()
{
    // Works on a copy and empties the member first, so that code reached while a card is taken out
    // or deleted finds no dying card in the list.
    const QList<PanelTransponder*> panels = m_transponderPanels;
    m_transponderPanels.clear();
    for (PanelTransponder* panel : panels) {
        TakeOut(panel);
        delete panel;
    }
}

void FrameDevices::AddConnectedTransponderPanel()
{
    // The new card replaces all earlier ones, so the list holds exactly one card once it has been
    // appended.
    DeleteTransponderPanels();
    // The layout can only append, so the cards that belong behind the transponder are taken out
    // and added again in order: Corvane, Belmix, register. The register card returns only if it
    // was laid out before.
    const bool registerInLayout = m_layout->indexOf(m_registerNewPanel) >= 0;
    if (m_corvaneShown) {
        TakeOut(m_corvanePanel);
    }
    if (m_belmixShown) {
        TakeOut(m_belmixPanel);
    }
    TakeOut(m_registerNewPanel);
    auto* panel = new PanelTransponder(this);
    connect(this, &FrameDevices::languageChanged, panel, &PanelTransponder::OnLanguageChanged);
    m_transponderPanels.append(panel);
    AddPanel(panel);
    if (m_corvaneShown) {
        AddPanel(m_corvanePanel);
    }
    if (m_belmixShown) {
        AddPanel(m_belmixPanel);
    }
    if (registerInLayout) {
        AddPanel(m_registerNewPanel);
    }
    // Each new card gets its own connections. Qt drops them when the card is deleted, so
    // reconnecting a transponder does not pile up duplicates.
    connect(m_transponderSpecification, &TransponderSpecification::BatteryInfoReceived, panel,
        &PanelTransponder::OnBatteryInfoReceived);
    panel->SetTransponderModel(m_transponderSpecification);
    connect(m_transponderDetector, &V9DeviceBaseDetector::FirmwareUpgradeCanceled, panel,
        &PanelTransponder::OnUploadFirmwareError);
    connect(m_upgradeHandler, &V9UpgradeHandler::TransponderFirmwareDownloadFailed, panel,
        &PanelTransponder::OnUploadFirmwareError);
    connect(panel, &PanelTransponder::DownloadTransponderFirmware, m_upgradeHandler,
        &V9UpgradeHandler::OnDownloadingTransponderFirmware);
    if (!IsAccountLoggedIn()) {
        m_tarvoPanel->SetAnonymousHintsVisible(true);
    }
}

void FrameDevices::HandOverTransponderDiagnostics() { HandOverDevice(m_transponderSpecification); }

void FrameDevices::CloseTransponderProgress()
{
    NoticeFirmwareUpdateProgress::DismissAndDelete(m_transponderProgress);
}

void FrameDevices::OnNoTransponderDetected()
{
    m_transponderConnected = false;
    // Also reached from SearchTarvo() when the Tarvo disappears. The progress notice is modal and
    // refuses to close, so leaving it up here would keep the window blocked.
    CloseTransponderProgress();
    DeleteTransponderPanels();
    if (!IsAccountLoggedIn()) {
        m_tarvoPanel->SetAnonymousHintsVisible(false);
    }
}

void FrameDevices::OnTransponderUpgradeFinished()
{
    // The image is written and the transponder restarts into it: its card stays busy, with
    // nothing to click, until the silent device is dropped; its new card comes with the next walk.
    CloseTransponderProgress();
}

void FrameDevices::OnTransponderUpgradeCanceled()
{
    // An uncloseable notice must end with the upgrade it shows; the card shows the failure.
    CloseTransponderProgress();
}

void FrameDevices::OnTransponderLabelDetected()
{
    // Without a server connection the label is noted without requesting a target version.
    if (AppSettingsInterface::Instance()->GetServerConnectionState()->IsTrue()) {
        m_upgradeHandler->RequestTransponderFirmwareVersion(
            m_transponderSpecification->GetTransponderNumber());
    }
}

PanelTransponder* FrameDevices::FindConnectedTransponderPanel() const
{
    const QString label = m_transponderSpecification->GetTransponderNumber();
    // An empty number means that no transponder has been identified yet, so no card is compared
    // with it.
    if (label.isEmpty()) {
        return nullptr;
    }
    for (PanelTransponder* panel : m_transponderPanels) {
        if (panel->MatchesLabel(label)) {
            return panel;
        }
    }
    return nullptr;
}

void FrameDevices::OnTransponderFirmwareVersionTargeted()
{
    if (PanelTransponder* panel = FindConnectedTransponderPanel()) {
        panel->UpdateStatus();
    }
}

void FrameDevices::OnTransponderFirmwareDownloadCompleted(QString /*FirmwareFileName*/)
{
    // An existing notice is shown again rather than rebuilt, which also keeps the progress signal
    // connected just once per notice.
    if (!m_transponderProgress) {
        m_transponderProgress = new NoticeFirmwareUpdateProgress(
            QStringLiteral("tuvoLabel_UpdatingTxFirmware"), parentWidget());
        connect(m_transponderDetector, &V9DeviceBaseDetector::UpdateProgressFirmwareUpgrade,
            m_transponderProgress, &NoticeFirmwareUpdateProgress::onFirmwareUpdateProgress);
        // Has to be set before show(), because a change of modality does not affect a window that
        // is already visible.
        m_transponderProgress->setModal(true);
    }
    m_transponderProgress->show();
}

void FrameDevices::OnSendingTarvoDiagnostics()
{
    if (DiagnosticsUploader* uploader = Uploader()) {
        uploader->OnDeviceConnected(m_tarvoSpecification);
    }
}

void FrameDevices::OnSendingLogDiagnostics()
{
    if (DiagnosticsUploader* uploader = Uploader()) {
        uploader->PostLogDiagnostics(m_tarvoSpecification);
    }
}

void FrameDevices::OnTarvoV1Found()
{
    // A hidden frame raises no notice. Otherwise a repeated report leaves a visible notice alone
    // and brings back a hidden one.
    if (!isVisible()) {
        return;
    }
    if (!m_tarvoV1Notice) {
        m_tarvoV1Notice = new NoticeTarvoV1Found(parentWidget(), m_desktop);
        m_tarvoV1Notice->setModal(true);
    } else if (m_tarvoV1Notice->isVisible()) {
        return;
    }
    m_tarvoV1Notice->show();
}

bool FrameDevices::IsOnline() const { return AppSettingsInterface::Instance()->IsOnline(); }

void FrameDevices::HandOverDevice(DeviceModelInterface* device)
{
    // The Tarvo's clock is requested and given ClockRequestWaitMs to answer before the device goes
    // to the uploader. Other events are handled during the wait, so cards, flags and firmware
    // versions may have changed when this returns; callers should read them afterwards.
    ++m_nestedWork;
    m_tarvoDetector->RequestRtc();
    WaitMs(ClockRequestWaitMs);
    --m_nestedWork;
    if (DiagnosticsUploader* uploader = Uploader()) {
        uploader->OnDeviceConnected(device);
    }
}

void FrameDevices::RemoveSubDevicePanels()
{
    m_corvaneShown = false;
    m_belmixShown = false;
    // isHidden() tells whether the card itself was hidden. isVisible() would also be false for a
    // laid-out card while the whole frame is hidden, and the card would then be left in the
    // layout.
    if (!m_corvanePanel->isHidden()) {
        m_corvanePanel->CloseProgress();
        TakeOut(m_corvanePanel);
        m_corvanePanel->hide();
    }
    if (!m_belmixPanel->isHidden()) {
        m_belmixPanel->CloseProgress();
        TakeOut(m_belmixPanel);
        m_belmixPanel->hide();
    }
}

// Rebuilds the whole order as Tarvo, connected transponder, Corvane, Belmix, other transponders,
// register. For example, Tarvo, transponder and register with only withCorvane set become Tarvo,
// transponder, Corvane, register.
void FrameDevices::PlacePanelsOnline(bool withCorvane, bool withBelmix)
{
    // Both answers must be taken before the layout is emptied below; a card that was not laid out
    // is not brought in by the rebuild.
    const bool tarvoIn = m_layout->indexOf(m_tarvoPanel) >= 0;
    const bool registerIn = m_layout->indexOf(m_registerNewPanel) >= 0;
    // May be null when no card matches the current label; the transponder cards then all follow
    // the Belmix.
    PanelTransponder* connected = FindConnectedTransponderPanel();
    QList<QWidget*> order;
    if (tarvoIn) {
        order.append(m_tarvoPanel);
    }
    if (connected) {
        order.append(connected);
    }
    if (withCorvane) {
        order.append(m_corvanePanel);
    }
    if (withBelmix) {
        order.append(m_belmixPanel);
    }
    for (PanelTransponder* panel : std::as_const(m_transponderPanels)) {
        if (panel != connected) {
            order.append(panel);
        }
    }
    if (registerIn) {
        order.append(m_registerNewPanel);
    }
    // LaidOutPanels() returns its own list, so taking cards out does not disturb the loop.
    for (QWidget* panel : LaidOutPanels()) {
        TakeOut(panel);
    }
    for (QWidget* panel : std::as_const(order)) {
        AddPanel(panel);
    }
    m_scrollArea->verticalScrollBar()->setValue(0);
}

// Passes on the other device's flag, so that its card survives the rebuild;
// PlaceCorvanePanelOnline() does the same for the Belmix.
void FrameDevices::PlaceBelmixPanelOnline() { PlacePanelsOnline(m_corvaneShown, true); }

void FrameDevices::PlaceCorvanePanelOnline()
{
    // A card that is already shown stays put, which spares repeated reports a rebuild and the jump
    // of the scroll bar to the top.
    if (m_corvanePanel->isHidden()) {
        PlacePanelsOnline(true, m_belmixShown);
    }
}

void FrameDevices::PlaceCorvanePanel()
{
    if (!m_corvanePanel->isHidden()) {
        return;
    }
    // Appending the Corvane would put it behind the Belmix, so that card is taken out and added
    // again after it.
    if (m_belmixShown) {
        TakeOut(m_belmixPanel);
    }
    AddPanel(m_corvanePanel);
    // Drops the result of an earlier comparison. OnCorvaneOperational() sets the flags anew, so it
    // has to place the card first.
    m_corvanePanel->ClearFirmwareFlags();
    if (m_belmixShown) {
        AddPanel(m_belmixPanel);
    }
    m_corvanePanel->show();
}

void FrameDevices::OnBelmixOperational()
{
    if (IsOnline()) {
        // The hidden test keeps repeated operational reports from rebuilding the page.
        if (m_belmixPanel->isHidden()) {
            PlaceBelmixPanelOnline();
        }
        HandOverDevice(m_belmixSpecification);
    } else if (m_belmixPanel->isHidden()) {
        AddPanel(m_belmixPanel);
    }
    const int version = m_belmixSpecification->GetFirmwareVersion().toInt();
    // toInt() yields 0 for an empty or non-numeric version, so 0 is taken as "not known yet" and
    // the card keeps its view.
    if (version == 0) {
        return;
    }
    // The order decides the view: offline without a stored image there is nothing to offer, then
    // equal versions count as up to date, and any other difference asks for the update. Version 12
    // against a target of 13 ends in the last branch. A card that already shows its button is left
    // alone, so a repeated report does not rebuild it.
    if (!IsOnline() && !m_upgradeHandler->IsBelmixFirmwareAvailable()) {
        m_belmixPanel->SetIdle();
    } else if (version == m_upgradeHandler->GetBelmixVersion().toInt()) {
        m_belmixPanel->ShowFirmwareUpToDate();
    } else if (!m_belmixPanel->IsActionButtonVisible()) {
        m_belmixPanel->ShowFirmwareUpdateRequired();
    }
}

void FrameDevices::OnBelmixConnected()
{
    // Connections reported while the frame is hidden are ignored and leave the shown flag
    // unchanged.
    if (!isVisible()) {
        return;
    }
    // Highlighted only on the change from absent to present, so the flag has to be tested before
    // it is set.
    if (!m_belmixShown) {
        m_belmixPanel->SetHighlighted();
    }
    m_belmixShown = true;
    if (IsOnline()) {
        PlaceBelmixPanelOnline();
    } else if (m_belmixPanel->isHidden()) {
        AddPanel(m_belmixPanel);
    }
    // Idle until OnBelmixOperational() can compare the versions.
    m_belmixPanel->SetIdle();
    m_belmixPanel->show();
}

void FrameDevices::OnBelmixDisconnected()
{
    // Without clearing the flag, the next rebuild or new transponder card would add the Belmix
    // back to the page.
    m_belmixShown = false;
    if (!m_belmixPanel->isHidden()) {
        // The progress display is ended before its card is hidden, as the device it reports on is
        // gone.
        m_belmixPanel->CloseProgress();
        TakeOut(m_belmixPanel);
        m_belmixPanel->hide();
    }
}

void FrameDevices::OnCorvaneOperational()
{
    // The same first-appearance test as in OnCorvaneConnected(), needed here too because that
    // handler is queued and may run later than this one.
    if (!m_corvaneShown) {
        m_corvanePanel->SetHighlighted();
    }
    m_corvaneShown = true;
    if (IsOnline()) {
        PlaceCorvanePanelOnline();
        HandOverDevice(m_corvaneSpecification);
    } else {
        PlaceCorvanePanel();
    }
    // Read after the hand-over, whose wait may have let newer values arrive.
    const int cc = m_corvaneSpecification->GetCcFirmwareVersion().toInt();
    const int ble = m_corvaneSpecification->GetBleFirmwareVersion().toInt();
    // Both parts must have reported: CC version 5 with BLE still at 0 leaves the card idle, and
    // its firmware flags are not touched.
    if (cc == 0 || ble == 0) {
        m_corvanePanel->SetIdle();
    } else {
        // The two parts are compared separately. With CC 7 against 7 and BLE 3 against 4 the flags
        // become false and true, and the card asks for an update because one differing part is
        // enough.
        const bool ccDiffers = cc != m_upgradeHandler->GetCorvaneCCVersion().toInt();
        const bool bleDiffers = ble != m_upgradeHandler->GetCorvaneBLVersion().toInt();
        // Set before the view is chosen, so that an update view already finds the parts it
        // concerns.
        m_corvanePanel->SetFirmwareFlags(ccDiffers, bleDiffers);
        if (!IsOnline() && !m_upgradeHandler->IsCorvaneFirmwareAvailable()) {
            m_corvanePanel->SetIdle();
        } else if (!ccDiffers && !bleDiffers) {
            m_corvanePanel->ShowFirmwareUpToDate();
        } else if (!m_corvanePanel->IsActionButtonVisible()) {
            m_corvanePanel->ShowFirmwareUpdateRequired();
        }
    }
    m_corvanePanel->show();
}

void FrameDevices::OnCorvaneConnected()
{
    // As with the Belmix, a hidden frame skips the connection. The clock request and the version
    // comparison are left to OnCorvaneOperational().
    if (!isVisible()) {
        return;
    }
    if (!m_corvaneShown) {
        m_corvanePanel->SetHighlighted();
    }
    m_corvaneShown = true;
    if (IsOnline()) {
        PlaceCorvanePanelOnline();
    } else {
        PlaceCorvanePanel();
    }
    m_corvanePanel->show();
}

void FrameDevices::OnCorvaneDisconnected()
{
    // Cleared even if the card is already hidden, so that later rebuilds leave the Corvane out and
    // its next appearance is highlighted again.
    m_corvaneShown = false;
    if (!m_corvanePanel->isHidden()) {
        m_corvanePanel->CloseProgress();
        TakeOut(m_corvanePanel);
        m_corvanePanel->hide();
    }
}
