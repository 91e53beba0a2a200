/*
 * Checks what the user sees of Kesh transponders, from the emulated device up to the labels on the
 * cards. The first two tests put an overview straight on a KeshRig and run the port scans by hand.
 * The third starts the main window, which builds its own scanner and finds the port by its own
 * timer. Results arrive through the event loop, so most checks that follow a change wait with a
 * time limit. The fake language is installed anew before each test, since texts are compared with
 * its entries.
 */
#include "KeshRig.h"

#include "support/TestEnvironment.h"

#include "gui/FakeLanguage.h"
#include "gui/GuiTestSetup.h"

#include "VistrelKesh/View/VistrelKeshDeviceOverview.h"
#include "VistrelKesh/View/VistrelKeshTransponderView.h"
#include "core/AppSettingsInterface.h"
#include "gui/AnonymousScreen.h"
#include "gui/ConnectDevice.h"
#include "gui/CustomPushButton.h"
#include "gui/MainWindow.h"
#include "network/ServerHeartBeat.h"
#include "platform/PowerNotifierInterface.h"

#include <QFrame>
#include <QLabel>

namespace {
// Serial numbers are shown relative to this value: Base + 10 appears on a card as CC-00010.
constexpr quint32 Base = 0x6000000;

// Reads the labels in the order of the cards, so one comparison covers both the sorting and the
// text shown.
QStringList CardSerials(const VistrelKeshDeviceOverview& overview)
{
    QStringList serials;
    for (VistrelKeshTransponderView* card : overview.Cards()) {
        serials << card->findChild<QLabel*>("tuvoLabel_SerialNumber")->text();
    }
    return serials;
}

// The label must exist on the card; a wrong name is a null dereference, not a failed check.
QString Text(QWidget* card, const char* name) { return card->findChild<QLabel*>(name)->text(); }
}

class TestKeshOverview : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        RegisterSerialNumberMetaTypes();
        // A text without an entry comes back as its own key, which is why some checks below expect
        // a label to show its object name.
        m_language = FakeLanguage::Install();
    }

    void cardsInSerialOrderWithTheirBattery()
    {
        KeshRig rig;
        rig.Build();
        KeshEmulator::Config full;
        // The higher serial number is plugged in first, so the order found below must come from
        // sorting and not from arrival.
        full.serial = Base + 30;
        full.batteryRaw = 28;
        KeshEmulator::Config half;
        half.serial = Base + 10;
        // Raw 28 is 100 percent. Raw 25 lies between 24, which is 50 percent, and 27, which is 87,
        // and gets the 50 icon.
        half.batteryRaw = 25;
        rig.Plug(full);
        rig.Plug(half);
        QVERIFY(rig.WaitForTransponder(full.serial));
        QVERIFY(rig.WaitForTransponder(half.serial));

        // Opened with two transponders present: both cards at once, in serial order.
        VistrelKeshDeviceOverview overview(rig.scanner.get(), rig.keshFactory.get(), nullptr);
        overview.resize(970, 600);
        // The overview must be shown for the blink check below: isVisible is false for a child of
        // a window that is not shown.
        overview.show();
        QCOMPARE(CardSerials(overview), QStringList({ "CC-00010", "CC-00030" }));
        // Index 1 is Base + 30, the transponder plugged in first.
        VistrelKeshTransponderView* fullCard = overview.Cards().at(1);
        QTRY_COMPARE_WITH_TIMEOUT(fullCard->BatteryIcon(), QStringLiteral(":/batteryFull"), 5000);
        QCOMPARE(Text(fullCard, "tuvoLabel_BatteryPercentage"), QStringLiteral("100%"));
        QCOMPARE(Text(fullCard, "tuvoLabel_FirmwareValue"), QStringLiteral("v12"));
        QVERIFY(!fullCard->ShowsDimmedPicture());
        QCOMPARE(overview.Cards().at(0)->BatteryIcon(), QStringLiteral(":/battery50"));
        // Outside production mode the clock row stays hidden.
        QVERIFY(fullCard->findChild<QFrame*>("tuvoFrame_Production")->isHidden());

        // A third, between the two, with a low battery.
        KeshEmulator::Config low;
        // Falls between the two present, so its card has to be inserted and not appended.
        low.serial = Base + 20;
        low.batteryRaw = 21;
        rig.Plug(low);
        QTRY_COMPARE_WITH_TIMEOUT(overview.Cards().size(), 3, 10000);
        QCOMPARE(CardSerials(overview), QStringList({ "CC-00010", "CC-00020", "CC-00030" }));
        // The insertion has moved the full card to index 2, and index 1 is now the new one.
        VistrelKeshTransponderView* lowCard = overview.Cards().at(1);
        QTRY_COMPARE_WITH_TIMEOUT(lowCard->BatteryIcon(), QStringLiteral(":/batteryEmpty"), 5000);
        QVERIFY(lowCard->IsBlinking());
        QVERIFY(lowCard->ShowsDimmedPicture());
        QVERIFY(!lowCard->findChild<QLabel*>("tuvoLabel_SerialNumber")->isEnabled());
        QVERIFY(lowCard->findChild<QLabel*>("tuvoLabel_BatteryPercentage")->isHidden());
        QCOMPARE(Text(lowCard, "tuvoLabel_BatteryLow"), QStringLiteral("tuvoLabel_BatteryLow"));
        // The low text blinks.
        QLabel* lowText = lowCard->findChild<QLabel*>("tuvoLabel_BatteryLow");
        // Takes whichever phase the blinking is in and waits for the other, so the check does not
        // depend on when it starts.
        const bool shown = lowText->isVisible();
        QTRY_VERIFY_WITH_TIMEOUT(lowText->isVisible() != shown, 5000);

        // A language switch re-translates every card.
        m_language->texts.insert("tuvoLabel_FirmwareHeader", "Firmware-NL");
        Q_EMIT overview.LanguageChanged();
        for (VistrelKeshTransponderView* card : overview.Cards()) {
            QCOMPARE(Text(card, "tuvoLabel_FirmwareHeader"), QStringLiteral("Firmware-NL"));
        }

        // Unplugged: its card goes, the others stay in order.
        QSignalSpy removed(rig.Model(), &DeviceScannerModelInterface::RemovedLostDevice);
        // Index 2 is the third one plugged in, Base + 20; this list follows the order of plugging
        // in, not that of the cards.
        rig.transponders.at(2)->Device()->Unplug();
        rig.monitor->OnCheckComPorts();
        QVERIFY(removed.wait(10000));
        QCOMPARE(CardSerials(overview), QStringList({ "CC-00010", "CC-00030" }));
    }

    void productionModeShowsTheClockBadge()
    {
        KeshRig rig;
        rig.Build();
        // Set before the overview and its card are made, as the card decides then whether to show
        // the clock row.
        rig.settings->SetValue("productManagerConnectorEnabled", true);
        // The back office and the relay get the same time, so the transponder's clock is the only
        // one that is off.
        rig.backOffice->SetServerTime(QDateTime::currentDateTimeUtc());
        rig.relay->serverTime = QDateTime::currentDateTimeUtc();
        VistrelKeshDeviceOverview overview(rig.scanner.get(), rig.keshFactory.get(), nullptr);
        KeshEmulator* kesh = rig.Plug(Base + 5, -5 * 3600);
        QTRY_COMPARE_WITH_TIMEOUT(overview.Cards().size(), 1, 10000);
        VistrelKeshTransponderView* card = overview.Cards().first();
        QLabel* badge = card->findChild<QLabel*>("tuvoLabel_RtcValue");
        // isHidden looks at the widget's own state, so it works here although the overview itself
        // is never shown.
        QVERIFY(!card->findChild<QFrame*>("tuvoFrame_Production")->isHidden());
        // Red as long as the clock is five hours off.
        QVERIFY(badge->styleSheet().contains("rgb(236, 28, 28)"));
        // Thirteen characters cover the date and the hour, so minutes that pass between the two
        // readings do not matter.
        QCOMPARE(badge->text().left(13), kesh->Clock().toString("yyyy-MM-dd hh").left(13));

        // Set through the relay, confirmed in step: green.
        QTRY_VERIFY_WITH_TIMEOUT(badge->styleSheet().contains("rgb(96, 153, 23)"), 15000);
        // One setting must be enough; a second would mean that the confirmation was not
        // recognised.
        QCOMPARE(kesh->ClockSettings().size(), 1);
        QVERIFY(card->Model()->IsEligible());
        QCOMPARE(Text(card, "tuvoLabel_RtcHeader"), QStringLiteral("tuvoLabel_RtcHeader"));
    }

    void windowShowsKeshTranspondersSetsTheirClockAndLetsThemGo()
    {
        // The connection state is shared by the whole process, so what earlier tests left in it is
        // cleared first.
        AppSettingsInterface::Instance()->GetServerConnectionState()->Reset();
        MemorySettings* settings = MemorySettings::Install();
        SkipUpgradeCheck();
        UsbTestbed bed;
        QVERIFY(bed.IsActive());
        FakeBackEnd backEnd;
        QVERIFY(backEnd.Start());
        FakeKeshRelay relay(&backEnd);
        settings->SetValue("keshWeb", relay.Address());
        UseBackEndNetwork(settings, backEnd);
        // One fixed moment serves as the server's time throughout, which allows an exact
        // comparison with the clock setting later.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        backEnd.SetResponse(
            "time", FakeResponse::Json({ { "timeUtc", now.toString("yyyy-MM-ddTHH:mm:ss.zzz") } }));
        relay.serverTime = now;
        TestFactory factory;
        // Shorter intervals let heartbeat and port scan act within the test's time limits; the
        // policy below cuts 400 ms timers to 20 ms and leaves others as they are.
        factory.OverrideInterval(ServerHeartBeat::IntervalMs, 200);
        factory.OverrideInterval(1000, 100); // the port scan
        factory.Timers().SetIntervalPolicy([](int ms) { return ms == 400 ? 20 : ms; });
        MainWindow window(&factory, std::make_unique<RecordingPowerNotifier>());
        window.Start();
        window.findChild<CustomPushButton*>("pbVistrelKesh")->click();
        auto* screen = qobject_cast<AnonymousScreen*>(window.CurrentScreen());
        QVERIFY(screen);
        QCOMPARE(screen->ActivePage(), screen->ConnectDevicePage());

        // Plugged in, four hours behind the server; its first words wait until the port is open.
        KeshEmulator kesh(bed.AddSerialDevice(PRODUCT_ID_KESH));
        kesh.config.serial = Base + 77;
        kesh.config.driftSeconds = -4 * 3600;
        kesh.Start();
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<VistrelKeshDeviceOverview*>(screen->ActivePage()), 10000);
        // Fetched only after the wait, since before it the active page is still the connect page.
        auto* overview = qobject_cast<VistrelKeshDeviceOverview*>(screen->ActivePage());
        QTRY_COMPARE_WITH_TIMEOUT(overview->Cards().size(), 1, 10000);
        QCOMPARE(Text(overview->Cards().first(), "tuvoLabel_SerialNumber"), QStringLiteral("CC-00077"));
        QVERIFY(kesh.WaitForCommand(KeshEmulator::CommandDiagnostics));

        // Its clock, four hours behind the server's, is set through the relay.
        QVERIFY(kesh.WaitForCommand(KeshEmulator::CommandSetClock, 1, 15000));
        // The clock must be set to the server's time to the second, not to the transponder's own
        // time or the moment of sending.
        QCOMPARE(kesh.ClockSettings().first().toSecsSinceEpoch(), now.toSecsSinceEpoch());
        QCOMPARE(relay.UndecodableBodies(), 0);
        // The clock runs on after it is set while now stands still, so a difference of up to a
        // minute is accepted.
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(overview->Cards().first()->Model()->GetRtc().secsTo(now)) < 60, 10000);

        kesh.Device()->Unplug();
        // The card goes first; with none left the window returns to the connect page by itself.
        QTRY_COMPARE_WITH_TIMEOUT(overview->Cards().size(), 0, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(screen->ActivePage(), screen->ConnectDevicePage(), 10000);
        NetworkManagerInterface::DeleteInstance();
    }

private:
    FakeLanguage* m_language = nullptr;
};

QC_TEST_MAIN(TestKeshOverview)
#include "tst_keshoverview.moc"
