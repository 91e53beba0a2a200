/*
 * Builds the main window and moves it between the device choice, the two login pages, the
 * anonymous screen, the devices frame and the timer overview. The current screen is the last item
 * of one vertical layout, below the top bar and the message area; a switch takes the old screen
 * out, adds the new one and then sets background and window mode. Signals of the back office, the
 * upgrade handler and the power notifier are wired in the constructor, those of the heartbeat in
 * Start, which has to be called once after construction to show the window. Log-out, session
 * expiry and a connection lost in the timer overview all end in OnLoggingOut, which returns to the
 * device choice.
 */
#include "gui/MainWindow.h"

#include "V9ChargerCase/V9ChargerCaseOverview.h"
#include "VistrelKesh/VistrelKeshDeviceScannerController.h"
#include "VistrelKesh/VistrelKeshFactory.h"
#include "core/AppIdentity.h"
#include "core/AppSettingsInterface.h"
#include "core/FactoryInterface.h"
#include "core/LanguageController.h"
#include "core/LogCategories.h"
#include "core/SettingKeys.h"
#include "core/TimerInterface.h"
#include "gui/AnonymousScreen.h"
#include "gui/AzureLogin.h"
#include "gui/DeviceSelect.h"
#include "gui/DialogApplicationUpgrade.h"
#include "gui/FrameDevices.h"
#include "gui/GuiResources.h"
#include "gui/GuiSizes.h"
#include "gui/HelpSite.h"
#include "gui/InfoBarController.h"
#include "gui/PanelHeaderLanguages.h"
#include "gui/PanelHeaderOnline.h"
#include "gui/PixmapLoaders.h"
#include "gui/SalesForceLogin.h"
#include "gui/SessionHasExpiredDialog.h"
#include "gui/Translate.h"
#include "hardware/ComPortMonitor.h"
#include "hardware/V9TarvoDeviceScanner.h"
#include "model/DeviceScannerModelInterface.h"
#include "network/AccountModelInterface.h"
#include "network/ApplicationUpgradeHandler.h"
#include "network/BackOfficeInterface.h"
#include "network/DiagnosticsUploader.h"
#include "network/NetworkManagerInterface.h"
#include "network/ServerHeartBeat.h"
#include "platform/LogindPowerNotifier.h"
#include "platform/QtDesktopServices.h"

#include <QApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScreen>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

const QString MainWindow::WindowTitle = QStringLiteral("Quelix Connect");

namespace {

// Start waits at most 10 steps of 400 ms, so 4 seconds, before it treats an unknown connection as
// lost.
constexpr int kStartWaitStepMs = 400;
constexpr int kStartWaitSteps = 10;
const QString kScreenBackground = QStringLiteral("rgb(253,253,253)");
// Marks in the partner portal's addresses of the maker's test and development environments.
const QString kTestEnvironmentMarker = QStringLiteral(".sandbox.");
// Looked at after a test environment has been recognised; it then chooses between the two title
// texts.
const QString kDevelopmentEnvironmentMarker = QStringLiteral("--dev");
const QString kTimerOverviewBackground = QStringLiteral("rgb(243,244,244)");

} // namespace

MainWindow::MainWindow(FactoryInterface* factory, std::unique_ptr<PowerNotifierInterface> powerNotifier)
    : QMainWindow(nullptr)
    , m_factory(factory)
    , m_powerNotifier(std::move(powerNotifier))
    , m_desktopServices(std::make_unique<QtDesktopServices>())
{
    InitGuiResources();
    m_comPortMonitor = m_factory->CreateComPortMonitor();
    m_chargerCaseOverview = std::make_unique<V9ChargerCaseOverview>(m_factory);
    m_backOffice = m_factory->CreateBackOfficeController();
    m_keshFactory = std::make_unique<VistrelKeshFactory>(m_factory, m_backOffice);
    QThread::currentThread()->setObjectName(QStringLiteral("MainThread"));
    m_networkManager = NetworkManagerInterface::Instance();
    if (m_comPortMonitor) {
        m_comPortMonitor->AddObserver(m_chargerCaseOverview.get());
    }
    m_upgradeHandler = new ApplicationUpgradeHandler(m_networkManager, m_factory);
    m_heartBeat = new ServerHeartBeat(m_networkManager, m_backOffice, m_factory);

    // The form comes first: BuildHeaderPanels puts its panels in place of widgets made here, and
    // MarkEnvironmentInTitle appends to the title, so it has to follow setWindowTitle.
    BuildForm();
    setWindowTitle(WindowTitle + QStringLiteral(" ") + AppIdentity::VersionText);
    // The saved language is loaded before the help address is formed, because that address depends
    // on the language. The LanguageChanged connections do not exist yet, which is why
    // OnLanguageChanged is called by hand further down.
    Languages::Instance()->ReloadLanguages(AppSettingsInterface::Instance()->GetLanguage());
    UpdateHelpUrl();
    BuildHeaderPanels();
    MarkEnvironmentInTitle();
    m_accountWidget->hide();

    // The language service announces every switch; each screen re-translates on the window's
    // signal.
    if (auto* controller = dynamic_cast<LanguageController*>(Languages::Instance())) {
        // BuildHeaderPanels makes the same cast and connects the panel's signal when it fails, so
        // exactly one source drives LanguageChanged and a switch is not handled twice.
        connect(controller, &LanguageController::LanguageChanged, this, &MainWindow::LanguageChanged);
    }

    // Needs the message area from BuildForm, and has to exist before any devices frame or login
    // manager is made, since both are connected to it or given its pointer.
    m_infoBarController = new InfoBarController(m_infoBarArea, this);
    // The timer screens' firmware bars belong to the screens library above this one.
    m_infoBarController->SetTransponderFirmwareBarMaker(
        [factory = m_factory](QObject* source, QWidget* parent) {
            // The lambda holds the factory pointer, not the window. The window does not own the
            // factory, so the factory has to outlive the info-bar controller.
            return factory->CreateTransponderFirmwareNotifierInfoBar(source, parent);
        });
    m_infoBarController->SetCradleFirmwareBarMaker([factory = m_factory](QObject* source, QWidget* parent) {
        return factory->CreateCradleFirmwareNotifierInfoBar(source, parent);
    });
    connect(
        m_accountPanel, &PanelHeaderOnline::LogOut, m_infoBarController, &InfoBarController::OnLoggingOut);
    connect(this, &MainWindow::LanguageChanged, m_infoBarController, &InfoBarController::LanguageChanged);
    connect(this, &MainWindow::Resized, m_infoBarController, &InfoBarController::ResizeEvent);

    m_deviceSelect = new DeviceSelect(m_factory, m_backOffice, this);
    connect(this, &MainWindow::LanguageChanged, m_deviceSelect, &DeviceSelect::OnLanguageChanged);
    connect(this, &MainWindow::LanguageChanged, m_accountPanel, &PanelHeaderOnline::Retranslate);
    connect(this, &MainWindow::LanguageChanged, this, &MainWindow::OnLanguageChanged);
    connect(m_deviceSelect, &DeviceSelect::StartWorkingAnonymous, this, &MainWindow::OnWorkingAnonymous);
    connect(m_deviceSelect, &DeviceSelect::SwitchToSalesForceLogin, this, &MainWindow::OnSalesForceLogin);
    connect(m_deviceSelect, &DeviceSelect::SwitchToAzureLogin, this, &MainWindow::OnAzureLogin);
    connect(m_deviceSelect, &DeviceSelect::ShowDiagnosticsDialog, this, &MainWindow::OnShowDiagnosticsDialog);

    // Connected ahead of the info bars, and Qt calls slots in the order of connection: the window
    // has switched screens, or ended the sign-in, before the bars react.
    connect(m_backOffice, &BackOfficeInterface::SuccessfullyLoggedIn, this, &MainWindow::OnLoginSucceeded);
    connect(m_backOffice, &BackOfficeInterface::SuccessfullyLoggedIn, m_infoBarController,
        &InfoBarController::OnLoginSucceeded);
    connect(m_backOffice, &BackOfficeInterface::SessionHasExpired, this, &MainWindow::OnSessionHasExpired);
    connect(m_upgradeHandler, &ApplicationUpgradeHandler::MainSoftwareOutdated, this,
        &MainWindow::OnSoftwareOutdated);
    // Queued: the update dialog closes on the same announcement before the window hides and quits.
    connect(m_upgradeHandler, &ApplicationUpgradeHandler::NewSoftwareSetupDownloaded, this,
        &MainWindow::OnSoftwareSetupDownloaded, Qt::QueuedConnection);

    m_logo->setPixmap(RenderSvgPixmap(QSize(269, 32), QStringLiteral(":/logo")));
    m_logo->setFixedSize(269, 32);
    m_helpIcon->setPixmap(RenderSvgPixmap(QSize(22, 22), QStringLiteral(":/help")));
    m_helpIcon->setFixedSize(22, 22);
    m_helpLink->setText(Tr("tuvoLabel_HelpLink"));
    // The panel was created without a parent; taking the placeholder's place in the layout makes
    // it a child of the top bar. The placeholder itself remains a child too and would still be
    // drawn, so it is hidden next.
    m_topBarLayout->replaceWidget(m_languageSelection, m_languagesPanel);
    m_languageSelection->hide();
    m_topBar->adjustSize();
    SetCentralBackground(kScreenBackground);
    OnLanguageChanged();
    m_helpLink->installEventFilter(this);

    m_tarvoScanner = m_factory->CreateV9TarvoDeviceScanner();
    // The factory may provide no V9 scanner; BuildAnonymousScreen then leaves out the V9 page.
    if (m_tarvoScanner) {
        m_comPortMonitor->AddObserver(m_tarvoScanner->GetComPortObserver());
    }
    m_keshScanner.reset(m_keshFactory->CreateDeviceScanner());
    // The cast is unchecked: it relies on the Kesh factory's scanner being this controller class.
    m_comPortMonitor->AddObserver(
        static_cast<VistrelKeshDeviceScannerController*>(m_keshScanner.get())->GetComPortObserver());

    // A notifier passed to the constructor takes precedence; the logind one is the default for a
    // null argument.
    if (!m_powerNotifier) {
        m_powerNotifier = std::make_unique<LogindPowerNotifier>();
    }
    connect(m_powerNotifier.get(), &PowerNotifierInterface::GoingToSleep, this, &MainWindow::OnGoingToSleep);
    connect(m_powerNotifier.get(), &PowerNotifierInterface::WakingUp, this, &MainWindow::OnWakingUp);
}

MainWindow::~MainWindow()
{
    // Whatever points to another object goes before it: the heartbeat and the screens before the
    // back office and the scanners they use, the info bars before their area.
    delete m_heartBeat;
    m_heartBeat = nullptr;
    // Without any language file the current identifier is a placeholder, not the user's choice.
    const int language = Languages::Instance()->GetCurrentLanguage();
    if (Languages::Instance()->IsLanguageLoaded(language)) {
        AppSettingsInterface::Instance()->SetLanguage(language);
    }
    delete m_languagesPanel;
    m_languagesPanel = nullptr;
    delete m_azureLogin;
    m_azureLogin = nullptr;
    delete m_salesforceLogin;
    m_salesforceLogin = nullptr;
    delete m_deviceSelect;
    m_deviceSelect = nullptr;
    delete m_anonymousScreen;
    m_anonymousScreen = nullptr;
    // Screens that DeleteRetiredScreens was still holding back go now. Entries whose screen is
    // already gone hold null, and deleting null does nothing.
    for (const QPointer<QWidget>& screen : std::as_const(m_retiredScreens)) {
        delete screen.data();
    }
    m_retiredScreens.clear();
    delete m_devicesFrame;
    m_devicesFrame = nullptr;
    delete m_infoBarController;
    m_infoBarController = nullptr;
    if (m_comPortMonitor) {
        m_comPortMonitor->RemoveObserver(m_chargerCaseOverview.get());
    }
    m_chargerCaseOverview.reset();
    m_keshScanner.reset();
    m_keshFactory.reset();
    m_tarvoScanner.reset();
    m_comPortMonitor.reset();
    delete m_upgradeHandler;
    m_upgradeHandler = nullptr;
    // Last, because the heartbeat and the Kesh factory were constructed with this pointer and have
    // to be gone first.
    delete m_backOffice;
    m_backOffice = nullptr;
}

// Null is ignored, so the default services stay in place. The devices frame and the partner login
// receive the raw pointer when they are created, so a replacement has to come before either of
// them exists.
void MainWindow::SetDesktopServices(std::unique_ptr<DesktopServicesInterface> desktopServices)
{
    if (desktopServices) {
        m_desktopServices = std::move(desktopServices);
    }
}

// The order of the central layout is a rule that CurrentScreen depends on: item 0 is the top bar,
// item 1 the message area, and a screen is added behind them as item 2. The language and account
// widgets made here are empty placeholders that real panels replace later.
void MainWindow::BuildForm()
{
    setObjectName(QStringLiteral("MainWindow"));
    resize(1382, 785);
    setMinimumSize(1200, 600);
    setMouseTracking(true);

    m_central = new QWidget(this);
    m_central->setObjectName(QStringLiteral("centralwidget"));
    m_centralLayout = new QVBoxLayout(m_central);
    m_centralLayout->setObjectName(QStringLiteral("verticalLayout"));
    m_centralLayout->setSpacing(0);
    m_centralLayout->setContentsMargins(0, 0, 0, 0);

    m_topBar = new QWidget(m_central);
    m_topBar->setObjectName(QStringLiteral("TopBar"));
    m_topBar->setMaximumHeight(58);
    m_topBar->setAttribute(Qt::WA_StyledBackground);
    m_topBar->setStyleSheet(QStringLiteral("background-color: #1b2529;"));
    m_topBarLayout = new QHBoxLayout(m_topBar);
    m_topBarLayout->setObjectName(QStringLiteral("horizontalLayout"));
    m_topBarLayout->setSpacing(5);
    const QMargins margins = m_topBarLayout->contentsMargins();
    // Only the left margin is set; the other three keep the style's values.
    m_topBarLayout->setContentsMargins(23, margins.top(), margins.right(), margins.bottom());
    m_logo = new QLabel(m_topBar);
    m_logo->setObjectName(QStringLiteral("logo"));
    m_topBarLayout->addWidget(m_logo);
    // The expanding spacer takes the free width, so the logo stays at the left and whatever
    // follows is pushed to the right.
    m_topBarLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_languageSelection = new QWidget(m_topBar);
    m_languageSelection->setObjectName(QStringLiteral("LanguageSelection"));
    m_topBarLayout->addWidget(m_languageSelection);
    m_helpIcon = new QLabel(m_topBar);
    m_helpIcon->setObjectName(QStringLiteral("HelpIcon"));
    m_topBarLayout->addWidget(m_helpIcon);
    m_helpLink = new QLabel(m_topBar);
    m_helpLink->setObjectName(QStringLiteral("tuvoLabel_HelpLink"));
    m_helpLink->setMouseTracking(true);
    m_helpLink->setStyleSheet(QStringLiteral("font-family: Tahoma;\nfont-size: 15px;\ncolor: white;"));
    m_helpLink->setTextInteractionFlags(
        Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard | Qt::TextSelectableByMouse);
    // The click is ours (the help address depends on the language); the label opens nothing
    // itself.
    m_helpLink->setOpenExternalLinks(false);
    m_topBarLayout->addWidget(m_helpLink);
    m_accountWidget = new QWidget(m_topBar);
    m_accountWidget->setObjectName(QStringLiteral("AccountWidget"));
    m_topBarLayout->addWidget(m_accountWidget);
    m_centralLayout->addWidget(m_topBar, 0, Qt::AlignTop);

    m_infoBarArea = new QStackedWidget(m_central);
    m_infoBarArea->setObjectName(QStringLiteral("InfoBarPlaceHolder"));
    m_infoBarArea->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_infoBarArea->setStyleSheet(QStringLiteral("QStackedWidget {\n\tmargin-bottom: 5px;\n}"));
    m_infoBarArea->setLineWidth(1);
    auto* page1 = new QWidget();
    page1->setObjectName(QStringLiteral("widget_1"));
    auto* page2 = new QWidget();
    page2->setObjectName(QStringLiteral("widget_2"));
    // The first widget added becomes the current page, so the area starts on an empty one.
    m_infoBarArea->addWidget(page1);
    m_infoBarArea->addWidget(page2);
    m_centralLayout->addWidget(m_infoBarArea);

    setCentralWidget(m_central);
    auto* bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("statusbar"));
    setStatusBar(bar);
}

// Null while the layout holds just the top bar and the message area (count 2). With one screen the
// count is 3 and the screen is item 2.
QWidget* MainWindow::CurrentScreen() const
{
    const int count = m_centralLayout->count();
    if (count < 3) {
        return nullptr;
    }
    return m_centralLayout->itemAt(count - 1)->widget();
}

// Waits until the connection state is known, shows the window with the device choice and then
// begins to follow the heartbeat. Events are processed during the wait, so this has to run on the
// GUI thread after the constructor has finished.
void MainWindow::Start()
{
    TriState* connectivity = AppSettingsInterface::Instance()->GetServerConnectionState();
    int steps = 0;
    // Each step runs a local event loop for 400 ms, so that network replies can be delivered and
    // settle the state. An answer during the third step, for example, is noticed when that step
    // ends, after about 1.2 seconds.
    while (connectivity->IsUnknown()) {
        QEventLoop loop;
        std::unique_ptr<TimerInterface> step(m_factory->CreateTimer(nullptr));
        connect(step.get(), &TimerInterface::TimeOut, &loop, &QEventLoop::quit);
        step->SetSingleShot(true);
        step->StartMs(kStartWaitStepMs);
        loop.exec();
        step->Stop();
        ++steps;
        if (steps >= kStartWaitSteps) {
            // From the tenth step on the heartbeat is told to act as if the connection were lost.
            // The loop still ends on the state alone, so if it stays unknown the call is repeated
            // after every further step.
            m_heartBeat->ActOnConnectionLost();
        }
    }

    show();
    m_languagesPanel->show();
    // Reported by hand, because the heartbeat's signals are connected to the info bars further
    // down and an earlier loss would go unseen.
    if (connectivity->IsFalse()) {
        m_infoBarController->OnWorkingWithoutInternet();
    }
    // Taken before ShowDeviceSelect fixes the window to the small size; SetWindowMode returns to
    // this size when the window becomes resizable again.
    m_savedWindowSize = size();
    ShowDeviceSelect();

    // Connected after the wait, so a state change during start-up does not run slots that expect a
    // visible window with a screen in it.
    connect(m_heartBeat, &ServerHeartBeat::ServerConnectionEstablished, this, &MainWindow::OnServerConnected);
    connect(m_heartBeat, &ServerHeartBeat::ServerConnectionEstablished, m_infoBarController,
        &InfoBarController::OnServerConnected);
    connect(m_heartBeat, &ServerHeartBeat::ServerConnectionLost, this, &MainWindow::OnServerConnectionLost);
    connect(m_heartBeat, &ServerHeartBeat::ServerConnectionLost, m_infoBarController,
        &InfoBarController::OnServerConnectionLost);
    connect(m_heartBeat, &ServerHeartBeat::ServerDateChanged, this, &MainWindow::OnServerDateChanged);

    // Asked last, since the answer may open the upgrade dialog on top of this window.
    m_upgradeHandler->RequestMainSoftwareVersion();
}

// A style sheet without a selector also applies to the child widgets, so a colour set for one
// screen would show through in the next. An empty colour clears it and leaves the screen to its
// own style.
void MainWindow::SetCentralBackground(const QString& colour)
{
    m_central->setStyleSheet(
        colour.isEmpty() ? QString() : QStringLiteral("background-color: %1;").arg(colour));
}

// Sizes, centres and shows the window. The device choice and the login pages use fixed and small,
// the anonymous screen and the devices frame fixed and large, and the timer overview is resizable,
// where small has no effect. Call it after the screen has been added, because it ends with the
// window visible and replaces earlier minimum sizes.
void MainWindow::SetWindowMode(bool fixed, bool small)
{
    Qt::WindowFlags flags = windowFlags();
    if (fixed) {
        const QSize target = small ? GuiSizes::SmallWindowSize : GuiSizes::LargeWindowSize;
        // A window about to grow is hidden first, so that the enlargement and the move to the
        // centre are not seen as separate jumps.
        if (width() < target.width()) {
            hide();
        }
        setFixedSize(target);
        flags &= ~Qt::WindowMaximizeButtonHint;
    } else {
        // setFixedSize works by setting minimum and maximum to the same size, so both limits are
        // lifted before resize; otherwise the saved size would be clamped to the fixed one.
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        setMinimumSize(0, 0);
        resize(m_savedWindowSize);
        flags |= Qt::WindowMaximizeButtonHint;
    }
    // Qt hides a window when its flags are set, so the show at the end is needed in both modes.
    setWindowFlags(flags);
    statusBar()->setSizeGripEnabled(!fixed);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centres the frame including the title bar, within the part of the screen that panels and
        // docks leave free.
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    show();
}

// Accepts null. The widget keeps its parent and its visibility, so a caller that wants it gone
// from view has to hide it as well.
void MainWindow::TakeOutOfLayout(QWidget* screen)
{
    if (screen) {
        m_centralLayout->removeWidget(screen);
    }
}

// Expects the previous screen to be out of the layout already. The device choice is one object
// reused for the life of the window: other screens hide it and take it out, and this puts it back.
void MainWindow::ShowDeviceSelect()
{
    SetCentralBackground(kScreenBackground);
    m_centralLayout->addWidget(m_deviceSelect, 0, Qt::AlignHCenter);
    m_deviceSelect->show();
    SetWindowMode(true, true);
}

void MainWindow::BuildHeaderPanels()
{
    // The languages panel goes into the top bar once the bar is complete; the account panel takes
    // the place of its placeholder now.
    m_languagesPanel = new PanelHeaderLanguages();
    m_accountPanel = new PanelHeaderOnline(m_topBar);
    connect(m_backOffice, &BackOfficeInterface::ChangedAccountModel, m_accountPanel,
        &PanelHeaderOnline::OnChangedAccountModel);
    m_topBarLayout->replaceWidget(m_accountWidget, m_accountPanel);
    // Connected before the uploader and the info bars, so the back office has been told to log out
    // by the time those two hear of the click.
    connect(m_accountPanel, &PanelHeaderOnline::LogOut, this, &MainWindow::OnLoggingOut);
    if (DiagnosticsUploader* uploader = m_backOffice->GetDiagnosticsUploader()) {
        connect(m_accountPanel, &PanelHeaderOnline::LogOut, uploader, &DiagnosticsUploader::OnLogOut);
    }
    m_accountPanel->hide();
    // The language service's own signal drives the window's LanguageChanged; a service without
    // one (the bare interface) is followed through the panel's announcement instead.
    if (!dynamic_cast<LanguageController*>(Languages::Instance())) {
        connect(m_languagesPanel, &PanelHeaderLanguages::languageChanged, this, &MainWindow::LanguageChanged);
    }
}

// The panel follows ChangedAccountModel while hidden, but the current model is handed over once
// more so that it is up to date when it appears. OnLoggingOut hides the panel, so each screen that
// needs it has to call this.
void MainWindow::ShowAccountHeader()
{
    m_accountPanel->OnChangedAccountModel(m_backOffice->GetAccountModel());
    m_accountPanel->show();
    m_topBar->show();
}

// Creates and wires a frame without storing it: the caller keeps it as m_devicesFrame or gives it
// to the anonymous screen as a page, and so there can be two frames at once.
FrameDevices* MainWindow::CreateDevicesFrame()
{
    auto* frame = new FrameDevices(
        this, m_backOffice, m_accountPanel, m_networkManager, m_factory, m_infoBarController);
    frame->SetDesktopServices(m_desktopServices.get());
    connect(this, &MainWindow::LanguageChanged, frame, &FrameDevices::OnLanguageChanged);
    return frame;
}

// Reuses the frame until it is retired. One that is already in the layout, such as after a lost
// connection, keeps its place.
void MainWindow::ShowDevicesFrame()
{
    if (!m_devicesFrame) {
        m_devicesFrame = CreateDevicesFrame();
    }
    // A frame made earlier for the diagnostics dialog is not laid out yet.
    if (m_centralLayout->indexOf(m_devicesFrame) < 0) {
        TakeOutOfLayout(m_deviceSelect);
        m_centralLayout->addWidget(m_devicesFrame);
    }
    m_devicesFrame->show();
    ShowAccountHeader();
}

// Call it once for each manager, right after creating it; a second call would double every
// connection.
void MainWindow::WireLoginManager(LoginManager* manager)
{
    connect(this, &MainWindow::LanguageChanged, manager, &LoginManager::OnLanguageChanged);
    // The Refresh in the manager's constructor ran before this connection, so the one in its
    // showEvent is the first that reaches the window.
    connect(manager, &LoginManager::ContentHasChanged, this, &MainWindow::OnRecalculateMinimumWindowSize);
    connect(this, &MainWindow::SystemWakingUp, manager, &LoginManager::SystemWakingUp, Qt::DirectConnection);
    connect(this, &MainWindow::SystemGoingToSleep, manager, &LoginManager::SystemGoingToSleep,
        Qt::DirectConnection);
    connect(manager, &LoginManager::ServerErrorOccured, m_infoBarController,
        &InfoBarController::OnServerErrorOccured);
    manager->OnLanguageChanged();
}

// The device choice is hidden as well as taken out, because a widget outside the layout would stay
// visible at its old position. Showing the manager triggers its Refresh, which changes the
// window's minimum size, so SetWindowMode has to come afterwards to fix the final size.
void MainWindow::ShowLoginManager(QWidget* manager)
{
    m_deviceSelect->hide();
    TakeOutOfLayout(m_deviceSelect);
    m_centralLayout->addWidget(manager);
    manager->show();
    ShowAccountHeader();
    SetCentralBackground(QString());
    SetWindowMode(true, true);
}

// The manager is made at the first request and kept until the window is destroyed. A new one needs
// no reload, so the flag is cleared with it.
void MainWindow::OnAzureLogin()
{
    if (!m_azureLogin) {
        m_azureLogin = new AzureLoginManager(m_factory, m_backOffice, m_central);
        WireLoginManager(m_azureLogin);
        m_reloadConsumerPageOnShow = false;
    }
    ShowLoginPage(m_azureLogin, m_reloadConsumerPageOnShow);
}

void MainWindow::OnSalesForceLogin()
{
    if (!m_salesforceLogin) {
        m_salesforceLogin = new SalesforceLoginManager(m_factory, m_backOffice, m_central);
        m_salesforceLogin->SetDesktopServices(m_desktopServices.get());
        WireLoginManager(m_salesforceLogin);
        m_reloadPartnerPageOnShow = false;
    }
    ShowLoginPage(m_salesforceLogin, m_reloadPartnerPageOnShow);
}

// The flag is taken by reference, so a reload asked for by EndUnseenLogin happens once. The page
// is shown before it loads: a sign-in that completes at once then finds its page visible and is
// not rejected by OnLoginSucceeded.
void MainWindow::ShowLoginPage(LoginManager* manager, bool& reloadOnShow)
{
    ShowLoginManager(manager);
    if (reloadOnShow) {
        reloadOnShow = false;
        manager->GetLogin()->LoadWebPage();
    }
}

// False for a manager that was never made. A page also counts as not shown while the window around
// it is hidden.
bool MainWindow::IsLoginPageShown(QWidget* manager) const { return manager && manager->isVisible(); }

// Logs out of the back office directly instead of through OnLoggingOut, so the screen the user is
// on stays as it is. The flag makes ShowLoginPage load the page again at its next use.
void MainWindow::EndUnseenLogin(bool& reloadOnShow)
{
    qCInfo(LogCategoryGeneral) << "Ended a sign-in that no login page on screen asked for";
    reloadOnShow = true;
    m_backOffice->LogOut();
}

void MainWindow::BuildAnonymousScreen()
{
    // This frame belongs to the anonymous screen, which deletes it with itself.
    auto* frame = CreateDevicesFrame();
    frame->ShowAnonymousLayout();
    AnonymousScreen::PageMap pages;
    // Pages are filed under their scanner's model. Without a scanner or a model there is no key
    // for the frame, so nobody would take it over and it is deleted here.
    if (m_tarvoScanner && m_tarvoScanner->GetDeviceScannerModel()) {
        pages.emplace(m_tarvoScanner->GetDeviceScannerModel(), frame);
    } else {
        delete frame;
    }
    // The factory may return null, and the anonymous screen then has no Kesh page.
    if (QWidget* keshOverview
        = m_factory->CreateVistrelKeshDeviceOverview(m_keshScanner.get(), m_keshFactory.get(), this)) {
        // By name: the overview's class lives in the screens library above this one.
        connect(this, SIGNAL(LanguageChanged()), keshOverview, SIGNAL(LanguageChanged()));
        pages.emplace(m_keshScanner->GetDeviceScannerModel(), keshOverview);
    }
    m_anonymousScreen = new AnonymousScreen(pages, m_factory, m_central);
    connect(this, &MainWindow::LanguageChanged, m_anonymousScreen, &AnonymousScreen::LanguageChanged);
}

// Built on the first visit and retired when the user logs out of it, so the next visit gets a new
// screen with new pages.
void MainWindow::OnWorkingAnonymous()
{
    m_deviceSelect->hide();
    if (!m_anonymousScreen) {
        BuildAnonymousScreen();
    }
    TakeOutOfLayout(m_deviceSelect);
    m_centralLayout->addWidget(m_anonymousScreen);
    m_anonymousScreen->show();
    ShowAccountHeader();
    SetCentralBackground(QString());
    SetWindowMode(true, false);
}

// Works in two passes. The first rejects a sign-in whose own login page is not on screen: a
// consumer account that arrives while the partner page is shown, for example, is logged out again.
// The second opens the screen for the provider. A null model or another provider passes both and
// is merely logged.
void MainWindow::OnLoginSucceeded()
{
    AccountModelInterface* model = m_backOffice->GetAccountModel();
    if (model && model->IsAzure() && !IsLoginPageShown(m_azureLogin)) {
        EndUnseenLogin(m_reloadConsumerPageOnShow);
        return;
    }
    if (model && model->IsSalesforce() && !IsLoginPageShown(m_salesforceLogin)) {
        EndUnseenLogin(m_reloadPartnerPageOnShow);
        return;
    }
    if (model && model->IsAzure()) {
        if (m_azureLogin) {
            m_azureLogin->hide();
            TakeOutOfLayout(m_azureLogin);
        }
        SetCentralBackground(QString());
        ShowDevicesFrame();
        // A frame kept from before may still be in the layout that OnServerConnectionLost gave it.
        m_devicesFrame->ShowLoggedInLayout();
        // Runs when control is back in the event loop, after the remaining slots of this login
        // signal, including the info bars'. With the window as context, the call is dropped if the
        // window is destroyed first.
        QTimer::singleShot(0, this, [this] { SetWindowMode(true, false); });
        return;
    }
    if (model && model->IsSalesforce()) {
        if (m_salesforceLogin) {
            m_salesforceLogin->hide();
            TakeOutOfLayout(m_salesforceLogin);
        }
        // A frame may exist from the diagnostics dialog or an earlier session. The pointer is
        // cleared, so the next request builds a new one.
        if (m_devicesFrame) {
            TakeOutOfLayout(m_devicesFrame);
            RetireScreen(m_devicesFrame);
            m_devicesFrame = nullptr;
        }
        // A repeated success signal must not open a second overview over the first.
        if (!m_timerOverviewActive) {
            OpenTimerOverview();
        }
        SetWindowMode(false, false);
        return;
    }
    qCDebug(LogCategoryGeneral) << "Login provider not supported";
}

void MainWindow::OpenTimerOverview()
{
    // Set before the factory is asked, so the session counts as a timer session even when no
    // overview is created; CloseTimerOverview then just resets the flag.
    m_timerOverviewActive = true;
    // A click on the help link now opens the partner downloads, until UpdateHelpUrl puts the help
    // page back.
    m_helpUrl = PartnerDownloadsUrl();
    SetCentralBackground(kTimerOverviewBackground);
    ShowAccountHeader();
    m_timerOverview = m_factory->CreateVistrelDeviceOverview(m_backOffice, m_central);
    if (!m_timerOverview) {
        return;
    }
    // By name: the overview's class lives in the screens library above this one.
    connect(this, SIGNAL(LanguageChanged()), m_timerOverview, SLOT(OnLanguageChanged()));
    // Connections by name are matched at run time. The signature text, including the namespace,
    // has to agree with the declarations on both sides; otherwise Qt prints a warning and connects
    // nothing.
    connect(m_timerOverview, SIGNAL(ShowInfoBar(InfoBarTypes::InfoBarType_t)), m_infoBarController,
        SLOT(ShowInfoBar(InfoBarTypes::InfoBarType_t)));
    connect(m_timerOverview, SIGNAL(OnLoggingOut()), m_infoBarController, SLOT(OnLoggingOut()), Qt::UniqueConnection);
    connect(m_timerOverview, SIGNAL(OnLoggingOut()), this, SLOT(OnLoggingOut()), Qt::UniqueConnection);
    TakeOutOfLayout(m_deviceSelect);
    m_centralLayout->addWidget(m_timerOverview);
    m_timerOverview->show();
}

void MainWindow::CloseTimerOverview()
{
    m_timerOverviewActive = false;
    if (!m_timerOverview) {
        return;
    }
    // Its bar requests end with the session; the overview may be the sender of this log-out (its
    // banner's button), so it goes once that emission is over. Its destructor stops the cradle.
    disconnect(m_timerOverview, nullptr, this, nullptr);
    disconnect(m_timerOverview, nullptr, m_infoBarController, nullptr);
    // Every way out of the overview (its banner, the account panel, session expiry, a lost
    // connection) takes its bars along, not only those wired to the bars' log-out.
    m_infoBarController->OnLoggingOut();
    TakeOutOfLayout(m_timerOverview);
    m_timerOverview->hide();
    m_timerOverview->deleteLater();
    // Cleared at once although the object lives until the event loop deletes it, so no later call
    // reaches an overview on its way out.
    m_timerOverview = nullptr;
}

// The common way back to the device choice: ends the session, resets both login pages, closes one
// screen and shows the choice. It may run inside a signal of the very screen it closes, which is
// why the timer overview is not deleted on the spot.
void MainWindow::OnLoggingOut()
{
    m_backOffice->LogOut();
    m_accountPanel->hide();
    // Both pages are loaded again even when hidden, so that the next visit does not start from the
    // ended session's page.
    if (m_salesforceLogin) {
        m_salesforceLogin->ReloadLoginPage();
    }
    if (m_azureLogin) {
        m_azureLogin->LoadWebPage();
    }
    // One branch runs, and the order matters. The devices frame comes last because it can exist
    // unseen, made for the diagnostics dialog: with the anonymous screen open, that screen is
    // closed and the hidden frame is left for later.
    if (m_timerOverviewActive) {
        CloseTimerOverview();
    } else if (m_anonymousScreen) {
        TakeOutOfLayout(m_anonymousScreen);
        RetireScreen(m_anonymousScreen);
        m_anonymousScreen = nullptr;
    } else if (m_salesforceLogin && m_salesforceLogin->isVisible()) {
        // The login managers are hidden and kept for the next sign-in, whereas the anonymous
        // screen and the devices frame are retired and built anew.
        m_salesforceLogin->hide();
        TakeOutOfLayout(m_salesforceLogin);
    } else if (m_azureLogin && m_azureLogin->isVisible()) {
        m_azureLogin->hide();
        TakeOutOfLayout(m_azureLogin);
    } else if (m_devicesFrame) {
        TakeOutOfLayout(m_devicesFrame);
        RetireScreen(m_devicesFrame);
        m_devicesFrame = nullptr;
    }
    ShowDeviceSelect();
    UpdateHelpUrl();
}

// The caller takes the screen out of the layout first and clears its own pointer afterwards,
// because the screen may already be deleted when this returns.
void MainWindow::RetireScreen(QWidget* screen)
{
    screen->hide();
    m_retiredScreens.append(screen);
    DeleteRetiredScreens();
}

// Deletes the retired screens that are idle and comes back for the others. A frame busy for 50 ms,
// for example, is passed over at 0, 20 and 40 ms and deleted at about 60 ms.
void MainWindow::DeleteRetiredScreens()
{
    // A log-out clicked while the V9 frame's ping waits for the Tarvo (in a nested event loop)
    // must not delete the link and detectors under that wait: the screen goes once it is over.
    bool waiting = false;
    for (QPointer<QWidget>& screen : m_retiredScreens) {
        if (!screen) {
            continue;
        }
        const auto* frame = qobject_cast<FrameDevices*>(screen.data());
        // The anonymous screen is not a frame itself but may contain one, so its children are
        // searched. A screen without a frame has nothing to wait for.
        if (!frame) {
            frame = screen->findChild<FrameDevices*>();
        }
        if (frame && frame->IsInNestedWork()) {
            waiting = true;
            continue;
        }
        delete screen.data();
    }
    // Deleting a screen clears its QPointer, so removing the null entries leaves exactly the
    // screens that are still busy.
    m_retiredScreens.removeAll(QPointer<QWidget>());
    if (waiting) {
        QTimer::singleShot(20, this, &MainWindow::DeleteRetiredScreens);
    }
}

void MainWindow::OnSessionHasExpired()
{
    // A window of its own that nobody keeps: each expiry shows its notice, which stays on top
    // while the window goes back to the device-family choice.
    auto* notice = new SessionHasExpiredDialog();
    // The dialog has no parent to free it, so closing it has to. It is opened with show, which
    // returns at once, and the log-out below does not wait for the user.
    notice->setAttribute(Qt::WA_DeleteOnClose);
    notice->show();
    OnLoggingOut();
}

void MainWindow::OnShowDiagnosticsDialog()
{
    // The frame owns the V9 stack the dialog reads; made here it is neither laid out nor shown,
    // so its hardware ping does not run beside the dialog.
    if (!m_devicesFrame) {
        m_devicesFrame = CreateDevicesFrame();
        // SetWindowMode can hide and show the window, and showing a parent also shows children
        // that were not hidden explicitly. This call keeps the frame out of sight then.
        m_devicesFrame->hide();
    }
    m_devicesFrame->ShowDiagnosticsDialog();
}

// A login page that is on screen is loaded again over the regained connection.
void MainWindow::OnServerConnected()
{
    if (m_salesforceLogin && m_salesforceLogin->isVisible()) {
        m_salesforceLogin->ReloadLoginPage();
        return;
    }
    if (m_azureLogin && m_azureLogin->isVisible()) {
        m_azureLogin->LoadWebPage();
    }
    if (m_networkManager) {
        Q_EMIT m_networkManager->ConnectionRestored();
    }
}

// Ends a session that has lost its server. A visible login page is left alone, and without a
// logged-in account, as in anonymous work, there is nothing to end. The login state is read before
// LogOut, which would change the answer.
void MainWindow::OnServerConnectionLost()
{
    if ((m_salesforceLogin && m_salesforceLogin->isVisible())
        || (m_azureLogin && m_azureLogin->isVisible())) {
        return;
    }
    AccountModelInterface* model = m_backOffice->GetAccountModel();
    if (!model || !model->IsLoggedIn()) {
        return;
    }
    m_backOffice->LogOut();
    // The timer overview cannot go on without a session, so the user returns to the device choice.
    // The devices frame stays on screen and switches to its offline layout.
    if (m_timerOverviewActive) {
        OnLoggingOut();
    } else if (m_devicesFrame) {
        m_devicesFrame->ShowOfflineLayout();
    }
}

void MainWindow::OnServerDateChanged()
{
    // A frame that exists just for the diagnostics dialog is hidden and is not told.
    if (m_devicesFrame && m_devicesFrame->isVisible()) {
        m_devicesFrame->OnServerDateChanged();
    }
}

// The dialog lives on this stack frame, so Show has to block until it is closed. Events are
// handled meanwhile and the announcement can arrive again; the flag drops those repeats. After
// closing, a new announcement opens the dialog again.
void MainWindow::OnSoftwareOutdated(QString Version)
{
    if (m_upgradeDialogOpen) {
        return;
    }
    m_upgradeDialogOpen = true;
    DialogApplicationUpgrade dialog(this, Version, m_upgradeHandler);
    // Queued, so that the dialog has closed before the application asks its windows to close.
    connect(&dialog, &DialogApplicationUpgrade::QuitApplication, QCoreApplication::instance(),
        &QCoreApplication::quit, Qt::QueuedConnection);
    dialog.Show();
    m_upgradeDialogOpen = false;
}

void MainWindow::OnSoftwareSetupDownloaded(QString LocalFileName)
{
    hide();
    // fromLocalFile escapes characters such as a space or "#", which would otherwise be read as
    // URL syntax. The file is opened before the application is asked to quit.
    m_desktopServices->OpenUrl(QUrl::fromLocalFile(LocalFileName));
    QCoreApplication::quit();
}

void MainWindow::OnRecalculateMinimumWindowSize() { setMinimumSize(sizeHint()); }

void MainWindow::OnLanguageChanged()
{
    m_helpLink->setText(Tr("tuvoLabel_HelpLink"));
    UpdateHelpUrl();
}

void MainWindow::UpdateHelpUrl() { m_helpUrl = HelpPageUrl(); }

// Expects the base title to be set already. A partner address with both markers gives a red
// palette and "DEVELOPMENT ENVIRONMENT"; a gateway with "test-api" alone gives "TEST ENVIRONMENT".
// The development marker by itself changes nothing. The connector text is independent and is
// appended after either.
void MainWindow::MarkEnvironmentInTitle()
{
    const QString partnerLogin = ReadSetting(SettingKeys::SalesforceLogin).toString();
    const QString partnerRest = ReadSetting(SettingKeys::SalesforceRest).toString();
    const QString gateway = ReadSetting(SettingKeys::GatewayApi).toString();
    if (partnerLogin.contains(kTestEnvironmentMarker) || partnerRest.contains(kTestEnvironmentMarker)
        || gateway.contains(QStringLiteral("test-api"))) {
        setPalette(QPalette(QColor(255, 0, 0)));
        const bool development = partnerLogin.contains(kDevelopmentEnvironmentMarker)
            || partnerRest.contains(kDevelopmentEnvironmentMarker);
        // Both values go into one arg call, so a percent sign followed by a digit in the title is
        // not taken for a placeholder.
        setWindowTitle(QStringLiteral("%1    %2")
                           .arg(windowTitle(),
                               development ? QStringLiteral("DEVELOPMENT ENVIRONMENT")
                                           : QStringLiteral("TEST ENVIRONMENT")));
    }
    if (ReadSetting(SettingKeys::ProductManagerConnectorEnabled).toBool()) {
        setWindowTitle(QStringLiteral("%1    %2").arg(windowTitle(), QStringLiteral("PRODUCTION MODE")));
    }
}

// The event exists just for the duration of this call, so receivers have to be connected directly
// and must not keep the pointer.
void MainWindow::resizeEvent(QResizeEvent* event) { Q_EMIT Resized(event); }

// Makes the label act as a link: the address is read at the moment of the click, so it follows
// language and session without rewiring, and the underline follows the pointer.
bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_helpLink) {
        switch (event->type()) {
        case QEvent::MouseButtonRelease:
            m_desktopServices->OpenUrl(m_helpUrl);
            break;
        case QEvent::Enter: {
            QFont font = m_helpLink->font();
            font.setUnderline(true);
            m_helpLink->setFont(font);
            break;
        }
        case QEvent::Leave: {
            QFont font = m_helpLink->font();
            font.setUnderline(false);
            m_helpLink->setFont(font);
            break;
        }
        default:
            break;
        }
    }
    // False lets the label handle the event as well, which its text selection needs.
    return false;
}

void MainWindow::OnGoingToSleep()
{
    qCInfo(LogCategoryGeneral) << "System is going to sleep";
    // The path to each login widget consists of direct connections, so the widgets have reacted by
    // the time this returns and the system goes on to sleep.
    Q_EMIT SystemGoingToSleep();
}

void MainWindow::OnWakingUp()
{
    qCInfo(LogCategoryGeneral) << "System is waking up from sleep mode";
    Q_EMIT SystemWakingUp();
}
