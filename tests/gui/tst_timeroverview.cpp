/*
 * Runs the real main window against an emulated USB cradle, a fake back end and a fake partner
 * portal, and checks the timer overview from the outside through widgets, server requests and log
 * lines. Each test starts from the fresh fixture that init() builds, optionally plugs a cradle,
 * and then enters offline work through the sign-in screen. Plugging and test-specific settings
 * come before the window is built, so the window finds them from its start. Results that arrive
 * through the event loop are polled with a timeout, while those expected at once are checked
 * directly. cleanup() takes the fixture down from the window outwards.
 */
#include "support/EmulatedUsb.h"
#include "support/FakeBackEnd.h"
#include "support/FakeIdentityServices.h"
#include "support/FakeProductManager.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/TestFactory.h"
#include "support/VistrelCradleEmulator.h"

#include "FakeLanguage.h"
#include "GuiTestSetup.h"
#include "VistrelTimer/View/VistrelDeviceOverview.h"
#include "VistrelTimer/View/VistrelDiscoveredDevices.h"
#include "VistrelTimer/View/VistrelHelpPanels.h"
#include "VistrelTimer/View/VistrelTimerOfflineBanner.h"
#include "VistrelTimer/View/VistrelTransponderView.h"
#include "VistrelTimer/VistrelCradleController.h"
#include "core/AppSettingsInterface.h"
#include "gui/DeviceSelect.h"
#include "gui/InfoBar.h"
#include "gui/InfoBarController.h"
#include "gui/MainWindow.h"
#include "gui/SalesForceLogin.h"
#include "gui/SessionHasExpiredDialog.h"
#include "network/AccountModelInterface.h"
#include "network/BackOfficeInterface.h"
#include "network/ServerHeartBeat.h"
#include "platform/PowerNotifierInterface.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <algorithm>

namespace {
FakeResponse TimeAnswer() { return FakeResponse::Json({ { "timeUtc", "2026-12-20T01:02:03.5" } }); }

// The longest time the GUI thread went without turning its event loop while it was watched.
class StallProbe : public QObject {
public:
    StallProbe()
    {
        // The timer asks for a tick every 5 ms, so a responsive event loop keeps the measured gaps
        // near that figure. If a handler blocks for 300 ms, the next tick finds about 300 ms on
        // the clock and records it.
        m_timer.setInterval(5);
        // restart() returns the elapsed time and zeroes the clock in one call, so no time is lost
        // between two gaps.
        connect(&m_timer, &QTimer::timeout, this,
            [this] { m_longestMs = std::max(m_longestMs, m_sinceLast.restart()); });
        m_sinceLast.start();
        m_timer.start();
    }
    // Counts the gap that is still open as well, so a stall right before the reading shows even
    // though no tick has followed it yet.
    qint64 LongestMs() const { return std::max(m_longestMs, m_sinceLast.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceLast;
    qint64 m_longestMs = 0;
};
}

// The timer overview in the real window, reached through the partner screen's offline work, with
// an emulated cradle.
class TestTimerOverview : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        FakeLanguage* language = FakeLanguage::Install();
        // The placeholders let the tests read the counts out of the labels: with one tile of five
        // selected, the first text becomes "1 of 5".
        language->texts.insert("tuvoLabel_Selected", "%1 of %2");
        language->texts.insert("tuvoButton_SelectAll", "All (%1)");
        language->texts.insert("tuvoButton_Battery", "Low (%1)");
        // The connection state hangs on a shared instance that outlives a single test, so it is
        // reset before anything here uses it.
        AppSettingsInterface::Instance()->GetServerConnectionState()->Reset();
        settings = MemorySettings::Install();
        SkipUpgradeCheck();
        settings->SetValue(QStringLiteral("vistreltimer/lostDevice"), 1500);
        settings->SetValue(QStringLiteral("vistreltimer/lostDeviceBuffer"), 300);
        gateway = std::make_unique<FakeBackEnd>();
        partner = std::make_unique<FakePartnerPortal>();
        QVERIFY(gateway->Start());
        // A partner who works offline types nothing into the sign-in page.
        partner->autoSubmit = false;
        QVERIFY(partner->Start());
        gateway->SetResponse("time", TimeAnswer());
        UseBackEndNetwork(settings, *gateway);
        // Written only after the portal has started, and before any test builds its window.
        settings->SetValue("salesforce/login", partner->PortalAddress());
        factory = std::make_unique<TestFactory>();
        factory->OverrideInterval(ServerHeartBeat::IntervalMs, 50);
        // Shortens just the 400 ms timers, to 20 ms, and passes other intervals through unchanged.
        // It acts on timers from the factory; the probe's own QTimer is not one of them.
        factory->Timers().SetIntervalPolicy([](int ms) { return ms == 400 ? 20 : ms; });
        bed = std::make_unique<UsbTestbed>();
        QVERIFY(bed->IsActive());
    }

    void cleanup()
    {
        // The window ends the cradle work before its emulated device goes.
        window.reset();
        // The emulator sits on a serial device that the testbed handed out, so it goes before the
        // testbed. In tests that plug no cradle the pointer is empty and the reset does nothing.
        cradleEmulator.reset();
        bed.reset();
        NetworkManagerInterface::DeleteInstance();
        factory.reset();
        partner.reset();
        gateway.reset();
        Settings::ResetForTests();
    }

    void TilesFollowTheCradleInSerialOrderWithTheirBattery()
    {
        VistrelCradleEmulator& cradle = PlugCradle();
        // The five serials run from 2147483646 to 2147483650 and so cross 2^31. Compared as signed
        // 32-bit numbers, 2147483648 and above would turn negative and sort to the front.
        cradle.AddTransponders(5, 2147483646u);
        // The levels sit on the edges between icons: 81 shows full but 80 shows 75, and 54 shows
        // 50 but 53 shows 25. 39 shows the empty icon.
        const QList<QPair<quint32, quint8>> batteries { { 2147483646u, 81 }, { 2147483647u, 80 },
            { 2147483648u, 54 }, { 2147483649u, 53 }, { 2147483650u, 39 } };
        for (const auto& [serial, level] : batteries) {
            cradle.Transponder(serial).battery = level;
        }
        VistrelDeviceOverview* overview = WorkOffline();
        QVERIFY(overview->findChild<VistrelTimerOfflineBanner*>());
        // Grid() can be null, as it is while a help panel stands in its place, so it is tested
        // before its tiles are counted.
        QTRY_VERIFY_WITH_TIMEOUT(overview->Grid() && overview->Grid()->Tiles().size() == 5, 10000);
        const QStringList icons { ":/batteryFull", ":/battery75", ":/battery50", ":/battery25",
            ":/batteryEmpty" };
        QTRY_COMPARE_WITH_TIMEOUT(Icons(overview), icons, 10000);
        // Unsigned order, three a row.
        QList<quint32> order;
        // The order is read from the layout rather than from Tiles(), because the tile container
        // could be sorted while the widgets sit in the wrong cells.
        auto* grid = qobject_cast<QGridLayout*>(overview->Grid()->findChild<QWidget*>("Overview")->layout());
        for (int i = 0; i < grid->count(); ++i) {
            order.append(qobject_cast<VistrelTransponderView*>(grid->itemAt(i)->widget())->Serial());
            int row = 0, column = 0, rows = 0, columns = 0;
            grid->getItemPosition(i, &row, &column, &rows, &columns);
            // Item 4, for example, has to be in row 1, column 1.
            QCOMPARE(row, i / 3);
            QCOMPARE(column, i % 3);
        }
        QCOMPARE(order, (QList<quint32> { 2147483646u, 2147483647u, 2147483648u, 2147483649u, 2147483650u }));
        auto* last = overview->Grid()->Tiles().at(2147483650u);
        QCOMPARE(last->findChild<QLabel*>("tuvoLabel_BatteryPercentage")->text(), QString("39%"));
        QVERIFY(
            last->findChild<QLabel*>("tuvoLabel_SerialNumber")->styleSheet().contains("rgb(141, 146, 148)"));

        // Selecting through the tile reaches the count in the header.
        QTest::mouseClick(overview->Grid()->Tiles().at(2147483647u), Qt::LeftButton);
        auto* selected = overview->findChild<QLabel*>("tuvoLabel_Selected");
        QTRY_COMPARE(selected->text(), QString("1 of 5"));
        // Only the tile at 39 counts as low; the one at 53 does not, although its icon is already
        // the 25 one.
        QCOMPARE(overview->findChild<QPushButton*>("tuvoButton_Battery")->text(), QString("Low (1)"));
        QVERIFY(overview->findChild<QPushButton*>("tuvoButton_ClearSelection")->isVisible());

        // Lost and found again.
        cradle.Transponder(2147483648u).present = false;
        QTRY_COMPARE_WITH_TIMEOUT(overview->Grid()->Tiles().count(2147483648u), size_t(0), 10000);
        // The size is compared as size_t because QCOMPARE wants both sides to have the same type.
        QCOMPARE(overview->Grid()->Tiles().size(), size_t(4));
        cradle.Transponder(2147483648u).present = true;
        QTRY_COMPARE_WITH_TIMEOUT(overview->Grid()->Tiles().count(2147483648u), size_t(1), 10000);

        // Unplugged: the help panel; plugged again: the grid with its tiles.
        cradle.Unplug();
        // The grid is gone while the help panel shows, so pointers taken from it earlier, such as
        // the layout or a tile, must not be used from here on.
        QTRY_VERIFY_WITH_TIMEOUT(
            !overview->Grid() && overview->findChild<VistrelLostCradleConnection*>(), 10000);
        // The same emulator returns with its transponders, which is why five tiles are expected
        // again without adding any.
        cradle.Replug(*bed);
        QTRY_VERIFY_WITH_TIMEOUT(overview->Grid() && overview->Grid()->Tiles().size() == 5, 15000);
    }

    // Tiles come in a few at a time when the cradle finds many transponders at once; a later
    // burst below and after those shown still ends three a row in ascending order, with the
    // filter counts of all of them.
    void TilesFoundInBurstsEndInSerialOrder()
    {
        // Set above the 63 transponders this test ends with, and before the window is built.
        settings->SetValue(QStringLiteral("vistreltimer/maxVistrels"), 100);
        VistrelCradleEmulator& cradle = PlugCradle();
        cradle.AddTransponders(30, 5000);
        VistrelDeviceOverview* overview = WorkOffline();
        QVERIFY(overview);
        // The first burst has to be fully shown before the next ones are added; otherwise there
        // would be no standing tiles to insert in front of.
        QTRY_VERIFY_WITH_TIMEOUT(overview->Grid() && overview->Grid()->Tiles().size() == 30, 15000);
        cradle.AddTransponders(30, 1000);
        cradle.AddTransponders(3, 9000);
        // The low levels are spread over all three bursts. 5003 already has its tile, so its
        // change has to reach the count as an update.
        for (const quint32 serial : { 1000u, 1017u, 5003u, 9002u }) {
            cradle.Transponder(serial).battery = 20;
        }
        QTRY_VERIFY_WITH_TIMEOUT(overview->Grid()->Tiles().size() == 63, 15000);
        // The expected order is 1000 to 1029, 5000 to 5029, then 9000 to 9002. Serial 5000 thus
        // moves from row 0 to row 10, since 30 tiles now precede it.
        QList<quint32> expected;
        for (const quint32 first : { 1000u, 5000u }) {
            for (quint32 serial = first; serial < first + 30; ++serial) {
                expected.append(serial);
            }
        }
        expected << 9000u << 9001u << 9002u;
        auto* grid = qobject_cast<QGridLayout*>(overview->Grid()->findChild<QWidget*>("Overview")->layout());
        QList<quint32> order;
        for (int i = 0; i < grid->count(); ++i) {
            auto* tile = qobject_cast<VistrelTransponderView*>(grid->itemAt(i)->widget());
            // The cast yields null for a foreign widget, and a tile that is laid out but still
            // hidden fails as well.
            QVERIFY(tile && tile->isVisible());
            order.append(tile->Serial());
            int row = 0, column = 0, rows = 0, columns = 0;
            grid->getItemPosition(i, &row, &column, &rows, &columns);
            QCOMPARE(row, i / 3);
            QCOMPARE(column, i % 3);
        }
        QCOMPARE(order, expected);
        // The count is polled because a tile can appear before its battery level has been taken
        // into account.
        QTRY_COMPARE_WITH_TIMEOUT(
            overview->findChild<QPushButton*>("tuvoButton_Battery")->text(), QString("Low (4)"), 15000);
        QCOMPARE(overview->findChild<QPushButton*>("tuvoButton_SelectAll")->text(), QString("All (63)"));
        QTRY_COMPARE(overview->findChild<QLabel*>("tuvoLabel_Selected")->text(), QString("0 of 63"));
    }

    // No cradle: the help panel with the connection-lost bar; leaving offline work, through the
    // banner or by the session's end, goes back to the device-family choice at once, with no
    // overview and no timer bar left.
    void WithoutACradleLeavingGoesBackToTheChoice_data()
    {
        QTest::addColumn<bool>("expiry");
        QTest::newRow("banner") << false;
        QTest::newRow("expiry") << true;
    }

    void WithoutACradleLeavingGoesBackToTheChoice()
    {
        QFETCH(bool, expiry);
        VistrelDeviceOverview* overview = WorkOffline();
        QVERIFY(overview);
        QTRY_VERIFY_WITH_TIMEOUT(overview->findChild<VistrelLostCradleConnection*>(), 10000);
        QVERIFY(!overview->Grid());
        InfoBarController* bars = window->GetInfoBarController();
        QTRY_VERIFY_WITH_TIMEOUT(bars->Overlay() && bars->Overlay()->isVisible(), 10000);
        // QPointer turns null when the overview is destroyed, so the end of its life can be
        // awaited without touching the raw pointer.
        QPointer<VistrelDeviceOverview> watched(overview);
        if (expiry) {
            window->OnSessionHasExpired();
        } else {
            auto* banner = overview->findChild<VistrelTimerOfflineBanner*>();
            QVERIFY(banner);
            QTest::mouseClick(banner->findChild<QPushButton*>(), Qt::LeftButton);
        }
        // Waiting for the destruction lets the event loop run; the screen checks after it then
        // need no waiting of their own.
        QTRY_VERIFY_WITH_TIMEOUT(!watched, 5000);
        QVERIFY(qobject_cast<DeviceSelect*>(window->CurrentScreen()));
        QVERIFY(!window->GetTimerOverview());
        QVERIFY(!window->findChild<VistrelDeviceOverview*>());
        QTRY_VERIFY_WITH_TIMEOUT(!bars->Overlay()->isVisible(), 5000);
        // The expiry dialog is a top-level window and would stay open into the next test. It is
        // closed only after the checks, so they do not depend on anyone dismissing it. In the
        // banner row the loop finds nothing to close.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (qobject_cast<SessionHasExpiredDialog*>(top)) {
                top->close();
            }
        }
    }

    // Production mode, log-out while the cradle is in the middle of its cycle: the link to the
    // product manager has reported the transponders and goes first, then the cradle stack through
    // its one shutdown path, without holding the window up.
    void LogOutInTheMiddleOfACycle()
    {
        FakeProductManager service;
        QVERIFY(service.Listen());
        settings->SetValue(QStringLiteral("productManagerConnectorEnabled"), true);
        settings->SetValue(QStringLiteral("productManagerConnectorHost"), QStringLiteral("127.0.0.1"));
        // The port is known only once the service listens, and the settings must be in place
        // before the window is built.
        settings->SetValue(QStringLiteral("productManagerConnectorPort"), QString::number(service.Port()));
        settings->SetValue(QStringLiteral("productManagerTimeout"), 500);
        VistrelCradleEmulator& cradle = PlugCradle();
        cradle.AddTransponders(3, 5100);
        // Capturing starts before the window exists, so the log holds its whole run up to the
        // checks.
        LogCapture log;
        VistrelDeviceOverview* overview = WorkOffline();
        QVERIFY(overview);
        QTRY_VERIFY_WITH_TIMEOUT(overview->Grid() && overview->Grid()->Tiles().size() == 3, 10000);
        // At least three, since a transponder may be reported more than once. Waiting here makes
        // sure the link is in use when log-out tears it down.
        QTRY_VERIFY_WITH_TIMEOUT(service.Records().size() >= 3, 10000);

        // Mid-cycle: a frame has just gone to the cradle.
        const int frames = cradle.Frames().size();
        QTRY_VERIFY_WITH_TIMEOUT(cradle.Frames().size() > frames, 5000);
        QPointer<VistrelDeviceOverview> watched(overview);
        // Started just before the click so that slow window start-up does not count as a stall.
        StallProbe probe;
        QTest::mouseClick(
            overview->findChild<VistrelTimerOfflineBanner*>()->findChild<QPushButton*>(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!watched, 10000);
        const qint64 stalledMs = probe.LongestMs();
        qInfo() << "The window stood still for" << stalledMs << "ms at log-out";
        // Had the window waited for the cradle thread until the join timed out, the stall would
        // reach this limit.
        QVERIFY2(stalledMs < VistrelCradleController::ThreadJoinTimeoutMs, QByteArray::number(stalledMs));
        QVERIFY(qobject_cast<DeviceSelect*>(window->CurrentScreen()));

        // Once: the link before the cradle controller, which stopped in time.
        QStringList order;
        for (const LogCapture::Line& line : log.Lines()) {
            if (line.message.contains("Destroyed Product Manager Connector")
                || line.message.contains("Cradle controller stopped")) {
                order.append(line.message);
            }
        }
        // Comparing the whole list proves the order and also that each line was logged exactly
        // once.
        QCOMPARE(order, (QStringList { "Destroyed Product Manager Connector", "Cradle controller stopped" }));
        QCOMPARE(log.Count("did not stop in time") + log.Count("did not end in time"), 0);
    }

    // Leaving offline work through the banner while the partner page reloaded behind it signs in
    // by itself (here the portal's page submits at once): that sign-in is ended again, no
    // overview opens, and the partner login shows its page afresh when chosen, without the
    // portal's session.
    void LeavingOfflineWorkShowsTheLoginPageNotAnotherOverview()
    {
        VistrelDeviceOverview* overview = WorkOffline();
        QVERIFY(overview);
        // The first sign-in page must have been requested before automatic submission is switched
        // on, so that the page submitting itself is the one loaded after leaving.
        QVERIFY(partner->Server().WaitForRequestsTo(FakePartnerPortal::AuthorizePath(), 1, 20000));
        partner->autoSubmit = true;
        // Baseline for proving further down that the page was loaded again.
        const int loads = partner->Server().Count(FakePartnerPortal::AuthorizePath());
        QPointer<VistrelDeviceOverview> watched(overview);
        QTest::mouseClick(
            overview->findChild<VistrelTimerOfflineBanner*>()->findChild<QPushButton*>(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!watched, 5000);
        // The page behind signs in, and that sign-in is revoked again.
        QVERIFY(partner->Server().WaitForRequestsTo(FakePartnerPortal::IdentityPath(), 1, 20000));
        // Either outcome ends the wait: an overview that opens by mistake stops it at once and
        // fails the next check, instead of using up the full 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(
            window->IsTimerOverviewActive() || partner->Server().Count(FakePartnerPortal::RevokePath()) >= 2,
            20000);
        QVERIFY(!window->IsTimerOverviewActive());
        QVERIFY(qobject_cast<DeviceSelect*>(window->CurrentScreen()));
        QVERIFY(!window->findChild<VistrelDeviceOverview*>());
        QVERIFY(window->GetBackOffice()->GetAccountModel()->IsLoggedOut());
        QVERIFY(partner->Server().Count(FakePartnerPortal::AuthorizePath()) > loads);

        // The timer tile again: the sign-in page afresh, without the session that was ended.
        partner->autoSubmit = false;
        const int before = partner->Server().Count(FakePartnerPortal::AuthorizePath());
        window->OnSalesForceLogin();
        QVERIFY(qobject_cast<SalesforceLoginManager*>(window->CurrentScreen()));
        QVERIFY(partner->Server().WaitForRequestsTo(FakePartnerPortal::AuthorizePath(), before + 1, 20000));
        // The newest request is the one that counts; earlier ones belong to the sign-in that was
        // ended.
        QVERIFY(
            !partner->HadSession(partner->Server().RequestsTo(FakePartnerPortal::AuthorizePath()).last()));
        QVERIFY(!window->IsTimerOverviewActive());
    }

private:
    // The returned reference stays valid until cleanup() or another call, which would replace the
    // emulator.
    VistrelCradleEmulator& PlugCradle()
    {
        cradleEmulator
            = std::make_unique<VistrelCradleEmulator>(bed->AddSerialDevice(VistrelCradleEmulator::ProductId));
        return *cradleEmulator;
    }

    // Builds and starts the window, opens the partner sign-in and clicks its offline button.
    // Returns null when the sign-in screen does not come up, when no overview opens, or when the
    // overview exists without being the current screen. The window owns the result, so it must not
    // be deleted by the caller.
    VistrelDeviceOverview* WorkOffline()
    {
        window = std::make_unique<MainWindow>(factory.get(), std::make_unique<RecordingPowerNotifier>());
        window->Start();
        window->OnSalesForceLogin();
        auto* manager = qobject_cast<SalesforceLoginManager*>(window->CurrentScreen());
        if (!manager) {
            return nullptr;
        }
        QTest::mouseClick(manager->findChild<QPushButton*>("tuvoButton_WorkOffline"), Qt::LeftButton);
        // Read straight after the click with no waiting, so the click has to open the overview
        // before it returns.
        auto* overview = qobject_cast<VistrelDeviceOverview*>(window->GetTimerOverview());
        if (overview && window->CurrentScreen() != overview) {
            return nullptr;
        }
        return overview;
    }

    // Lists the icons in the order of Tiles(), which the caller's expected list follows by
    // ascending serial. The grid must exist when this is called.
    static QStringList Icons(VistrelDeviceOverview* overview)
    {
        QStringList icons;
        for (const auto& [serial, tile] : overview->Grid()->Tiles()) {
            icons.append(tile->BatteryIcon());
        }
        return icons;
    }

    MemorySettings* settings = nullptr;
    // Members are destroyed in reverse order, so even without cleanup() the window goes first, and
    // the emulator goes before the testbed it depends on.
    std::unique_ptr<UsbTestbed> bed;
    std::unique_ptr<VistrelCradleEmulator> cradleEmulator;
    std::unique_ptr<FakeBackEnd> gateway;
    std::unique_ptr<FakePartnerPortal> partner;
    std::unique_ptr<TestFactory> factory;
    std::unique_ptr<MainWindow> window;
};

QC_WEBENGINE_TEST_MAIN(TestTimerOverview)
#include "tst_timeroverview.moc"
