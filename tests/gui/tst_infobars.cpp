/*
 * Puts the info bars and their controller on real widgets and checks what a user would see: text,
 * colour, size, the current page and the end of a slide. The first three tests drive a bar by
 * itself, while the later ones give the controller a stacked widget in a window and call its slots
 * or send it requests through a signal. A bar does not close itself but asks for it by a signal
 * that the controller answers with an animation, so the tests count signals and wait with a
 * timeout for slides. Texts come from a fake language that is installed before each test and can
 * be changed in the middle of one.
 */
#include "support/TestEnvironment.h"

#include <algorithm>
#include <memory>

#include "FakeLanguage.h"
#include "gui/GuiResources.h"
#include "gui/InfoBar.h"
#include "gui/InfoBarController.h"

#include <QDate>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QResizeEvent>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The window part the controller works on: a message area in a vertical layout.
struct Window {
    // Held by value and parent of the area, so the area is freed with this struct. The tests
    // declare the controller after the window, which means the controller is destroyed first.
    QWidget widget;
    QStackedWidget* area = nullptr;
    Window()
    {
        // The overlay tests compare against this width: the overlay spans the whole 1000 pixels,
        // not just the part inside the layout's margins.
        widget.resize(1000, 600);
        auto* layout = new QVBoxLayout(&widget);
        area = new QStackedWidget(&widget);
        area->setObjectName("InfoBarPlaceHolder");
        layout->addWidget(area);
        // The stretch takes up the height the area gives away, so the area can slide between 0 and
        // 62 while the window keeps its size.
        layout->addStretch();
        // A child widget counts as visible only while its parents are shown, so without this the
        // visibility checks on the area would fail whatever the controller did.
        widget.show();
    }
};

// Requests a bar with a sender, as the timer overview does.
class Requester : public QObject {
    Q_OBJECT
public:
Q_SIGNALS:
    // A signal rather than a direct call, because the controller passes the sender on to the
    // firmware bar makers and ties the firmware bars to that sender's lifetime.
    void ShowInfoBar(InfoBarTypes::InfoBarType_t type);
};

FirmwareUpdateNotifierInfoBar* MakeBar(const QString& key, QWidget* parent)
{
    // The key serves twice, as the bar's text key and below as its object name.
    auto* bar = new FirmwareUpdateNotifierInfoBar(parent, key);
    bar->setObjectName(key);
    return bar;
}

// Both firmware bars come from the makers; each remembers the screen it was made for.
void InstallBarMakers(InfoBarController& controller)
{
    // The lambdas capture nothing, so the controller can keep them after this function has
    // returned. They ignore the requesting object; the cradle test installs a maker of its own to
    // look at it.
    controller.SetTransponderFirmwareBarMaker(
        [](QObject*, QWidget* parent) { return MakeBar("tuvoLabel_TransponderFirmware", parent); });
    controller.SetCradleFirmwareBarMaker(
        [](QObject*, QWidget* parent) { return MakeBar("tuvoLabel_CradleFirmware", parent); });
}

// Waits until no slide of the controller runs any more.
bool SlidesEnded(const InfoBarController& controller)
{
    // Finds the slides as children of the controller. With no animation at all the result is true,
    // so call this after the request whose slide is to be awaited.
    const auto animations = controller.findChildren<QPropertyAnimation*>();
    return std::all_of(animations.begin(), animations.end(),
        [](const QPropertyAnimation* a) { return a->state() == QAbstractAnimation::Stopped; });
}

} // namespace

class TestInfoBars : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once for the whole class, whereas init() runs before each test and again before each
    // data row.
    void initTestCase() { InitGuiResources(); }
    void init() { language = FakeLanguage::Install(); }

    void ShowSubstitutesSupportedArguments()
    {
        language->texts["tuvoLabel_Count"] = "%1 of %2 done";
        QWidget parent;
        // The bar takes over its parent's width: 700 here gives the expected bar of 700 by 46.
        parent.resize(700, 100);
        parent.show();
        InfoBar bar(&parent);
        QSignalSpy visibility(&bar, &InfoBar::VisibilityChanged);
        // Has to stand before the call that logs. The test also fails if the announced message
        // does not come, so this is a check and not just a filter.
        QTest::ignoreMessage(
            QtCriticalMsg, QRegularExpression("Argument type not supported in info bar controller"));
        // The date is left out without using up a placeholder, so 3 goes to %1 and 7u to %2, which
        // gives "3 of 7 done".
        bar.Show("tuvoLabel_Count", "#4D4D4D", { QVariant(QDate(2020, 1, 1)), QVariant(3), QVariant(7u) },
            "White");
        QCOMPARE(bar.Text(), QString("3 of 7 done"));
        QCOMPARE(visibility.size(), 1);
        QCOMPARE(visibility.at(0).at(0).toBool(), true);
        QVERIFY(bar.isVisible());
        QCOMPARE(bar.size(), QSize(700, 46));
        QCOMPARE(bar.palette().color(QPalette::Window), QColor("#4D4D4D"));

        // Already visible: text changes in place, no second request.
        bar.ShowError("tuvoLabel_Other");
        QCOMPARE(visibility.size(), 1);
        QCOMPARE(bar.palette().color(QPalette::Window), QColor("#D0021B"));
        // Retranslation drops the arguments.
        bar.Show("tuvoLabel_Count", "#4D4D4D", { 1, 2 }, "White");
        bar.RetranslateText();
        QCOMPARE(bar.Text(), QString("%1 of %2 done"));

        QSignalSpy cleanUp(&bar, &InfoBar::CleanUp);
        bar.Hide();
        QCOMPARE(cleanUp.size(), 1);
        QCOMPARE(visibility.size(), 2);
        QCOMPARE(visibility.last().at(0).toBool(), false);
        // Qt's hide() really hides the widget, while Hide() merely asks for it. A bar that is
        // already hidden asks no more, so the count stays at 2: one signal for showing and one for
        // hiding.
        bar.hide();
        bar.Hide();
        QCOMPARE(visibility.size(), 2);
    }

    // A suppressed bar still takes over the new button text on a language change, but asks to be
    // hidden instead of shown.
    void SuppressedFirmwareBarOnlyAsksToHide()
    {
        language->texts["tuvoButton_UpgradeFirmware"] = "Upgrade";
        QWidget parent;
        // Shown before the bar is built, since the bar cannot be visible inside a hidden parent.
        parent.show();
        FirmwareUpdateNotifierInfoBar bar(&parent, "tuvoLabel_FirmwareAvailable");
        QCOMPARE(bar.UpgradeButton()->text(), QString("Upgrade"));
        QVERIFY(bar.isVisible()); // its constructor shows it once
        bar.SetSuppressed();
        // Created after the construction, so the bar's first showing is not counted and the single
        // entry comes from the language change.
        QSignalSpy visibility(&bar, &InfoBar::VisibilityChanged);
        language->texts["tuvoButton_UpgradeFirmware"] = "Bijwerken";
        bar.OnLanguageChanged();
        QCOMPARE(bar.UpgradeButton()->text(), QString("Bijwerken"));
        QCOMPARE(visibility.size(), 1);
        QCOMPARE(visibility.at(0).at(0).toBool(), false);
        QSignalSpy clicked(&bar, &FirmwareUpdateNotifierInfoBar::UpgradeButtonClicked);
        // click() does nothing on a disabled button, so the signal also proves that suppression
        // leaves the button usable.
        bar.UpgradeButton()->click();
        QCOMPARE(clicked.size(), 1);
    }

    void TimerBarKinds()
    {
        QWidget parent;
        VistrelTimerInfoBar bar(&parent);
        // A firmware type does not belong on this bar: it is answered with a warning, yet Type()
        // reports it afterwards.
        QTest::ignoreMessage(QtWarningMsg, "Requesting an invalid information bar");
        bar.SetType(InfoBarTypes::TransponderFirmwareAvailable);
        QCOMPARE(bar.Type(), InfoBarTypes::TransponderFirmwareAvailable);
        bar.SetType(InfoBarTypes::ScannerConnectionLost);
        bar.SetMessage("tuvoLabel_ScannerConnectionLost");
        parent.show();
        bar.UpdateState();
        QCOMPARE(bar.palette().color(QPalette::Window), QColor("#f6af01"));
        // The label carries its own style sheet, so the palette alone does not settle its colour.
        // contains() heeds upper and lower case, unlike the QColor comparison above.
        QVERIFY(bar.findChild<QLabel*>("errorLabel")->styleSheet().contains("background-color:#f6af01"));
        QSignalSpy visibility(&bar, &InfoBar::VisibilityChanged);
        bar.CloseButton()->click();
        QCOMPARE(visibility.size(), 1);
        QVERIFY(bar.isVisible()); // only asked; the controller's animation hides it
    }

    // One controller goes through a series of events. The order matters, because each step starts
    // from the message and the height that the step before it left.
    void ConnectivityMessagesSlideTheArea()
    {
        Window window;
        InfoBarController controller(window.area, &window.widget);
        // The window was shown with the area in it, so it is the controller's constructor that
        // hides the area.
        QVERIFY(!window.area->isVisible());
        controller.OnWorkingWithoutInternet();
        QVERIFY(window.area->isVisible());
        QCOMPARE(window.area->currentWidget(), controller.GeneralBar());
        QCOMPARE(controller.GeneralBar()->TextKey(), QString("tuvoLabel_NoInternetConnection"));
        // The area becomes visible at once, but its maximum height is animated up to 62, hence the
        // wait.
        QTRY_COMPARE_WITH_TIMEOUT(window.area->maximumHeight(), 62, 5000);

        // A log-out keeps the no-internet message.
        controller.OnLoggingOut();
        QVERIFY(window.area->isVisible());

        // Connection back: hidden at once, then slid in again with the other message.
        controller.OnServerConnected();
        QCOMPARE(controller.CurrentMessage(), QString("tuvoLabel_InternetAvailable"));
        QVERIFY(window.area->isVisible());
        // Checked before the event loop runs again: a height still below 62 shows that the slide
        // started anew and the text was not just exchanged in an open area.
        QVERIFY(window.area->maximumHeight() < 62);
        QTRY_COMPARE_WITH_TIMEOUT(window.area->maximumHeight(), 62, 5000);

        // A server error is not replaced by a connection notice.
        controller.OnServerErrorOccured("tuvoError_Server");
        controller.OnServerConnected();
        QCOMPARE(controller.CurrentMessage(), QString("tuvoError_Server"));

        // A session change hides the area at once.
        controller.OnLoginSucceeded();
        QVERIFY(!window.area->isVisible());

        // The general bar asking to hide slides the area closed.
        controller.OnServerConnectionLost();
        QTRY_COMPARE_WITH_TIMEOUT(window.area->maximumHeight(), 62, 5000);
        // Hide() only emits the request. The controller then animates the height down to 0 and
        // hides the area at the end, which is why both are checked below.
        controller.GeneralBar()->Hide();
        QTRY_VERIFY_WITH_TIMEOUT(!window.area->isVisible(), 5000);
        QCOMPARE(window.area->maximumHeight(), 0);
    }

    void InvalidTypesOnlyWarn_data()
    {
        // Plain integers, cast in the test, because these values are none of the types the
        // controller accepts.
        QTest::addColumn<int>("type");
        QTest::newRow("0") << 0;
        QTest::newRow("5") << 5;
    }

    void InvalidTypesOnlyWarn()
    {
        QFETCH(int, type);
        Window window;
        InfoBarController controller(window.area, &window.widget);
        QTest::ignoreMessage(QtWarningMsg, "Requesting an invalid information bar");
        controller.ShowInfoBar(static_cast<InfoBarTypes::InfoBarType_t>(type));
        QVERIFY(!window.area->isVisible());
        // The overlay is created on demand, so a null pointer shows that the request ended before
        // anything was built.
        QVERIFY(!controller.Overlay());
    }

    // The cradle bar outranks the transponder bar. A transponder request made meanwhile does
    // create its bar, but suppressed and not as the current page, until the cradle bar has gone.
    void CradleBarSuppressesTheTransponderBar()
    {
        Window window;
        InfoBarController controller(window.area, &window.widget);
        QObject* dataSource = nullptr;
        controller.SetTransponderFirmwareBarMaker([&](QObject* source, QWidget* parent) {
            dataSource = source;
            return MakeBar("tuvoLabel_TransponderFirmware", parent);
        });
        controller.SetCradleFirmwareBarMaker(
            [](QObject*, QWidget* parent) { return MakeBar("tuvoLabel_CradleFirmware", parent); });
        Requester overview;
        // Both objects live in the same thread, so the slot has finished when Q_EMIT returns and
        // the results can be checked without waiting.
        connect(&overview, &Requester::ShowInfoBar, &controller, &InfoBarController::ShowInfoBar);

        Q_EMIT overview.ShowInfoBar(InfoBarTypes::CradleFirmwareAvailable);
        Q_EMIT overview.ShowInfoBar(InfoBarTypes::TransponderFirmwareAvailable);
        // The maker receives the object that emitted the signal, which the controller can know
        // only when it is called through a connection.
        QCOMPARE(dataSource, &overview);
        FirmwareUpdateNotifierInfoBar* transponder = controller.TransponderFirmwareBar();
        QVERIFY(transponder->IsSuppressed());
        QCOMPARE(window.area->currentWidget(), controller.CradleFirmwareBar());

        // Type 1 again reuses the same bar.
        Q_EMIT overview.ShowInfoBar(InfoBarTypes::TransponderFirmwareAvailable);
        QCOMPARE(controller.TransponderFirmwareBar(), transponder);

        // The cradle upgrade cleaning up lets the transponder bar show.
        controller.CradleFirmwareBar()->Hide();
        QVERIFY(!transponder->IsSuppressed());
        QCOMPARE(window.area->currentWidget(), transponder);
    }

    // A lost scanner connection is shown by a timer bar in an overlay on top of the window, not in
    // the area. The overlay is built at the first loss and kept for later ones.
    void ScannerConnectionLostUsesTheOverlay()
    {
        Window window;
        InfoBarController controller(window.area, &window.widget);
        controller.SetTransponderFirmwareBarMaker(
            [](QObject*, QWidget* parent) { return MakeBar("tuvoLabel_TransponderFirmware", parent); });
        controller.SetCradleFirmwareBarMaker(
            [](QObject*, QWidget* parent) { return MakeBar("tuvoLabel_CradleFirmware", parent); });

        // Restored before any loss: nothing at all.
        controller.ShowInfoBar(InfoBarTypes::ScannerConnectionRestored);
        QVERIFY(!controller.Overlay());

        // Both firmware bars are put up first so that the loss has something to remove; afterwards
        // both getters return null.
        controller.ShowInfoBar(InfoBarTypes::TransponderFirmwareAvailable);
        controller.ShowInfoBar(InfoBarTypes::CradleFirmwareAvailable);
        controller.ShowInfoBar(InfoBarTypes::ScannerConnectionLost);
        QVERIFY(!controller.TransponderFirmwareBar());
        QVERIFY(!controller.CradleFirmwareBar());
        QStackedWidget* overlay = controller.Overlay();
        QVERIFY(overlay);
        QVERIFY(overlay->isVisible());
        QCOMPARE(controller.TimerBar()->Type(), InfoBarTypes::ScannerConnectionLost);
        QCOMPARE(controller.TimerBar()->TextKey(), QString("tuvoLabel_ScannerConnectionLost"));
        QTRY_COMPARE_WITH_TIMEOUT(overlay->geometry(), QRect(0, 0, 1000, 62), 5000);

        // A language switched while it shows: the bar follows.
        language->texts["tuvoLabel_ScannerConnectionLost"] = "De verbinding met de cradle is verbroken.";
        // Emitted by hand in place of a real switch. The new text is set beforehand, because the
        // bar looks up its key when the signal arrives.
        Q_EMIT controller.LanguageChanged();
        QCOMPARE(controller.TimerBar()->Text(), QString("De verbinding met de cradle is verbroken."));

        // A second loss keeps one overlay and one timer bar.
        controller.ShowInfoBar(InfoBarTypes::ScannerConnectionLost);
        QCOMPARE(controller.Overlay(), overlay);
        QCOMPARE(window.widget.findChildren<VistrelTimerInfoBar*>().size(), 1);

        // The window widened: the overlay follows.
        window.widget.resize(1200, 600);
        QResizeEvent event(QSize(1200, 600), QSize(1000, 600));
        // The controller learns of a new window size through this call, so whoever owns the window
        // has to forward its resize events.
        controller.ResizeEvent(&event);
        QCOMPARE(overlay->width(), 1200);

        controller.ShowInfoBar(InfoBarTypes::ScannerConnectionRestored);
        QTRY_VERIFY_WITH_TIMEOUT(!overlay->isVisible(), 5000);
        // Closing leaves the overlay in existence with height 0, so the pointer stays valid and
        // can be compared again after the next loss.
        QCOMPARE(overlay->height(), 0);

        // Hidden overlay: resizing does nothing; a restore after closing does nothing.
        QResizeEvent narrower(QSize(900, 600), QSize(1200, 600));
        controller.ResizeEvent(&narrower);
        QCOMPARE(overlay->width(), 1200);
        // No signal at all means that the second restore does not even reach the timer bar as a
        // request to hide.
        QSignalSpy visibility(controller.TimerBar(), &InfoBar::VisibilityChanged);
        controller.ShowInfoBar(InfoBarTypes::ScannerConnectionRestored);
        QCOMPARE(visibility.size(), 0);

        // Lost again after it was closed: the same bar slides in again at the window's width.
        controller.ShowInfoBar(InfoBarTypes::ScannerConnectionLost);
        QCOMPARE(controller.Overlay(), overlay);
        QVERIFY(overlay->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(overlay->geometry(), QRect(0, 0, 1200, 62), 5000);
    }

    // A bar that is no longer the shown page asking to be hidden leaves the area to the bar that
    // replaced it.
    void HideRequestOfAReplacedBarKeepsTheArea_data()
    {
        QTest::addColumn<bool>("cradleCleanUp");
        QTest::newRow("the cradle bar's clean-up hands over to the transponder bar") << true;
        QTest::newRow("the general bar asks after a firmware bar took its place") << false;
    }

    void HideRequestOfAReplacedBarKeepsTheArea()
    {
        QFETCH(bool, cradleCleanUp);
        Window window;
        InfoBarController controller(window.area, &window.widget);
        InstallBarMakers(controller);
        Requester overview;
        connect(&overview, &Requester::ShowInfoBar, &controller, &InfoBarController::ShowInfoBar);
        // Both branches store a firmware bar here. The cast to InfoBar near the end depends on
        // that.
        QWidget* shown = nullptr;
        if (cradleCleanUp) {
            Q_EMIT overview.ShowInfoBar(InfoBarTypes::TransponderFirmwareAvailable);
            Q_EMIT overview.ShowInfoBar(InfoBarTypes::CradleFirmwareAvailable);
            // Lets the opening slides finish, so that movement seen later comes from the hide
            // request being tested.
            QTRY_VERIFY_WITH_TIMEOUT(SlidesEnded(controller), 5000);
            controller.CradleFirmwareBar()->Hide();
            shown = controller.TransponderFirmwareBar();
        } else {
            controller.OnServerErrorOccured("tuvoError_Server");
            Q_EMIT overview.ShowInfoBar(InfoBarTypes::CradleFirmwareAvailable);
            QTRY_VERIFY_WITH_TIMEOUT(SlidesEnded(controller), 5000);
            // Emitted directly because Hide() would stay silent: the general bar is no longer the
            // current page, so it is hidden, and a hidden bar does not ask.
            Q_EMIT controller.GeneralBar()->VisibilityChanged(false);
            shown = controller.CradleFirmwareBar();
        }
        // A wrongly started closing slide would leave the area visible until it ended, so the
        // checks wait for the slides to stop.
        QTRY_VERIFY_WITH_TIMEOUT(SlidesEnded(controller), 5000);
        QVERIFY(window.area->isVisible());
        QCOMPARE(window.area->currentWidget(), shown);
        QCOMPARE(window.area->maximumHeight(), 62);

        // The shown bar itself still closes the area.
        static_cast<InfoBar*>(shown)->Hide();
        QTRY_VERIFY_WITH_TIMEOUT(!window.area->isVisible(), 5000);
    }

    // The firmware bars belong to the screen that asked for them: a session change and that
    // screen's end take them away, and the timer bar is asked to go.
    void FirmwareBarsEndWithTheirSession_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("noInternet");
        QTest::newRow("log-out") << "logout" << false;
        QTest::newRow("log-out without internet") << "logout" << true;
        QTest::newRow("login") << "login" << false;
        QTest::newRow("the screen is deleted") << "deleted" << false;
        QTest::newRow("the screen is deleted without internet") << "deleted" << true;
    }

    void FirmwareBarsEndWithTheirSession()
    {
        QFETCH(QString, end);
        QFETCH(bool, noInternet);
        Window window;
        InfoBarController controller(window.area, &window.widget);
        InstallBarMakers(controller);
        // On the heap so that it can be deleted in the middle of the test, as happens when a
        // screen ends.
        auto overview = std::make_unique<Requester>();
        connect(overview.get(), &Requester::ShowInfoBar, &controller, &InfoBarController::ShowInfoBar);
        if (noInternet) {
            controller.OnWorkingWithoutInternet();
        }
        // The loss has to come first because it removes firmware bars. Asked for afterwards, they
        // are up together with the overlay.
        Q_EMIT overview->ShowInfoBar(InfoBarTypes::ScannerConnectionLost);
        Q_EMIT overview->ShowInfoBar(InfoBarTypes::TransponderFirmwareAvailable);
        Q_EMIT overview->ShowInfoBar(InfoBarTypes::CradleFirmwareAvailable);
        // A QPointer turns null when its object is deleted, so the end of the bars can be checked
        // without touching freed memory.
        QPointer<FirmwareUpdateNotifierInfoBar> transponder = controller.TransponderFirmwareBar();
        QPointer<FirmwareUpdateNotifierInfoBar> cradle = controller.CradleFirmwareBar();
        QCOMPARE(window.area->currentWidget(), cradle.data());
        QVERIFY(controller.Overlay()->isVisible());

        if (end == "logout") {
            controller.OnLoggingOut();
        } else if (end == "login") {
            controller.OnLoginSucceeded();
        } else {
            // No slot is called here, so the controller has to notice the destruction of the
            // sender by itself.
            overview.reset();
        }
        // Checked without running the event loop, so the bars have to be deleted directly:
        // deleteLater() would leave these pointers set.
        QVERIFY(!transponder);
        QVERIFY(!cradle);
        QVERIFY(!controller.TransponderFirmwareBar());
        QVERIFY(!controller.CradleFirmwareBar());
        if (noInternet) {
            // The lasting message comes back rather than whatever page lies below.
            QVERIFY(window.area->isVisible());
            QCOMPARE(window.area->currentWidget(), controller.GeneralBar());
        } else {
            QVERIFY(!window.area->isVisible());
        }
        // The overlay's closing is checked for log-out and login; the rows that delete the screen
        // make no statement about it.
        if (end != "deleted") {
            // Asked to slide out just after it began to slide in: at the window's width.
            QVERIFY(controller.Overlay()->width() <= window.widget.width());
            QTRY_VERIFY_WITH_TIMEOUT(!controller.Overlay()->isVisible(), 5000);
        }

        // A new screen's request makes new bars.
        Requester next;
        connect(&next, &Requester::ShowInfoBar, &controller, &InfoBarController::ShowInfoBar);
        Q_EMIT next.ShowInfoBar(InfoBarTypes::TransponderFirmwareAvailable);
        QVERIFY(controller.TransponderFirmwareBar());
        // The former session had a cradle bar on show. Its power to suppress has to end with it,
        // or the new bar would stay hidden.
        QVERIFY(!controller.TransponderFirmwareBar()->IsSuppressed());
        QCOMPARE(window.area->currentWidget(), controller.TransponderFirmwareBar());
    }

    void MissingParentWidgetIsLogged()
    {
        QStackedWidget area;
        QObject notAWidget;
        // The controller accepts a plain QObject as parent. That it is no widget comes out later,
        // when a loss needs somewhere to put the overlay.
        InfoBarController controller(&area, &notAWidget);
        QTest::ignoreMessage(QtWarningMsg, "Could not find ParentWidget in Info-bar Controller");
        controller.ShowInfoBar(InfoBarTypes::ScannerConnectionLost);
        QVERIFY(!controller.Overlay());
    }

private:
    // Set by init() and not deleted here. The tests write translations into its texts, before or
    // after a bar has been created.
    FakeLanguage* language = nullptr;
};

QC_TEST_MAIN(TestInfoBars)
#include "tst_infobars.moc"
