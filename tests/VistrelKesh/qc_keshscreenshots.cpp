// Developer tool (scripts/screenshots.sh): the Kesh overview in the real main window with one and
// then two emulated Kesh transponders (the second with a low battery), then one in production
// mode with its clock badge, in each of the three languages. Runs under umockdev-wrapper; writes
// PNGs into the folder named on the command line.
#include "support/EmulatedUsb.h"
#include "support/FakeBackEnd.h"
#include "support/FakeKeshRelay.h"
#include "support/KeshEmulator.h"

#include "ScreenshotSupport.h"

#include "VistrelKesh/View/VistrelKeshDeviceOverview.h"
#include "VistrelKesh/View/VistrelKeshTransponderView.h"
#include "app/Factory.h"
#include "gui/AnonymousScreen.h"
#include "gui/ConnectDevice.h"
#include "gui/CustomPushButton.h"
#include "gui/MainWindow.h"
#include "hardware/ComPortProductId.h"
#include "platform/PowerNotifierInterface.h"

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

using Screenshots::WaitFor;

// Records a failure without stopping, so the remaining pictures are still made; the count turns
// the exit code of main into 1.
void Fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    ++Screenshots::Failures();
}

// The window in each language, named NAME-en, NAME-nl and NAME-ja.
void ShootInEveryLanguage(QWidget* window, const QString& name)
{
    // The number is what the language switch takes, the text is what ends the file name.
    const std::pair<int, const char*> languages[] = { { 1033, "en" }, { 1043, "nl" }, { 1041, "ja" } };
    for (const auto& [id, code] : languages) {
        Languages::Instance()->SwitchLanguage(id);
        Screenshots::Settle(400);
        // A blinking battery-low text is pictured while it is shown.
        WaitFor(
            [window] {
                // Holds the picture back while a blinking card has its text hidden. Without cards
                // the condition is true at once. The result of the wait is not used, so after 2500
                // ms the picture is taken anyway.
                for (auto* card : window->findChildren<VistrelKeshTransponderView*>()) {
                    if (card->IsBlinking()
                        && !card->findChild<QLabel*>(QStringLiteral("tuvoLabel_BatteryLow"))->isVisible()) {
                        return false;
                    }
                }
                return true;
            },
            2500);
        // For example 30-kesh-overview-one-transponder-nl.
        Screenshots::Save(window->grab(), name + QLatin1Char('-') + QLatin1String(code));
    }
    // Each series ends in English, so the next one starts from the same language.
    Languages::Instance()->SwitchLanguage(1033);
}

} // namespace

// Exits with 2 if the screenshot support does not start, with 1 if the back end or USB emulation
// is not available or a step failed, and with 0 otherwise.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (!Screenshots::Start(argc, argv, "qc_keshscreenshots")) {
        return 2;
    }

    // A temporary folder stands in for the application's own and is removed when main returns.
    QTemporaryDir appFolder;
    Screenshots::UseApplicationFolder(appFolder.path());

    FakeBackEnd backEnd;
    if (!backEnd.Start()) {
        return 1;
    }
    // The time is taken once, here, so each request gets the same answer. It is written in UTC
    // without a zone mark.
    backEnd.SetResponse(QStringLiteral("time"),
        FakeResponse::Json(
            { { "timeUtc", QDateTime::currentDateTimeUtc().toString("yyyy-MM-ddTHH:mm:ss.zzz") } }));
    backEnd.SetResponse(QStringLiteral("diagnostics/"), FakeResponse::Json({ { "status", "ok" } }));
    FakeKeshRelay relay(&backEnd);
    Screenshots::StartServices(backEnd.BaseAddress());
    // Set after the services have been started and before the window is made.
    Settings::Instance()->SetValue(QStringLiteral("keshWeb"), relay.Address());

    {
        // This block ends the life of the emulators, the window, the factory and the USB bed
        // before the shared instances are deleted below.
        UsbTestbed bed;
        if (!bed.IsActive()) {
            std::fprintf(stderr, "no emulated USB: run under umockdev-wrapper\n");
            return 1;
        }
        Factory factory;
        MainWindow window(&factory, std::make_unique<RecordingPowerNotifier>());
        window.Start();
        window.findChild<CustomPushButton*>(QStringLiteral("pbVistrelKesh"))->click();
        // Null if another kind of screen came up; the checks below treat that as no cards and
        // report it after their time limit.
        auto* screen = qobject_cast<AnonymousScreen*>(window.CurrentScreen());

        KeshEmulator first(bed.AddSerialDevice(PRODUCT_ID_KESH));
        first.config.serial = 0x6000000 + 1234;
        // A raw level of 27 reads as 87 percent, so this card has no low-battery text.
        first.config.batteryRaw = 27;
        first.Start();
        VistrelKeshDeviceOverview* overview = nullptr;
        // The active page is looked up again on each try, because the overview replaces the
        // connect page only after a transponder is found.
        const auto cards = [&](int count) {
            overview = screen ? qobject_cast<VistrelKeshDeviceOverview*>(screen->ActivePage()) : nullptr;
            return overview && overview->Cards().size() == count;
        };
        if (!WaitFor([&] { return cards(1); }, 20000)) {
            Fail("the Kesh transponder did not show up");
        } else {
            Screenshots::Settle(1500);
            ShootInEveryLanguage(&window, QStringLiteral("30-kesh-overview-one-transponder"));
        }

        KeshEmulator second(bed.AddSerialDevice(PRODUCT_ID_KESH));
        second.config.serial = 0x6000000 + 1500;
        // A raw level of 21 reads as 12 percent, which counts as low and makes the text blink.
        // Firmware 11 makes this card differ from the first in that row as well.
        second.config.batteryRaw = 21;
        second.config.firmwareVersion = 11;
        second.Start();
        if (!WaitFor([&] { return cards(2); }, 20000)) {
            Fail("the second Kesh transponder did not show up");
        } else {
            Screenshots::Settle(1500);
            ShootInEveryLanguage(&window, QStringLiteral("31-kesh-overview-two-transponders"));
        }

        // In production mode a card, made when its transponder appears, also shows the clock badge.
        first.Unplug();
        // Both have to go: a card made earlier would not pick up the production setting, and the
        // last check counts exactly one card.
        second.Unplug();
        if (!WaitFor(
                [&] {
                    return screen
                        && screen->ActivePage() == static_cast<QWidget*>(screen->ConnectDevicePage());
                },
                20000)) {
            Fail("the Kesh overview did not let its transponders go");
        }
        // Switched on only once the old cards are gone and before the third transponder is plugged
        // in.
        Settings::Instance()->SetValue(QStringLiteral("productManagerConnectorEnabled"), true);
        KeshEmulator third(bed.AddSerialDevice(PRODUCT_ID_KESH));
        third.config.serial = 0x6000000 + 1777;
        third.config.batteryRaw = 21;
        // Three hours behind, or -10800 seconds, to give the clock badge a deviation to show.
        third.config.driftSeconds = -3 * 3600;
        third.Start();
        if (!WaitFor([&] { return cards(1); }, 20000)) {
            Fail("the Kesh transponder in production mode did not show up");
        } else {
            Screenshots::Settle(1500);
            ShootInEveryLanguage(&window, QStringLiteral("32-kesh-overview-production"));
        }
    }
    // The shared instances go last, after the window that used them.
    NetworkManagerInterface::DeleteInstance();
    Settings::DeleteInstance();
    Languages::DeleteInstance();
    return Screenshots::Failures() == 0 ? 0 : 1;
}
