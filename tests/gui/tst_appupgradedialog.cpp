/*
 * Drives the update dialog, alone and from the main window, against a local back end that serves
 * the version answer and the setup file. A dialog test that downloads first has the handler learn
 * of an offer, then shows the dialog, types or clicks and waits for the outcome. The window tests
 * drop that handler, because the window brings its own, and act on the dialogs through an event
 * filter. Settings, factory and handler are renewed around each test, but the back end is shared,
 * so a test sets the answers it depends on before it triggers a request.
 */
#include "support/FakeBackEnd.h"
#include "support/RecordingDesktopServices.h"
#include "support/TestEnvironment.h"
#include "support/TestFactory.h"

#include "FakeLanguage.h"
#include "GuiTestSetup.h"
#include "core/AppSettingsInterface.h"
#include "core/SetupInstaller.h"
#include "gui/DialogApplicationUpgrade.h"
#include "gui/MainWindow.h"
#include "network/ApplicationUpgradeHandler.h"
#include "network/MemorySettings.h"
#include "network/ServerHeartBeat.h"
#include "platform/PowerNotifierInterface.h"

#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <functional>

// Needed for the test data column of this type, and it has to stand at global scope, ahead of its
// use in QFETCH.
Q_DECLARE_METATYPE(FakeResponse)

namespace {

// Relative to the back end's address. The same string registers the answer, counts the requests
// and checks the address that the application settings build.
const QString VersionPath = QStringLiteral("version/QUELIXConnect/windows");
const QString SetupPath = QStringLiteral("downloads/QuelixConnect-5.4.0.exe");

// Lower-case hex, the form in which the version answer carries the checksum.
QString Md5(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

FakeResponse Served(const QByteArray& body)
{
    return FakeResponse::Text(body, 200, "application/octet-stream");
}

// Gives empty bytes when the file cannot be opened, so a missing setup shows up as a failed
// comparison.
QByteArray StoredSetup()
{
    QFile file(SetupInstallerPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Null when there is no such button, which the mandatory test uses to check that the quit button
// does not exist yet.
QPushButton* Button(QDialog* dialog, const char* name) { return dialog->findChild<QPushButton*>(name); }

// Null when the box has no No button, which is how a mandatory form shows itself. The box itself
// must exist.
QPushButton* NoButton(QDialog* dialog)
{
    return dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::No);
}

QProgressBar* Progress(QDialog* dialog) { return dialog->findChild<QProgressBar*>("progressBar"); }

QString Notice(QDialog* dialog) { return dialog->findChild<QLabel*>("labelNotice")->text(); }

// A key as the user types it: to the widget that has the keyboard focus.
void Type(QDialog* dialog, Qt::Key key)
{
    QWidget* target = dialog->focusWidget() ? dialog->focusWidget() : dialog;
    QTest::keyClick(target, key);
}

// Runs a script on each update dialog the window shows, from inside its modal loop. A dialog left
// open by a failed check is closed, so that the test does not wait for ever.
class DialogScript : public QObject {
public:
    explicit DialogScript(std::function<void(DialogApplicationUpgrade*)> script)
        : m_script(std::move(script))
    {
        // Installed on the application, so it also sees dialogs that the window creates itself and
        // that the test has no pointer to.
        qApp->installEventFilter(this);
    }
    ~DialogScript() override { qApp->removeEventFilter(this); }

    int shown = 0;
    int finished = 0;

protected:
    // The Show event arrives before the modal loop runs, so the script is put off with a zero
    // timer and runs inside that loop. Returning false lets the event go on to the dialog.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* dialog = qobject_cast<DialogApplicationUpgrade*>(watched);
        if (dialog && event->type() == QEvent::Show) {
            ++shown;
            // The dialog may be destroyed before the timer fires or by the script itself, so the
            // pointer is tested before the script and again after it.
            QPointer<DialogApplicationUpgrade> guard(dialog);
            QTimer::singleShot(0, this, [this, guard] {
                if (guard) {
                    m_script(guard);
                }
                if (guard && guard->isVisible() && QTest::currentTestFailed()) {
                    guard->done(QDialog::Rejected);
                }
                // Counted after the script has run, even if the dialog is gone by then. Tests wait
                // for this count rather than for shown, so that the script's clicks are already
                // done.
                ++finished;
            });
        }
        return false;
    }

private:
    std::function<void(DialogApplicationUpgrade*)> m_script;
};

} // namespace

class TestAppUpgradeDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The back end starts first because the settings need its address. The last check proves that
    // the version request will reach it.
    void initTestCase()
    {
        QVERIFY(backEnd.Start());
        // The application settings read the gateway once, when they are first used.
        MemorySettings::Install();
        UseBackEndNetwork(static_cast<MemorySettings*>(Settings::Instance()), backEnd);
        QCOMPARE(AppSettingsInterface::Instance()->GetVersionCheckUrl(), backEnd.Url(VersionPath));
    }

    // The new settings do not know the gateway, so it is set again before the handler is made. The
    // connection state belongs to a singleton and is reset so that one test's outcome does not
    // reach the next, and clearing the requests lets the tests compare absolute counts.
    void init()
    {
        language = FakeLanguage::Install();
        TestEnvironment::ClearFolders();
        settings = MemorySettings::Install();
        settings->SetValue("gatewayAPI", backEnd.BaseAddress());
        AppSettingsInterface::Instance()->GetServerConnectionState()->Reset();
        backEnd.ClearRequests();
        backEnd.SetResponse("time", FakeResponse::Json({ { "timeUtc", "2026-12-20T01:02:03.5" } }));
        factory = std::make_unique<TestFactory>();
        handler
            = std::make_unique<ApplicationUpgradeHandler>(NetworkManagerInterface::Instance(), factory.get());
    }

    // The window and the handler were given a plain pointer to the factory, so the factory goes
    // last.
    void cleanup()
    {
        window.reset();
        handler.reset();
        factory.reset();
    }

    // The minimum is measured against the running version, 5.3.0. 6.0.0 is above it and makes the
    // form mandatory, while an equal minimum does not. The override wins even over 9.0.0.
    void formFollowsTheLowestVersionAllowedToRun_data()
    {
        QTest::addColumn<QString>("minimum");
        QTest::addColumn<bool>("override");
        QTest::addColumn<bool>("mandatory");
        QTest::newRow("newer minimum") << "6.0.0" << false << true;
        QTest::newRow("running version is the minimum") << "5.3.0" << false << false;
        QTest::newRow("no minimum counts as 3.0.0") << "" << false << false;
        QTest::newRow("override") << "9.0.0" << true << false;
    }

    void formFollowsTheLowestVersionAllowedToRun()
    {
        QFETCH(QString, minimum);
        QFETCH(bool, override);
        QFETCH(bool, mandatory);
        settings->SetValue("applicationUpdateOverride", override);
        DialogApplicationUpgrade dialog(nullptr, minimum, handler.get());
        QCOMPARE(dialog.IsMandatory(), mandatory);
        // A mandatory form loses every ordinary way out at once: the No button, the window frame
        // and the close button.
        QCOMPARE(NoButton(&dialog) != nullptr, !mandatory);
        QCOMPARE(bool(dialog.windowFlags() & Qt::FramelessWindowHint), mandatory);
        QCOMPARE(bool(dialog.windowFlags() & Qt::WindowCloseButtonHint), !mandatory);
        QVERIFY(Button(&dialog, "yesButton")->isDefault());
        QCOMPARE(dialog.size(), QSize(450, 200));
    }

    // Both dialogs use the same handler and the same offer, so declining must leave the offer
    // usable. The final count of 1 shows that Escape started no download.
    void optionalFormClosesOnEscapeAndDownloadsOnReturn()
    {
        const QByteArray setup(100000, 'q');
        Offer(setup, "5.0.0");
        backEnd.SetResponse(SetupPath, Served(setup));

        DialogApplicationUpgrade declined(nullptr, "5.0.0", handler.get());
        ShowAndWait(&declined);
        Type(&declined, Qt::Key_Escape);
        QVERIFY(!declined.isVisible());
        QCOMPARE(declined.result(), int(QDialog::Rejected));

        DialogApplicationUpgrade accepted(nullptr, "5.0.0", handler.get());
        ShowAndWait(&accepted);
        Type(&accepted, Qt::Key_Return);
        // Checked straight after the key, without a wait: the buttons have to be locked as soon as
        // the download starts, so that a second press cannot start another.
        QVERIFY(!Button(&accepted, "yesButton")->isEnabled());
        QVERIFY(!NoButton(&accepted)->isEnabled());
        QVERIFY(Progress(&accepted)->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!accepted.isVisible(), 10000);
        QCOMPARE(accepted.result(), int(QDialog::Accepted));
        QCOMPARE(StoredSetup(), setup);
        QCOMPARE(backEnd.Count(SetupPath), 1);
    }

    void optionalFormStaysOpenUntilItsDownloadHasEnded()
    {
        const QByteArray setup(100000, 'q');
        Offer(setup, "5.0.0");
        // The stalled answer keeps the download unfinished while Escape and close are tried.
        // Waiting for progress above 0 makes sure that it is really under way.
        backEnd.SetResponse(SetupPath, FakeResponse::StalledAfter(setup, 40000));
        DialogApplicationUpgrade dialog(nullptr, "5.0.0", handler.get());
        ShowAndWait(&dialog);
        Type(&dialog, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(Progress(&dialog)->value() > 0, 10000);
        Type(&dialog, Qt::Key_Escape);
        dialog.close();
        QVERIFY(dialog.isVisible());

        // Once the download has failed the dialog can be turned away again.
        backEnd.SetResponse(SetupPath, FakeResponse::CutOff(setup, 40000));
        // Escape and close are refused at this point, so the test ends the dialog through done,
        // which is not.
        dialog.done(QDialog::Accepted);
        DialogApplicationUpgrade retried(nullptr, "5.0.0", handler.get());
        ShowAndWait(&retried);
        Type(&retried, Qt::Key_Return);
        // The Yes button becomes enabled again when the download has failed, so it serves as the
        // signal for that.
        QTRY_VERIFY_WITH_TIMEOUT(Button(&retried, "yesButton")->isEnabled(), 10000);
        Type(&retried, Qt::Key_Escape);
        QVERIFY(!retried.isVisible());
        QCOMPARE(retried.result(), int(QDialog::Rejected));
    }

    // Escape and close are tried before the download and again after it has failed, and neither
    // may hide the form. The quit button does not exist until a download has failed, so at first
    // updating is the one choice.
    void mandatoryFormOffersOnlyToUpdateOrQuit()
    {
        Offer("setup", "6.0.0");
        backEnd.SetResponse(SetupPath, FakeResponse::Closing());
        DialogApplicationUpgrade dialog(nullptr, "6.0.0", handler.get());
        QSignalSpy quit(&dialog, &DialogApplicationUpgrade::QuitApplication);
        ShowAndWait(&dialog);
        Type(&dialog, Qt::Key_Escape);
        dialog.close();
        QVERIFY(dialog.isVisible());
        QVERIFY(!Button(&dialog, "quitButton"));

        Button(&dialog, "yesButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(Button(&dialog, "yesButton")->isEnabled(), 10000);
        Type(&dialog, Qt::Key_Escape);
        dialog.close();
        QVERIFY(dialog.isVisible());
        QPushButton* quitButton = Button(&dialog, "quitButton");
        QVERIFY(quitButton && quitButton->isVisible() && quitButton->isEnabled());
        quitButton->click();
        // One click gives exactly one quit signal and also closes the form that refused Escape and
        // close.
        QCOMPARE(quit.count(), 1);
        QVERIFY(!dialog.isVisible());
    }

    // Three ways to fail: a body cut off at 25000 of 60000 bytes, a body of the right length whose
    // bytes do not match the offered checksum, and an answer without a size. The empty minimum
    // gives an optional form, so both forms are covered.
    void aFailedDownloadSaysSoAndCanBeTriedAgain_data()
    {
        QTest::addColumn<FakeResponse>("failing");
        QTest::addColumn<QString>("minimum");
        const QByteArray setup(60000, 'q');
        QTest::newRow("cut off after its size, optional") << FakeResponse::CutOff(setup, 25000) << "";
        QTest::newRow("wrong checksum, mandatory") << Served(QByteArray(60000, 'x')) << "6.0.0";
        QTest::newRow("no size, mandatory") << FakeResponse::WithoutSize(setup) << "6.0.0";
    }

    void aFailedDownloadSaysSoAndCanBeTriedAgain()
    {
        QFETCH(FakeResponse, failing);
        QFETCH(QString, minimum);
        const QByteArray setup(60000, 'q');
        Offer(setup, minimum);
        backEnd.SetResponse(SetupPath, failing);
        DialogApplicationUpgrade dialog(nullptr, minimum, handler.get());
        ShowAndWait(&dialog);
        // The pointer is kept through the failure and the retry, so the test also relies on the
        // button being relabelled and not replaced.
        QPushButton* yes = Button(&dialog, "yesButton");
        yes->click();

        QTRY_VERIFY_WITH_TIMEOUT(yes->isEnabled(), 10000);
        QVERIFY(dialog.isVisible());
        QVERIFY(!Progress(&dialog)->isVisible());
        // With the fake language installed the expected texts are identifiers, not wording a user
        // would see.
        QCOMPARE(Notice(&dialog), QString("tuvoError_SetupDownloadFailed"));
        QCOMPARE(yes->text(), QString("tuvoButton_TryAgain"));
        if (dialog.IsMandatory()) {
            QVERIFY(Button(&dialog, "quitButton")->isEnabled());
        } else {
            QVERIFY(NoButton(&dialog)->isEnabled());
        }
        // A failed download must leave nothing at the setup's path, where it could be taken for a
        // finished one.
        QVERIFY(!QFile::exists(SetupInstallerPath()));

        backEnd.SetResponse(SetupPath, Served(setup));
        // The retry goes through the keyboard, so Return must still reach the Yes button after the
        // failure.
        Type(&dialog, Qt::Key_Return);
        QVERIFY(Progress(&dialog)->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), 10000);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(StoredSetup(), setup);
    }

    void windowShowsADialogOnlyForAnotherVersionAndAsksAgainWhenOnlineAgain()
    {
        // The first answer names the running version, so it must open no dialog. That a single
        // script run is counted at the end, after two requests, confirms it.
        backEnd.SetResponse(VersionPath, VersionAnswer("5.3.0", "setup", ""));
        QStringList forms;
        DialogScript script([&forms](DialogApplicationUpgrade* dialog) {
            forms.append(dialog->IsMandatory() ? "mandatory" : "optional");
            NoButton(dialog)->click();
        });
        MakeWindow();
        window->Start();
        QVERIFY(backEnd.WaitForRequestsTo(VersionPath, 1));

        backEnd.SetResponse(VersionPath, VersionAnswer("5.4.0", "setup", "5.1.0"));
        // Losing and regaining the connection makes the window ask again. The new answer has to be
        // set before this, and its minimum of 5.1.0 lies below 5.3.0, so the form is optional.
        window->GetServerHeartBeat()->ActOnConnectionLost();
        window->GetServerHeartBeat()->ActOnConnectionAvailable();
        QTRY_COMPARE_WITH_TIMEOUT(script.finished, 1, 10000);
        QCOMPARE(backEnd.Count(VersionPath), 2);
        QCOMPARE(forms, QStringList { "optional" });
        QVERIFY(window->isVisible());
    }

    void windowOpensTheStoredSetupAfterYes()
    {
        // The length of 5 is given because the literal contains a zero byte, at which a plain
        // conversion would stop. With zero bytes and 0xff in the body, a download treated as text
        // would not compare equal.
        const QByteArray setup = QByteArray(300000, '\0') + QByteArray("MZ\x90\x00\xff", 5);
        backEnd.SetResponse(VersionPath, VersionAnswer("5.4.0", setup, "6.0.0"));
        // A name of the back end's choosing never decides where the setup goes.
        FakeResponse download = Served(setup);
        download.headers.append(qMakePair(QByteArray("Content-Disposition"),
            QByteArray("attachment; filename=\"../../QuelixConnect.exe\"")));
        backEnd.SetResponse(SetupPath, download);
        int result = -1;
        DialogScript script([&result](DialogApplicationUpgrade* dialog) {
            QVERIFY(dialog->IsMandatory());
            Button(dialog, "yesButton")->click();
            // Connecting after the click is early enough: the click starts the download, and the
            // dialog finishes later, from the event loop.
            connect(dialog, &QDialog::finished, [&result](int code) { result = code; });
        });
        MakeWindow();
        auto desktop = std::make_unique<RecordingDesktopServices>();
        // The window takes ownership below. This pointer stays valid because the window lives
        // until cleanup.
        RecordingDesktopServices* opened = desktop.get();
        window->SetDesktopServices(std::move(desktop));
        window->Start();
        QTRY_COMPARE_WITH_TIMEOUT(result, int(QDialog::Accepted), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(window->isHidden(), 5000);

        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(StoredSetup(), setup);
        QCOMPARE(opened->openedUrls, QList<QUrl> { QUrl::fromLocalFile(SetupInstallerPath()) });
        QVERIFY(window->isHidden());
        QDir appFolder(TestEnvironment::AppFolder());
        QVERIFY(!appFolder.exists("QuelixConnect.exe") && !appFolder.exists("QuelixConnect-5.4.0.exe"));
        // cdUp moves appFolder itself, so the second check looks in the parent folder, where a
        // name with leading dots could have led.
        QVERIFY(appFolder.cdUp() && !appFolder.exists("QuelixConnect.exe"));
    }

private:
    // The checksum is computed from the bytes passed in, so a test gets a mismatch by serving
    // other bytes. An empty minimum leaves the field out altogether, as for a back end that sets
    // none.
    FakeResponse VersionAnswer(const QString& number, const QByteArray& setup, const QString& minimum)
    {
        QJsonObject answer { { "number", number }, { "md5sum", Md5(setup) },
            { "url", QString(backEnd.Url(SetupPath)) } };
        if (!minimum.isEmpty()) {
            answer["minimum_number"] = minimum;
        }
        return FakeResponse::Json(answer);
    }

    // Has the handler learn of an offer whose setup is these bytes.
    void Offer(const QByteArray& setup, const QString& minimum)
    {
        backEnd.SetResponse(VersionPath, VersionAnswer("5.4.0", setup, minimum));
        // The spy exists before the request is sent, so the signal cannot be missed. A failed
        // QVERIFY leaves just this helper; the calling test goes on, already marked as failed.
        QSignalSpy outdated(handler.get(), &ApplicationUpgradeHandler::MainSoftwareOutdated);
        handler->RequestMainSoftwareVersion();
        QVERIFY(outdated.wait(10000));
    }

    static void ShowAndWait(QDialog* dialog)
    {
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
    }

    void MakeWindow()
    {
        // The window's own handler asks; the dialog tests' one would ask beside it.
        handler.reset();
        // The intervals are set before the window is built, so its timers start with them. The
        // heart beat runs every 50 ms, and a timer of 400 ms fires after 20 ms, while one of 1000
        // ms keeps its length.
        factory->OverrideInterval(ServerHeartBeat::IntervalMs, 50);
        factory->Timers().SetIntervalPolicy([](int ms) { return ms == 400 ? 20 : ms; });
        window = std::make_unique<MainWindow>(factory.get(), std::make_unique<RecordingPowerNotifier>());
    }

    // Declared first and so destroyed last, after the window and the handler that send requests to
    // it.
    FakeBackEnd backEnd;
    FakeLanguage* language = nullptr;
    MemorySettings* settings = nullptr;
    std::unique_ptr<TestFactory> factory;
    std::unique_ptr<ApplicationUpgradeHandler> handler;
    std::unique_ptr<MainWindow> window;
};

QC_TEST_MAIN(TestAppUpgradeDialog)
#include "tst_appupgradedialog.moc"
