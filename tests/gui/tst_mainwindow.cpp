/*
 * Drives a MainWindow against a scripted back end and checks what the user would see: bars,
 * screens, sizes, title, help link and stored language. The fixture is rebuilt before each test,
 * and a test sets the back end's answers before it creates the window, because the heartbeat may
 * ask from then on. Intervals are shortened through the factory, so a lost or returned connection
 * shows up within the waits. The window borrows the factory as a raw pointer, which fixes the
 * order in which things are taken down.
 */
#include "support/EmulatedUsb.h"
#include "support/FakeBackEnd.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/TestFactory.h"

#include "FakeLanguage.h"
#include "GuiTestSetup.h"
#include "core/AppSettingsInterface.h"
#include "core/Paths.h"
#include "gui/AnonymousScreen.h"
#include "gui/ConnectDevice.h"
#include "gui/CustomPushButton.h"
#include "gui/DeviceSelect.h"
#include "gui/InfoBar.h"
#include "gui/InfoBarController.h"
#include "gui/MainWindow.h"
#include "network/BackOfficeInterface.h"
#include "network/MemorySettings.h"
#include "network/NetworkManager.h"
#include "network/ServerHeartBeat.h"
#include "platform/DesktopServicesInterface.h"
#include "platform/PowerNotifierInterface.h"

#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>

namespace {

// Writes the opened URLs to a list that belongs to the test, because the window takes ownership of
// this object. The list must still exist whenever OpenUrl is called.
class RecordingDesktop : public DesktopServicesInterface {
public:
    explicit RecordingDesktop(QList<QUrl>* opened)
        : m_opened(opened)
    {
    }
    bool OpenUrl(const QUrl& url) override
    {
        m_opened->append(url);
        return true;
    }

private:
    QList<QUrl>* m_opened;
};

// The tests give this to the "time" request when the connection is to count as up, and swap it for
// Closing() to make a loss.
FakeResponse TimeAnswer() { return FakeResponse::Json({ { "timeUtc", "2026-12-20T01:02:03.5" } }); }

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        language = FakeLanguage::Install();
        // The state hangs off a shared instance, so without the reset a result from the previous
        // test could pass for the outcome of this one.
        AppSettingsInterface::Instance()->GetServerConnectionState()->Reset();
        settings = MemorySettings::Install();
        SkipUpgradeCheck();
        backEnd = std::make_unique<FakeBackEnd>();
        QVERIFY(backEnd->Start());
        // The network is pointed at the back end only after that has started.
        UseBackEndNetwork(settings, *backEnd);
        factory = std::make_unique<TestFactory>();
        factory->OverrideInterval(ServerHeartBeat::IntervalMs, 50);
        factory->OverrideInterval(1000, 50);
        // The wait at start-up uses 400 ms steps. At 20 ms each, its ten steps take about 200 ms
        // instead of 4 seconds.
        factory->Timers().SetIntervalPolicy([](int ms) { return ms == 400 ? 20 : ms; });
    }

    void cleanup()
    {
        // The window goes first because it holds the factory's raw pointer. The network manager
        // goes before the back end it talks to.
        window.reset();
        NetworkManagerInterface::DeleteInstance();
        backEnd.reset();
        factory.reset();
        Settings::ResetForTests();
    }

    void StartWithoutBackEndShowsTheNoInternetBar()
    {
        backEnd->SetDefaultResponse(FakeResponse::NoAnswer());
        int waitSteps = 0;
        // Replaces the policy from init, so the 400 to 20 mapping is repeated here while the
        // requests for 400 ms are counted.
        factory->Timers().SetIntervalPolicy([&waitSteps](int ms) {
            waitSteps += ms == 400 ? 1 : 0;
            return ms == 400 ? 20 : ms;
        });
        MakeWindow();
        window->Start();
        QVERIFY(window->isVisible());
        // Read straight after Start without a wait, so Start must have settled the state by the
        // time it returns.
        QVERIFY(AppSettingsInterface::Instance()->GetServerConnectionState()->IsFalse());
        auto* area = window->findChild<QStackedWidget*>("InfoBarPlaceHolder");
        QVERIFY(area->isVisible());
        QCOMPARE(window->GetInfoBarController()->GeneralBar()->TextKey(),
            QString("tuvoLabel_NoInternetConnection"));
        QCOMPARE(area->currentWidget(), window->GetInfoBarController()->GeneralBar());
        QVERIFY(qobject_cast<DeviceSelect*>(window->CurrentScreen()));
        QCOMPARE(window->size(), QSize(600, 650));
        // The wait ran its ten steps before giving up.
        QVERIFY(waitSteps >= 10);
    }

    void StartWithBackEndShowsNoBar()
    {
        backEnd->SetResponse("time", TimeAnswer());
        MakeWindow();
        window->Start();
        QVERIFY(window->isVisible());
        QVERIFY(AppSettingsInterface::Instance()->GetServerConnectionState()->IsTrue());
        QVERIFY(!window->findChild<QStackedWidget*>("InfoBarPlaceHolder")->isVisible());
        QVERIFY(qobject_cast<DeviceSelect*>(window->CurrentScreen()));
        QCOMPARE(window->windowTitle(), QString("Quelix Connect 5.3.0 (build eb1a64b5)"));
        QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));
    }

    void ConnectionLossAndReturnReachTheBarAfterTheWindow()
    {
        backEnd->SetResponse("time", TimeAnswer());
        MakeWindow();
        window->Start();
        // The spy is attached after Start, so the first connection at start-up is not counted as a
        // restored one.
        QSignalSpy restored(
            NetworkManagerInterface::Instance(), &AbstractNetworkManagerInterface::ConnectionRestored);
        backEnd->SetResponse("time", FakeResponse::Closing());
        InfoBarController* bars = window->GetInfoBarController();
        QTRY_COMPARE_WITH_TIMEOUT(bars->CurrentMessage(), QString("tuvoLabel_NoInternetConnection"), 10000);
        backEnd->SetResponse("time", TimeAnswer());
        QTRY_COMPARE_WITH_TIMEOUT(bars->CurrentMessage(), QString("tuvoLabel_InternetAvailable"), 10000);
        // Later heartbeats that succeed must not signal again: one loss and one return give
        // exactly one signal.
        QCOMPARE(restored.size(), 1);
    }

    void TitleMarksTestEnvironmentAndProductionMode()
    {
        // Both settings must be in place before the window is made. Start is not called here, so
        // the title and the red button colour come from the constructor.
        settings->SetValue("salesforce/login", "https://quelix.sandbox.partners.quelix.example/");
        settings->SetValue("productManagerConnectorEnabled", true);
        backEnd->SetResponse("time", TimeAnswer());
        MakeWindow();
        QCOMPARE(window->windowTitle(),
            QString("Quelix Connect 5.3.0 (build eb1a64b5)    TEST ENVIRONMENT    PRODUCTION MODE"));
        QCOMPARE(window->palette().color(QPalette::Button), QColor(255, 0, 0));
    }

    void HelpLinkFollowsTheLanguage()
    {
        backEnd->SetResponse("time", TimeAnswer());
        QList<QUrl> opened;
        MakeWindow();
        // Replaced before the click, so the link is recorded instead of opening a browser on the
        // machine that runs the test.
        window->SetDesktopServices(std::make_unique<RecordingDesktop>(&opened));
        window->Start();
        QCOMPARE(window->HelpUrl().toString(), QString("https://help.quelix.example/s/?language=en_US"));
        language->code = "nl";
        language->texts["tuvoLabel_HelpLink"] = "Hulp";
        // Changing the fake's fields notifies nobody. The signal is emitted by hand to make the
        // window reload its texts.
        Q_EMIT window->LanguageChanged();
        QCOMPARE(window->HelpUrl().toString(), QString("https://help.quelix.example/s/?language=nl_NL"));
        auto* link = window->findChild<QLabel*>("tuvoLabel_HelpLink");
        QCOMPARE(link->text(), QString("Hulp"));
        QTest::mouseClick(link, Qt::LeftButton);
        // Comparing whole lists also proves that one click opens one URL, and that it is the one
        // for the new language.
        QCOMPARE(opened, QList<QUrl> { window->HelpUrl() });
    }

    void PowerNoticesAreForwarded()
    {
        backEnd->SetResponse("time", TimeAnswer());
        auto power = std::make_unique<RecordingPowerNotifier>();
        RecordingPowerNotifier* notices = power.get();
        // Built without MakeWindow because the test needs a pointer to the notifier. The window
        // owns it after the move, so the pointer is good only while the window lives.
        window = std::make_unique<MainWindow>(factory.get(), std::move(power));
        QSignalSpy sleeping(window.get(), &MainWindow::SystemGoingToSleep);
        QSignalSpy waking(window.get(), &MainWindow::SystemWakingUp);
        LogCapture log;
        notices->Sleep();
        notices->Wake();
        QCOMPARE(sleeping.size(), 1);
        QCOMPARE(waking.size(), 1);
        QCOMPARE(log.Count("System is going to sleep", "kx.general"), 1);
        QCOMPARE(log.Count("System is waking up from sleep mode", "kx.general"), 1);
    }

    void AnonymousWorkFollowsTheTarvoPort()
    {
        UsbTestbed bed;
        QVERIFY(bed.IsActive());
        backEnd->SetResponse("time", TimeAnswer());
        MakeWindow();
        window->Start();
        // Takes the user's route through the button; OnWorkingAnonymous, called directly in the
        // next test, leads to the same kind of screen.
        QTest::mouseClick(window->findChild<CustomPushButton*>("pbTarvoAndTransponder"), Qt::LeftButton);
        auto* screen = qobject_cast<AnonymousScreen*>(window->CurrentScreen());
        QVERIFY(screen);
        QCOMPARE(window->size(), QSize(970, 600));
        QCOMPARE(screen->ActivePage(), screen->ConnectDevicePage());

        EmulatedSerialDevice* tarvo = bed.AddSerialDevice(10);
        QVERIFY(tarvo);
        QTRY_COMPARE_WITH_TIMEOUT(screen->ActivePage()->objectName(), QString("FrameDevices"), 10000);
        QVERIFY(screen->ActivePage()->isVisible());
        tarvo->Unplug();
        QTRY_COMPARE_WITH_TIMEOUT(screen->ActivePage(), screen->ConnectDevicePage(), 10000);
        QVERIFY(screen->ConnectDevicePage()->isVisible());

        // Log-out deletes the screen and returns to the choice.
        QPointer<AnonymousScreen> gone(screen);
        // A QPointer turns null when its object is destroyed. It is checked right after the call
        // without a wait, so a deletion left to a later turn of the event loop would fail here.
        window->OnLoggingOut();
        QVERIFY(!gone);
        QVERIFY(qobject_cast<DeviceSelect*>(window->CurrentScreen()));
        QCOMPARE(window->size(), QSize(600, 650));
    }

    void AnonymousWorkOutlivesConnectionLossButNotSessionExpiry()
    {
        backEnd->SetResponse("time", TimeAnswer());
        MakeWindow();
        window->Start();
        window->OnWorkingAnonymous();
        auto* screen = qobject_cast<AnonymousScreen*>(window->CurrentScreen());
        QVERIFY(screen);
        backEnd->SetResponse("time", FakeResponse::Closing());
        QTRY_COMPARE_WITH_TIMEOUT(window->GetInfoBarController()->CurrentMessage(),
            QString("tuvoLabel_NoInternetConnection"), 10000);
        // Compares the pointer and not just the type, so a screen that was closed and built again
        // would fail too.
        QCOMPARE(window->CurrentScreen(), screen);

        // Emitted by hand in place of a real expiry. Unlike the lost connection, it must lead back
        // to the device choice and its window size.
        Q_EMIT window->GetBackOffice()->SessionHasExpired();
        QVERIFY(qobject_cast<DeviceSelect*>(window->CurrentScreen()));
        QCOMPARE(window->size(), QSize(600, 650));
    }

    void ClosingStoresALoadedLanguageOnly()
    {
        backEnd->SetResponse("time", TimeAnswer());
        language->current = 9; // no language file was found
        MakeWindow();
        // Destroying the window is what stores the language. This half must run first, since the
        // second half writes the key whose absence is checked here.
        window.reset();
        QCOMPARE(QSettings(AppDirFile("settings.ini"), QSettings::IniFormat).value("language"), QVariant());

        language->current = 1043;
        language->loaded = true;
        MakeWindow();
        window.reset();
        QCOMPARE(QSettings(AppDirFile("settings.ini"), QSettings::IniFormat).value("language").toInt(), 1043);
    }

private:
    // Leaves out Start, so a test can still adjust the window. If a window is already held, the
    // new one is built before the old one is destroyed; reset first when that matters.
    void MakeWindow()
    {
        window = std::make_unique<MainWindow>(factory.get(), std::make_unique<RecordingPowerNotifier>());
    }

    // Both come from Install and are not deleted by this class; init fetches them anew for each
    // test.
    FakeLanguage* language = nullptr;
    MemorySettings* settings = nullptr;
    // Members are destroyed in reverse order, so keep the window declared after the factory it
    // points to.
    std::unique_ptr<FakeBackEnd> backEnd;
    std::unique_ptr<TestFactory> factory;
    std::unique_ptr<MainWindow> window;
};

QC_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
