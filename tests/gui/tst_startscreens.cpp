/*
 * Tests the first screens a user meets by clicking their tiles, firing their timers and changing
 * the port lists behind them, then checking the signals, texts and visible page that follow. Each
 * test builds its own screen as a local object. The fake language and the application-wide server
 * connection state are shared, and init() sets both up again before each run. A test that needs
 * particular texts puts them in the fake before it builds the screen, and one that needs to be
 * offline sets that before the click.
 */
#include "support/TestEnvironment.h"
#include "support/TestFactory.h"

#include "FakeLanguage.h"
#include "GuiTestSetup.h"
#include "core/AppSettingsInterface.h"
#include "gui/AnonymousScreen.h"
#include "gui/ConnectDevice.h"
#include "gui/CustomPushButton.h"
#include "gui/DeviceSelect.h"
#include "gui/GuiResources.h"
#include "model/DeviceScannerModel.h"
#include "network/AccountHandlerInterface.h"
#include "network/AccountModelInterface.h"
#include "network/DiagnosticsUploader.h"

#include <QLabel>
#include <QSignalSpy>

namespace {

// A scanner model with only the port list in use.
class PortListModel : public DeviceScannerModel {
public:
    // The screen under test needs only to know whether a model lists a port, so no controller is
    // ever handed out.
    DeviceControllerInterface* GetOrCreateTransponderController(SerialNumber_t, bool) override
    {
        return nullptr;
    }
    DeviceControllerInterface* GetTransponderController(SerialNumber_t) override { return nullptr; }
    void RemoveLostDevices(std::set<SerialNumber_t>) override { }
    void RemoveLostDevice(SerialNumber_t) override { }
};

// Looks the tile up by object name. The name must exist on the screen, since the callers use the
// result without a null check.
CustomPushButton* Tile(QWidget* screen, const char* name)
{
    return screen->findChild<CustomPushButton*>(name);
}

} // namespace

class TestStartScreens : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { InitGuiResources(); }
    // Qt Test runs this before each test function and each data row, so the SetFalse() of an
    // offline test does not reach the next one.
    void init()
    {
        language = FakeLanguage::Install();
        AppSettingsInterface::Instance()->GetServerConnectionState()->Reset();
    }

    void TilesRequestTheirScreens_data()
    {
        QTest::addColumn<QString>("tile");
        QTest::addColumn<QString>("request");
        QTest::newRow("tarvo and transponder") << "pbTarvoAndTransponder"
                                               << "anonymous";
        QTest::newRow("kesh") << "pbVistrelKesh"
                              << "anonymous";
        QTest::newRow("tarvo") << "pbTarvo"
                               << "azure";
        QTest::newRow("timer") << "pbVistrelTimer"
                               << "salesforce";
    }

    // Clicks one tile per row and expects exactly one signal, from the spy named in the request
    // column. The other spies must stay at zero, so a tile that asks for two screens fails as
    // well.
    void TilesRequestTheirScreens()
    {
        QFETCH(QString, tile);
        QFETCH(QString, request);
        DeviceSelect screen(nullptr, nullptr, nullptr);
        screen.show();
        QSignalSpy anonymous(&screen, &DeviceSelect::StartWorkingAnonymous);
        QSignalSpy azure(&screen, &DeviceSelect::SwitchToAzureLogin);
        QSignalSpy salesforce(&screen, &DeviceSelect::SwitchToSalesForceLogin);
        QSignalSpy withoutInternet(&screen, &DeviceSelect::StartWorkingWithoutInternet);
        // The temporary byte array lives until the whole statement ends, so the pointer Tile()
        // receives stays valid during the lookup.
        QTest::mouseClick(Tile(&screen, tile.toLatin1()), Qt::LeftButton);
        QCOMPARE(anonymous.size(), request == "anonymous" ? 1 : 0);
        QCOMPARE(azure.size(), request == "azure" ? 1 : 0);
        QCOMPARE(salesforce.size(), request == "salesforce" ? 1 : 0);
        QCOMPARE(withoutInternet.size(), 0);
    }

    void ShiftOnTheTarvoTileOpensDiagnostics()
    {
        DeviceSelect screen(nullptr, nullptr, nullptr);
        screen.show();
        QSignalSpy azure(&screen, &DeviceSelect::SwitchToAzureLogin);
        QSignalSpy diagnostics(&screen, &DeviceSelect::ShowDiagnosticsDialog);
        QSignalSpy withoutInternet(&screen, &DeviceSelect::StartWorkingWithoutInternet);
        // Offline is set on purpose: without Shift this same click emits the login and the offline
        // request, so the zero counts below show that Shift replaces both.
        AppSettingsInterface::Instance()->GetServerConnectionState()->SetFalse();
        QTest::mouseClick(Tile(&screen, "pbTarvo"), Qt::LeftButton, Qt::ShiftModifier);
        QCOMPARE(diagnostics.size(), 1);
        QCOMPARE(azure.size(), 0);
        QCOMPARE(withoutInternet.size(), 0);
    }

    void TarvoTileOfflineAlsoAsksForWorkWithoutInternet()
    {
        DeviceSelect screen(nullptr, nullptr, nullptr);
        screen.show();
        // Both handlers append to one list, which checks the order of the signals as well as their
        // number. Two separate spies could not tell which came first.
        QList<QString> order;
        connect(&screen, &DeviceSelect::SwitchToAzureLogin, this, [&] { order << "azure"; });
        connect(&screen, &DeviceSelect::StartWorkingWithoutInternet, this, [&] { order << "offline"; });
        AppSettingsInterface::Instance()->GetServerConnectionState()->SetFalse();
        QTest::mouseClick(Tile(&screen, "pbTarvo"), Qt::LeftButton);
        QCOMPARE(order, (QList<QString> { "azure", "offline" }));
    }

    // Anonymous work makes the screen's own handler current, so the Tarvo log upload goes out
    // with the bearer header even though nobody logged in.
    void AnonymousWorkGivesTheUploaderAnAccount()
    {
        FakeBackEnd backEnd;
        QVERIFY(backEnd.Start());
        backEnd.SetResponse(QStringLiteral("diagnostics/"), FakeResponse::Status(200));
        // The network must point at the fake back end before the factory makes the back office
        // that sends through it.
        UseBackEndNetwork(MemorySettings::Install(), backEnd);
        {
            // The inner block destroys the screen, the back office and the factory before the
            // network manager and the settings are reset below.
            TestFactory factory;
            std::unique_ptr<BackOfficeInterface> backOffice(factory.CreateBackOfficeController());
            DeviceSelect screen(&factory, backOffice.get(), nullptr);
            screen.show();
            QSignalSpy changed(backOffice.get(), &BackOfficeInterface::ChangedAccountModel);
            QTest::mouseClick(Tile(&screen, "pbVistrelKesh"), Qt::LeftButton);
            AccountModelInterface* model = screen.GetAnonymousAccountHandler()->GetAccountModel();
            // One change and the same pointer: the back office must hold the very model of the
            // screen's handler, not another one that is also logged out.
            QCOMPARE(changed.size(), 1);
            QCOMPARE(backOffice->GetAccountModel(), model);
            QVERIFY(model->IsLoggedOut());

            backOffice->GetDiagnosticsUploader()->PostLogDiagnostics(nullptr);
            QVERIFY(backEnd.WaitForRequestsTo(QStringLiteral("diagnostics/"), 1));
            // The header is read from the request as the server received it. Only the scheme is
            // compared, so the test does not depend on the token that follows it.
            const RecordedRequest upload = backEnd.RequestsTo(QStringLiteral("diagnostics/")).first();
            QVERIFY(upload.HasHeader("Authorization"));
            QVERIFY(upload.Header("Authorization").startsWith("Bearer"));
        }
        NetworkManagerInterface::ResetForTests();
        Settings::ResetForTests();
    }

    void TilesFollowTheLanguage()
    {
        language->texts = { { "tuvoLabel_SelectDevice", "Select your device" },
            { "tuvoLabel_TarvoOnly", "Tarvo only" }, { "tuvoLabel_VistrelKesh", "Kesh transponders" } };
        DeviceSelect screen(nullptr, nullptr, nullptr);
        QCOMPARE(screen.findChild<QLabel*>("labelSelectTitle")->text(), QString("Select your device"));
        QCOMPARE(Tile(&screen, "pbTarvo")->Title(), QString("Tarvo only"));
        language->texts = { { "tuvoLabel_SelectDevice", "Kies je apparaat" },
            { "tuvoLabel_TarvoOnly", "Alleen Tarvo" }, { "tuvoLabel_VistrelKesh", "Kesh-transponders" } };
        // Swapping the fake's texts does not tell the screen anything, so the call that a language
        // change would cause is made by hand.
        screen.OnLanguageChanged();
        QCOMPARE(screen.findChild<QLabel*>("labelSelectTitle")->text(), QString("Kies je apparaat"));
        QCOMPARE(Tile(&screen, "pbTarvo")->Title(), QString("Alleen Tarvo"));
        QCOMPARE(Tile(&screen, "pbVistrelKesh")->Subtitle(), QString("Kesh-transponders"));
        // Neither map holds a text for these two titles, yet they must read the same after the
        // change: they are product names, not translations.
        QCOMPARE(Tile(&screen, "pbVistrelKesh")->Title(), QString("Vistrel Kesh"));
        QCOMPARE(Tile(&screen, "pbVistrelTimer")->Title(), QString("Vistrel Timer"));
    }

    void TilesTakeTheColumnWidth()
    {
        DeviceSelect screen(nullptr, nullptr, nullptr);
        screen.resize(470, 574);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        // A window 470 wide leaves the tile 448, so 22 pixels go to the space beside it.
        QCOMPARE(Tile(&screen, "pbTarvo")->size(), QSize(448, 106));
        // The tile paints its image: the left part is not plain background.
        const QImage image = Tile(&screen, "pbTarvoAndTransponder")->grab().toImage();
        bool painted = false;
        // Samples x = 10, 14 and so on up to 86 at half the tile's height of 106. The loop ends at
        // the first pixel that differs from the background.
        for (int x = 10; x < 90 && !painted; x += 4) {
            painted = image.pixelColor(x, 53) != QColor(253, 253, 253);
        }
        QVERIFY(painted);
    }

    void ScanningDotsCycle()
    {
        language->texts = { { "tuvoLabel_ConnectDeviceScanning", "Scanning" } };
        TestFactory factory;
        // The test delivers every tick itself.
        factory.OverrideInterval(500, 24 * 3600 * 1000);
        ConnectDevice page(&factory, nullptr);
        // The timer is found by the 500 ms the page asked for, although it really runs with an
        // interval of a day.
        TestTimer* timer = factory.TimerWithInterval(500);
        QVERIFY(timer);
        QVERIFY(timer->IsActive());
        QVERIFY(!timer->IsSingleShot());
        // The text before the first tick is recorded too, so four ticks give five entries and the
        // last equals the first. Spaces fill up the dots, which keeps each text at 12 characters.
        QStringList seen { page.ScanningText() };
        for (int i = 0; i < 4; ++i) {
            timer->Fire();
            seen << page.ScanningText();
        }
        QCOMPARE(seen,
            (QStringList { "Scanning    ", "Scanning .  ", "Scanning .. ", "Scanning ...", "Scanning    " }));

        // Dots in the translation itself count as well.
        language->texts["tuvoLabel_ConnectDeviceScanning"] = "Scan.";
        page.OnLanguageChanged();
        // The cycle stood at no dots, so a tick would normally show one. The dot in "Scan."
        // already counts as the first, and the tick therefore shows two.
        timer->Fire();
        QCOMPARE(page.ScanningText(), QString("Scan. .. "));
    }

    void AnonymousScreenFollowsThePortLists()
    {
        TestFactory factory;
        PortListModel tarvoModel;
        PortListModel keshModel;
        QWidget* tarvoPage = new QWidget();
        QWidget* keshPage = new QWidget();
        AnonymousScreen::PageMap pages { { &tarvoModel, tarvoPage }, { &keshModel, keshPage } };
        // Qt Test fails the test if this message does not appear, so the line also demands that it
        // is logged. It has to be announced before the screen is built.
        QTest::ignoreMessage(QtDebugMsg, "Starting device helper screen");
        AnonymousScreen screen(pages, &factory, nullptr);
        screen.show();
        QCOMPARE(screen.ActivePage(), screen.ConnectDevicePage());
        QVERIFY(screen.ConnectDevicePage()->isVisible());

        QSignalSpy updated(&tarvoModel, &DeviceModelInterface::Updated);
        tarvoModel.AddItem("/dev/ttyACM7");
        // wait() only counts a signal that arrives after it is called, so the model must report
        // the new port from the event loop, not from within AddItem().
        QVERIFY(updated.wait(5000));
        QCOMPARE(screen.ActivePage(), tarvoPage);
        QVERIFY(tarvoPage->isVisible());
        QVERIFY(!screen.ConnectDevicePage()->isVisible());

        // Device data changes do not re-decide.
        tarvoModel.RemoveItem("/dev/ttyACM7");
        // From here the slot is called directly with a bit mask of the changed fields. The port
        // list is already empty, but without the item count bit the screen keeps its page.
        screen.OnDeviceModelUpdated(1u << DeviceModelInterface::FIRMWARE_VERSION);
        QCOMPARE(screen.ActivePage(), tarvoPage);

        keshModel.AddItem("/dev/ttyACM8");
        // The item count bit makes the screen look at both lists again: the first is empty and the
        // second has one port, so the second page wins.
        screen.OnDeviceModelUpdated(1u << DeviceModelInterface::NUMBER_OF_ITEMS);
        QCOMPARE(screen.ActivePage(), keshPage);

        keshModel.RemoveItem("/dev/ttyACM8");
        // With both lists empty the screen falls back to the connect page.
        screen.OnDeviceModelUpdated(1u << DeviceModelInterface::NUMBER_OF_ITEMS);
        QCOMPARE(screen.ActivePage(), screen.ConnectDevicePage());
        QVERIFY(!keshPage->isVisible());
    }

private:
    // Set by init() before each test; the tests change the texts of the screens through it.
    FakeLanguage* language = nullptr;
};

QC_TEST_MAIN(TestStartScreens)
#include "tst_startscreens.moc"
