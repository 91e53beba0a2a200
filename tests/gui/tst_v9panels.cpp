// The V9 device cards and notices on their own: what they show, what their buttons do, and that an
// uncloseable progress notice always ends.

#include "support/RecordingDesktopServices.h"
#include "support/TestEnvironment.h"

#include "FakeLanguage.h"
#include "core/AppSettingsInterface.h"
#include "gui/ErrorWatcher.h"
#include "gui/FirmwareNotices.h"
#include "gui/GuiResources.h"
#include "gui/LabelItem.h"
#include "gui/PanelBelmix.h"
#include "gui/PanelCorvane.h"
#include "gui/PanelRegisterNew.h"
#include "gui/PanelTarvo.h"
#include "gui/PanelTransponder.h"
#include "hardware/CorvaneBLEDetector.h"
#include "hardware/CorvaneCCDetector.h"
#include "hardware/CorvaneDetector.h"
#include "model/CorvaneBLEData.h"
#include "model/CorvaneCCData.h"
#include "model/FirmwareTargetInterface.h"
#include "model/TransponderData.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>

namespace {

// A firmware target that names one version as current.
class FixedTarget : public FirmwareTargetInterface {
public:
    // IsDifferentFrom compares for inequality, not for older or newer. With 263 as current, a
    // transponder on 262 gets an offer, one on 263 does not, and 264 would count as different too.
    quint16 current = 263;
    bool IsDifferentFrom(quint16 version) const override { return version != current; }
};

// Works for panels that hold a label named "statusText". The result of findChild is used
// unchecked, so a renamed label crashes the test instead of failing it.
QString StatusText(QWidget* panel) { return panel->findChild<QLabel*>("statusText")->text(); }

} // namespace

// A panel made with new belongs to the frame widget on the stack, which deletes it at the end of
// the test. Objects that a panel or a specification points to are declared before it, so that they
// are destroyed after it.
class TestV9Panels : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { InitGuiResources(); }

    // Runs before each test and each data row. The battery test overwrites "more than" and "less
    // than" with other words, and inserting the texts again here gives its next row the wording it
    // expects.
    void init()
    {
        language = FakeLanguage::Install();
        language->texts.insert("tuvoLabel_LessThan", "less than");
        language->texts.insert("tuvoLabel_MoreThan", "more than");
        language->texts.insert("tuvoLabel_Day", "day");
        language->texts.insert("tuvoLabel_Days", "days");
    }

    // The 100 ms limit of the watchdog test must not reach the tests after it. Qt Test calls
    // cleanup after a failed test as well, which a line at the end of that test would miss.
    void cleanup() { ErrorWatcher::OverrideTimeoutMsForTests(ErrorWatcher::FIRMWARE_UPGRADE, -1); }

    void ProgressNoticeEndsOnlyWhenItsOwnerHidesIt()
    {
        // Declared before the notice, which is its child on the stack. The notice is then
        // destroyed first and leaves its parent; in the other order the parent would try to delete
        // a stack object.
        QWidget owner;
        owner.show();
        NoticeFirmwareUpdateProgress notice(QStringLiteral("tuvoLabel_UpdatingTxFirmware"), &owner);
        QCOMPARE(notice.findChild<QLabel*>("labelNotice")->text(), QString("tuvoLabel_UpdatingTxFirmware"));
        QCOMPARE(notice.Progress(), 0);
        notice.setModal(true);
        notice.show();
        notice.onFirmwareUpdateProgress(42);
        QCOMPARE(notice.findChild<QProgressBar*>("progressBar")->value(), 42);
        // Escape, close() and a click are the user's ways to get rid of a dialog. close() returns
        // false when the widget refuses the close event, and the notice has to be visible after
        // all three.
        QTest::keyClick(&notice, Qt::Key_Escape);
        QVERIFY(!notice.close());
        QTest::mouseClick(&notice, Qt::LeftButton);
        QVERIFY(notice.isVisible());
        notice.ResetProgress();
        QCOMPARE(notice.Progress(), 0);
        // Dismiss is the way out for the owner, and it works on the same notice that has just
        // refused close().
        notice.Dismiss();
        QVERIFY(!notice.isVisible());
        QCOMPARE(notice.size(), QSize(420, 200));
    }

    void SupportLinkOpensTheHelpPageInTheUsersLanguage_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("query");
        QTest::newRow("dutch") << "nl"
                               << "language=nl_NL";
        QTest::newRow("english") << "en"
                                 << "language=en_US";
        // A language other than the two above: "ja" gets the English page, so the query falls back
        // to en_US instead of carrying an unsupported code.
        QTest::newRow("japanese") << "ja"
                                  << "language=en_US";
    }
    void SupportLinkOpensTheHelpPageInTheUsersLanguage()
    {
        QFETCH(QString, code);
        QFETCH(QString, query);
        // Set before the notice is built, so the result does not depend on whether the code is
        // read at construction or at the click.
        language->code = code;
        RecordingDesktopServices desktop;
        NoticeTarvoV1Found notice(nullptr, &desktop);
        QVERIFY(notice.findChild<QLabel*>("line3")->text().contains("Support team"));
        // Emits the label's own signal by name, which saves finding the link's position in the
        // laid-out text. The "#" is just the link's target; the address that opens has the path
        // "/s/" and must come from the notice.
        QMetaObject::invokeMethod(notice.findChild<QLabel*>("line3"), "linkActivated", Q_ARG(QString, "#"));
        QCOMPARE(desktop.openedUrls.size(), 1);
        QCOMPARE(desktop.openedUrls.first().path(), QString("/s/"));
        QCOMPARE(desktop.openedUrls.first().query(), query);
    }

    void RegisterCardOpensTheProductsPage()
    {
        language->code = "nl";
        RecordingDesktopServices desktop;
        PanelRegisterNew panel(nullptr);
        // Has to come before the clicks, so that the address ends up in the recorder.
        panel.SetDesktopServices(&desktop);
        panel.show();
        // The round picture is no button of its own.
        QTest::mouseClick(panel.findChild<QPushButton*>("buttonRegisterNew"), Qt::LeftButton);
        QVERIFY(desktop.openedUrls.isEmpty());
        QTest::mouseClick(panel.findChild<QPushButton*>("actionButton"), Qt::LeftButton);
        // Comparing the whole list also fails if one click opens the page twice. The language code
        // "nl" is part of the path here, not a query as on the help page.
        QCOMPARE(desktop.openedUrls,
            QList<QUrl>({ QUrl(AppSettingsInterface::Instance()->GetAccountServerUrl() + "nl/products/") }));
    }

    // The rows sit on the edges of a day of 86400 seconds. 86399 is under one day, while 86400 is
    // already "more than 1 day", with the singular word. 431998 is four days and 86398 seconds, so
    // still "more than 4 days"; one second later, at 431999, the text becomes a plain "5 days",
    // one second short of five full days.
    void BatteryRowFollowsTheRemainingTime_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("86399") << 86399 << "less than 1 day";
        QTest::newRow("86400") << 86400 << "more than 1 day";
        QTest::newRow("172800") << 172800 << "more than 2 days";
        QTest::newRow("259200") << 259200 << "more than 3 days";
        QTest::newRow("431998") << 431998 << "more than 4 days";
        QTest::newRow("431999") << 431999 << "5 days";
    }
    void BatteryRowFollowsTheRemainingTime()
    {
        QFETCH(int, seconds);
        QFETCH(QString, text);
        FixedTarget target;
        TransponderSpecification transponder(&target);
        transponder.SetFirmwareVersion("263");
        PanelTransponder panel(nullptr);
        // The test makes this connection itself, before the battery time is set, since the panel
        // learns the time through this signal.
        connect(&transponder, &TransponderSpecification::BatteryInfoReceived, &panel,
            &PanelTransponder::OnBatteryInfoReceived);
        panel.SetTransponderModel(&transponder);
        // isVisible() is true only when the parents are shown too, so the check on the row needs a
        // shown panel.
        panel.show();
        transponder.SetBatteryTime(seconds);
        QVERIFY(panel.BatteryRow()->isVisible());
        QCOMPARE(panel.BatteryRow()->Text(), text);
        // A language change keeps the view, in the new language.
        language->texts.insert("tuvoLabel_MoreThan", "over");
        language->texts.insert("tuvoLabel_LessThan", "under");
        // Both the row and the panel are told, and neither call may lose the remaining time or
        // bring back the old words: "more than 2 days" has to become "over 2 days". The "5 days"
        // row contains neither phrase and stays as it is.
        panel.BatteryRow()->OnLanguageChanged();
        panel.OnLanguageChanged();
        QCOMPARE(panel.BatteryRow()->Text(),
            QString(text).replace("more than", "over").replace("less than", "under"));
    }

    void TransponderBelowTheMinimumFirmwareShowsNoBattery()
    {
        TransponderSpecification transponder(nullptr);
        transponder.SetFirmwareVersion("4");
        PanelTransponder panel(nullptr);
        connect(&transponder, &TransponderSpecification::BatteryInfoReceived, &panel,
            &PanelTransponder::OnBatteryInfoReceived);
        panel.SetTransponderModel(&transponder);
        panel.show();
        // 200000 seconds would read "more than 2 days" on a transponder with newer firmware, so it
        // is the version 4 that keeps the row hidden. The language change that follows must not
        // bring the row up either.
        transponder.SetBatteryTime(200000);
        panel.OnLanguageChanged();
        QVERIFY(!panel.BatteryRow()->isVisible());
    }

    // Takes one panel through its states in order: no model, offer, busy, failure with a new
    // offer, failure without one. Each step starts from what the step before left behind, so the
    // steps can't be reordered.
    void TransponderOfferBusyAndFailure()
    {
        FixedTarget target;
        TransponderSpecification transponder(&target);
        transponder.SetFirmwareVersion("262");
        PanelTransponder panel(nullptr);
        panel.show();
        // Unbound: nothing matches, nothing is offered.
        QVERIFY(!panel.MatchesLabel(QString()));
        panel.UpdateStatus();
        QVERIFY(!panel.IsActionButtonVisible());
        QSignalSpy download(&panel, &PanelTransponder::DownloadTransponderFirmware);
        // Without a model there is no action, so a click must not request a download. The count of
        // 0 also gives the later counts a clean start.
        QTest::mouseClick(panel.findChild<QPushButton*>("actionButton"), Qt::LeftButton);
        QCOMPARE(download.count(), 0);

        // Binding the model is enough to show the offer, with no further UpdateStatus call: 262
        // differs from the target's 263.
        panel.SetTransponderModel(&transponder);
        QVERIFY(panel.IsActionButtonVisible());
        QCOMPARE(panel.GetAction(), PanelBase::UPDATE_FIRMWARE);
        QTest::mouseClick(panel.findChild<QPushButton*>("actionButton"), Qt::LeftButton);
        QCOMPARE(download.count(), 1);
        QVERIFY(panel.BusyAnimation());
        // A failure shows, and the device still has its old firmware: the update is offered again.
        panel.OnUploadFirmwareError();
        QVERIFY(!panel.BusyAnimation());
        QCOMPARE(StatusText(&panel), QString("tuvoError_FwUpdateFailed"));
        QVERIFY(panel.IsActionButtonVisible());
        // The first failure must have cleared the busy state completely, or this second click
        // would not raise the count to 2. It also makes the panel busy again for the next failure.
        QTest::mouseClick(panel.findChild<QPushButton*>("actionButton"), Qt::LeftButton);
        QCOMPARE(download.count(), 2);
        // Up to date by then: the failure shows without an offer.
        transponder.SetFirmwareVersion("263");
        // The same call gives another text than before, because the version is compared again at
        // the time of the failure: 263 now equals the target, so there is nothing left to offer.
        panel.OnUploadFirmwareError();
        QCOMPARE(StatusText(&panel), QString("tuvoError_UpgradeFirmware"));
        QVERIFY(!panel.IsActionButtonVisible());
    }

    // The watchdog fires while the serial notice is open: the notice ends, the failure shows,
    // and log-out is allowed again.
    void TarvoWatchdogEndsTheSerialNotice()
    {
        // Set before the upgrade starts, so that the watchdog uses the short limit. 100 ms leaves
        // ample room within the 5 seconds waited below.
        ErrorWatcher::OverrideTimeoutMsForTests(ErrorWatcher::FIRMWARE_UPGRADE, 100);
        QWidget frame;
        auto* panel = new PanelTarvo(&frame, true);
        frame.show();
        QSignalSpy allowed(panel, &PanelTarvo::AllowLoggingOut);
        QSignalSpy download(panel, &PanelTarvo::DownloadTarvoFirmware);
        // Gives the action button its update action, so that the click below has something to
        // start.
        panel->ShowFirmwareUpdateRequired();
        QTest::mouseClick(panel->findChild<QPushButton*>("actionButton"), Qt::LeftButton);
        QCOMPARE(download.count(), 1);
        // takeFirst also removes the "false" sent by the click. The count of 1 further down
        // therefore covers just what came later, the single "true" that allows log-out again.
        QCOMPARE(allowed.takeFirst().first().toBool(), false);
        panel->UpgradeFirmwareOnSerial("v9_tarvo.dat");
        QVERIFY(panel->ProgressNotice()->isVisible());
        // The test emits the panel's own signal in place of the flashing code, which shows that
        // the signal reaches the notice.
        Q_EMIT panel->SetUpgradeProgress(40);
        QCOMPARE(panel->ProgressNotice()->Progress(), 40);

        QTRY_VERIFY_WITH_TIMEOUT(!panel->ProgressNotice()->isVisible(), 5000);
        QCOMPARE(StatusText(panel), QString("tuvoError_UpgradeFirmware"));
        QCOMPARE(allowed.size(), 1);
        QCOMPARE(allowed.first().first().toBool(), true);
        QVERIFY(!panel->BusyAnimation());
    }

    void TarvoSerialFailureAndLossEndTheNotice()
    {
        QWidget frame;
        auto* panel = new PanelTarvo(&frame, false);
        frame.show();
        QSignalSpy allowed(panel, &PanelTarvo::AllowLoggingOut);
        panel->UpgradeFirmwareOnSerial("v9_tarvo.dat");
        panel->OnSerialUpgradeFailed();
        // This panel keeps its notice object after hiding it, so the check is on visibility. The
        // Corvane and Belmix panels return null once theirs has ended.
        QVERIFY(!panel->ProgressNotice()->isVisible());
        QCOMPARE(StatusText(panel), QString("tuvoError_UpgradeFirmware"));
        QCOMPARE(allowed.size(), 1);

        // The same notice serves the next upgrade; losing the key ends it at progress 0 and
        // returns to the not-connected view.
        panel->UpgradeFirmwareOnSerial("v9_tarvo.dat");
        Q_EMIT panel->SetUpgradeProgress(70);
        panel->CloseFirmwareProgress();
        QVERIFY(!panel->ProgressNotice()->isVisible());
        QCOMPARE(panel->ProgressNotice()->Progress(), 0);
        // One more than after the failure above: each round of starting and ending an upgrade
        // sends a single signal, however it ends.
        QCOMPARE(allowed.size(), 2);
        QCOMPARE(panel->findChild<QStackedWidget*>("stackedWidget")->currentIndex(), 1);
    }

    void TarvoHintsFollowTheTransponderInAnonymousWork()
    {
        QWidget frame;
        auto* panel = new PanelTarvo(&frame, false);
        frame.show();
        // No hints before the key was found.
        panel->SetAnonymousHintsVisible(true);
        QVERIFY(!panel->FirstHint());
        panel->ShowOnlineView();
        QVERIFY(panel->FirstHint()->isVisible());
        QCOMPARE(panel->FirstHint()->text(), QString("tuvoLabel_LoginAnonymous"));
        // The argument does not switch both hints alike: true hides the second hint and false
        // shows it.
        panel->SetAnonymousHintsVisible(true);
        QVERIFY(!panel->SecondHint()->isVisible());
        panel->SetAnonymousHintsVisible(false);
        QVERIFY(panel->SecondHint()->isVisible());
    }

    // A drive upgrade that succeeds shows its result and the instructions, which close when the
    // key is found again.
    void TarvoDriveUpgradeShowsTheInstructions()
    {
        QWidget frame;
        auto* panel = new PanelTarvo(&frame, true);
        frame.show();
        QSignalSpy allowed(panel, &PanelTarvo::AllowLoggingOut);
        bool sawNotice = false;
        // The timer has to be set before the call below, which does not return while the
        // instructions are open. It fires inside that call, notes that they are visible and closes
        // them through ResetConnectedView; without it the call would keep waiting.
        QTimer::singleShot(200, panel, [&] {
            sawNotice = panel->UpgradedNotice() && panel->UpgradedNotice()->isVisible();
            panel->ResetConnectedView();
        });
        panel->OnMassStorageDeviceFirmwareUpgradeFinished(true);
        QVERIFY(sawNotice);
        QCOMPARE(StatusText(panel), QString("tuvoLabel_TarvoFirmwareUpgraded"));
        QCOMPARE(allowed.size(), 1);
        QVERIFY(!panel->UpgradedNotice());

        // A failure shows its text and returns without opening instructions, so no timer is needed
        // to close them.
        panel->OnMassStorageDeviceFirmwareUpgradeFinished(false);
        QCOMPARE(StatusText(panel), QString("tuvoError_UpgradeFirmware"));
        QVERIFY(!panel->UpgradedNotice());
    }

    // The chain holds only the images that differ; a chain whose flashing fails ends its notice.
    void CorvaneChainAndItsFailure()
    {
        CorvaneCCSpecification ccSpecification;
        CorvaneBLESpecification bleSpecification;
        CorvaneCCDetector cc(nullptr, &ccSpecification);
        CorvaneBLEDetector ble(nullptr, &bleSpecification);
        CorvaneDetector corvane(&cc, &ble);
        QWidget frame;
        auto* panel = new PanelCorvane(&corvane, &frame);
        frame.show();
        // The first flag stands for the CC image and the second for the BL image. With both set,
        // the CC image comes first in the chain.
        panel->SetFirmwareFlags(false, true);
        QCOMPARE(panel->FirmwareFiles(), QStringList({ "firmware_corvane_bl.dat" }));
        panel->SetFirmwareFlags(true, true);
        QCOMPARE(
            panel->FirmwareFiles(), QStringList({ "firmware_corvane_cc.dat", "firmware_corvane_bl.dat" }));
        panel->ShowFirmwareUpdateRequired();
        // The CAN board refuses at once (there is no image file): the notice that the click
        // opened has ended again and the failure shows.
        QTest::mouseClick(panel->findChild<QPushButton*>("actionButton"), Qt::LeftButton);
        QVERIFY(!panel->ProgressNotice());
        QCOMPARE(StatusText(panel), QString("tuvoError_UpgradeFirmware"));
        // Unlike the transponder card, this one does not offer the update again after a failure.
        QVERIFY(!panel->IsActionButtonVisible());
    }

    void BelmixClickStartsItsImageAndARefusalEndsTheNotice()
    {
        V9DeviceBaseDetector detector;
        QWidget frame;
        auto* panel = new PanelBelmix(&detector, &frame);
        frame.show();
        QSignalSpy start(&detector, &V9DeviceBaseDetector::StartUpgradingFirmware);
        // Before an update is required the button has no action, so the detector must not be asked
        // to start.
        QTest::mouseClick(panel->findChild<QPushButton*>("actionButton"), Qt::LeftButton);
        QCOMPARE(start.count(), 0);
        panel->ShowFirmwareUpdateRequired();
        QTest::mouseClick(panel->findChild<QPushButton*>("actionButton"), Qt::LeftButton);
        QCOMPARE(start.count(), 1);
        QCOMPARE(start.first().first().toString(), QString("firmware_belmix.dat"));
        // There is no image file, so the flashing is refused at once and its notice ends.
        QVERIFY(!panel->ProgressNotice());
        QCOMPARE(StatusText(panel), QString("tuvoError_UpgradeFirmware"));
    }

private:
    // Set again by init before each test, so that a test can change the code or the texts.
    FakeLanguage* language = nullptr;
};

QC_TEST_MAIN(TestV9Panels)
#include "tst_v9panels.moc"
