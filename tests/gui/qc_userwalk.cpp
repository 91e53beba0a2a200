// Developer tool: walks through the real main window as a user would, with emulated Kesh
// transponders and a charger case, a back end of our own and the real log. It unplugs devices
// mid-work, breaks the network and the setup download, presses Return and Escape, switches the
// language (pictures in the output folder) and then leaves everything running for the number of
// seconds given (default 600), after which it prints the log lines written meanwhile.
//
//     umockdev-wrapper qc_userwalk OUTPUT_FOLDER [SOAK_SECONDS]
#include "support/ChargerCaseEmulator.h"
#include "support/EmulatedUsb.h"
#include "support/FakeBackEnd.h"
#include "support/FakeKeshRelay.h"
#include "support/KeshEmulator.h"

#include "ScreenshotSupport.h"

#include "VistrelKesh/View/VistrelKeshDeviceOverview.h"
#include "app/Factory.h"
#include "core/Logging.h"
#include "gui/AnonymousScreen.h"
#include "gui/CustomPushButton.h"
#include "gui/DialogApplicationUpgrade.h"
#include "gui/MainWindow.h"
#include "hardware/ComPortProductId.h"
#include "network/ApplicationUpgradeHandler.h"
#include "platform/PowerNotifierInterface.h"

#include <QCryptographicHash>
#include <QFile>
#include <QKeyEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <functional>

namespace {

using Screenshots::Settle;
using Screenshots::WaitFor;

void Note(const QString& what) { std::printf("== %s\n", qPrintable(what)); }

// Reports on standard output, among the notes, so a failure can be read next to the step it
// belongs to. The walk goes on, and the count decides the exit status at the end.
void Fail(const QString& what)
{
    std::printf("!! %s\n", qPrintable(what));
    ++Screenshots::Failures();
}

// Sends a key to the widget that would plausibly have it: the focus widget, else the active modal
// widget, else the active window, else a visible top-level widget. With none of these the key is
// dropped silently, and a later wait shows the effect as missing.
void PressKey(int key)
{
    QWidget* target = QApplication::focusWidget();
    if (!target) {
        target = QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                                   : QApplication::activeWindow();
    }
    if (!target) {
        // There is no break, so with several visible windows the last one in the list gets the
        // key.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->isVisible()) {
                target = top;
            }
        }
    }
    if (!target) {
        return;
    }
    // Events on the stack are fine here: sendEvent delivers them before it returns and does not
    // take ownership, as postEvent would.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
    Settle(200);
}

// Pictures the same live window after each switch, so texts that are not re-translated in place
// show up. The name walk-01-start gives walk-01-start-en, -nl and -ja. It ends in English, which
// the later steps start from.
void ShootLanguages(QWidget* window, const QString& name)
{
    const std::pair<int, const char*> languages[] = { { 1033, "en" }, { 1043, "nl" }, { 1041, "ja" } };
    for (const auto& [id, code] : languages) {
        Languages::Instance()->SwitchLanguage(id);
        Settle(400);
        Screenshots::Save(window->grab(), name + QLatin1Char('-') + QLatin1String(code));
    }
    Languages::Instance()->SwitchLanguage(1033);
    Settle(200);
}

// Counts line ends, so the result is also the zero-based index of the next line to be written. A
// log that cannot be opened counts as 0.
qint64 LogLines()
{
    QFile file(LogSession::LogFilePath());
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    return file.readAll().count('\n');
}

// Prints from a zero-based index: if LogLines returned 120, printing starts at index 120, the
// first line written after that count. A log ending in a line break gives one last empty entry.
void PrintLogFrom(qint64 line)
{
    QFile file(LogSession::LogFilePath());
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (qint64 i = line; i < lines.size(); ++i) {
        std::printf("LOG %s\n", lines.at(i).constData());
    }
}

// Looked up anew for each call, since the current screen and its page can change during the walk.
// Returns null when another screen or page is showing; the caller does not own the result.
VistrelKeshDeviceOverview* KeshOverview(MainWindow& window)
{
    auto* screen = qobject_cast<AnonymousScreen*>(window.CurrentScreen());
    return screen ? qobject_cast<VistrelKeshDeviceOverview*>(screen->ActivePage()) : nullptr;
}

// Returns -1 when the overview is not showing, so that a wait for 0 cards after unplugging cannot
// succeed merely because the page has gone.
int Cards(MainWindow& window)
{
    VistrelKeshDeviceOverview* overview = KeshOverview(window);
    return overview ? int(overview->Cards().size()) : -1;
}

// Needs a handler that has already received the offer. The optional and then the mandatory dialog
// go through three failed downloads and an Escape in mid-download; a fresh optional dialog then
// fails once and succeeds on the retry.
void WalkUpdateDialog(FakeBackEnd& backEnd, ApplicationUpgradeHandler& handler, const QByteArray& setup)
{
    const QString setupPath = QStringLiteral("files/QuelixConnectSetup.exe");
    struct Failure {
        const char* name;
        FakeResponse response;
    };
    // Three ways to fail: the connection is cut after 666,666 of 2,000,000 bytes; a complete file
    // of the right length has other bytes, so its length cannot give it away but its checksum can;
    // or the server answers with an error and no setup.
    const Failure failures[] = {
        { "cut", FakeResponse::CutOff(setup, setup.size() / 3) },
        { "badmd5", FakeResponse::Text(QByteArray(setup.size(), 'x'), 200, "application/octet-stream") },
        { "server-error", FakeResponse::Status(500) },
    };
    for (const bool mandatory : { false, true }) {
        DialogApplicationUpgrade dialog(nullptr, mandatory ? QStringLiteral("6.0.0") : QString(), &handler);
        dialog.show();
        Settle(300);
        auto* yes = dialog.findChild<QPushButton*>(QStringLiteral("yesButton"));
        // The same dialog takes all three failures, so the second and third Return also check that
        // a download can be started again after a failed one.
        for (const Failure& failure : failures) {
            backEnd.SetResponse(setupPath, failure.response);
            PressKey(Qt::Key_Return);
            // The yes button being enabled again marks the end of the download, which relies on
            // Return having started it and disabled the button.
            if (!WaitFor([&] { return yes->isEnabled(); }, 15000)) {
                Fail(QStringLiteral("the %1 download did not end").arg(QLatin1String(failure.name)));
            }
            Screenshots::Save(dialog.grab(),
                QStringLiteral("update-%1-%2").arg(mandatory ? "mandatory" : "optional", failure.name));
            // After a failure the dialog must stay open, or the user could not try again.
            if (!dialog.isVisible()) {
                Fail(QStringLiteral("the dialog closed after a failed download"));
            }
        }
        // Escape in the middle of a download.
        backEnd.SetResponse(setupPath, FakeResponse::StalledAfter(setup, setup.size() / 2));
        PressKey(Qt::Key_Return);
        auto* progress = dialog.findChild<QProgressBar*>(QStringLiteral("progressBar"));
        // The result is not checked: Escape is pressed after ten seconds even if no progress was
        // seen.
        WaitFor([&] { return progress->value() > 0; }, 10000);
        PressKey(Qt::Key_Escape);
        // Reported for the reader and not judged: neither open nor closed counts as a failure
        // here.
        Note(QStringLiteral("%1 dialog after Escape mid-download: %2")
                 .arg(mandatory ? "mandatory" : "optional", dialog.isVisible() ? "open" : "closed"));
        Screenshots::Save(dialog.grab(),
            QStringLiteral("update-%1-escape-downloading").arg(mandatory ? "mandatory" : "optional"));
        // Ends the dialog in case Escape left it open, before the next one is made.
        dialog.done(QDialog::Rejected);
    }
    // Retry that succeeds.
    {
        DialogApplicationUpgrade dialog(nullptr, QString(), &handler);
        dialog.show();
        backEnd.SetResponse(setupPath, FakeResponse::Status(500));
        PressKey(Qt::Key_Return);
        auto* yes = dialog.findChild<QPushButton*>(QStringLiteral("yesButton"));
        WaitFor([&] { return yes->isEnabled(); }, 15000);
        backEnd.SetResponse(setupPath, FakeResponse::Text(setup, 200, "application/octet-stream"));
        bool downloaded = false;
        // The dialog is the context object, so this connection ends with it although the handler
        // lives on.
        QObject::connect(&handler, &ApplicationUpgradeHandler::NewSoftwareSetupDownloaded, &dialog,
            [&] { downloaded = true; });
        yes->click();
        // Both are required: the handler must report the finished setup, and the dialog must have
        // closed by itself.
        if (!WaitFor([&] { return downloaded && !dialog.isVisible(); }, 15000)) {
            Fail(QStringLiteral("the retried download did not finish the dialog"));
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (!Screenshots::Start(argc, argv, "qc_userwalk")) {
        return 2;
    }
    // An argument that is not a number gives 0, which leaves out the timed part of the soak.
    const int soakSeconds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 600;

    // Declared ahead of the services, the log and the window, so the folder is removed after those
    // local objects are gone.
    QTemporaryDir appFolder;
    Screenshots::UseApplicationFolder(appFolder.path());

    FakeBackEnd backEnd;
    if (!backEnd.Start()) {
        return 1;
    }
    // Built for each request, so the answer carries the current time. A fixed answer would fall
    // further behind the longer the soak runs.
    const auto timeAnswer = [] {
        return FakeResponse::Json(
            { { "timeUtc", QDateTime::currentDateTimeUtc().toString("yyyy-MM-ddTHH:mm:ss.zzz") } });
    };
    backEnd.SetResponder(QStringLiteral("time"), [&](const RecordedRequest&) { return timeAnswer(); });
    backEnd.SetResponse(QStringLiteral("diagnostics/"), FakeResponse::Json({ { "status", "ok" } }));
    const QByteArray setup(2000000, 'q');
    backEnd.SetResponse(QStringLiteral("version/QUELIXConnect/windows"),
        FakeResponse::Json({ { "number", "5.4.0" },
            { "md5sum",
                QString::fromLatin1(QCryptographicHash::hash(setup, QCryptographicHash::Md5).toHex()) },
            { "url", backEnd.Url(QStringLiteral("files/QuelixConnectSetup.exe")) } }));
    FakeKeshRelay relay(&backEnd);
    Screenshots::StartServices(backEnd.BaseAddress());
    // Points the Kesh web address at the relay before the window is made, so the walk can delay
    // the answers and count the requests.
    Settings::Instance()->SetValue(QStringLiteral("keshWeb"), relay.Address());
    // Held by pointer so that the session can be ended at a chosen point in the shutdown below,
    // rather than at the end of main.
    auto logSession = std::make_unique<LogSession>();
    // From here on Qt's own messages go to the log handler too, so warnings raised during the walk
    // can appear in the lines printed at the end.
    qInstallMessageHandler(LogMessageHandler);
    std::printf("log file %s\n", qPrintable(LogSession::LogFilePath()));

    {
        // Declared first in this block and so destroyed last: the window and the emulators that
        // use its devices go before it.
        UsbTestbed bed;
        if (!bed.IsActive()) {
            std::fprintf(stderr, "no emulated USB: run under umockdev-wrapper\n");
            return 1;
        }
        Factory factory;
        MainWindow window(&factory, std::make_unique<RecordingPowerNotifier>());
        window.Start();
        window.show();
        Settle(3000);
        ShootLanguages(&window, QStringLiteral("walk-01-start"));
        Note(QStringLiteral("Return and Escape on the start screen"));
        PressKey(Qt::Key_Return);
        PressKey(Qt::Key_Escape);
        Screenshots::Save(window.grab(), QStringLiteral("walk-02-start-after-keys"));

        // Opens the Kesh page; until it is showing, Cards returns -1 and the waits below cannot
        // succeed.
        window.findChild<CustomPushButton*>(QStringLiteral("pbVistrelKesh"))->click();
        Settle(500);

        // A Kesh whose clock is three hours off: unplugged while its clock is being set.
        relay.delayMs = 1500;
        auto kesh = std::make_unique<KeshEmulator>(bed.AddSerialDevice(PRODUCT_ID_KESH));
        // Set before Start, so the device begins with its clock 10,800 seconds behind and gives
        // the program a reason to set it.
        kesh->config.driftSeconds = -3 * 3600;
        kesh->Start();
        if (!WaitFor([&] { return Cards(window) == 1; }, 20000)) {
            Fail(QStringLiteral("the Kesh did not show up"));
        }
        if (!kesh->WaitForCommand(KeshEmulator::CommandTimeSync, 1, 10000)) {
            Fail(QStringLiteral("no time sync asked"));
        }
        // Once the relay has counted a request, its 1500 ms delay leaves time to unplug the device
        // before the answer arrives.
        WaitFor([&] { return relay.Count() > 0; }, 5000);
        Note(QStringLiteral("unplugging the Kesh while its clock is set"));
        kesh->Unplug();
        if (!WaitFor([&] { return Cards(window) == 0; }, 10000)) {
            Fail(QStringLiteral("the unplugged Kesh's card stayed"));
        }
        // Longer than the relay's delay, so an answer still on its way arrives while the device is
        // gone and any trouble it causes shows up here.
        Settle(3000);
        Note(QStringLiteral("replugging the Kesh"));
        relay.delayMs = 0;
        // The new emulator is created before the assignment destroys the old one, so this is a
        // fresh serial device and not the unplugged one revived.
        kesh = std::make_unique<KeshEmulator>(bed.AddSerialDevice(PRODUCT_ID_KESH));
        kesh->config.driftSeconds = -3 * 3600;
        kesh->config.statusIntervalMs = 5000;
        kesh->Start();
        if (!WaitFor([&] { return Cards(window) == 1; }, 20000)) {
            Fail(QStringLiteral("the replugged Kesh did not show up"));
        }
        // This time the exchange has to run to its end: the emulator must have received a clock
        // setting.
        if (!WaitFor([&] { return !kesh->ClockSettings().isEmpty(); }, 20000)) {
            Fail(QStringLiteral("the replugged Kesh's clock was not set"));
        }
        Note(QStringLiteral("Return and Escape on the Kesh screen"));
        PressKey(Qt::Key_Return);
        PressKey(Qt::Key_Escape);
        ShootLanguages(&window, QStringLiteral("walk-03-kesh"));

        // A charger case unplugged mid-exchange, then plugged in again.
        auto chargerCase
            = std::make_unique<ChargerCaseEmulator>(bed.AddSerialDevice(PRODUCT_ID_CHARGER_CASE));
        chargerCase->config.unplugAfter = 'V';
        // Two lines from the host show that the exchange had begun. The second emulator, which is
        // not told to unplug, has to receive at least five.
        if (!WaitFor([&] { return chargerCase->HostLines().size() >= 2; }, 15000)) {
            Fail(QStringLiteral("the charger case was not asked"));
        }
        Settle(3000);
        Note(QStringLiteral("replugging the charger case"));
        chargerCase = std::make_unique<ChargerCaseEmulator>(bed.AddSerialDevice(PRODUCT_ID_CHARGER_CASE));
        if (!WaitFor([&] { return chargerCase->HostLines().size() >= 5; }, 15000)) {
            Fail(QStringLiteral("the replugged charger case was not asked through"));
        }

        // The network goes and comes back: the back end closes every connection, then refuses them.
        Note(QStringLiteral("network: back end closes connections"));
        // Replaces the responder for the time path; the other paths keep their answers. The
        // original responder is put back after the picture.
        backEnd.SetResponder(
            QStringLiteral("time"), [](const RecordedRequest&) { return FakeResponse::Closing(); });
        Settle(7000);
        Screenshots::Save(window.grab(), QStringLiteral("walk-04-offline-closing"));
        backEnd.SetResponder(QStringLiteral("time"), [&](const RecordedRequest&) { return timeAnswer(); });
        Settle(5000);
        Note(QStringLiteral("network: connection refused"));
        // Kept so that the working address can be restored after the refused connections.
        const QString gateway
            = Settings::Instance()->Value(QStringLiteral("gatewayAPI"), QVariant(), false).toString();
        // A loopback port on which normally nothing listens, so connecting fails at once instead
        // of running into a timeout.
        Settings::Instance()->SetValue(QStringLiteral("gatewayAPI"), QStringLiteral("http://127.0.0.1:9/"));
        Settle(7000);
        Screenshots::Save(window.grab(), QStringLiteral("walk-05-offline-refused"));
        Settings::Instance()->SetValue(QStringLiteral("gatewayAPI"), gateway);
        Settle(5000);
        Screenshots::Save(window.grab(), QStringLiteral("walk-06-online-again"));

        // The update dialog: failed downloads, keys, retry.
        {
            // A handler of its own for the dialogs, in an inner block so that it is gone before
            // the soak begins.
            ApplicationUpgradeHandler handler(NetworkManagerInterface::Instance(), &factory);
            QSettings ini(AppDirFile(QStringLiteral("settings.ini")), QSettings::IniFormat);
            ini.setValue(QStringLiteral("SkipCheckForUpgrade"), false);
            ini.sync();
            bool offered = false;
            // Connected before the request is made, so the offer cannot arrive unnoticed.
            QObject::connect(&handler, &ApplicationUpgradeHandler::MainSoftwareOutdated, &handler,
                [&] { offered = true; });
            handler.RequestMainSoftwareVersion();
            if (!WaitFor([&] { return offered; }, 10000)) {
                Fail(QStringLiteral("no update offered"));
            } else {
                ini.setValue(QStringLiteral("SkipCheckForUpgrade"), true);
                ini.sync();
                WalkUpdateDialog(backEnd, handler, setup);
            }
        }

        // Steady state.
        Note(QStringLiteral("soak for %1 s").arg(soakSeconds));
        // Lets the last effects of the update dialogs reach the log before the starting line is
        // taken, so they are not counted as part of the soak.
        Settle(5000);
        const qint64 from = LogLines();
        // The argument is in seconds and the wait in milliseconds: the default of 600 becomes
        // 600,000.
        Settle(soakSeconds * 1000);
        Screenshots::Save(window.grab(), QStringLiteral("walk-07-after-soak"));
        Note(QStringLiteral("log lines during the soak: %1").arg(LogLines() - from));
        PrintLogFrom(from);
    }
    // The window, the emulators and the update handler went with the block above. The network
    // manager is deleted while the log session is still open, so what it logs on closing can be
    // recorded; the settings and languages go last.
    NetworkManagerInterface::DeleteInstance();
    logSession.reset();
    Settings::DeleteInstance();
    Languages::DeleteInstance();
    return Screenshots::Failures() == 0 ? 0 : 1;
}
