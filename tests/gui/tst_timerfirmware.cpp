/*
 * Runs firmware upgrades of an emulated timer cradle and its transponders through the real
 * overview, dialogs and bars, and checks both what the user sees and which bytes reach the
 * emulated devices. A case that needs a cradle first calls Serve, which puts version answers and
 * images on the loopback back end, and then Plug, which attaches the cradle and builds the window.
 * The overview compares the versions and raises dialogs and bars, whose buttons the test clicks.
 * The emulator records the blocks it is sent and can refuse some by rule. All of this lives in
 * members that init and cleanup build and tear down around every case.
 */
#include "support/EmulatedUsb.h"
#include "support/FakeBackEnd.h"
#include "support/TestEnvironment.h"
#include "support/TestFactory.h"
#include "support/VistrelCradleEmulatorUploads.h"

#include "FakeLanguage.h"
#include "GuiTestSetup.h"
#include "VistrelTimer/View/UpdateFirmwareDialog.h"
#include "VistrelTimer/View/VistrelDeviceOverview.h"
#include "VistrelTimer/View/VistrelDiscoveredDevices.h"
#include "VistrelTimer/View/VistrelFirmwareNotifierInfoBars.h"
#include "VistrelTimer/VistrelCradleController.h"
#include "core/AppSettingsInterface.h"
#include "gui/GuiResources.h"
#include "gui/InfoBarController.h"
#include "network/AccountModel.h"

#include <QCryptographicHash>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Makes a repeatable image whose bytes depend on position and seed, so a misplaced or missing
// block shows up when the flashed copy is compared. Image(48, 71) starts 3, 74, 145, 216 and then
// 31, since 4 * 71 + 3 = 287 wraps at 256.
QByteArray Image(int size, int seed)
{
    QByteArray image;
    for (int i = 0; i < size; ++i) {
        image.append(char((i * seed + 3) & 0xff));
    }
    return image;
}

// A label that is not found gives a marker text instead of a null pointer, so the calling QCOMPARE
// fails with a readable message rather than a crash.
QString Text(QWidget* root, const char* name)
{
    auto* label = root->findChild<QLabel*>(QLatin1String(name));
    return label ? label->text() : QStringLiteral("<none>");
}
}

// The timer firmware prompts, dialogs and bars, driven by an emulated cradle and a back end on
// loopback that names the versions and serves the files.
class TestTimerFirmware : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this once, before the first init, so the resources and meta types are there
    // for all cases.
    void initTestCase()
    {
        InitGuiResources();
        RegisterSerialNumberMetaTypes();
    }

    void init()
    {
        // The texts carry placeholders so that the cases can check the numbers and versions filled
        // in. Keys without a text here, such as tuvoLabel_Close, are expected below as the key
        // itself.
        FakeLanguage* language = FakeLanguage::Install();
        language->texts.insert("tuvoLabel_UpgradeDuration", "takes %1");
        language->texts.insert("tuvoLabel_RunningOutdatedFirmware", "%1 run %2");
        language->texts.insert("tuvoLabel_CradleRunningOutdatedFirmware", "cradle runs %1");
        language->texts.insert("tuvoLabel_RecommendUpgrading", "get %1");
        language->texts.insert("tuvoLabel_Upgrading", "Upgrading %1%");
        language->texts.insert("tuvoLabel_FinishedUpgrading", "%1 upgraded");
        language->texts.insert("tuvoLabel_FinishedUpgradingFailed", "%1 failed");
        language->texts.insert("tuvoLabel_UpdatesForFirmwareAvailable", "updates for %1");
        language->texts.insert("tuvoLabel_Selected", "%1 of %2");
        TestEnvironment::ClearFolders();
        AppSettingsInterface::Instance()->GetServerConnectionState()->Reset();
        // The settings have to be in place before UseBackEndNetwork, which is handed them together
        // with the running back end, and before Plug creates the overview.
        settings = MemorySettings::Install();
        settings->SetValue(QStringLiteral("vistreltimer/lostDevice"), 1500);
        settings->SetValue(QStringLiteral("vistreltimer/lostDeviceBuffer"), 300);
        gateway = std::make_unique<FakeBackEnd>();
        QVERIFY(gateway->Start());
        UseBackEndNetwork(settings, *gateway);
        factory = std::make_unique<TestFactory>();
        bed = std::make_unique<UsbTestbed>();
        QVERIFY(bed->IsActive());
    }

    void cleanup()
    {
        // The controller goes first, as in the main window: it still refers to its bars.
        delete bars;
        bars = nullptr;
        // Takes the message area, the overview and its dialogs along, since they are all in the
        // window's object tree. The bars object is also a child of the window; deleting it
        // beforehand removed it from that tree, so it is not deleted twice. A case that never
        // called Plug has null pointers here, which delete accepts.
        delete window;
        window = nullptr;
        // The cradle sits on a serial device that the testbed handed out, so it goes before the
        // testbed.
        cradle.reset();
        bed.reset();
        // The network manager goes while the back end it talks to still exists. The factory could
        // not go earlier than the bars, because the bar makers set in Plug hold a plain pointer to
        // it.
        NetworkManagerInterface::DeleteInstance();
        factory.reset();
        gateway.reset();
        Settings::ResetForTests();
    }

    void aNewerCradleFirmwareIsOfferedFlashedAndReported()
    {
        const QByteArray image = Image(96, 29);
        // Only the cradle is behind: it runs 1.2 and 1.3 is served. No transponder is plugged in,
        // so the transponder side needs no image.
        Serve("1.3", image, "1.2", QByteArray());
        Plug(0);
        QTRY_VERIFY_WITH_TIMEOUT(overview->CradleFirmwareDialog(), 15000);
        UpdateFirmwareDialog* dialog = overview->CradleFirmwareDialog();
        QCOMPARE(Text(dialog, "ContentLine1"), QString("cradle runs 1.2"));
        QCOMPARE(Text(dialog, "ContentLine2"), QString("get 1.3"));
        QCOMPARE(Text(dialog, "ContentLine3"), QString("takes 1"));
        QVERIFY(!window->isEnabled());
        QVERIFY(bars->CradleFirmwareBar());
        QCOMPARE(bars->CradleFirmwareBar()->TextKey(), QString("tuvoLabel_CradleFirmwareAvailable"));

        // Escape before a run cancels: the dialog goes; the bar's Upgrade asks for it again.
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY(!overview->CradleFirmwareDialog());
        QVERIFY(window->isEnabled());
        bars->CradleFirmwareBar()->UpgradeButton()->click();
        // Checked without waiting: the bar's click has to bring the dialog up before it returns.
        // It is a new object, so the pointer is fetched again.
        QVERIFY(overview->CradleFirmwareDialog());
        dialog = overview->CradleFirmwareDialog();

        // The spy is attached before the click so that progress reported at the very start of the
        // run is counted too.
        QSignalSpy progress(overview->GetCradleFirmwareUpgradeController(),
            &VistrelTimerFirmwareUpgradeControllerInterface::UpdateProgress);
        dialog->UpgradeButton()->click();
        QCOMPARE(dialog->State(), UpdateFirmwareDialog::PROGRESS);
        QVERIFY(dialog->ProgressBar()->isVisible());
        QVERIFY(!dialog->UpgradeButton()->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(dialog->State(), UpdateFirmwareDialog::RESULT, 15000);
        // The emulator's copy has to match the served file byte for byte; the dialog reaching its
        // result page alone would not prove that anything was written.
        QCOMPARE(cradle->cradleFlash.image, image);
        QVERIFY(!progress.isEmpty());
        QCOMPARE(Text(dialog, "TextLabel"), QString("tuvoLabel_CradleFinishedUpgrading"));
        QVERIFY(dialog->findChild<QLabel*>("TextLabel")->styleSheet().contains("#9ecc63"));
        QCOMPARE(dialog->UpgradeButton()->text(), QString("tuvoLabel_Close"));
        QVERIFY(!dialog->CancelButton()->isVisible());
        QVERIFY(!dialog->ProgressBar()->isVisible());
        // The finished run takes its bar away.
        QTRY_VERIFY(!bars->CradleFirmwareBar() || !bars->CradleFirmwareBar()->isVisible());
        // One button serves the whole life of the dialog: it starts the run, closes after a
        // success and tries again after a failure. Here it closes.
        dialog->UpgradeButton()->click();
        QTRY_VERIFY(!overview->CradleFirmwareDialog());
    }

    // Both are behind: the cradle's bar comes first; once the cradle is up to date the transponder
    // bar shows in the message area again.
    void theTransponderBarComesBackAfterTheCradleUpgrade()
    {
        // The cradle runs 1.2 and the transponders 2.7, so both served versions are newer.
        Serve("1.3", Image(96, 29), "2.8", Image(48, 71));
        Plug(2);
        QTRY_VERIFY_WITH_TIMEOUT(overview->CradleFirmwareDialog(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(bars->TransponderFirmwareBar(), 20000);
        // The transponder bar already exists at this point but is held back, while the cradle's
        // bar is the page on show in the message area.
        QVERIFY(bars->TransponderFirmwareBar()->IsSuppressed());
        QCOMPARE(area->currentWidget(), bars->CradleFirmwareBar());
        UpdateFirmwareDialog* dialog = overview->CradleFirmwareDialog();
        dialog->UpgradeButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(dialog->State(), UpdateFirmwareDialog::RESULT, 15000);
        dialog->UpgradeButton()->click();
        QTRY_VERIFY(!overview->CradleFirmwareDialog());

        // The bar is asked for again at each poll and tested for null first, so the wait holds
        // even if the bar is absent for a moment.
        QTRY_VERIFY_WITH_TIMEOUT(
            bars->TransponderFirmwareBar() && !bars->TransponderFirmwareBar()->IsSuppressed(), 5000);
        QCOMPARE(area->currentWidget(), bars->TransponderFirmwareBar());
        QCOMPARE(bars->TransponderFirmwareBar()->Text(), QString("updates for 2"));
        // The area is open, all the way, once every slide is over.
        QTRY_VERIFY_WITH_TIMEOUT(Settled(), 5000);
        QVERIFY(area->isVisible());
        QCOMPARE(area->maximumHeight(), 62);
        QVERIFY(bars->TransponderFirmwareBar()->isVisible());
    }

    void aCradleImageThatCannotBeFlashedEndsInAFailure()
    {
        // 17 bytes fill no whole blocks: the uploader refuses the image.
        Serve("1.3", Image(17, 5), "1.2", QByteArray());
        Plug(0);
        QTRY_VERIFY_WITH_TIMEOUT(overview->CradleFirmwareDialog(), 15000);
        UpdateFirmwareDialog* dialog = overview->CradleFirmwareDialog();
        // The second pass clicks the same button, which now reads as the retry, and has to end on
        // the same failure page with the retry still on offer.
        for (int attempt = 0; attempt < 2; ++attempt) {
            dialog->UpgradeButton()->click();
            QTRY_COMPARE_WITH_TIMEOUT(dialog->State(), UpdateFirmwareDialog::RESULT, 10000);
            QCOMPARE(Text(dialog, "TextLabel"), QString("tuvoLabel_CradleFinishedUpgradingFailed"));
            QVERIFY(dialog->findChild<QLabel*>("TextLabel")->styleSheet().contains("#f6af01"));
            QCOMPARE(dialog->UpgradeButton()->text(), QString("tuvoButton_TryAgain"));
            QVERIFY(dialog->CancelButton()->isVisible());
        }
        // Not a single block reached the cradle in either attempt: the image was turned down
        // before anything was sent, so the cradle keeps its old firmware.
        QVERIFY(cradle->cradleFlash.order.isEmpty());
        // After the failure the keys cancel again.
        QTest::keyClick(dialog, Qt::Key_Return);
        QTRY_VERIFY(!overview->CradleFirmwareDialog());
    }

    void aLostCradleTakesItsDialogAlong()
    {
        Serve("1.3", Image(96, 29), "1.2", QByteArray());
        Plug(0);
        QTRY_VERIFY_WITH_TIMEOUT(overview->CradleFirmwareDialog(), 15000);
        // A QPointer turns null when its object is deleted, which is how the dialog's end is seen
        // below without touching freed memory.
        QPointer<UpdateFirmwareDialog> dialog = overview->CradleFirmwareDialog();
        cradle->Unplug();
        QTRY_VERIFY_WITH_TIMEOUT(!overview->GetCradleFirmwareUpgradeController(), 15000);
        QTRY_VERIFY(!dialog);
        QVERIFY(window->isEnabled());
        // Losing the cradle ends the cradle's upgrade controller only; the one for the
        // transponders stays.
        QVERIFY(overview->GetTransponderFirmwareUpgradeController());
    }

    void transpondersAreUpgradedWithOneFailureAndRetried()
    {
        const QByteArray image = Image(48, 71);
        // The cradle already runs the 1.2 that is served, so it gets no offer and needs no image.
        // The transponders run 2.7 and are offered 2.8.
        Serve("1.2", QByteArray(), "2.8", image);
        Plug(3);
        // A transponder that took the image runs it after its restart and says so.
        cradle->flashedTransponderVersion = std::make_pair(quint8(2), quint8(8));
        bool refuse = true;
        const quint32 failing = 9002;
        // The flag is captured by reference, so setting refuse to false later lets the retry
        // through without a new rule. Only block 1 of transponder 9002 is refused; its other
        // blocks and the other transponders' blocks are accepted.
        cradle->transponderRule = [&refuse, failing](quint32 serial, int index) {
            return refuse && serial == failing && index == 1 ? BlockAction::Refuse : BlockAction::Accept;
        };
        QTRY_VERIFY_WITH_TIMEOUT(
            bars->TransponderFirmwareBar() && bars->TransponderFirmwareBar()->isVisible(), 20000);
        QCOMPARE(bars->TransponderFirmwareBar()->Text(), QString("updates for 3"));
        QVERIFY(!overview->CradleFirmwareDialog());

        // The signal's first argument is the number of transponders still behind. The spy starts
        // before the run so that the drop from three to one is seen.
        QSignalSpy outdated(overview->GetTransponderFirmwareUpgradeController(),
            &VistrelTimerFirmwareUpgradeControllerInterface::FoundOutdatedVistrels);
        bars->TransponderFirmwareBar()->UpgradeButton()->click();
        QVERIFY(overview->TransponderFirmwareDialog());
        UpdateFirmwareDialog* dialog = overview->TransponderFirmwareDialog();
        QCOMPARE(Text(dialog, "ContentLine1"), QString("3 run 2.7"));
        // The duration grows with the number of transponders, two for each: three give 6 here, and
        // the retry of a single one gives 2 below.
        QCOMPARE(Text(dialog, "ContentLine3"), QString("takes 6"));
        dialog->UpgradeButton()->click();
        // The scanner is in firmware mode from the click until the run is over, whether it
        // succeeds, fails in part or is cancelled. The cases wait for the mode to end, as that may
        // come a little after the result page.
        QVERIFY(Scanner()->IsTransponderFirmwareModeActive());
        QTRY_COMPARE_WITH_TIMEOUT(dialog->State(), UpdateFirmwareDialog::RESULT, 30000);
        QCOMPARE(Text(dialog, "TextLabel"), QString("1 failed"));
        QVERIFY(dialog->findChild<QLabel*>("TextLabel")->styleSheet().contains("#f6af01"));
        QCOMPARE(dialog->UpgradeButton()->text(), QString("tuvoButton_RetryFailedChips"));
        QVERIFY(dialog->CancelButton()->isVisible());
        QTRY_VERIFY(!Scanner()->IsTransponderFirmwareModeActive());
        for (const quint32 serial : { 9001u, 9003u }) {
            QCOMPARE(cradle->transponderFlash[serial].image, image);
        }

        // The upgraded ones report the new version; the retry is for the one that failed alone.
        QTRY_VERIFY_WITH_TIMEOUT(!outdated.isEmpty() && outdated.last().at(0).toInt() == 1, 15000);
        // The upgraded transponders restart, yet keep their tiles, and none appears twice under
        // its new version.
        QCOMPARE(overview->Grid()->Tiles().size(), size_t(3));
        // The block counts of the two that succeeded are kept here and compared after the retry.
        // Equal counts prove that the retry sent them nothing, which comparing images could not
        // show, because a second flash would leave the same bytes.
        const qsizetype firstBlocks = cradle->transponderFlash[9001].order.size();
        const qsizetype thirdBlocks = cradle->transponderFlash[9003].order.size();
        refuse = false;
        dialog->UpgradeButton()->click();
        QCOMPARE(dialog->State(), UpdateFirmwareDialog::PROGRESS);
        QCOMPARE(Text(dialog, "ContentLine3"), QString("takes 2"));
        QVERIFY(!dialog->findChild<QWidget*>("Widget")->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(dialog->State(), UpdateFirmwareDialog::RESULT, 30000);
        QCOMPARE(Text(dialog, "TextLabel"), QString("1 upgraded"));
        QVERIFY(dialog->findChild<QLabel*>("TextLabel")->styleSheet().contains("#9ecc63"));
        QCOMPARE(dialog->UpgradeButton()->text(), QString("tuvoLabel_Close"));
        QCOMPARE(cradle->transponderFlash[failing].image, image);
        QVERIFY(cradle->transponderFlash[failing].complete);
        QCOMPARE(cradle->transponderFlash[9001].order.size(), firstBlocks);
        QCOMPARE(cradle->transponderFlash[9003].order.size(), thirdBlocks);
        for (const quint32 serial : { 9001u, 9002u, 9003u }) {
            QVERIFY2(cradle->transponderFlash[serial].errors.isEmpty(),
                qPrintable(cradle->transponderFlash[serial].errors.join("; ")));
        }
        QTRY_VERIFY(!Scanner()->IsTransponderFirmwareModeActive());
    }

    void cancelDuringARunCancelsItWhileTheCloseKeysDoNothing()
    {
        Serve("1.2", QByteArray(), "2.8", Image(64, 7));
        Plug(1);
        // Block 1 is never taken: the run would go on retrying it.
        cradle->transponderRule
            = [](quint32, int index) { return index == 1 ? BlockAction::Refuse : BlockAction::Accept; };
        QTRY_VERIFY_WITH_TIMEOUT(
            bars->TransponderFirmwareBar() && bars->TransponderFirmwareBar()->isVisible(), 20000);
        bars->TransponderFirmwareBar()->UpgradeButton()->click();
        QPointer<UpdateFirmwareDialog> dialog = overview->TransponderFirmwareDialog();
        QVERIFY(dialog);
        QSignalSpy rejected(dialog.data(), &UpdateFirmwareDialog::Rejected);
        dialog->UpgradeButton()->click();
        // Refused blocks are recorded too, so block 1 in the list means that the run is under way
        // and has met the refusal. Keys sent sooner might not hit a running upgrade.
        QTRY_VERIFY_WITH_TIMEOUT(cradle->transponderFlash[9001].order.contains(1), 10000);
        for (const int key : { Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter }) {
            QTest::keyClick(dialog.data(), Qt::Key(key));
        }
        // Carries out pending deleteLater calls now. Without this, a dialog that a key had wrongly
        // closed could still be alive at the next check and the case would pass.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(dialog);
        QCOMPARE(dialog->State(), UpdateFirmwareDialog::PROGRESS);
        QCOMPARE(rejected.size(), 0);
        QVERIFY(Scanner()->IsTransponderFirmwareModeActive());

        dialog->CancelButton()->click();
        // Cancel reports the rejection before click returns, and exactly once; the three keys
        // before it added none.
        QCOMPARE(rejected.size(), 1);
        QTRY_VERIFY(!dialog);
        QTRY_VERIFY(!Scanner()->IsTransponderFirmwareModeActive());
        QVERIFY(!cradle->transponderFlash[9001].complete);
    }

    void theProgressChunkNeverRoundsMoreThanItIsWide_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("radius");
        // The expected radius is the percentage itself up to a ceiling of 15: 7 percent gives 7
        // pixels, 60 percent gives 15.
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("7") << 7 << 7;
        QTest::newRow("15") << 15 << 15;
        QTest::newRow("60") << 60 << 15;
    }

    void theProgressChunkNeverRoundsMoreThanItIsWide()
    {
        QFETCH(int, percent);
        QFETCH(int, radius);
        QWidget parent;
        // The dialog is made without a controller, because progress is fed in by hand below. The
        // warning has to be announced beforehand, and Qt Test fails the case if it does not come.
        QTest::ignoreMessage(QtWarningMsg, "Firmware dialog opened without an upgrade controller");
        auto* dialog = new CradleFirmwareUpdateDialog("1.2", "1.3", nullptr, &parent);
        dialog->OnUpdatedProgress(quint8(percent));
        const QString style = dialog->ProgressBar()->styleSheet();
        // Both corners use the same placeholder, and a single arg call fills every occurrence of
        // it.
        QVERIFY(style.contains(
            QString("border-top-left-radius: %1px;border-bottom-left-radius: %1px;").arg(radius)));
        QCOMPARE(dialog->ProgressBar()->value(), percent);
        QCOMPARE(dialog->ProgressBar()->format(), QString("Upgrading %1%").arg(percent));
        delete dialog;
    }

    void theTransponderBarFollowsTheCountAndTheLanguage()
    {
        Serve("1.2", QByteArray(), "2.8", Image(48, 71));
        Plug(2);
        QTRY_VERIFY_WITH_TIMEOUT(
            bars->TransponderFirmwareBar() && bars->TransponderFirmwareBar()->isVisible(), 20000);
        auto* bar = qobject_cast<TransponderFirmwareNotifierInfoBar*>(bars->TransponderFirmwareBar());
        QVERIFY(bar);
        QCOMPARE(bar->Text(), QString("updates for 2"));
        QSignalSpy visibility(bar, &InfoBar::VisibilityChanged);
        // The count is still 2, so the bar must not announce a change of visibility.
        bar->OnFoundOutdatedVistrels(2);
        QCOMPARE(visibility.size(), 0);
        static_cast<FakeLanguage*>(Languages::Instance())
            ->texts.insert("tuvoLabel_UpdatesForFirmwareAvailable", "%1 behind");
        static_cast<FakeLanguage*>(Languages::Instance())->texts.insert("tuvoButton_UpgradeFirmware", "Go");
        Q_EMIT bars->LanguageChanged();
        // The bar builds its text anew from the count it remembers: no count is passed with the
        // language change, yet the 2 is still there.
        QCOMPARE(bar->Text(), QString("2 behind"));
        QCOMPARE(bar->UpgradeButton()->text(), QString("Go"));
        // With none behind any more, the bar hides, and the last visibility signal carries false.
        bar->OnFoundOutdatedVistrels(0);
        QVERIFY(!visibility.isEmpty());
        QCOMPARE(visibility.last().at(0).toBool(), false);

        // A bar made for anything but an overview stays unconnected.
        QTest::ignoreMessage(QtWarningMsg, "Called constructor not from VistrelDeviceOverview");
        // The test object itself serves as the wrong kind of source. Each ignoreMessage covers one
        // warning, so it is repeated for the second bar.
        TransponderFirmwareNotifierInfoBar stray(this, nullptr);
        QTest::ignoreMessage(QtWarningMsg, "Called constructor not from VistrelDeviceOverview");
        CradleFirmwareNotifierInfoBar strayCradle(this, nullptr);
    }

private:
    // A side that a case does not want upgraded gets a version that is not newer and an empty
    // image.
    void Serve(const QString& cradleVersion, const QByteArray& cradleImage, const QString& transponderVersion,
        const QByteArray& transponderImage)
    {
        Answer("version/vistrelTimer/communicator", "files/communicator.upd", cradleVersion, cradleImage);
        Answer("version/vistrelTimer/transponder", "files/transponder.upd", transponderVersion,
            transponderImage);
    }

    void Answer(
        const QString& versionPath, const QString& filePath, const QString& version, const QByteArray& file)
    {
        // The checksum is computed from the very bytes served under the url, so the download
        // always matches its announcement. A case that wants a failure has to get it from the
        // image or from the emulator's rule.
        const QJsonObject answer { { "number", version },
            { "md5sum",
                QString::fromLatin1(QCryptographicHash::hash(file, QCryptographicHash::Md5).toHex()) },
            { "url", gateway->Url(filePath) } };
        gateway->SetResponse(versionPath, FakeResponse::Json(answer));
        gateway->SetResponse(filePath, FakeResponse::Text(file, 200, "application/octet-stream"));
    }

    // The window as the application composes it: the message area with its controller above the
    // overview, the firmware bars made by the factory, the dialogs over the whole window.
    void Plug(int transponders)
    {
        cradle = std::make_unique<VistrelCradleUploadEmulator>(
            bed->AddSerialDevice(VistrelCradleEmulator::ProductId));
        // Serials count up from 9001, so Plug(3) gives 9001, 9002 and 9003, the numbers the cases
        // use.
        cradle->AddTransponders(transponders, 9001);
        window = new QWidget();
        window->resize(1000, 700);
        auto* layout = new QVBoxLayout(window);
        area = new QStackedWidget(window);
        layout->addWidget(area);
        auto* central = new QWidget(window);
        layout->addWidget(central, 1);
        auto* centralLayout = new QVBoxLayout(central);
        bars = new InfoBarController(area, window);
        TestFactory* made = factory.get();
        bars->SetTransponderFirmwareBarMaker([made](QObject* source, QWidget* parent) {
            return made->CreateTransponderFirmwareNotifierInfoBar(source, parent);
        });
        bars->SetCradleFirmwareBarMaker([made](QObject* source, QWidget* parent) {
            return made->CreateCradleFirmwareNotifierInfoBar(source, parent);
        });
        overview = qobject_cast<VistrelDeviceOverview*>(
            factory->CreateVistrelDeviceOverview(&backOffice, central));
        // In a helper, QVERIFY returns from the helper only; the case is marked as failed, but its
        // own code goes on.
        QVERIFY(overview);
        centralLayout->addWidget(overview);
        connect(overview, &VistrelDeviceOverview::ShowInfoBar, bars, &InfoBarController::ShowInfoBar);
        window->show();
    }

    // No slide of the message area or the overlay under way.
    bool Settled() const
    {
        // The search covers all descendants of the controller. An empty list counts as settled
        // too, since none_of is true for it.
        const QList<QPropertyAnimation*> slides = bars->findChildren<QPropertyAnimation*>();
        return std::none_of(slides.begin(), slides.end(),
            [](QPropertyAnimation* slide) { return slide->state() == QAbstractAnimation::Running; });
    }

    VistrelCradleController* Scanner() const
    {
        // Null if the overview has no scanner of this type. The callers use the result directly,
        // so they ask only while the cradle is attached.
        return qobject_cast<VistrelCradleController*>(overview->Scanner());
    }

    MemorySettings* settings = nullptr;
    // A partner who is logged in: the overview makes the firmware controllers for such a session.
    PartnerBackOffice backOffice { true };
    std::unique_ptr<FakeBackEnd> gateway;
    std::unique_ptr<TestFactory> factory;
    std::unique_ptr<UsbTestbed> bed;
    std::unique_ptr<VistrelCradleUploadEmulator> cradle;
    // Plain pointers, because the Qt object tree owns these four: the window is the root and is
    // deleted in cleanup. Plug sets all of them afresh.
    QWidget* window = nullptr;
    VistrelDeviceOverview* overview = nullptr;
    InfoBarController* bars = nullptr;
    QStackedWidget* area = nullptr;
};

QC_TEST_MAIN(TestTimerFirmware)
#include "tst_timerfirmware.moc"
