// Developer tool: the V9 device frame in the real main window, with an emulated Tarvo and
// transponder behind it and a back end of our own, left running for a while with the
// application's own log session and filter rules. It reports every disconnect of a device and
// every log line written after the walk, and fails when there is any. Runs under
// umockdev-wrapper with a HOME of its own:
//
//     qc_v9soak OUTPUT_FOLDER [SECONDS] [--tarvo-ignores-f9]
//
// The day's log file is copied into OUTPUT_FOLDER.
#include "support/EmulatedUsb.h"
#include "support/FakeBackEnd.h"
#include "support/V9Emulator.h"

#include "ScreenshotSupport.h"

#include "app/Factory.h"
#include "core/Logging.h"
#include "gui/AnonymousScreen.h"
#include "gui/CustomPushButton.h"
#include "gui/FrameDevices.h"
#include "gui/LabelItem.h"
#include "gui/MainWindow.h"
#include "gui/PanelTransponder.h"
#include "hardware/BelmixDetector.h"
#include "hardware/ComPortProductId.h"
#include "hardware/CorvaneDetector.h"
#include "hardware/TarvoDetector.h"
#include "hardware/TransponderDetector.h"
#include "platform/PowerNotifierInterface.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <functional>

namespace {

using Screenshots::Settle;
using Screenshots::WaitFor;

} // namespace

// Returns 2 when the screenshot support does not start, 1 when a precondition is missing or the
// run itself failed, and 0 otherwise. The early returns end the run before the log is copied and
// the singletons are deleted.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (!Screenshots::Start(argc, argv, "qc_v9soak")) {
        return 2;
    }
    // Read by position: text that is not a number becomes 0, so the flag has to follow an explicit
    // duration. The flag itself is found anywhere among the arguments.
    const int seconds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 600;
    const bool tarvoIgnoresF9 = app.arguments().contains(QStringLiteral("--tarvo-ignores-f9"));

    FakeBackEnd backEnd;
    if (!backEnd.Start()) {
        return 1;
    }
    // The answers are in place before StartServices gets the address, so no request of the
    // application can come ahead of them.
    backEnd.SetResponse(
        QStringLiteral("time"), FakeResponse::Json({ { "timeUtc", "2026-12-20T10:02:03.5" } }));
    backEnd.SetResponse(QStringLiteral("diagnostics/"), FakeResponse::Json({ { "status", "ok" } }));
    // Every device is up to date: nothing to offer, nothing to download in steady state.
    backEnd.ServeV9Firmware(QStringLiteral("transponder"), QStringLiteral("262"), QByteArray(16, '\x5A'));
    backEnd.ServeV9Firmware(QStringLiteral("v9key"), QStringLiteral("321"), QByteArray(8, '\x11'));
    backEnd.ServeV9Firmware(QStringLiteral("belmix"), QStringLiteral("105"), QByteArray(8, '\x22'));
    backEnd.ServeV9Firmware(QStringLiteral("corvanecc"), QStringLiteral("210"), QByteArray(8, '\x33'));
    backEnd.ServeV9Firmware(QStringLiteral("corvanebl"), QStringLiteral("310"), QByteArray(8, '\x44'));

    Screenshots::StartServices(backEnd.BaseAddress());
    // The session comes before the handler that writes to it, and it outlives the inner block, so
    // messages from the window's teardown still find it.
    LogSession log;
    qInstallMessageHandler(LogMessageHandler);
    int failures = 0;
    {
        // The inner block destroys the emulator, window, factory and bed, in that order, before
        // the singletons are deleted at the end. Just the failure count leaves it.
        UsbTestbed bed;
        if (!bed.IsActive()) {
            std::fprintf(stderr, "no emulated USB: run under umockdev-wrapper\n");
            return 1;
        }
        Factory factory;
        MainWindow window(&factory, std::make_unique<RecordingPowerNotifier>());
        window.Start();
        // The page is opened before the Tarvo is plugged in, so the device arrives while the frame
        // is already showing.
        window.findChild<CustomPushButton*>(QStringLiteral("pbTarvoAndTransponder"))->click();
        V9Emulator emulator(bed.AddSerialDevice(PRODUCT_ID_TARVO));
        if (tarvoIgnoresF9) {
            // The predicate matches frames with id 0x722 whose value at index 0 is 0xF9 and no
            // others.
            emulator.LeaveUnanswered(
                [](const V9Frame& frame) { return frame.id == 0x722 && frame.At(0) == 0xF9; });
        }

        FrameDevices* frame = nullptr;
        auto* screen = qobject_cast<AnonymousScreen*>(window.CurrentScreen());
        // Another kind of screen fails at once, without the wait of 60 s. The lambda sets frame
        // again on every poll, so it is not null once walked is true, and the code below relies on
        // that.
        const bool walked = screen
            && WaitFor(
                [&] {
                    frame = qobject_cast<FrameDevices*>(screen->ActivePage());
                    return frame && frame->GetTransponderPanels().size() == 1
                        && frame->GetTransponderPanels().first()->BatteryRow()->isVisible()
                        && frame->GetTarvoDetector()->GetState() == V9DeviceBaseDetector::OPERATION
                        && backEnd.Count(QStringLiteral("diagnostics/")) > 0;
                },
                60000);
        if (!walked) {
            std::fprintf(stderr, "the Tarvo and its transponder were not walked\n");
            return 1;
        }
        // Gives the last messages of the walk time to be written before the mark is taken.
        Settle(3000);
        // A byte offset: what lies beyond it was logged after the walk. A size of 0 stops the run,
        // since without a working log an empty tail would prove nothing.
        const qint64 walkEnd = QFileInfo(LogSession::LogFilePath()).size();
        if (walkEnd == 0) {
            std::fprintf(stderr, "nothing reached the log file\n");
            return 1;
        }
        int disconnects = 0;
        const QList<V9DeviceBaseDetector*> detectors { frame->GetTarvoDetector(),
            frame->GetTransponderDetector(), frame->GetBelmixDetector(), frame->GetCorvaneDetector() };
        for (V9DeviceBaseDetector* detector : detectors) {
            // Connected after the walk, so disconnects during it are not counted.
            QObject::connect(
                detector, &V9DeviceBaseDetector::DeviceDisconnected, frame, [&disconnects, detector] {
                    ++disconnects;
                    std::fprintf(stderr, "disconnected: bus %d\n", detector->GetBusId());
                });
        }
        const int pingsBefore = emulator.CountHostLines("+C707.00.08");
        std::printf("walked; running for %d s\n", seconds);
        std::fflush(stdout);
        Settle(seconds * 1000);
        const int pings = emulator.CountHostLines("+C707.00.08") - pingsBefore;

        QFile file(LogSession::LogFilePath());
        QByteArray after;
        if (file.open(QIODevice::ReadOnly) && file.seek(walkEnd)) {
            after = file.readAll();
        }
        // Counts line breaks, so a message of several lines counts several times. The printout
        // below stops at 4000 bytes.
        const int lines = after.count('\n');
        std::printf("pings: %d, disconnects: %d, log lines after the walk: %d\n", pings, disconnects, lines);
        if (lines > 0) {
            std::printf("%s", after.left(4000).constData());
        }
        // Too few pings add one failure, because a silent device would otherwise pass as a quiet
        // one. In 600 s at least 300 are needed: 299 fail, 300 do not.
        failures = disconnects + lines + (pings < seconds / 2 ? 1 : 0);
    }
    // Uninstalled while the session still exists, since the session is destroyed when main returns
    // and later messages must not reach it.
    qInstallMessageHandler(nullptr);
    QFile::copy(LogSession::LogFilePath(),
        Screenshots::Folder() + QLatin1Char('/') + QFileInfo(LogSession::LogFilePath()).fileName());
    NetworkManagerInterface::DeleteInstance();
    Settings::DeleteInstance();
    Languages::DeleteInstance();
    return failures == 0 ? 0 : 1;
}
