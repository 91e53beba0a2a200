#include "gui/FrameDevices.h"

#include "core/AppSettingsInterface.h"
#include "core/FactoryInterface.h"
#include "core/LogCategories.h"
#include "core/TimerInterface.h"
#include "core/WaitMs.h"
#include "gui/FirmwareNotices.h"
#include "gui/FlowLayout.h"
#include "gui/GuiSizes.h"
#include "gui/PanelRegisterNew.h"
#include "gui/PanelTarvo.h"
#include "gui/PanelTransponder.h"
#include "hardware/CanComm.h"
#include "hardware/TarvoDetector.h"
#include "hardware/TarvoMassStorageDetector.h"
#include "hardware/TarvoScsi.h"
#include "hardware/TransponderDetector.h"
#include "model/TarvoSpecification.h"
#include "model/TransponderSpecification.h"
#include "network/BackOfficeInterface.h"
#include "network/DiagnosticsUploader.h"
#include "network/DownloadTarget.h"
#include "network/V9UpgradeHandler.h"
#include "platform/QtDesktopServices.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

FixedVerticalScrollBar::FixedVerticalScrollBar(QWidget* parent)
    : QScrollBar(Qt::Vertical, parent)
{
}

QSize FixedVerticalScrollBar::sizeHint() const { return QSize(17, QScrollBar::sizeHint().height()); }

QSize FixedVerticalScrollBar::minimumSizeHint() const
{
    return QSize(17, QScrollBar::minimumSizeHint().height());
}

FrameDevices::FrameDevices(QWidget* parent, BackOfficeInterface* backOffice, QObject* accountPanel,
    AbstractNetworkManagerInterface* client, FactoryInterface* factory, InfoBarController* infoBars)
    : QWidget(parent)
    , m_backOffice(backOffice)
    , m_accountPanel(accountPanel)
    , m_factory(factory)
    , m_infoBars(infoBars)
    , m_ownDesktop(std::make_unique<QtDesktopServices>())
    , m_desktop(m_ownDesktop.get())
{
    m_tarvoPanel = new PanelTarvo(this, IsAccountLoggedIn());
    m_registerNewPanel = new PanelRegisterNew(this);
    m_registerNewPanel->SetDesktopServices(m_desktop);
    m_canComm = new CanComm();
    m_driveDetector = m_factory->CreateTarvoMassStorageDetector();
    m_pingTimer = m_factory->CreateTimer(this);
    connect(m_pingTimer, &TimerInterface::TimeOut, this, &FrameDevices::OnPingingHardwareDevices);

    BuildForm();

    m_tarvoSpecification = new TarvoSpecification();
    m_upgradeHandler = new V9UpgradeHandler(client, m_factory);
    m_transponderSpecification = new TransponderSpecification(m_upgradeHandler->GetTransponderTarget());
    m_transponderDetector = new TransponderDetector(m_canComm, m_transponderSpecification);
    m_tarvoDetector = new TarvoDetector(m_canComm, m_tarvoSpecification);

    if (m_accountPanel && m_accountPanel->metaObject()->indexOfSlot("OnAllowingLogout(bool)") >= 0) {
        connect(m_tarvoPanel, SIGNAL(AllowLoggingOut(bool)), m_accountPanel, SLOT(OnAllowingLogout(bool)));
    }
    connect(this, &FrameDevices::languageChanged, m_tarvoPanel, &PanelBase::OnLanguageChanged);
    connect(m_tarvoPanel, &PanelTarvo::DownloadTarvoFirmware, m_upgradeHandler,
        &V9UpgradeHandler::OnDownloadingTarvoFirmware);

    connect(m_upgradeHandler, &V9UpgradeHandler::FirmwareForUsbDownloaded, m_driveDetector,
        &TarvoMassStorageDetector::LoadFirmwareFileToTarvo);
    connect(m_driveDetector, &TarvoMassStorageDetector::UploadingDone, m_tarvoPanel,
        &PanelTarvo::OnMassStorageDeviceFirmwareUpgradeFinished);
    connect(m_upgradeHandler, &V9UpgradeHandler::FirmwareForSerialDownloaded, m_tarvoPanel,
        &PanelTarvo::UpgradeFirmwareOnSerial);
    connect(m_upgradeHandler, &V9UpgradeHandler::FirmwareForSerialDownloaded, m_tarvoDetector,
        &V9DeviceBaseDetector::StartUpgradingFirmware);
    connect(m_tarvoDetector, &V9DeviceBaseDetector::UpdateProgressFirmwareUpgrade, m_tarvoPanel,
        [this](uchar percentage) { Q_EMIT m_tarvoPanel->SetUpgradeProgress(percentage); });
    connect(m_tarvoDetector, &V9DeviceBaseDetector::FirmwareUpgradeCanceled, m_tarvoPanel,
        &PanelTarvo::OnSerialUpgradeFailed);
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
    connect(m_upgradeHandler, &V9UpgradeHandler::TransponderFirmwareVersionTargeted, this,
        &FrameDevices::OnTransponderFirmwareVersionTargeted);
    // The notice exists before the flashing starts.
    connect(m_upgradeHandler, &V9UpgradeHandler::TransponderFirmwareDownloadCompleted, this,
        &FrameDevices::OnTransponderFirmwareDownloadCompleted);
    connect(m_upgradeHandler, &V9UpgradeHandler::TransponderFirmwareDownloadCompleted, m_transponderDetector,
        &V9DeviceBaseDetector::StartUpgradingFirmware);
    connect(m_driveDetector, &TarvoMassStorageDetector::tarvoV1Found, this, &FrameDevices::OnTarvoV1Found);
    if (DiagnosticsUploader* uploader = Uploader()) {
        connect(uploader, &DiagnosticsUploader::FinishPostingLogDiagnostics, m_tarvoDetector,
            &TarvoDetector::OnFinishPostingLogDiagnostics);
    }
}

FrameDevices::~FrameDevices()
{
    // The link goes first, while the Tarvo detector can still switch the bridge mode off; the
    // drive detector next, which stops and joins a firmware copy that is still running.
    delete m_canComm;
    m_canComm = nullptr;
    delete m_driveDetector;
    m_driveDetector = nullptr;
    delete m_transponderDetector;
    m_transponderDetector = nullptr;
    delete m_transponderSpecification;
    m_transponderSpecification = nullptr;
    delete m_tarvoDetector;
    m_tarvoDetector = nullptr;
    m_pingTimer->Stop();
    delete m_transponderProgress;
    m_transponderProgress = nullptr;
    delete m_tarvoV1Notice;
    m_tarvoV1Notice = nullptr;
    DeleteTransponderPanels();
    delete m_tarvoPanel;
    m_tarvoPanel = nullptr;
    delete m_registerNewPanel;
    m_registerNewPanel = nullptr;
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
    m_scrollContents = new QWidget();
    m_scrollContents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    m_scrollContents->setStyleSheet(QStringLiteral("#scrollAreaWidgetContents{background:transparent;}"));
    m_scrollArea->setWidget(m_scrollContents);
    m_background->stackUnder(m_scrollArea);

    GuiSizes::ApplyDeviceFrameGeometry(this);
    m_layout = new FlowLayout(m_scrollContents, 20, 20, 25);
    m_tarvoPanel->setParent(m_scrollContents);
    m_registerNewPanel->setParent(m_scrollContents);
    m_tarvoPanel->hide();
    m_registerNewPanel->hide();
}

void FrameDevices::SetDesktopServices(DesktopServicesInterface* desktop)
{
    m_desktop = desktop ? desktop : m_ownDesktop.get();
    m_registerNewPanel->SetDesktopServices(m_desktop);
}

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
    if (panel && m_layout->indexOf(panel) >= 0) {
        m_layout->removeWidget(panel);
    }
}

void FrameDevices::AddPanel(QWidget* panel)
{
    TakeOut(panel);
    m_layout->addWidget(panel);
    panel->show();
}

void FrameDevices::TakeOutAllPanels()
{
    TakeOut(m_tarvoPanel);
    TakeOut(m_registerNewPanel);
    for (PanelTransponder* panel : std::as_const(m_transponderPanels)) {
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
    if (!m_pingTimer->IsActive()) {
        m_pingTimer->StartMs(PingIntervalMs);
    }
}

void FrameDevices::ShowWithoutInternetLayout()
{
    TakeOutAllPanels();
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
    m_transponderDetector->Reset();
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
    m_pingTimer->Stop();
    PanelTransponder* kept = nullptr;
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

bool FrameDevices::GetCanCommState() { return m_canComm && m_canComm->GetConnectedFlag(); }

void FrameDevices::ShowTarvoFirmwareUpdateRequired() { m_tarvoPanel->ShowFirmwareUpdateRequired(); }

void FrameDevices::OnServerDateChanged() { }

void FrameDevices::OnLanguageChanged()
{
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
    if (m_canComm->IsOpen()) {
        m_tarvoDetector->Tick();
        m_transponderDetector->Tick();
    } else {
        SearchTarvo();
    }
    if (m_tarvoV1Notice && m_tarvoV1Notice->isVisible() && !m_driveDetector->IsV1Flagged()) {
        delete m_tarvoV1Notice;
        m_tarvoV1Notice = nullptr;
    }
    m_pinging = false;
}

void FrameDevices::SearchTarvo()
{
    if (m_canComm->Connect()) {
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
        m_driveDetector->ClearV1Flag();
        m_tarvoPresent = true;
        return;
    }
    if (m_driveDetector->ScanDrives()) {
        if (m_driveDetector->SetDetected()) {
            TarvoScsi* scsi = m_driveDetector->GetScsi();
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
    if (m_tarvoPresent) {
        m_transponderDetector->Reset();
        m_tarvoPanel->CloseFirmwareProgress();
        OnNoTransponderDetected();
        if (!m_pingTimer->IsActive()) {
            m_pingTimer->StartMs(PingIntervalMs);
        }
    }
    m_transponderConnected = false;
    m_tarvoPresent = false;
}

void FrameDevices::OnTransponderConnectionDetected()
{
    m_transponderConnected = true;
    AddConnectedTransponderPanel();
    HandOverTransponderDiagnostics();
}

void FrameDevices::DeleteTransponderPanels()
{
    const QList<PanelTransponder*> panels = m_transponderPanels;
    m_transponderPanels.clear();
    for (PanelTransponder* panel : panels) {
        TakeOut(panel);
        delete panel;
    }
}

void FrameDevices::AddConnectedTransponderPanel()
{
    DeleteTransponderPanels();
    const bool registerInLayout = m_layout->indexOf(m_registerNewPanel) >= 0;
    TakeOut(m_registerNewPanel);
    auto* panel = new PanelTransponder(this);
    connect(this, &FrameDevices::languageChanged, panel, &PanelTransponder::OnLanguageChanged);
    m_transponderPanels.append(panel);
    AddPanel(panel);
    if (registerInLayout) {
        AddPanel(m_registerNewPanel);
    }
    connect(m_transponderSpecification, &TransponderSpecification::BatteryInfoReceived, panel,
        &PanelTransponder::OnBatteryInfoReceived);
    panel->SetTransponderModel(m_transponderSpecification);
    connect(m_transponderDetector, &V9DeviceBaseDetector::FirmwareUpgradeCanceled, panel,
        &PanelTransponder::OnUploadFirmwareError);
    connect(panel, &PanelTransponder::DownloadTransponderFirmware, m_upgradeHandler,
        &V9UpgradeHandler::OnDownloadingTransponderFirmware);
    if (!IsAccountLoggedIn()) {
        m_tarvoPanel->SetAnonymousHintsVisible(true);
    }
}

void FrameDevices::HandOverTransponderDiagnostics()
{
    m_tarvoDetector->RequestRtc();
    WaitMs(ClockRequestWaitMs);
    if (DiagnosticsUploader* uploader = Uploader()) {
        uploader->OnDeviceConnected(m_transponderSpecification);
    }
}

void FrameDevices::CloseTransponderProgress()
{
    if (m_transponderProgress) {
        m_transponderProgress->Dismiss();
        delete m_transponderProgress;
        m_transponderProgress = nullptr;
    }
}

void FrameDevices::OnNoTransponderDetected()
{
    m_transponderConnected = false;
    CloseTransponderProgress();
    DeleteTransponderPanels();
    if (!IsAccountLoggedIn()) {
        m_tarvoPanel->SetAnonymousHintsVisible(false);
    }
}

void FrameDevices::OnTransponderUpgradeCanceled()
{
    // An uncloseable notice must end with the upgrade it shows; the card shows the failure.
    CloseTransponderProgress();
}

void FrameDevices::OnTransponderLabelDetected()
{
    if (AppSettingsInterface::Instance()->GetServerConnectionState()->IsTrue()) {
        m_upgradeHandler->RequestTransponderFirmwareVersion(
            m_transponderSpecification->GetTransponderNumber());
    }
}

PanelTransponder* FrameDevices::FindConnectedTransponderPanel() const
{
    const QString label = m_transponderSpecification->GetTransponderNumber();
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
    if (!m_transponderProgress) {
        m_transponderProgress = new NoticeFirmwareUpdateProgress(
            QStringLiteral("tuvoLabel_UpdatingTxFirmware"), parentWidget());
        connect(m_transponderDetector, &V9DeviceBaseDetector::UpdateProgressFirmwareUpgrade,
            m_transponderProgress, &NoticeFirmwareUpdateProgress::onFirmwareUpdateProgress);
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
