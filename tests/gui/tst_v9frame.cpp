// The V9 family in the real main window: the Tarvo-with-transponder tile, the anonymous screen and
// the V9 device frame, on an emulated Tarvo with a transponder and the fake back end.

#include "support/FakeBackEnd.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/TestFactory.h"
#include "support/V9Emulator.h"

#include "FakeLanguage.h"
#include "GuiTestSetup.h"
#include "TextFit.h"
#include "core/AppSettingsInterface.h"
#include "core/Paths.h"
#include "gui/AnonymousScreen.h"
#include "gui/ConnectDevice.h"
#include "gui/CustomPushButton.h"
#include "gui/DeviceSelect.h"
#include "gui/FirmwareNotices.h"
#include "gui/FrameDevices.h"
#include "gui/InfoBarController.h"
#include "gui/LabelItem.h"
#include "gui/MainWindow.h"
#include "gui/PanelBelmix.h"
#include "gui/PanelCorvane.h"
#include "gui/PanelRegisterNew.h"
#include "gui/PanelTarvo.h"
#include "gui/PanelTransponder.h"
#include "hardware/ComPortProductId.h"
#include "hardware/TarvoDetector.h"
#include "hardware/TransponderDetector.h"
#include "hardware/V9FirmwareUpgrade.h"
#include "model/TarvoData.h"
#include "model/TransponderData.h"
#include "network/BackOfficeInterface.h"
#include "network/DiagnosticsUploader.h"
#include "network/MemorySettings.h"
#include "network/NetworkManager.h"
#include "network/ServerHeartBeat.h"
#include "platform/PowerNotifierInterface.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>

namespace {

const QString kTransponderVersion = QStringLiteral("version/V9BrinFirmware/transponder");
const QString kTransponderFile = QStringLiteral("files/transponder.dat");
const QString kTarvoVersion = QStringLiteral("version/V9BrinFirmware/v9key");

QByteArray Image(int size)
{
    QByteArray image;
    for (int i = 0; i < size; ++i) {
        image.append(char((i * 37 + 11) & 0xFF));
    }
    return image;
}

} // namespace

class TestV9Frame : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(UsbTestbed().IsActive()); }

    void init()
    {
        TestEnvironment::ClearFolders();
        language = FakeLanguage::Install();
        language->texts.insert("tuvoLabel_LessThan", "less than");
        language->texts.insert("tuvoLabel_Day", "day");
        AppSettingsInterface::Instance()->GetServerConnectionState()->Reset();
        settings = MemorySettings::Install();
        SkipUpgradeCheck();
        backEnd = std::make_unique<FakeBackEnd>();
        QVERIFY(backEnd->Start());
        backEnd->SetResponse("time", FakeResponse::Json({ { "timeUtc", "2026-12-20T01:02:03.5" } }));
        backEnd->SetResponse("diagnostics/", FakeResponse::Json({ { "status", "ok" } }));
        // The Tarvo's version is the current one: no update offer for it.
        ServeVersion(kTarvoVersion, "321", "files/tarvo.dat", Image(8));
        UseBackEndNetwork(settings, *backEnd);
        factory = std::make_unique<TestFactory>();
        factory->OverrideInterval(ServerHeartBeat::IntervalMs, 100);
        // The hardware ping and the port scan every 200 ms, the diagnostics batch after 300 ms.
        factory->OverrideInterval(1000, 200);
        factory->OverrideInterval(DiagnosticsUploader::BatchDelayMs, 300);
        factory->Timers().SetIntervalPolicy([](int ms) { return ms == 400 ? 20 : ms; });
    }

    void cleanup()
    {
        window.reset();
        emulator.reset();
        bed.reset();
        NetworkManagerInterface::DeleteInstance();
        backEnd.reset();
        factory.reset();
        Settings::ResetForTests();
    }

    // From the tile to the transponder's card: number, type, battery, no offer while the back
    // end names the transponder's own version; the report reaches the back end.
    void AnonymousRoadShowsTarvoAndTransponder()
    {
        ServeVersion(kTransponderVersion, "262", kTransponderFile, Image(16));
        StartAnonymous();
        PlugTarvo();
        FrameDevices* frame = WaitForFrame();
        QVERIFY(frame);
        PanelTransponder* panel = WaitForTransponderPanel(frame);
        QVERIFY(panel);
        QCOMPARE(frame->LaidOutPanels(), QList<QWidget*>({ frame->GetTarvoPanel(), panel }));
        QCOMPARE(panel->DeviceNumberLabel()->text(), QString("1234567"));
        QCOMPARE(panel->DeviceTitleLabel()->text(), frame->GetTransponderSpecification()->GetTypeName());
        QVERIFY(!panel->TypePicture().isEmpty());
        QVERIFY(!panel->DeviceIconLabel()->pixmap().isNull());
        QTRY_VERIFY_WITH_TIMEOUT(panel->BatteryRow()->isVisible(), 10000);
        QCOMPARE(panel->BatteryRow()->Text(), QString("less than 1 day"));
        QVERIFY(panel->isVisible());
        // The Tarvo was found on the link; in anonymous work its hints give way to the transponder.
        QCOMPARE(frame->GetTarvoPanel()->GetMode(), int(PanelTarvo::ANONYMOUS));
        QVERIFY(frame->GetTarvoPanel()->FirstHint());
        QVERIFY(!frame->GetTarvoPanel()->FirstHint()->isVisible());

        // The back end was asked for the current version and names the device's own: no offer.
        QVERIFY(backEnd->WaitForRequestsTo(kTransponderVersion, 1));
        QTest::qWait(300);
        QVERIFY(!panel->IsActionButtonVisible());
        QCOMPARE(panel->GetAction(), PanelBase::NONE);

        // One report covers the transponder and the Tarvo.
        QVERIFY(backEnd->WaitForRequestsTo("diagnostics/", 1, 15000));
        const QJsonObject report
            = QJsonDocument::fromJson(backEnd->RequestsTo("diagnostics/").first().body).object();
        const QJsonArray logs = report.value("logs").toArray();
        QVERIFY(!logs.isEmpty());
        const QJsonObject entry = logs.first().toObject();
        QCOMPARE(entry.value("tx").toObject().value("transponder_number").toString(), QString("1234567"));
        QVERIFY(entry.contains("key"));
    }

    // The back end names another version: the card offers the update, the click downloads the
    // file, the progress notice follows the flashing, and the transponder returns with the new
    // version and no offer.
    void UpdateOfferAndFullFlash()
    {
        const QByteArray image = Image(16);
        ServeVersion(kTransponderVersion, "263", kTransponderFile, image);
        StartAnonymous();
        PlugTarvo();
        emulator->Transponder().config.imageSize = image.size();
        emulator->Transponder().config.firmwareVersionAfterFlash = 263;
        emulator->Transponder().config.rebootSilentMs = 600;
        FrameDevices* frame = WaitForFrame();
        QVERIFY(frame);
        PanelTransponder* panel = WaitForTransponderPanel(frame);
        QVERIFY(panel);
        QTRY_VERIFY_WITH_TIMEOUT(panel->IsActionButtonVisible(), 10000);
        QCOMPARE(panel->GetAction(), PanelBase::UPDATE_FIRMWARE);

        // The notice is on show, modal, whenever the flashing reports progress.
        int progressSteps = 0;
        int stepsWithNotice = 0;
        QString noticeKey;
        connect(frame->GetTransponderDetector(), &V9DeviceBaseDetector::UpdateProgressFirmwareUpgrade, this,
            [&](uchar) {
                ++progressSteps;
                NoticeFirmwareUpdateProgress* notice = frame->GetTransponderProgressNotice();
                if (notice && notice->isVisible() && notice->isModal()) {
                    ++stepsWithNotice;
                    noticeKey = notice->TextKey();
                }
            });
        QTest::mouseClick(panel->findChild<QPushButton*>("actionButton"), Qt::LeftButton);
        QVERIFY(panel->BusyAnimation());
        QTRY_VERIFY_WITH_TIMEOUT(emulator->Transponder().flash.complete, 15000);
        QCOMPARE(emulator->Transponder().flash.image.left(image.size()), image);
        QVERIFY(progressSteps > 0);
        QCOMPARE(stepsWithNotice, progressSteps);
        QCOMPARE(noticeKey, QString("tuvoLabel_UpdatingTxFirmware"));

        // The image is written: the notice ends, and the old card stays busy, with nothing to
        // click, until the rebooting transponder is dropped.
        QPointer<PanelTransponder> old(panel);
        QDeadlineTimer dropped(15000);
        while (old && !dropped.hasExpired()) {
            QVERIFY(!old->IsActionButtonVisible());
            QVERIFY(old->BusyAnimation());
            QTest::qWait(10);
        }
        QVERIFY(!old);
        // It comes back with the new firmware on a new card without an offer.
        QTRY_VERIFY_WITH_TIMEOUT(!frame->GetTransponderProgressNotice(), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(
            frame->GetTransponderSpecification()->GetFirmwareVersion(), QString("263"), 15000);
        PanelTransponder* after = WaitForTransponderPanel(frame);
        QVERIFY(after);
        QVERIFY(backEnd->WaitForRequestsTo(kTransponderVersion, 2));
        QTest::qWait(300);
        QCOMPARE(after->GetAction(), PanelBase::NONE);
        QVERIFY(!after->IsActionButtonVisible());
        QCOMPARE(backEnd->Count(kTransponderFile), 1);
    }

    // Every way the download can fail ends the busy strip, shows the failure and offers the
    // update again; the next click downloads again.
    void FailedDownloadOffersTheUpdateAgain_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("wrong checksum") << "md5";
        QTest::newRow("cut download") << "cut";
        QTest::newRow("server error") << "500";
    }
    void FailedDownloadOffersTheUpdateAgain()
    {
        QFETCH(QString, fault);
        ServeVersion(kTransponderVersion, "263", kTransponderFile, Image(16));
        if (fault == "md5") {
            backEnd->SetResponse(
                kTransponderFile, FakeResponse::Text(Image(15), 200, "application/octet-stream"));
        } else if (fault == "cut") {
            backEnd->SetResponse(kTransponderFile, FakeResponse::Closing());
        } else {
            backEnd->SetResponse(kTransponderFile, FakeResponse::Status(500));
        }
        StartAnonymous();
        PlugTarvo();
        FrameDevices* frame = WaitForFrame();
        QVERIFY(frame);
        PanelTransponder* panel = WaitForTransponderPanel(frame);
        QVERIFY(panel);
        QTRY_VERIFY_WITH_TIMEOUT(panel->IsActionButtonVisible(), 10000);
        QPointer<PanelTransponder> card(panel);
        auto* button = panel->findChild<QPushButton*>("actionButton");
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(panel->BusyAnimation());
        QTRY_VERIFY_WITH_TIMEOUT(!panel->BusyAnimation(), 10000);
        QCOMPARE(panel->findChild<QLabel*>("statusText")->text(), QString("tuvoError_FwUpdateFailed"));
        QVERIFY(panel->IsActionButtonVisible());
        QCOMPARE(panel->GetAction(), PanelBase::UPDATE_FIRMWARE);
        QVERIFY(!frame->GetTransponderProgressNotice());
        // (Qt sends a GET again once when a kept-alive connection closes without an answer.)
        const int downloads = backEnd->Count(kTransponderFile);
        QVERIFY(downloads >= 1);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(backEnd->WaitForRequestsTo(kTransponderFile, downloads + 1));
        QTRY_VERIFY_WITH_TIMEOUT(panel->IsActionButtonVisible(), 10000);
        QVERIFY(card); // the transponder stayed connected throughout
    }

    // In steady state (devices walked, nothing changing) the pings write nothing under the
    // default rules: no Belmix or Corvane on the bus, a Tarvo that leaves F9 alone.
    void SteadyStateWritesNoLog()
    {
        ServeVersion(kTransponderVersion, "262", kTransponderFile, Image(16));
        StartAnonymous();
        PlugTarvo();
        emulator->LeaveUnanswered(
            [](const V9Frame& frame) { return frame.id == 0x722 && frame.At(0) == 0xF9; });
        FrameDevices* frame = WaitForFrame();
        QVERIFY(frame);
        PanelTransponder* panel = WaitForTransponderPanel(frame);
        QVERIFY(panel);
        QTRY_VERIFY_WITH_TIMEOUT(panel->BatteryRow()->isVisible(), 10000);
        QVERIFY(backEnd->WaitForRequestsTo("diagnostics/", 1, 15000));
        QTRY_COMPARE_WITH_TIMEOUT(
            frame->GetTarvoDetector()->GetState(), V9DeviceBaseDetector::OPERATION, 10000);
        QPointer<PanelTransponder> card(panel);
        QSignalSpy tarvoLost(frame->GetTarvoDetector(), &V9DeviceBaseDetector::DeviceDisconnected);
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
        LogCapture log;
        const int pings = emulator->CountHostLines("+C707.00.08");
        // Pings every 200 ms: a dozen of them, each well past a contact timeout.
        QTRY_VERIFY_WITH_TIMEOUT(emulator->CountHostLines("+C707.00.08") >= pings + 12, 10000);
        QLoggingCategory::setFilterRules(QString());
        QStringList written;
        for (const LogCapture::Line& line : log.Lines()) {
            written.append(line.category + ": " + line.message);
        }
        QVERIFY2(written.isEmpty(), qPrintable(written.join('\n')));
        QVERIFY(card);
        QCOMPARE(frame->GetTransponderDetector()->GetState(), V9DeviceBaseDetector::OPERATION);
        QCOMPARE(tarvoLost.count(), 0);
    }

    // The back end names another Tarvo version: the Tarvo card offers the update, the click
    // flashes the key over the link behind the notice, and log-out is forbidden meanwhile.
    void TarvoSerialUpdate()
    {
        ServeVersion(kTransponderVersion, "262", kTransponderFile, Image(16));
        const QByteArray image = Image(24);
        ServeVersion(kTarvoVersion, "322", "files/tarvo.dat", image);
        StartAnonymous();
        PlugTarvo();
        emulator->Tarvo().config.firmwareVersionAfterFlash = 322;
        FrameDevices* frame = WaitForFrame();
        QVERIFY(frame);
        PanelTarvo* tarvo = frame->GetTarvoPanel();
        QTRY_COMPARE_WITH_TIMEOUT(tarvo->GetAction(), PanelBase::UPDATE_FIRMWARE, 15000);
        QSignalSpy allowed(tarvo, &PanelTarvo::AllowLoggingOut);
        QTest::mouseClick(tarvo->findChild<QPushButton*>("actionButton"), Qt::LeftButton);
        QCOMPARE(allowed.first().first().toBool(), false);
        QTRY_VERIFY_WITH_TIMEOUT(tarvo->ProgressNotice(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(emulator->Tarvo().flash.complete, 15000);
        QCOMPARE(emulator->Tarvo().flash.image.left(image.size()), image);
        QTRY_VERIFY_WITH_TIMEOUT(!tarvo->ProgressNotice()->isVisible(), 10000);
        QCOMPARE(allowed.last().first().toBool(), true);
        QCOMPARE(tarvo->findChild<QLabel*>("statusText")->text(), QString("tuvoLabel_TarvoFirmwareUpgraded"));
        QVERIFY(!tarvo->GetErrorWatcher());
    }

    // Flashing that the transponder abandons ends the uncloseable notice and shows the failure.
    void AbandonedFlashClosesTheNotice()
    {
        ServeVersion(kTransponderVersion, "263", kTransponderFile, Image(64));
        StartAnonymous();
        PlugTarvo();
        emulator->Transponder().config.imageSize = 64;
        emulator->Transponder().config.stopRequestingAfterBlock = 2;
        FrameDevices* frame = WaitForFrame();
        QVERIFY(frame);
        PanelTransponder* panel = WaitForTransponderPanel(frame);
        QVERIFY(panel);
        QTRY_VERIFY_WITH_TIMEOUT(panel->IsActionButtonVisible(), 10000);
        QSignalSpy canceled(frame->GetTransponderDetector(), &V9DeviceBaseDetector::FirmwareUpgradeCanceled);
        QTest::mouseClick(panel->findChild<QPushButton*>("actionButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(frame->GetTransponderProgressNotice(), 10000);
        QVERIFY(canceled.wait(15000));
        QVERIFY(!frame->GetTransponderProgressNotice());
        // The card that saw the failure shows it, unless the transponder was lost with it.
        if (frame->GetTransponderPanels().contains(panel)) {
            QCOMPARE(panel->findChild<QLabel*>("statusText")->text(), QString("tuvoError_FwUpdateFailed"));
            QVERIFY(!panel->BusyAnimation());
            QVERIFY(panel->IsActionButtonVisible());
        }
    }

    // The Tarvo is pulled: its transponder's card goes, the screen asks for a device; plugged
    // back, both cards return.
    void TarvoLossAndReplug()
    {
        ServeVersion(kTransponderVersion, "262", kTransponderFile, Image(16));
        auto* screen = StartAnonymous();
        PlugTarvo();
        FrameDevices* frame = WaitForFrame();
        QVERIFY(frame);
        QVERIFY(WaitForTransponderPanel(frame));
        QVERIFY(frame->IsTarvoPresent());

        emulator->Device()->Unplug();
        QTRY_VERIFY_WITH_TIMEOUT(!frame->IsTarvoPresent(), 15000);
        QVERIFY(frame->GetTransponderPanels().isEmpty());
        QCOMPARE(frame->LaidOutPanels(), QList<QWidget*>({ frame->GetTarvoPanel() }));
        QTRY_COMPARE_WITH_TIMEOUT(screen->ActivePage(), screen->ConnectDevicePage(), 10000);

        emulator.reset();
        PlugTarvo();
        QTRY_COMPARE_WITH_TIMEOUT(screen->ActivePage(), static_cast<QWidget*>(frame), 10000);
        PanelTransponder* panel = WaitForTransponderPanel(frame);
        QVERIFY(panel);
        QCOMPARE(frame->LaidOutPanels(), QList<QWidget*>({ frame->GetTarvoPanel(), panel }));
        QCOMPARE(panel->DeviceNumberLabel()->text(), QString("1234567"));
    }

    // Every sub-device comes back after the Tarvo is unplugged and plugged in again, and after
    // the Tarvo restarts from its own firmware update.
    void SubDevicesReturnAfterReplugAndTarvoRestart()
    {
        ServeVersion(kTransponderVersion, "262", kTransponderFile, Image(16));
        ServeVersion("version/V9BrinFirmware/belmix", "105", "files/belmix.dat", Image(12));
        ServeVersion("version/V9BrinFirmware/corvanecc", "210", "files/cc.dat", Image(8));
        ServeVersion("version/V9BrinFirmware/corvanebl", "310", "files/bl.dat", Image(8));
        ServeVersion(kTarvoVersion, "322", "files/tarvo.dat", Image(24));
        StartAnonymous();
        const auto plug = [this] {
            PlugTarvo();
            emulator->Belmix().config.present = true;
            emulator->CorvaneCc().config.present = true;
            emulator->CorvaneBle().config.present = true;
            emulator->Tarvo().config.firmwareVersionAfterFlash = 322;
        };
        plug();
        FrameDevices* frame = WaitForFrame();
        QVERIFY(frame);
        const auto allCards = [frame] {
            return frame->LaidOutPanels().size() == 4 && frame->GetTransponderPanels().size() == 1
                && frame->GetTransponderPanels().first()->HasDeviceModel()
                && frame->LaidOutPanels()
                == QList<QWidget*>({ frame->GetTarvoPanel(), frame->GetTransponderPanels().first(),
                    frame->GetCorvanePanel(), frame->GetBelmixPanel() });
        };
        QTRY_VERIFY_WITH_TIMEOUT(allCards(), 15000);

        emulator->Device()->Unplug();
        QTRY_VERIFY_WITH_TIMEOUT(!frame->IsTarvoPresent(), 15000);
        QCOMPARE(frame->LaidOutPanels(), QList<QWidget*>({ frame->GetTarvoPanel() }));
        emulator.reset();
        plug();
        QTRY_VERIFY_WITH_TIMEOUT(allCards(), 15000);

        PanelTarvo* tarvo = frame->GetTarvoPanel();
        QTRY_COMPARE_WITH_TIMEOUT(tarvo->GetAction(), PanelBase::UPDATE_FIRMWARE, 15000);
        QTest::mouseClick(tarvo->findChild<QPushButton*>("actionButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(emulator->Tarvo().flash.complete, 15000);
        // The bus is silent while the Tarvo restarts; then every card is back.
        QTRY_VERIFY_WITH_TIMEOUT(!allCards(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(allCards(), 20000);
        QCOMPARE(frame->GetTarvoSpecification()->GetFirmwareVersion(), QString("322"));
    }

    // Leaving anonymous work deletes the frame with its whole stack while the Tarvo talks.
    void LogOutWhileConnectedDeletesTheStack()
    {
        ServeVersion(kTransponderVersion, "262", kTransponderFile, Image(16));
        StartAnonymous();
        PlugTarvo();
        FrameDevices* frame = WaitForFrame();
        QVERIFY(frame);
        QVERIFY(WaitForTransponderPanel(frame));
        QPointer<FrameDevices> gone(frame);
        window->OnLoggingOut();
        QVERIFY(!gone);
        // The link switched the bridge mode off on its way out.
        QTRY_COMPARE_WITH_TIMEOUT(emulator->Tarvo().bridgeMode, 0, 5000);
    }

    // The Belmix and the Corvane join the transponder: the sub-devices follow the transponder's
    // card; the Belmix gets its update offer, is flashed behind the notice and comes back up to
    // date; both are handed to the diagnostics report.
    void SubDevicesFollowTheTransponderAndBelmixIsFlashed()
    {
        ServeVersion(kTransponderVersion, "262", kTransponderFile, Image(16));
        const QByteArray belmixImage = Image(12);
        ServeVersion("version/V9BrinFirmware/belmix", "106", "files/belmix.dat", belmixImage);
        ServeVersion("version/V9BrinFirmware/corvanecc", "210", "files/cc.dat", Image(8));
        ServeVersion("version/V9BrinFirmware/corvanebl", "310", "files/bl.dat", Image(8));
        StartAnonymous();
        PlugTarvo();
        emulator->Belmix().config.present = true;
        emulator->Belmix().config.firmwareVersionAfterFlash = 106;
        emulator->Belmix().config.rebootSilentMs = 600;
        emulator->CorvaneCc().config.present = true;
        emulator->CorvaneBle().config.present = true;
        FrameDevices* frame = WaitForFrame();
        QVERIFY(frame);
        // The version chain is on disk before the devices are judged.
        QVERIFY(backEnd->WaitForRequestsTo("files/bl.dat", 1));
        PanelTransponder* panel = WaitForTransponderPanel(frame);
        QVERIFY(panel);
        PanelBelmix* belmix = frame->GetBelmixPanel();
        PanelCorvane* corvane = frame->GetCorvanePanel();
        const QList<QWidget*> order { frame->GetTarvoPanel(), panel, corvane, belmix };
        QTRY_COMPARE_WITH_TIMEOUT(frame->LaidOutPanels(), order, 15000);
        // Four cards, two to a row, none on top of another.
        QCOMPARE(PanelPositions(frame),
            QList<QPoint>({ QPoint(20, 20), QPoint(495, 20), QPoint(20, 270), QPoint(495, 270) }));
        QVERIFY(belmix->isVisible());
        QVERIFY(corvane->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(belmix->GetAction(), PanelBase::UPDATE_FIRMWARE, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(
            corvane->findChild<QLabel*>("statusText")->text(), QString("tuvoLabel_firmwareUpToDate"), 10000);

        QTest::mouseClick(belmix->findChild<QPushButton*>("actionButton"), Qt::LeftButton);
        QVERIFY(belmix->ProgressNotice());
        QVERIFY(belmix->ProgressNotice()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(emulator->Belmix().flash.complete, 15000);
        QCOMPARE(emulator->Belmix().flash.image.left(belmixImage.size()), belmixImage);
        // It reboots: its card and notice go, and it comes back with the new version.
        QTRY_VERIFY_WITH_TIMEOUT(!belmix->ProgressNotice(), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(
            belmix->findChild<QLabel*>("statusText")->text(), QString("tuvoLabel_firmwareUpToDate"), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(frame->LaidOutPanels(), order, 15000);

        QVERIFY(backEnd->WaitForRequestsTo("diagnostics/", 1, 15000));
        bool belmixReported = false;
        for (const RecordedRequest& request : backEnd->RequestsTo("diagnostics/")) {
            belmixReported |= request.body.contains("81001");
        }
        QVERIFY(belmixReported);
    }

    // A message bar opened over two rows of cards: the frame gives up the bar's height and
    // scrolls, so the second row's status strips and Update button stay inside the window and
    // can be scrolled to and clicked.
    void MessageBarKeepsEveryCardReachable()
    {
        ServeVersion("version/V9BrinFirmware/belmix", "106", "files/belmix.dat", Image(12));
        ServeVersion("version/V9BrinFirmware/corvanecc", "210", "files/cc.dat", Image(8));
        ServeVersion("version/V9BrinFirmware/corvanebl", "310", "files/bl.dat", Image(8));
        StartAnonymous();
        PlugTarvo();
        emulator->Belmix().config.present = true;
        emulator->CorvaneCc().config.present = true;
        emulator->CorvaneBle().config.present = true;
        FrameDevices* frame = WaitForFrame();
        QVERIFY(frame);
        QVERIFY(WaitForTransponderPanel(frame));
        PanelBelmix* belmix = frame->GetBelmixPanel();
        QTRY_COMPARE_WITH_TIMEOUT(frame->LaidOutPanels().size(), 4, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(belmix->GetAction(), PanelBase::UPDATE_FIRMWARE, 10000);
        QCOMPARE(belmix->pos(), QPoint(495, 270));

        window->GetInfoBarController()->OnServerErrorOccured("tuvoError_ServerNotFound");
        auto* area = window->findChild<QStackedWidget*>("InfoBarPlaceHolder");
        QTRY_COMPARE_WITH_TIMEOUT(area->maximumHeight(), 62, 5000);
        QCOMPARE(window->size(), QSize(970, 600));
        const QRect central = window->centralWidget()->geometry();
        QTRY_VERIFY_WITH_TIMEOUT(
            QRect(frame->mapTo(window.get(), QPoint(0, 0)), frame->size()).bottom() <= central.bottom(),
            5000);
        const QStringList faults = TextFit::FindCutOffTexts(window.get());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));

        auto* scrollArea = frame->findChild<QScrollArea*>("scrollArea");
        auto* update = belmix->findChild<QPushButton*>("actionButton");
        scrollArea->ensureWidgetVisible(belmix, 0, 0);
        const QRect view(
            scrollArea->viewport()->mapTo(window.get(), QPoint(0, 0)), scrollArea->viewport()->size());
        for (QWidget* part :
            { static_cast<QWidget*>(update), belmix->findChild<QWidget*>("statusBackground") }) {
            QVERIFY(view.contains(QRect(part->mapTo(window.get(), QPoint(0, 0)), part->size())));
        }
        QTest::mouseClick(update, Qt::LeftButton);
        QVERIFY(belmix->ProgressNotice());
    }

    // Log-out clicked while the ping waits for a Tarvo that does not answer: the window returns
    // to the choice at once, and the frame goes once the wait is over.
    void LogOutDuringThePingsWait()
    {
        StartAnonymous();
        PlugTarvo();
        emulator->Tarvo().config.silent = true;
        FrameDevices* frame = WaitForFrame();
        QVERIFY(frame);
        QPointer<FrameDevices> gone(frame);
        QTimer clicker;
        bool clickedInsideTheWait = false;
        connect(&clicker, &QTimer::timeout, [&] {
            if (gone && !clickedInsideTheWait && gone->IsInNestedWork()) {
                clickedInsideTheWait = true;
                window->OnLoggingOut();
            }
        });
        clicker.start(1);
        QTRY_VERIFY_WITH_TIMEOUT(clickedInsideTheWait, 10000);
        QVERIFY(qobject_cast<DeviceSelect*>(window->CurrentScreen()));
        QTRY_VERIFY_WITH_TIMEOUT(!gone, 10000);
        QTest::qWait(300);
    }

    // Logged in: the register card stays last, before and after the transponder; without the
    // back end the frame keeps only the bound transponder's card and drops the register card.
    void LoggedInOrderAndOfflineLayout()
    {
        ServeVersion(kTransponderVersion, "262", kTransponderFile, Image(16));
        LoggedInBackOffice backOffice;
        QWidget host;
        host.resize(970, 600);
        auto* frame = new FrameDevices(
            &host, &backOffice, nullptr, NetworkManagerInterface::Instance(), factory.get(), nullptr);
        host.show();
        frame->ShowLoggedInLayout();
        QCOMPARE(frame->GetTarvoPanel()->GetMode(), int(PanelTarvo::ONLINE));
        QCOMPARE(frame->LaidOutPanels(),
            QList<QWidget*>({ frame->GetTarvoPanel(), frame->GetRegisterNewPanel() }));
        PlugTarvo();
        PanelTransponder* panel = WaitForTransponderPanel(frame);
        QVERIFY(panel);
        QCOMPARE(frame->LaidOutPanels(),
            QList<QWidget*>({ frame->GetTarvoPanel(), panel, frame->GetRegisterNewPanel() }));

        emulator->Transponder().config.silent = true;
        QTRY_VERIFY_WITH_TIMEOUT(frame->GetTransponderPanels().isEmpty(), 15000);
        QCOMPARE(frame->LaidOutPanels(),
            QList<QWidget*>({ frame->GetTarvoPanel(), frame->GetRegisterNewPanel() }));

        emulator->Transponder().config.silent = false;
        panel = WaitForTransponderPanel(frame);
        QVERIFY(panel);
        AppSettingsInterface::Instance()->GetServerConnectionState()->SetFalse();
        frame->ShowOfflineLayout();
        QCOMPARE(frame->GetTransponderPanels(), QList<PanelTransponder*>({ panel }));
        QCOMPARE(frame->LaidOutPanels(), QList<QWidget*>({ frame->GetTarvoPanel(), panel }));
        QVERIFY(!frame->GetRegisterNewPanel()->isVisible());
        QVERIFY(frame->IsPinging());
        delete frame;
    }

private:
    static QList<QPoint> PanelPositions(FrameDevices* frame)
    {
        QList<QPoint> positions;
        for (QWidget* panel : frame->LaidOutPanels()) {
            positions.append(panel->pos());
        }
        return positions;
    }

    void ServeVersion(
        const QString& versionPath, const QString& number, const QString& filePath, const QByteArray& content)
    {
        backEnd->ServeFirmware(versionPath, number, filePath, content);
    }

    AnonymousScreen* StartAnonymous()
    {
        window = std::make_unique<MainWindow>(factory.get(), std::make_unique<RecordingPowerNotifier>());
        window->Start();
        QTest::mouseClick(window->findChild<CustomPushButton*>("pbTarvoAndTransponder"), Qt::LeftButton);
        auto* screen = qobject_cast<AnonymousScreen*>(window->CurrentScreen());
        return screen;
    }

    void PlugTarvo()
    {
        if (!bed) {
            bed = std::make_unique<UsbTestbed>();
        }
        emulator = std::make_unique<V9Emulator>(bed->AddSerialDevice(PRODUCT_ID_TARVO));
    }

    FrameDevices* WaitForFrame()
    {
        auto* screen = qobject_cast<AnonymousScreen*>(window->CurrentScreen());
        if (!screen) {
            return nullptr;
        }
        if (!QTest::qWaitFor(
                [&] { return qobject_cast<FrameDevices*>(screen->ActivePage()) != nullptr; }, 10000)) {
            return nullptr;
        }
        return qobject_cast<FrameDevices*>(screen->ActivePage());
    }

    PanelTransponder* WaitForTransponderPanel(FrameDevices* frame)
    {
        const bool found = QTest::qWaitFor(
            [&] {
                return frame->GetTransponderPanels().size() == 1
                    && frame->GetTransponderPanels().first()->HasDeviceModel()
                    && frame->GetTransponderPanels().first()->DeviceNumberLabel()->text() == "1234567";
            },
            15000);
        return found ? frame->GetTransponderPanels().first() : nullptr;
    }

    FakeLanguage* language = nullptr;
    MemorySettings* settings = nullptr;
    std::unique_ptr<FakeBackEnd> backEnd;
    std::unique_ptr<TestFactory> factory;
    std::unique_ptr<UsbTestbed> bed;
    std::unique_ptr<V9Emulator> emulator;
    std::unique_ptr<MainWindow> window;
};

QC_TEST_MAIN(TestV9Frame)
#include "tst_v9frame.moc"
