// Every screen the user can meet, built in each shipped language on the offscreen platform: no
// label or button text may be cut off, lie outside its window or be drawn over another.
//
// To add a screen, add one row to Screens() below: a name and a builder that makes the screen
// (through the fixture's real main window, or as a window of its own kept with Keep) and returns
// the window to check. The test runs each row in English, Dutch and Japanese.
//
// Built twice: tst_textfit checks the screens without a browser; tst_textfit_logins (with
// QC_TEXTFIT_LOGINS) checks the login screens, whose browser engine the other screens need not
// start.
#include "support/EmulatedUsb.h"
#include "support/FakeBackEnd.h"
#include "support/FakeKeshRelay.h"
#include "support/FakeRemovableDisks.h"
#include "support/KeshEmulator.h"
#include "support/TestEnvironment.h"
#include "support/TestFactory.h"
#include "support/V9Emulator.h"

#include "GuiTestSetup.h"
#include "TextFit.h"
#include "VistrelKesh/View/VistrelKeshDeviceOverview.h"
#include "VistrelKesh/View/VistrelKeshTransponderView.h"
#include "VistrelTimer/View/UpdateFirmwareDialog.h"
#include "VistrelTimer/View/VistrelFirmwareNotifierInfoBars.h"
#include "VistrelTimer/View/VistrelHelpPanels.h"
#include "VistrelTimer/View/VistrelMaxTransponderDialog.h"
#include "VistrelTimer/View/VistrelServerErrorDialog.h"
#include "VistrelTimer/View/VistrelViewSettings.h"
#include "core/AppSettingsInterface.h"
#include "core/LanguageController.h"
#include "core/Paths.h"
#include "core/SettingHandler.h"
#include "gui/AccessDeniedDialog.h"
#include "gui/AnonymousScreen.h"
#include "gui/CustomPushButton.h"
#include "gui/DiagnosticsDialog.h"
#include "gui/DialogApplicationUpgrade.h"
#include "gui/FirmwareNotices.h"
#include "gui/FlowLayout.h"
#include "gui/FrameDevices.h"
#include "gui/GuiResources.h"
#include "gui/InfoBarController.h"
#include "gui/LabelItem.h"
#include "gui/MainWindow.h"
#include "gui/PanelBelmix.h"
#include "gui/PanelCorvane.h"
#include "gui/PanelRegisterNew.h"
#include "gui/PanelTarvo.h"
#include "gui/PanelTransponder.h"
#include "gui/SessionHasExpiredDialog.h"
#include "hardware/CanComm.h"
#include "hardware/ComPortProductId.h"
#include "hardware/TarvoDetector.h"
#include "hardware/TarvoMassStorageDetector.h"
#include "hardware/TransponderDetector.h"
#include "model/TarvoData.h"
#include "model/TransponderData.h"
#include "network/ApplicationUpgradeHandler.h"
#include "network/MemorySettings.h"
#include "network/ServerHeartBeat.h"
#include "platform/PowerNotifierInterface.h"

#include <QFrame>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTimer>

#ifdef QC_TEXTFIT_LOGINS
#include "support/FakeIdentityServices.h"

#include "gui/AzureLogin.h"
#include "gui/LoginManager.h"
#include "gui/SalesForceLogin.h"

#include <QWebEngineView>
#endif

#include <QCryptographicHash>
#include <QSignalSpy>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// What the screen builders share: the real main window on a back end of our own, started on first
// use, and the windows a builder makes of its own. The application settings learn the gateway
// once, when first used, so the application update is offered by a back end that lives as long as
// the test.
class ScreenFixture {
public:
    // The update server is held by reference and must outlive the fixture. The settings, the back
    // end and the timer intervals are all in place here before a builder can create the main
    // window, which is made on first use.
    explicit ScreenFixture(FakeBackEnd& updateServer)
        : m_updateServer(updateServer)
    {
        AppSettingsInterface::Instance()->GetServerConnectionState()->Reset();
        m_settings = MemorySettings::Install();
        // No window asks for an application update by default. LearnUpgradeOffer() lifts this for
        // a single request.
        SkipUpgradeCheck();
        m_backEnd.Start();
        m_backEnd.SetResponse(
            QStringLiteral("time"), FakeResponse::Json({ { "timeUtc", "2026-12-20T01:02:03.5" } }));
        UseBackEndNetwork(m_settings, m_backEnd);
        m_factory.OverrideInterval(ServerHeartBeat::IntervalMs, 100);
        // A timer asked for at 400 ms runs at 20, and one asked for at 500 stays at 500. This
        // shortens the waiting without touching the other timers.
        m_factory.Timers().SetIntervalPolicy([](int ms) { return ms == 400 ? 20 : ms; });
    }

    // The order matters. Kept windows go first because the update dialog was given a pointer to
    // the upgrade handler, and emulators go before the test bed whose devices they use. It is
    // written out, rather than left to the members' own destruction, because the network manager
    // and the settings must be dropped after the windows but while the back end still exists.
    ~ScreenFixture()
    {
        m_kept.clear();
        m_upgrades.reset();
        m_window.reset();
        m_emulator.reset();
        m_kesh.clear();
        m_bed.reset();
        m_relay.reset();
        NetworkManagerInterface::DeleteInstance();
        Settings::ResetForTests();
    }

    // The started main window, on the device-family choice.
    MainWindow* Window()
    {
        // Created once and returned again on later calls, so a builder has to write its settings
        // and override its timer intervals before the first call. The fixture keeps ownership.
        if (!m_window) {
            m_window = std::make_unique<MainWindow>(&m_factory, std::make_unique<RecordingPowerNotifier>());
            m_window->Start();
        }
        return m_window.get();
    }

    // The window with its message area slid open on the general bar showing a text.
    MainWindow* WindowWithBar(const std::function<void(InfoBarController*)>& show)
    {
        // Returns null if the bar is not fully open within 5 seconds, which makes the row fail at
        // its null check. The slide changes the area's maximum height, and 62 is the height at
        // which it has ended; texts measured earlier could be cut off by the animation alone.
        MainWindow* window = Window();
        show(window->GetInfoBarController());
        auto* area = window->findChild<QStackedWidget*>(QStringLiteral("InfoBarPlaceHolder"));
        return QTest::qWaitFor([area] { return area->maximumHeight() == 62; }, 5000) ? window : nullptr;
    }

    // Anonymous work with an emulated Tarvo that carries a transponder, a Corvane and a Belmix, the
    // transponder and the Belmix with an update offer: two rows of cards in the window's frame.
    MainWindow* WindowWithV9Devices()
    {
        // The firmware versions are served before the window exists and before a device is plugged
        // in, so that the first version request already finds its answer.
        m_backEnd.ServeFirmware(QStringLiteral("version/V9BrinFirmware/v9key"), QStringLiteral("321"),
            QStringLiteral("files/tarvo.dat"), QByteArray(8, '\x11'));
        m_backEnd.ServeFirmware(QStringLiteral("version/V9BrinFirmware/transponder"), QStringLiteral("263"),
            QStringLiteral("files/transponder.dat"), QByteArray(16, '\x5A'));
        m_backEnd.ServeFirmware(QStringLiteral("version/V9BrinFirmware/belmix"), QStringLiteral("106"),
            QStringLiteral("files/belmix.dat"), QByteArray(8, '\x22'));
        m_backEnd.ServeFirmware(QStringLiteral("version/V9BrinFirmware/corvanecc"), QStringLiteral("210"),
            QStringLiteral("files/cc.dat"), QByteArray(8, '\x33'));
        m_backEnd.ServeFirmware(QStringLiteral("version/V9BrinFirmware/corvanebl"), QStringLiteral("310"),
            QStringLiteral("files/bl.dat"), QByteArray(8, '\x44'));
        m_factory.OverrideInterval(1000, 200);
        MainWindow* window = Window();
        // The click comes before the devices are added, so the screen starts on its connect page
        // and has to find them itself, as it does when a user plugs one in.
        window->findChild<CustomPushButton*>(QStringLiteral("pbTarvoAndTransponder"))->click();
        m_bed = std::make_unique<UsbTestbed>();
        m_emulator = std::make_unique<V9Emulator>(m_bed->AddSerialDevice(PRODUCT_ID_TARVO));
        // The Corvane has two parts to switch on but gets one card. With the Tarvo, the
        // transponder and the Belmix that makes the four panels awaited below.
        m_emulator->Belmix().config.present = true;
        m_emulator->CorvaneCc().config.present = true;
        m_emulator->CorvaneBle().config.present = true;
        auto* screen = qobject_cast<AnonymousScreen*>(window->CurrentScreen());
        // If the click did not lead to the anonymous screen the cast gives null and there is no
        // wait at all.
        const bool ready = screen
            && QTest::qWaitFor(
                [screen] {
                    // The active page is looked up on each poll, because it changes from the
                    // connect page to the device frame while waiting. The count of transponder
                    // panels is tested before first(), which needs a list that is not empty.
                    auto* frame = qobject_cast<FrameDevices*>(screen->ActivePage());
                    return frame && frame->LaidOutPanels().size() == 4
                        && frame->GetTransponderPanels().size() == 1
                        && frame->GetTransponderPanels().first()->IsActionButtonVisible()
                        && frame->GetBelmixPanel()->IsActionButtonVisible();
                },
                30000);
        return ready ? window : nullptr;
    }

    // The Kesh overview with one emulated Kesh transponder per configuration, in production mode
    // (each card with its clock badge) when asked. A low battery's blinking text is held shown.
    MainWindow* WindowWithKesh(const QList<KeshEmulator::Config>& transponders, bool production)
    {
        // Both settings are written before Window() is called, so they are already there when the
        // window and its screens are built.
        m_settings->SetValue(QStringLiteral("productManagerConnectorEnabled"), production);
        m_relay = std::make_unique<FakeKeshRelay>(&m_backEnd);
        m_settings->SetValue(QStringLiteral("keshWeb"), m_relay->Address());
        m_factory.OverrideInterval(1000, 100);
        MainWindow* window = Window();
        window->findChild<CustomPushButton*>(QStringLiteral("pbVistrelKesh"))->click();
        auto* screen = qobject_cast<AnonymousScreen*>(window->CurrentScreen());
        m_bed = std::make_unique<UsbTestbed>();
        for (const KeshEmulator::Config& config : transponders) {
            // Each emulator gets its configuration before Start(), so that it runs with its own
            // serial number and battery value from the beginning.
            m_kesh.push_back(std::make_unique<KeshEmulator>(m_bed->AddSerialDevice(PRODUCT_ID_KESH)));
            m_kesh.back()->config = config;
            m_kesh.back()->Start();
        }
        // Gives an empty list as long as the overview is not the active page. It is called again
        // for each poll and once more afterwards, since the cards are created while the test
        // waits.
        const auto cards = [screen] {
            auto* overview
                = screen ? qobject_cast<VistrelKeshDeviceOverview*>(screen->ActivePage()) : nullptr;
            return overview ? overview->Cards() : QList<VistrelKeshTransponderView*>();
        };
        const int count = int(transponders.size());
        // The number of cards alone is not enough: a card can exist before its data has come in. A
        // battery icon on each card shows that its battery value has arrived.
        if (!QTest::qWaitFor(
                [&] {
                    const QList<VistrelKeshTransponderView*> shown = cards();
                    return shown.size() == count
                        && std::all_of(shown.begin(), shown.end(),
                            [](VistrelKeshTransponderView* card) { return !card->BatteryIcon().isEmpty(); });
                },
                30000)) {
            return nullptr;
        }
        // The blinking runs on a timer of the card's own: stopped with the text shown.
        for (VistrelKeshTransponderView* card : cards()) {
            // isVisibleTo() tells whether the badge is switched on within its card, whatever the
            // state of the windows around it. It must match the mode in both directions, so a
            // badge outside production mode also makes the builder fail.
            if (card->findChild<QFrame*>(QStringLiteral("tuvoFrame_Production"))->isVisibleTo(card)
                != production) {
                return nullptr;
            }
            // Stopping the timer may catch the blink while the text is hidden, so the label is
            // shown explicitly afterwards. Only timers that are direct children of the card are
            // stopped; those deeper down keep running.
            if (card->IsBlinking()) {
                for (QTimer* timer : card->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly)) {
                    timer->stop();
                }
                card->findChild<QLabel*>(QStringLiteral("tuvoLabel_BatteryLow"))->show();
            }
        }
        return window;
    }

    // The application update dialog offering 5.4.0 with the given lowest version allowed to run.
    // With download, Yes has been clicked: a setup the back end stalls on shows its progress, an
    // offer the handler never learnt fails at once and shows the failure's view.
    enum class Download { None, Running, Failed };
    // Meant for one call per fixture: a second call would delete the handler that the first dialog
    // was given.
    QWidget* UpgradeDialog(const QString& minimum, Download download)
    {
        m_upgrades
            = std::make_unique<ApplicationUpgradeHandler>(NetworkManagerInterface::Instance(), &m_factory);
        // Only the running download needs an offer. In the failed case the handler is left without
        // one, and this is what makes the click on Yes fail.
        if (download == Download::Running && !LearnUpgradeOffer()) {
            return nullptr;
        }
        // An empty minimum leaves the update optional. The mandatory rows pass 6.0.0, which lies
        // above even the 5.4.0 on offer.
        auto* dialog = new DialogApplicationUpgrade(nullptr, minimum, m_upgrades.get());
        Keep(dialog);
        if (download == Download::None) {
            return dialog;
        }
        dialog->findChild<QPushButton*>(QStringLiteral("yesButton"))->click();
        // A running download is awaited, for up to 10 seconds, until the bar has moved from zero.
        // A failure has to show at once: the bar must already be hidden when click() returns, with
        // no event loop in between.
        auto* progress = dialog->findChild<QProgressBar*>(QStringLiteral("progressBar"));
        const bool ready = download == Download::Running
            ? QTest::qWaitFor([progress] { return progress->value() > 0; }, 10000)
            : !progress->isVisible();
        return ready ? dialog : nullptr;
    }

#ifdef QC_TEXTFIT_LOGINS
    // The consumer (or partner) login screen with the stand-in's sign-in page loaded.
    MainWindow* WindowWithLogin(bool partner)
    {
        // The addresses of the sign-in pages go into the settings here, so this has to come before
        // the window is made.
        StartIdentityServices();
        MainWindow* window = Window();
        if (partner) {
            window->OnSalesForceLogin();
        } else {
            window->OnAzureLogin();
        }
        BrowserLogin* login = partner ? window->GetSalesforceLoginManager()->GetLogin()
                                      : window->GetAzureLoginManager()->GetLogin();
        // The page loads through the event loop, so a spy made after the login was opened still
        // sees the end of the load.
        QSignalSpy loaded(login->WebView(), &QWebEngineView::loadFinished);
        return loaded.wait(30000) ? window : nullptr;
    }

    // The consumer login screen after the identity service sent the browser back without a code:
    // the login error in the bar over the screen.
    MainWindow* WindowWithRefusedLogin()
    {
        MainWindow* window = WindowWithLogin(false);
        if (!window) {
            return nullptr;
        }
        m_consumer.redirect = FakeConsumerIdentity::Redirect::WithoutCode;
        m_consumer.autoSubmit = true;
        window->GetAzureLoginManager()->LoadWebPage();
        if (!QTest::qWaitFor(
                [window] {
                    // The message is compared by its key, not by the shown text, so the same test
                    // holds in each language.
                    return window->GetInfoBarController()->CurrentMessage()
                        == QStringLiteral("tuvoError_LoginFailed");
                },
                30000)) {
            return nullptr;
        }
        // The failed login has already raised the bar, so nothing is shown here; the call only
        // waits until it is open.
        return WindowWithBar([](InfoBarController*) {});
    }
#endif

    // A window of the builder's own, shown, deleted with the fixture.
    QWidget* Keep(QWidget* window)
    {
        // Takes ownership before showing. The window must have no parent and must not delete
        // itself on closing, or it would be deleted twice. Showing does not wait for the window to
        // appear; the test does that for the window it gets back.
        m_kept.emplace_back(window);
        window->show();
        return window;
    }

    TestFactory& Factory() { return m_factory; }

private:
    // The handler asks for the offer only where the check is allowed: for this one request.
    bool LearnUpgradeOffer()
    {
        const QByteArray setup(4000000, 'q');
        const QString setupPath = QStringLiteral("files/QuelixConnectSetup.exe");
        // The version request goes to the update server and not to the fixture's own back end,
        // because the gateway address was taken from it at the start of the run. Answers set here
        // stay on that server after the fixture is gone.
        FakeBackEnd& server = m_updateServer;
        server.SetResponse(QStringLiteral("version/QUELIXConnect/windows"),
            FakeResponse::Json({ { "number", "5.4.0" },
                { "md5sum",
                    QString::fromLatin1(QCryptographicHash::hash(setup, QCryptographicHash::Md5).toHex()) },
                { "url", server.Url(setupPath) } }));
        // The server stops after two fifths, 1,600,000 of the 4,000,000 bytes. The download
        // therefore neither ends nor fails while the dialog is being checked.
        server.SetResponse(setupPath, FakeResponse::StalledAfter(setup, setup.size() * 2 / 5));
        // The temporary settings object writes its file when it is destroyed at the end of this
        // statement, so the permission is on disk before the request below.
        QSettings(AppDirFile("settings.ini"), QSettings::IniFormat).setValue("SkipCheckForUpgrade", false);
        QSignalSpy offered(m_upgrades.get(), &ApplicationUpgradeHandler::MainSoftwareOutdated);
        m_upgrades->RequestMainSoftwareVersion();
        // The result is kept in a variable so that the check is switched off again whether or not
        // the offer came.
        const bool learnt = offered.wait(10000);
        SkipUpgradeCheck();
        return learnt;
    }

#ifdef QC_TEXTFIT_LOGINS
    void StartIdentityServices()
    {
        if (!m_consumer.Start() || !m_partner.Start()) {
            return;
        }
        m_consumer.autoSubmit = false;
        m_partner.autoSubmit = false;
        m_settings->SetValue(QStringLiteral("azure/login"), m_consumer.TenantAddress());
        m_settings->SetValue(QStringLiteral("azure/callback"), m_backEnd.Url(QStringLiteral("callback")));
        m_settings->SetValue(QStringLiteral("salesforce/login"), m_partner.PortalAddress());
    }

    FakeConsumerIdentity m_consumer;
    FakePartnerPortal m_partner;
#endif
    FakeBackEnd& m_updateServer;
    // Comes from MemorySettings::Install() and is not deleted through this pointer; the destructor
    // lets go of it with Settings::ResetForTests().
    MemorySettings* m_settings = nullptr;
    // Members are destroyed in reverse order, so the back end and the factory, declared ahead of
    // what is built on them, go last. New members that use them belong below.
    FakeBackEnd m_backEnd;
    TestFactory m_factory;
    std::unique_ptr<FakeKeshRelay> m_relay;
    std::unique_ptr<UsbTestbed> m_bed;
    std::unique_ptr<V9Emulator> m_emulator;
    std::vector<std::unique_ptr<KeshEmulator>> m_kesh;
    std::unique_ptr<ApplicationUpgradeHandler> m_upgrades;
    std::unique_ptr<MainWindow> m_window;
    std::vector<std::unique_ptr<QWidget>> m_kept;
};

// A builder returns the window to check, which the fixture keeps owning, or null when the wanted
// state was not reached in time.
struct Screen {
    QString name;
    std::function<QWidget*(ScreenFixture&)> build;
};

#ifndef QC_TEXTFIT_LOGINS
// The V9 device cards in every status view they have, on one sheet.
QWidget* CardSheet(ScreenFixture& fixture)
{
    // The cards are children of the sheet, so Keep() at the end takes care of them all. Each card
    // is put in its state by calling its view methods directly; no device or detector is involved.
    auto* sheet = new QWidget();
    sheet->setObjectName(QStringLiteral("cardSheet"));
    auto* layout = new FlowLayout(sheet, 20, 20, 25);
    const auto add = [&](PanelBase* card) { layout->addWidget(card); };
    const auto tarvo = [&](bool loggedIn, const std::function<void(PanelTarvo*)>& view) {
        auto* card = new PanelTarvo(sheet, loggedIn);
        view(card);
        add(card);
    };
    // The empty functions leave a card as its constructor made it, once logged out and once logged
    // in, so the starting views are checked too.
    tarvo(false, [](PanelTarvo*) {});
    tarvo(false, [](PanelTarvo* card) { card->ShowOnlineView(); });
    tarvo(true, [](PanelTarvo*) {});
    tarvo(true, [](PanelTarvo* card) { card->ShowKeyBroken(); });
    tarvo(true, [](PanelTarvo* card) { card->ShowUpdateNeedsOnline(); });
    tarvo(true, [](PanelTarvo* card) { card->ShowFirmwareUpdateRequired(); });
    tarvo(true, [](PanelTarvo* card) { card->ShowBusy(QStringLiteral("tuvoProgress_UpgradeFirmware")); });
    tarvo(true, [](PanelTarvo* card) { card->OnSerialUpgradeFailed(); });
    tarvo(true, [](PanelTarvo* card) { card->OnSerialUpgradeFinished(); });
    tarvo(true, [](PanelTarvo* card) { card->ShowFirmwareUpToDate(); });
    for (const auto& view : std::initializer_list<std::function<void(PanelTransponder*)>> {
             [](PanelTransponder* card) { card->ShowFirmwareUpdateRequired(); },
             [](PanelTransponder* card) { card->ShowBusy(QStringLiteral("tuvoProgress_UpgradeFirmware")); },
             [](PanelTransponder* card) { card->OnUploadFirmwareError(); },
             [](PanelTransponder* card) { card->ShowWarning(QStringLiteral("tuvoLabel_BatteryLow")); },
         }) {
        // This card does not get the sheet through its constructor, so the parent is set
        // separately before the view is chosen.
        auto* card = new PanelTransponder(nullptr);
        card->setParent(sheet);
        view(card);
        add(card);
    }
    auto* corvane = new PanelCorvane(nullptr, sheet);
    corvane->ShowFirmwareUpdateRequired();
    add(corvane);
    auto* belmix = new PanelBelmix(nullptr, sheet);
    belmix->OnUpgradeFailed();
    add(belmix);
    auto* registerNew = new PanelRegisterNew(sheet);
    // The explicit show() makes the card appear with the sheet even if it was hidden when it was
    // made. The battery rows below get the same call.
    registerNew->show();
    add(registerNew);
    for (const auto& view : std::initializer_list<std::function<void(LabelItem*)>> {
             [](LabelItem* row) { row->ShowLessThanOneDay(); },
             [](LabelItem* row) { row->ShowMoreThanOneDay(); },
             [](LabelItem* row) { row->ShowMoreThanDays(4); },
             [](LabelItem* row) { row->ShowBatteryFullDays(); },
         }) {
        auto* row = new LabelItem(sheet);
        view(row);
        row->show();
        layout->addWidget(row);
    }
    // The height depends on how the cards wrap at a width of 970, so it can only be worked out
    // once the last widget is in the layout. A lower sheet would leave cards beyond its edge, and
    // the check would report them.
    sheet->resize(970, layout->heightForWidth(970));
    return fixture.Keep(sheet);
}

QWidget* ProgressNotice(ScreenFixture& fixture, const QString& key)
{
    // The key selects the translated text. No update runs: the progress of 40 is passed in by hand
    // so that the notice looks as it does halfway.
    auto* notice = new NoticeFirmwareUpdateProgress(key, nullptr);
    notice->onFirmwareUpdateProgress(40);
    return fixture.Keep(notice);
}

// The diagnostics dialog after a read that found no Tarvo.
QWidget* DiagnosticsWithoutTarvo(ScreenFixture& fixture)
{
    // The link comes first because the detectors are given its address; destruction runs
    // backwards, so it also goes last. No port is opened on it and the removable disks are fakes,
    // which leaves nothing for the dialog to find.
    struct Stack {
        CanComm link;
        TarvoMassStorageDetector drive { std::make_unique<FakeRemovableDisks>() };
        TarvoSpecification tarvoSpecification;
        TransponderSpecification transponderSpecification { nullptr };
        TarvoDetector tarvo { &link, &tarvoSpecification };
        TransponderDetector transponder { &link, &transponderSpecification };
    };
    // After this function returns, the copy inside the lambda below is the only one left.
    // destroyed() is emitted from the QObject base destructor, when the dialog's own destructor
    // has finished, so the pointers the dialog holds stay valid until then.
    auto stack = std::make_shared<Stack>();
    auto* dialog
        = new DiagnosticsDialog(nullptr, &stack->link, &stack->drive, &stack->transponder, &stack->tarvo);
    // The devices outlive the dialog, which lets go of them when it goes.
    QObject::connect(dialog, &QObject::destroyed, [stack]() mutable { stack.reset(); });
    dialog->LoadDiagnosticsDialog();
    return fixture.Keep(dialog);
}

// A controller that does nothing: the builders put the firmware dialogs in their states by hand.
class IdleFirmwareController : public VistrelTimerFirmwareUpgradeControllerInterface {
public:
    // With these methods empty, the click on the upgrade button in FirmwareDialog() starts
    // nothing, and progress and results come only from the calls made there.
    void StartUpgrade(FileInterface*) override { }
    void SetLatestAvailableFirmwareVersion(QString) override { }
    void OnUpgradeButtonClicked() override { }
    void OnCancel() override { }
};

// Done and Failed are reached by way of Progress, in the order a real update goes through them.
enum class FirmwareView { Prompt, Progress, Done, Failed };

// A timer firmware dialog for the cradle or for twelve transponders, in one of its views.
QWidget* FirmwareDialog(ScreenFixture& fixture, bool cradle, FirmwareView view)
{
    // The controller has no parent. It is tied to the dialog's destruction below and must live at
    // least as long as the dialog, which calls it.
    auto* controller = new IdleFirmwareController();
    UpdateFirmwareDialog* dialog = nullptr;
    if (cradle) {
        dialog = new CradleFirmwareUpdateDialog(
            QStringLiteral("1.2.0"), QStringLiteral("1.3.0"), controller, nullptr);
    } else {
        dialog = new TransponderFirmwareUpdateDialog(
            12, QStringLiteral("2.7.0"), QStringLiteral("2.8.0"), controller, nullptr);
    }
    // Connected before the dialog is handed to the fixture, so the controller is released with it.
    // deleteLater() leaves the actual deletion to the event loop, after the dialog is gone.
    QObject::connect(dialog, &QObject::destroyed, controller, &QObject::deleteLater);
    fixture.Keep(dialog);
    if (view == FirmwareView::Prompt) {
        return dialog;
    }
    // The click takes the dialog out of its prompt, and it has to come before the progress and the
    // result, which belong to the later views.
    dialog->UpgradeButton()->click();
    dialog->OnUpdatedProgress(100);
    if (view == FirmwareView::Progress) {
        return dialog;
    }
    const bool ok = view == FirmwareView::Done;
    // The two dialogs report their end differently, one with separate calls and one with counts,
    // so the concrete type is needed here.
    if (auto* cradleDialog = qobject_cast<CradleFirmwareUpdateDialog*>(dialog)) {
        ok ? cradleDialog->OnCompleted() : cradleDialog->OnFailed();
    } else {
        // The counts add up to the twelve transponders the dialog was made for: 12 and 0 when all
        // went well, 11 and 1 for a failure.
        qobject_cast<TransponderFirmwareUpdateDialog*>(dialog)->OnCompleted(ok ? 12 : 11, ok ? 0 : 1);
    }
    return dialog;
}

// The window at the size it has with the timer overview, a timer firmware bar slid open (made
// without an overview, so unconnected).
QWidget* WindowWithFirmwareBar(ScreenFixture& fixture, bool cradle)
{
    MainWindow* window = fixture.Window();
    // resize() is held within the minimum and maximum size, so both limits are lifted first.
    // Otherwise the window could keep the size of the choice screen and the bar would be checked
    // at the wrong width.
    window->setMinimumSize(0, 0);
    window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    window->resize(1382, 785);
    return fixture.WindowWithBar([cradle](InfoBarController* bars) {
        if (cradle) {
            bars->ShowInfoBar(InfoBarTypes::CradleFirmwareAvailable);
            return;
        }
        bars->ShowInfoBar(InfoBarTypes::TransponderFirmwareAvailable);
        // The count normally comes from the overview, which does not exist here, so it is passed
        // to the bar directly. The cradle bar needs no count and returns earlier.
        if (auto* bar = qobject_cast<TransponderFirmwareNotifierInfoBar*>(bars->TransponderFirmwareBar())) {
            bar->OnFoundOutdatedVistrels(12);
        }
    });
}

// A timer help panel as wide as the timer screen's narrowest window.
template <typename Panel> QWidget* HelpPanel(ScreenFixture& fixture)
{
    // Made without a parent because Keep() takes ownership, and sized before it is shown so that
    // the texts wrap at the width to be checked.
    auto* panel = new Panel(nullptr);
    panel->resize(970, 600);
    return fixture.Keep(panel);
}

// Adds the given number to a fixed base, so Kesh(1234, 27) has the serial 0x60004D2. In the rows
// below a raw battery value of 27 gives a normal card and 21 a low one.
KeshEmulator::Config Kesh(quint32 serial, quint8 batteryRaw)
{
    KeshEmulator::Config config;
    config.serial = 0x6000000 + serial;
    config.batteryRaw = batteryRaw;
    return config;
}

#endif

// One row per screen; see the top of this file.
const QList<Screen>& Screens()
{
#ifdef QC_TEXTFIT_LOGINS
    // Built once, on the first call. The test data refers to a screen by its position, so the list
    // must not change during a run.
    static const QList<Screen> screens = {
        { "consumer login", [](ScreenFixture& f) -> QWidget* { return f.WindowWithLogin(false); } },
        { "partner login", [](ScreenFixture& f) -> QWidget* { return f.WindowWithLogin(true); } },
        { "partner login, page not loaded",
            [](ScreenFixture& f) -> QWidget* {
                // The reload button is asked for directly after a normal load, so no failing page
                // is needed. Without a window there is no login to ask.
                MainWindow* window = f.WindowWithLogin(true);
                if (window) {
                    window->GetSalesforceLoginManager()->GetLogin()->ShowReloadButton();
                }
                return window;
            } },
        { "consumer login, sign-in refused",
            [](ScreenFixture& f) -> QWidget* { return f.WindowWithRefusedLogin(); } },
    };
#else
    using Download = ScreenFixture::Download;
    // Built on the first call and the same from then on, since the test data stores positions in
    // this list. A plain function fits as a builder as well as a lambda.
    static const QList<Screen> screens = {
        { "device-family choice", [](ScreenFixture& f) -> QWidget* { return f.Window(); } },
        { "device-family choice, no internet",
            [](ScreenFixture& f) -> QWidget* {
                return f.WindowWithBar([](InfoBarController* bars) { bars->OnWorkingWithoutInternet(); });
            } },
        { "device-family choice, server not found",
            [](ScreenFixture& f) -> QWidget* {
                return f.WindowWithBar([](InfoBarController* bars) {
                    bars->OnServerErrorOccured(QStringLiteral("tuvoError_ServerNotFound"));
                });
            } },
        { "device-family choice, unexpected reply",
            [](ScreenFixture& f) -> QWidget* {
                return f.WindowWithBar([](InfoBarController* bars) {
                    bars->OnServerErrorOccured(QStringLiteral("tuvoError_ReplyFromServer"));
                });
            } },
        { "connect-device page",
            [](ScreenFixture& f) -> QWidget* {
                // Goes straight to the anonymous screen without a tile click. No emulated device
                // is added, so it stays on its connect page.
                f.Window()->OnWorkingAnonymous();
                return f.Window();
            } },
        { "connect-device page, internet back",
            [](ScreenFixture& f) -> QWidget* {
                f.Window()->OnWorkingAnonymous();
                return f.WindowWithBar([](InfoBarController* bars) { bars->OnWorkingOfflineWithInternet(); });
            } },
        { "connect-device page, cradle lost",
            [](ScreenFixture& f) -> QWidget* {
                MainWindow* window = f.Window();
                window->OnWorkingAnonymous();
                window->GetInfoBarController()->ShowInfoBar(InfoBarTypes::ScannerConnectionLost);
                // This message lies in an overlay over the screen and not in the usual message
                // area, so WindowWithBar() cannot wait for it. Here the overlay's real height has
                // to reach 62, and the overlay may be null.
                QWidget* overlay = window->GetInfoBarController()->Overlay();
                const bool open
                    = QTest::qWaitFor([overlay] { return overlay && overlay->height() == 62; }, 5000);
                return open ? window : nullptr;
            } },
        { "V9 frame with two rows of cards",
            [](ScreenFixture& f) -> QWidget* { return f.WindowWithV9Devices(); } },
        { "V9 frame with two rows of cards, server not found",
            [](ScreenFixture& f) -> QWidget* {
                // Only when the devices are laid out is the bar opened; otherwise null is passed
                // on at once, without waiting for a bar. Both calls return the same main window.
                return f.WindowWithV9Devices() ? f.WindowWithBar([](InfoBarController* bars) {
                    bars->OnServerErrorOccured(QStringLiteral("tuvoError_ServerNotFound"));
                })
                                               : nullptr;
            } },
        { "V9 device cards", CardSheet },
        { "transponder update notice",
            [](ScreenFixture& f) -> QWidget* {
                return ProgressNotice(f, QStringLiteral("tuvoLabel_UpdatingTxFirmware"));
            } },
        { "Tarvo update notice",
            [](ScreenFixture& f) -> QWidget* {
                return ProgressNotice(f, QStringLiteral("tuvoLabel_UpdatingTarvoFirmware"));
            } },
        { "Belmix update notice",
            [](ScreenFixture& f) -> QWidget* {
                return ProgressNotice(f, QStringLiteral("tuvoLabel_UpdatingBelmixFirmware"));
            } },
        { "Corvane update notice",
            [](ScreenFixture& f) -> QWidget* {
                return ProgressNotice(f, QStringLiteral("tuvoLabel_UpdatingCorvraneFirmware"));
            } },
        { "cradle firmware offered",
            [](ScreenFixture& f) -> QWidget* { return FirmwareDialog(f, true, FirmwareView::Prompt); } },
        { "cradle firmware in progress",
            [](ScreenFixture& f) -> QWidget* { return FirmwareDialog(f, true, FirmwareView::Progress); } },
        { "cradle firmware done",
            [](ScreenFixture& f) -> QWidget* { return FirmwareDialog(f, true, FirmwareView::Done); } },
        { "cradle firmware failed",
            [](ScreenFixture& f) -> QWidget* { return FirmwareDialog(f, true, FirmwareView::Failed); } },
        { "cradle firmware bar",
            [](ScreenFixture& f) -> QWidget* { return WindowWithFirmwareBar(f, true); } },
        { "transponder firmware offered",
            [](ScreenFixture& f) -> QWidget* { return FirmwareDialog(f, false, FirmwareView::Prompt); } },
        { "transponder firmware in progress",
            [](ScreenFixture& f) -> QWidget* { return FirmwareDialog(f, false, FirmwareView::Progress); } },
        { "transponder firmware done",
            [](ScreenFixture& f) -> QWidget* { return FirmwareDialog(f, false, FirmwareView::Done); } },
        { "transponder firmware failed",
            [](ScreenFixture& f) -> QWidget* { return FirmwareDialog(f, false, FirmwareView::Failed); } },
        { "transponder firmware bar",
            [](ScreenFixture& f) -> QWidget* { return WindowWithFirmwareBar(f, false); } },
        { "Tarvo upgraded notice",
            [](ScreenFixture& f) -> QWidget* { return f.Keep(new NoticeFirmwareUpgraded(nullptr)); } },
        { "first-generation Tarvo notice",
            [](ScreenFixture& f) -> QWidget* { return f.Keep(new NoticeTarvoV1Found(nullptr, nullptr)); } },
        { "session expired",
            [](ScreenFixture& f) -> QWidget* { return f.Keep(new SessionHasExpiredDialog()); } },
        { "access denied",
            [](ScreenFixture& f) -> QWidget* { return f.Keep(new AccessDeniedDialog(nullptr)); } },
        { "timer maximum transponders",
            [](ScreenFixture& f) -> QWidget* {
                return f.Keep(new VistrelMaxTransponderDialog(20, nullptr));
            } },
        { "timer server error",
            [](ScreenFixture& f) -> QWidget* { return f.Keep(new VistrelServerErrorDialog(nullptr)); } },
        { "timer view settings",
            [](ScreenFixture& f) -> QWidget* { return f.Keep(new VistrelViewSettings(nullptr)); } },
        { "timer cradle not connected",
            [](ScreenFixture& f) { return HelpPanel<VistrelLostCradleConnection>(f); } },
        { "timer no transponders",
            [](ScreenFixture& f) { return HelpPanel<VistrelNoTranspondersDetected>(f); } },
        { "diagnostics, no Tarvo", DiagnosticsWithoutTarvo },
        { "update offered",
            [](ScreenFixture& f) -> QWidget* { return f.UpgradeDialog(QString(), Download::None); } },
        { "update mandatory",
            [](ScreenFixture& f) -> QWidget* {
                return f.UpgradeDialog(QStringLiteral("6.0.0"), Download::None);
            } },
        { "update downloading",
            [](ScreenFixture& f) -> QWidget* { return f.UpgradeDialog(QString(), Download::Running); } },
        { "update failed",
            [](ScreenFixture& f) -> QWidget* { return f.UpgradeDialog(QString(), Download::Failed); } },
        { "mandatory update failed",
            [](ScreenFixture& f) -> QWidget* {
                return f.UpgradeDialog(QStringLiteral("6.0.0"), Download::Failed);
            } },
        { "Kesh overview, one card",
            [](ScreenFixture& f) -> QWidget* { return f.WindowWithKesh({ Kesh(1234, 27) }, false); } },
        { "Kesh overview, two cards, one low",
            [](ScreenFixture& f) -> QWidget* {
                return f.WindowWithKesh({ Kesh(1234, 27), Kesh(1500, 21) }, false);
            } },
        { "Kesh overview, production badges",
            [](ScreenFixture& f) -> QWidget* {
                return f.WindowWithKesh({ Kesh(1234, 27), Kesh(1500, 21) }, true);
            } },
    };
#endif
    return screens;
}

// The name appears only in the row titles of the test; the id is what the settings and the
// language controller are given.
struct Language {
    const char* name;
    int id;
};

// Another shipped language needs an entry here and a higher count in initTestCase(), which expects
// exactly three.
const Language kLanguages[] = {
    { "English", LanguageController::English },
    { "Dutch", 1043 },
    { "Japanese", 1041 },
};

} // namespace

// initTestCase() sets up what the whole run shares, the update server and the language files. Each
// row then pairs one language with one screen and gets a new fixture, so that no window or device
// is carried over to the next row.
class TestTextFit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        InitGuiResources();
        updateServer = std::make_unique<FakeBackEnd>();
        QVERIFY(updateServer->Start());
        // The address has to be stored before the first use of the application settings, which
        // read the gateway only once. The comparison that follows fails if something used them
        // earlier.
        MemorySettings::Install()->SetValue(QStringLiteral("gatewayAPI"), updateServer->BaseAddress());
        QCOMPARE(AppSettingsInterface::Instance()->GetVersionCheckUrl(),
            updateServer->Url(QStringLiteral("version/QUELIXConnect/windows")));
        const QString target = AppDirPathWithSlash() + QStringLiteral("Languages/");
        // The language files are copied next to the test program, where the language controller
        // looks for them. QFile::copy() does not overwrite, so a file of the same name already in
        // the folder makes the setup fail.
        QDir().mkpath(target);
        const QDir shipped(QStringLiteral(QC_SHIPPED_LANGUAGES));
        for (const QString& name : shipped.entryList({ QStringLiteral("*.lang") }, QDir::Files)) {
            QVERIFY(QFile::copy(shipped.filePath(name), target + name));
        }
        // The old instance is dropped and a new one set only after the files have been copied, so
        // that the reload finds them. The count confirms that all three were read.
        Languages::ResetForTests();
        SetLanguageInstance();
        Languages::Instance()->ReloadLanguages(LanguageController::English);
        QCOMPARE(Languages::Instance()->GetLanguages().size(), 3);
    }

    void NoTextIsCutOff_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("screen");
        for (const Language& language : kLanguages) {
            for (int i = 0; i < Screens().size(); ++i) {
                // Gives names such as "Dutch, access denied" and stores the id and the position.
                // Four login screens in three languages make 12 rows.
                QTest::addRow("%s, %s", language.name, qPrintable(Screens().at(i).name)) << language.id << i;
            }
        }
    }

    void NoTextIsCutOff()
    {
        QFETCH(int, language);
        QFETCH(int, screen);
        // The fixture comes first because its constructor installs new settings. As a local object
        // it also cleans up when a check below returns early.
        ScreenFixture fixture(*updateServer);
        // The window loads the stored language when it is made.
        AppSettingsInterface::Instance()->SetLanguage(language);
        // Storing the language is not enough for dialogs made without the main window, so the
        // controller is switched as well. The comparison keeps a row from passing in the wrong
        // language.
        Languages::Instance()->SwitchLanguage(language);
        QCOMPARE(Languages::Instance()->GetCurrentLanguage(), language);
        QWidget* window = Screens().at(screen).build(fixture);
        QVERIFY(window);
        // Texts are measured only once the window is on screen, since the layouts may still change
        // before that.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QStringList faults = TextFit::FindCutOffTexts(window);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n"))));
    }

#ifndef QC_TEXTFIT_LOGINS
    // The check itself: a text too long for its label, a wrapped one too tall, a label beyond its
    // window's edge and a button over a label are each found; a text that fits is not.
    void TheCheckFindsEachKindOfCutOff()
    {
        // The window is 300 by 100. Each wrong widget is added alone and deleted before the next,
        // so a finding can only come from the case at hand.
        QWidget window;
        window.resize(300, 100);
        auto* fits = new QLabel(QStringLiteral("Fits"), &window);
        fits->setGeometry(0, 0, 100, 30);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The baseline: if the fitting label were reported here, the findings below would prove
        // nothing.
        QVERIFY(TextFit::FindCutOffTexts(&window).isEmpty());

        auto* tooLong = new QLabel(QStringLiteral("A text far too long for the room it has"), &window);
        tooLong->setGeometry(0, 30, 60, 30);
        // A child added to a window that is already shown stays hidden until it is shown itself.
        tooLong->show();
        QCOMPARE(TextFit::FindCutOffTexts(&window).size(), 1);
        // With wrapping on, the same text no longer runs off to the right but needs more lines
        // than 30 pixels of height can hold, which is the second kind of fault.
        tooLong->setWordWrap(true);
        QVERIFY(TextFit::FindCutOffTexts(&window).join(' ').contains("needs"));
        delete tooLong;

        auto* outside = new QLabel(QStringLiteral("Edge"), &window);
        // From 280 to 380 in a window 300 wide, so the label crosses the right edge; at 70 to 100
        // it still fits in the height.
        outside->setGeometry(280, 70, 100, 30);
        outside->show();
        QVERIFY(TextFit::FindCutOffTexts(&window).join(' ').contains("outside"));
        delete outside;

        auto* button = new QPushButton(QStringLiteral("OK"), &window);
        // Covers the fitting label from x = 10 to 100 over its full height.
        button->setGeometry(10, 0, 90, 30);
        button->show();
        QVERIFY(TextFit::FindCutOffTexts(&window).join(' ').contains("overlaps"));
    }
#endif

    // Runs after the last row, when no fixture refers to the server any more.
    void cleanupTestCase() { updateServer.reset(); }

private:
    std::unique_ptr<FakeBackEnd> updateServer;
};

#ifdef QC_TEXTFIT_LOGINS
QC_WEBENGINE_TEST_MAIN(TestTextFit)
#else
QC_TEST_MAIN(TestTextFit)
#endif
#include "tst_textfit.moc"
