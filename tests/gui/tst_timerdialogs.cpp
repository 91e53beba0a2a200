#include "support/EmulatedUsb.h"
#include "support/TestEnvironment.h"
#include "support/TestFactory.h"
#include "support/VistrelCradleEmulator.h"

#include "FakeLanguage.h"
#include "GuiTestSetup.h"
#include "VistrelTimer/View/VistrelDeviceOverview.h"
#include "VistrelTimer/View/VistrelDiscoveredDevices.h"
#include "VistrelTimer/View/VistrelHelpPanels.h"
#include "VistrelTimer/View/VistrelMaxTransponderDialog.h"
#include "VistrelTimer/View/VistrelServerErrorDialog.h"
#include "VistrelTimer/View/VistrelTransponderView.h"
#include "VistrelTimer/View/VistrelViewSettings.h"
#include "core/SettingHandler.h"
#include "gui/HelpSite.h"
#include "network/AccountModel.h"
#include "network/SalesforceTokenExchange.h"

#include <QDesktopServices>
#include <QEvent>
#include <QGraphicsBlurEffect>
#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

namespace {

// Catches what would go to the user's browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void Open(const QUrl& url) { urls.append(url); }
};

QList<QWidget*> VisibleDialogs(const char* className)
{
    QList<QWidget*> found;
    for (QWidget* widget : QApplication::allWidgets()) {
        if (widget->inherits(className) && widget->isVisible()) {
            found.append(widget);
        }
    }
    return found;
}

} // namespace

// The timer screen's dialogs and help panels on the overview itself, with an emulated cradle.
class TestTimerDialogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        FakeLanguage* language = FakeLanguage::Install();
        language->texts.insert("tuvoLabel_Selected", "%1 of %2");
        language->texts.insert("tuvoLiteral_DialogHeaderMaxVistrels", "At most %1");
        Settings::ResetForTests();
        // The real store, emptied: each case starts without the settings of the one before.
        QSettings(QSettings::IniFormat, QSettings::UserScope, "QUELIX", "QUELIXConnect").clear();
        SetSettingsInstance();
        Settings::Instance()->SetValue(QStringLiteral("vistreltimer/lostDevice"), 1500);
        Settings::Instance()->SetValue(QStringLiteral("vistreltimer/lostDeviceBuffer"), 300);
        factory = std::make_unique<TestFactory>();
        bed = std::make_unique<UsbTestbed>();
        QVERIFY(bed->IsActive());
        window = std::make_unique<QWidget>();
        window->resize(1200, 800);
        window->show();
    }

    void cleanup()
    {
        delete overview;
        window.reset();
        backOffice.reset();
        cradle.reset();
        bed.reset();
        factory.reset();
        Settings::ResetForTests();
    }

    // Above the maximum the dialog comes once; back at the maximum it goes; the user may close it
    // with Escape, and a cradle loss takes it away as well.
    void MaximumTranspondersDialogFollowsTheCount()
    {
        Settings::Instance()->SetValue(QStringLiteral("vistreltimer/maxVistrels"), 2);
        Plug(3);
        Open(false);
        QTRY_VERIFY_WITH_TIMEOUT(overview->MaxTransponderDialog(), 15000);
        QPointer<VistrelMaxTransponderDialog> first = overview->MaxTransponderDialog();
        QVERIFY(first->isVisible());
        QCOMPARE(first->Header()->text(), QString("At most 2"));
        QVERIFY(!first->Button()->isVisible());
        QVERIFY(!window->isEnabled());
        // Further updates above the maximum raise no second dialog.
        overview->OnUpdateDeviceSelection(1, 3);
        QCOMPARE(overview->MaxTransponderDialog(), first.data());
        QCOMPARE(VisibleDialogs("VistrelMaxTransponderDialog").size(), 1);

        cradle->Transponder(1002).present = false;
        QTRY_VERIFY_WITH_TIMEOUT(!first, 15000);
        QVERIFY(window->isEnabled());

        // Back above the maximum: a new dialog, which Escape closes without leaving the overview
        // holding it.
        cradle->Transponder(1002).present = true;
        QTRY_VERIFY_WITH_TIMEOUT(overview->MaxTransponderDialog(), 15000);
        QPointer<VistrelMaxTransponderDialog> second = overview->MaxTransponderDialog();
        QTest::keyClick(second.data(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!second, 5000);
        QVERIFY(!overview->MaxTransponderDialog());
        QVERIFY(window->isEnabled());
        // Closed by the user, it stays away while the count stays above the maximum.
        overview->OnUpdateDeviceSelection(0, 3);
        QVERIFY(!overview->MaxTransponderDialog());

        // A count back at the maximum and above again raises it again; the cradle's loss ends it.
        overview->CheckForMaximumAllowedDevices(2);
        overview->CheckForMaximumAllowedDevices(3);
        QPointer<VistrelMaxTransponderDialog> third = overview->MaxTransponderDialog();
        QVERIFY(third);
        cradle->Unplug();
        QTRY_VERIFY_WITH_TIMEOUT(!overview->Grid(), 15000);
        QVERIFY(!third);
        QVERIFY(window->isEnabled());

        // The overview's end takes an open dialog with it.
        overview->CheckForMaximumAllowedDevices(3);
        QPointer<VistrelMaxTransponderDialog> last = overview->MaxTransponderDialog();
        QVERIFY(last);
        delete overview;
        QVERIFY(!last);
        QVERIFY(window->isEnabled());
    }

    // The partner token exchange's errors reach the user at most once in ten seconds.
    void ServerErrorsShowOneDialogPerTenSeconds()
    {
        Open(true);
        SalesforceTokenExchange* exchange = backOffice->GetTokenExchange();
        Q_EMIT exchange->ShowErrorDialog(QStringLiteral("first"));
        QCOMPARE(VisibleDialogs("VistrelServerErrorDialog").size(), 1);
        auto* dialog
            = qobject_cast<VistrelServerErrorDialog*>(VisibleDialogs("VistrelServerErrorDialog").first());
        QVERIFY(dialog->HeaderImage()->isVisible());
        QVERIFY(!dialog->HeaderImage()->pixmap().isNull());
        QVERIFY(!dialog->ContentLine(2)->isVisible());
        TestTimer* suppression = factory->TimerWithInterval(10000);
        QVERIFY(suppression);
        QVERIFY(suppression->IsSingleShot());
        QVERIFY(suppression->IsActive());

        // Three seconds later (the suppression still running): nothing new.
        Q_EMIT exchange->ShowErrorDialog(QStringLiteral("second"));
        QCOMPARE(VisibleDialogs("VistrelServerErrorDialog").size(), 1);

        // Once the ten seconds are over the next error is shown again.
        suppression->Fire();
        Q_EMIT exchange->ShowErrorDialog(QStringLiteral("third"));
        QCOMPARE(VisibleDialogs("VistrelServerErrorDialog").size(), 2);
    }

    // Working offline there is no partner session whose errors could be shown.
    void OfflineWorkShowsNoServerErrors()
    {
        Open(false);
        Q_EMIT backOffice->GetTokenExchange()->ShowErrorDialog(QStringLiteral("error"));
        QVERIFY(VisibleDialogs("VistrelServerErrorDialog").isEmpty());
    }

    // The lost-cradle panel's help text is a link to the downloads page; the no-transponders
    // panel's is not.
    void HelpTextLinksToTheDownloadsPage()
    {
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "Open");
        VistrelLostCradleConnection lost(window.get());
        VistrelNoTranspondersDetected empty(window.get());
        lost.show();
        empty.show();
        auto* help = lost.findChild<QLabel*>("tuvoLabel_ConnectCradleHelp");
        QVERIFY(!lost.findChild<QLabel*>("tuvoLabel_ConnectCradleImage")->pixmap().isNull());
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(help, &enter);
        QVERIFY(help->font().underline());
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(help, &leave);
        QVERIFY(!help->font().underline());
        QTest::mouseClick(help, Qt::LeftButton);
        QCOMPARE(catcher.urls, QList<QUrl> { PartnerDownloadsUrl() });
        QCOMPARE(catcher.urls.first().path(), QString("/s/downloads-vistrel-timing-system"));

        auto* other = empty.findChild<QLabel*>("tuvoLabel_ConnectCradleHelp2");
        QCoreApplication::sendEvent(other, &enter);
        QVERIFY(!other->font().underline());
        QTest::mouseClick(other, Qt::LeftButton);
        QCOMPARE(catcher.urls.size(), 1);
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));

        // Both texts follow a language change.
        static_cast<FakeLanguage*>(Languages::Instance())
            ->texts.insert("tuvoLabel_ConnectCradleHelp", "Help?");
        lost.Retranslate();
        QCOMPARE(help->text(), QString("Help?"));
    }

    // The grid's settings button opens the view settings; opening them stores the option's
    // default, and Done closes them and has the grid apply its filter again.
    void ViewSettingsFromTheGrid()
    {
        QSettings store(QSettings::IniFormat, QSettings::UserScope, "QUELIX", "QUELIXConnect");
        QVERIFY(!store.contains("vistreltimer/excludeOtherTimers"));
        // Serials in the range that has a letter form: each tile shows its own.
        Plug(3, 0x6000000 + 1500042);
        Open(false);
        QTRY_VERIFY_WITH_TIMEOUT(overview->Grid() && overview->Grid()->Tiles().size() == 3, 15000);
        QStringList serialTexts;
        for (const auto& [serial, tile] : overview->Grid()->Tiles()) {
            serialTexts.append(tile->findChild<QLabel*>("tuvoLabel_SerialNumber")->text());
            QCOMPARE(tile->width(), 345);
        }
        QCOMPARE(serialTexts, (QStringList { "FC-00042", "FC-00043", "FC-00044" }));
        auto* selected = overview->findChild<QLabel*>("tuvoLabel_Selected");
        QTest::mouseClick(overview->findChild<QPushButton*>("tuvoButton_SelectAll"), Qt::LeftButton);
        QTRY_COMPARE(selected->text(), QString("3 of 3"));

        auto* settingsButton = overview->findChild<QPushButton*>("tuvoButton_Settings");
        // The tiles sit below the filter row, inside the overview.
        const QRect buttonRect(settingsButton->mapTo(overview, QPoint(0, 0)), settingsButton->size());
        for (const auto& [serial, tile] : overview->Grid()->Tiles()) {
            const QRect tileRect(tile->mapTo(overview, QPoint(0, 0)), tile->size());
            QVERIFY(tileRect.top() > buttonRect.bottom());
            QVERIFY(overview->rect().contains(tileRect));
        }
        QVERIFY(settingsButton->isVisible());
        QVERIFY(!settingsButton->icon().isNull());
        QTest::mouseClick(settingsButton, Qt::LeftButton);
        QPointer<VistrelViewSettings> settings = window->findChild<VistrelViewSettings*>();
        QVERIFY(settings);
        QVERIFY(settings->isVisible());
        QVERIFY(!window->isEnabled());
        store.sync();
        QCOMPARE(store.value("vistreltimer/excludeOtherTimers").toString(), QString("false"));
        QVERIFY(!settings->findChild<QPushButton*>("tuvoCheckBox_OtherTimers")->isVisible());
        for (const char* icon : { "tuvoImage_BatteryFull", "tuvoImage_Battery75", "tuvoImage_Battery50",
                 "tuvoImage_Battery25", "tuvoImage_BatteryEmpty" }) {
            QVERIFY2(!settings->findChild<QLabel*>(icon)->pixmap().isNull(), icon);
        }

        // What the grid shows is drawn again once the dialog is gone.
        static_cast<FakeLanguage*>(Languages::Instance())->texts.insert("tuvoButton_SelectAll", "Every %1");
        QTest::mouseClick(settings->findChild<QPushButton*>("tuvoPushButton_Done"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!settings, 5000);
        QVERIFY(window->isEnabled());
        QCOMPARE(overview->findChild<QPushButton*>("tuvoButton_SelectAll")->text(), QString("Every 3"));
        QCOMPARE(selected->text(), QString("3 of 3"));
    }

    // A tile's shadow, drawn from the picture that all tiles share, looks as the stock drop shadow
    // draws it, at the glow's first, middle and last steps, while the tile is highlighted and under
    // a blurred window.
    void TileShadowLooksAsTheStockShadow()
    {
        QWidget shared;
        QWidget stock;
        for (QWidget* page : { &shared, &stock }) {
            page->resize(420, 160);
            page->setAutoFillBackground(true);
            QPalette palette = page->palette();
            palette.setColor(QPalette::Window, QColor(238, 241, 243));
            page->setPalette(palette);
        }
        auto* ours = new VistrelTransponderView({}, {}, 1, nullptr, &shared);
        auto* reference = new VistrelTransponderView({}, {}, 1, nullptr, &stock);
        for (VistrelTransponderView* tile : { ours, reference }) {
            tile->move(35, 40);
            // The steps are set below, not by the glow's clock.
            tile->findChild<QTimer*>()->stop();
        }
        auto* ourShadow = qobject_cast<QGraphicsDropShadowEffect*>(ours->graphicsEffect());
        QVERIFY(ourShadow);
        auto* stockShadow = new QGraphicsDropShadowEffect();
        stockShadow->setOffset(0, 1);
        reference->setGraphicsEffect(stockShadow);
        shared.show();
        stock.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shared));
        QVERIFY(QTest::qWaitForWindowExposed(&stock));

        auto compare = [&](const char* what) {
            const QImage mine = shared.grab().toImage().convertToFormat(QImage::Format_ARGB32);
            const QImage theirs = stock.grab().toImage().convertToFormat(QImage::Format_ARGB32);
            QCOMPARE(mine.size(), theirs.size());
            int worst = 0;
            for (int y = 0; y < mine.height(); ++y) {
                for (int x = 0; x < mine.width(); ++x) {
                    const QRgb a = mine.pixel(x, y);
                    const QRgb b = theirs.pixel(x, y);
                    worst = std::max({ worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                        std::abs(qBlue(a) - qBlue(b)) });
                }
            }
            QVERIFY2(worst <= 2, qPrintable(QStringLiteral("%1: %2").arg(what).arg(worst)));
        };
        const QList<QPair<int, int>> steps { { 20, 85 }, { 12, 70 }, { 5, 55 } };
        for (const auto& [blur, alpha] : steps) {
            for (QGraphicsDropShadowEffect* effect : { ourShadow, stockShadow }) {
                effect->setBlurRadius(blur);
                effect->setColor(QColor(0, 0, 0, alpha));
            }
            compare("glow step");
        }
        for (VistrelTransponderView* tile : { ours, reference }) {
            QEvent enter(QEvent::Enter);
            QApplication::sendEvent(tile, &enter);
        }
        compare("highlighted");

        // Behind a dialog the window is blurred, and the tiles are painted into the blur's picture.
        shared.setGraphicsEffect(new QGraphicsBlurEffect());
        stock.setGraphicsEffect(new QGraphicsBlurEffect());
        compare("under a blurred window");
    }

private:
    void Plug(int transponders, quint32 first = 1001)
    {
        cradle
            = std::make_unique<VistrelCradleEmulator>(bed->AddSerialDevice(VistrelCradleEmulator::ProductId));
        cradle->AddTransponders(transponders, first);
    }

    void Open(bool loggedIn)
    {
        backOffice = std::make_unique<PartnerBackOffice>(loggedIn);
        overview = new VistrelDeviceOverview(backOffice.get(), factory.get(), window.get());
        overview->resize(window->size());
        overview->show();
    }

    std::unique_ptr<TestFactory> factory;
    std::unique_ptr<UsbTestbed> bed;
    std::unique_ptr<VistrelCradleEmulator> cradle;
    std::unique_ptr<PartnerBackOffice> backOffice;
    std::unique_ptr<QWidget> window;
    QPointer<VistrelDeviceOverview> overview;
};

QC_TEST_MAIN(TestTimerDialogs)
#include "tst_timerdialogs.moc"
