/*
 * Checks the card widget's status area, action button, styling and timeout watcher, and the text
 * row that shows battery life. Texts come from a fake language whose table a test fills and later
 * swaps, after which OnLanguageChanged has to be called for the widgets to pick up the new words.
 * Panels are shown first where visibility is checked, because a child of a hidden parent never
 * counts as visible. The watcher's timeout override is shared by all watchers and is therefore put
 * back before each test.
 */
#include "support/TestEnvironment.h"

#include "FakeLanguage.h"
#include "gui/ErrorWatcher.h"
#include "gui/GuiResources.h"
#include "gui/LabelItem.h"
#include "gui/PanelBase.h"

#include <QFrame>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QSignalSpy>

namespace {

// Counts the timeouts and takes the watcher's flag inside the handler, so a test can see both
// afterwards.
class ProbePanel : public PanelBase {
public:
    using PanelBase::PanelBase;
    int timeouts = 0;
    bool wasUpgradeWatch = false;
    void OnErrorWatcherTimeOut() override
    {
        ++timeouts;
        wasUpgradeWatch = GetErrorWatcher()->TakeErrorType2();
    }
};

// The name must match the object name of a child label; findChild returns null otherwise.
QLabel* Label(QWidget* w, const char* name) { return w->findChild<QLabel*>(name); }

} // namespace

class TestPanelBase : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { InitGuiResources(); }

    void init()
    {
        language = FakeLanguage::Install();
        // Here -1 removes the override, so the regular 30000 ms applies again. Without it, the 50
        // ms set by one test would carry over to the next.
        ErrorWatcher::OverrideTimeoutMsForTests(ErrorWatcher::FIRMWARE_UPGRADE, -1);
    }

    void ErrorWithoutTextStillShowsIconAndButton()
    {
        PanelBase panel;
        panel.show();
        panel.ShowError(QString(), PanelBase::REGISTER_NEW);
        QVERIFY(
            panel.findChild<QFrame*>("statusBackground")->styleSheet().contains("background-color:#D0021B;"));
        QVERIFY(Label(&panel, "statusIcon")->isVisible());
        // An empty text hides the text label only; the icon, the colour and the action stay.
        QVERIFY(!Label(&panel, "statusText")->isVisible());
        QVERIFY(panel.IsActionButtonVisible());
        QCOMPARE(panel.GetAction(), PanelBase::REGISTER_NEW);

        // Going idle must also clear the action, or the hidden button would keep REGISTER_NEW.
        panel.SetIdle();
        QVERIFY(!panel.findChild<QFrame*>("statusBackground")->isVisible());
        QVERIFY(!panel.IsActionButtonVisible());
        QCOMPARE(panel.GetAction(), PanelBase::NONE);
    }

    void SecondBusyReplacesTheFirstAnimation()
    {
        PanelBase panel;
        panel.show();
        panel.ShowBusy("tuvoProgress_Busy");
        QPointer<QMovie> first = panel.BusyAnimation();
        QVERIFY(first);
        panel.ShowBusy("tuvoProgress_Busy");
        // The QPointer is null as soon as the second call returns, so the old movie is destroyed
        // and not merely replaced.
        QVERIFY(!first);
        QVERIFY(panel.BusyAnimation());
        QCOMPARE(panel.findChildren<QMovie*>().size(), 0); // the movie has no parent; the card owns it
        QCOMPARE(panel.BusyAnimation()->state(), QMovie::Running);
        panel.StopBusy();
        QVERIFY(!panel.BusyAnimation());
    }

    void UpdateRequiredFollowsTheLanguage()
    {
        language->texts
            = { { "tuvoLabel_FwUpdateRequired", "Update required" }, { "tuvoButton_Update", "Update" } };
        PanelBase panel;
        panel.show();
        panel.ShowFirmwareUpdateRequired();
        QCOMPARE(panel.GetAction(), PanelBase::UPDATE_FIRMWARE);
        auto* button = panel.findChild<QPushButton*>("actionButton");
        QCOMPARE(button->text(), QString("Update"));
        // The button keeps 20 pixels free on its right: on a card 455 wide, a button of 100 would
        // start at 335.
        QCOMPARE(button->x(), panel.width() - button->width() - 20);
        QCOMPARE(button->y(), 187);
        QCOMPARE(Label(&panel, "statusText")->text(), QString("Update required"));

        language->texts
            = { { "tuvoLabel_FwUpdateRequired", "Bijwerken vereist" }, { "tuvoButton_Update", "Bijwerken" } };
        // Taken before OnLanguageChanged, as the button still has its English text and width at
        // this point.
        const int englishWidth = button->width();
        panel.OnLanguageChanged();
        QCOMPARE(Label(&panel, "statusText")->text(), QString("Bijwerken vereist"));
        QCOMPARE(button->text(), QString("Bijwerken"));
        // The longer text keeps the button's right margin instead of running to the card's edge.
        QVERIFY(button->width() > englishWidth);
        QCOMPARE(button->x(), panel.width() - button->width() - 20);
        QVERIFY(button->isVisible());
    }

    void CardLooks()
    {
        PanelBase panel;
        QCOMPARE(panel.size(), QSize(455, 225));
        panel.SetHighlighted();
        QCOMPARE(Label(&panel, "panelFrame")->styleSheet(),
            QString("#panelFrame{background-color:none;border-radius:5px;border:3px solid #9ECB65;}"));
        panel.SetNormal();
        QCOMPARE(Label(&panel, "panelBackground")->styleSheet(),
            QString(
                "#panelBackground{background-color:#FFFFFF;border-radius:5px;border:1px solid #DDDDDD;}"));
        // Style sheets are compared as whole strings, so even a changed space or order of
        // properties fails. The adjacent literals join without anything in between, which makes
        // "padding-bottom:4px;" one property.
        QCOMPARE(PanelBase::BuildButtonStyle("#4D4D4D", "#FFFFFF"),
            QString(
                "QPushButton:pressed{background-color:black;}QPushButton{text-align:center;padding-bottom:"
                "4px;"
                "border-radius:4px;font-family:Ubuntu;font-size:16px;padding-left: 5px;padding-right: 5px;"
                "padding-top: 4px;color:#4D4D4D;background-color:#FFFFFF;}"));
    }

    void ErrorWatcherFiresOncePerStart()
    {
        // Set before the watcher starts, so that the run begins with the short timeout.
        ErrorWatcher::OverrideTimeoutMsForTests(ErrorWatcher::FIRMWARE_UPGRADE, 50);
        ProbePanel panel;
        panel.StartErrorWatcher(ErrorWatcher::FIRMWARE_UPGRADE);
        QVERIFY(panel.GetErrorWatcher()->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(panel.timeouts, 1, 5000);
        QVERIFY(panel.wasUpgradeWatch);
        // Taking the flag clears it. The handler has already taken it, so a second call gives
        // false.
        QVERIFY(!panel.GetErrorWatcher()->TakeErrorType2());

        // Stopping deletes the watcher; nothing fires afterwards.
        panel.StartErrorWatcher(ErrorWatcher::FIRMWARE_UPGRADE);
        // Stops a watcher that is still pending, so the count must stay at the 1 from the first
        // run.
        panel.StopBusyAndWatcher();
        QVERIFY(!panel.GetErrorWatcher());
        QCoreApplication::processEvents();
        QCOMPARE(panel.timeouts, 1);
    }

    void ErrorWatcherTable()
    {
        QCOMPARE(ErrorWatcher::TimeoutMs(ErrorWatcher::FIRMWARE_UPGRADE), 30000);
        ErrorWatcher watcher;
        // NONE must not arm the timer at all, unlike an unknown type, which fires almost at once.
        watcher.Start(ErrorWatcher::NONE);
        QVERIFY(!watcher.isActive());
        watcher.Start(ErrorWatcher::FIRMWARE_UPGRADE);
        QVERIFY(watcher.isSingleShot());
        QCOMPARE(watcher.interval(), 30000);
        // A type without an entry fires at the next turn of the event loop.
        QSignalSpy fired(&watcher, &QTimer::timeout);
        // The 30 second run is still active here. A signal within one second shows that the new
        // start replaces it.
        watcher.Start(7);
        QVERIFY(fired.wait(1000));
        // The flag belongs to the firmware upgrade type, so a timeout of type 7 leaves it false.
        QVERIFY(!watcher.TakeErrorType2());
        watcher.Stop();
        QCOMPARE(watcher.PendingType(), ErrorWatcher::NONE);
    }

    void LabelItemBatteryTexts()
    {
        language->texts = { { "tuvoLabel_LessThan", "Less than" }, { "tuvoLabel_MoreThan", "More than" },
            { "tuvoLabel_Day", "day" }, { "tuvoLabel_Days", "days" }, { "tuvoLabel_Battery", "Battery" } };
        LabelItem row;
        QCOMPARE(row.size(), QSize(310, 28));
        QVERIFY(row.isHidden());
        row.ShowLessThanOneDay();
        QCOMPARE(row.Text(), QString("Less than 1 day"));
        row.ShowMoreThanOneDay();
        QCOMPARE(row.Text(), QString("More than 1 day"));
        // The plural word comes with the count: 4 gives "days", where the one-day texts above use
        // "day".
        row.ShowMoreThanDays(4);
        QCOMPARE(row.Text(), QString("More than 4 days"));
        row.ShowBatteryFullDays();
        QCOMPARE(row.Text(), QString("5 days"));
        // Battery texts store no key, so a language change empties the row.
        row.OnLanguageChanged();
        QCOMPARE(row.Text(), QString());
        // SetText takes a key and keeps it, so the next language change can look the text up
        // again.
        row.SetText("tuvoLabel_Battery");
        language->texts["tuvoLabel_Battery"] = "Batterij";
        row.OnLanguageChanged();
        QCOMPARE(row.Text(), QString("Batterij"));
    }

private:
    // Set by Install before each test and not deleted here.
    FakeLanguage* language = nullptr;
};

QC_TEST_MAIN(TestPanelBase)
#include "tst_panelbase.moc"
