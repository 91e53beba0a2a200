// Developer tool (scripts/screenshots.sh): the V9 device frame in the real main window with an
// emulated Tarvo, transponder, Belmix and Corvane behind it and a back end of our own, during a
// transponder firmware update, and the V9 notices. Runs under umockdev-wrapper; writes PNGs into
// the folder named on the command line.
#include "support/EmulatedUsb.h"
#include "support/FakeBackEnd.h"
#include "support/V9Emulator.h"

#include "GuiTestSetup.h"
#include "ScreenshotSupport.h"

#include "app/Factory.h"
#include "core/AppIdentity.h"
#include "core/LanguageController.h"
#include "core/Paths.h"
#include "core/SettingHandler.h"
#include "core/SettingsInterface.h"
#include "gui/AnonymousScreen.h"
#include "gui/CustomPushButton.h"
#include "gui/FirmwareNotices.h"
#include "gui/FrameDevices.h"
#include "gui/InfoBarController.h"
#include "gui/MainWindow.h"
#include "gui/PanelTransponder.h"
#include "hardware/ComPortProductId.h"
#include "hardware/TransponderDetector.h"
#include "model/SerialNumber.h"
#include "model/TransponderData.h"
#include "network/BackOfficeInterface.h"
#include "network/NetworkManagerInterface.h"
#include "platform/PowerNotifierInterface.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

using Screenshots::Save;
using Screenshots::Settle;
using Screenshots::WaitFor;

// The window with a dialog of its own drawn where the window manager would centre it.
QPixmap WithDialog(QWidget* window, QWidget* dialog)
{
    QPixmap picture = window->grab();
    if (dialog && dialog->isVisible()) {
        QPainter painter(&picture);
        painter.fillRect(picture.rect(), QColor(0, 0, 0, 60));
        const QPixmap notice = dialog->grab();
        const QPoint at((picture.width() - notice.width()) / 2, (picture.height() - notice.height()) / 2);
        painter.drawPixmap(at, notice);
    }
    return picture;
}

const std::pair<int, const char*> kLanguages[] = { { 1033, "" }, { 1043, "-nl" }, { 1041, "-ja" } };

// The window in each language, named NAME, NAME-nl and NAME-ja.
void SaveInEveryLanguage(QWidget* window, const QString& name)
{
    for (const auto& [language, suffix] : kLanguages) {
        Languages::Instance()->SwitchLanguage(language);
        Settle(800);
        Save(window->grab(), name + QString::fromLatin1(suffix));
    }
    Languages::Instance()->SwitchLanguage(1033);
}

void Fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    ++Screenshots::Failures();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (!Screenshots::Start(argc, argv, "qc_v9screenshots")) {
        return 2;
    }

    // Firmware files and the ledger go to a folder of this run, with the language files beside.
    QTemporaryDir appFolder;
    Screenshots::UseApplicationFolder(appFolder.path());

    FakeBackEnd backEnd;
    if (!backEnd.Start()) {
        return 1;
    }
    backEnd.SetResponse(
        QStringLiteral("time"), FakeResponse::Json({ { "timeUtc", "2026-12-20T10:02:03.5" } }));
    backEnd.SetResponse(QStringLiteral("diagnostics/"), FakeResponse::Json({ { "status", "ok" } }));
    QByteArray image(1600, '\x5A');
    backEnd.ServeV9Firmware(QStringLiteral("transponder"), QStringLiteral("263"), image);
    backEnd.ServeV9Firmware(QStringLiteral("v9key"), QStringLiteral("321"), QByteArray(8, '\x11'));
    backEnd.ServeV9Firmware(QStringLiteral("belmix"), QStringLiteral("106"), QByteArray(8, '\x22'));
    backEnd.ServeV9Firmware(QStringLiteral("corvanecc"), QStringLiteral("210"), QByteArray(8, '\x33'));
    backEnd.ServeV9Firmware(QStringLiteral("corvanebl"), QStringLiteral("310"), QByteArray(8, '\x44'));

    Screenshots::StartServices(backEnd.BaseAddress());

    {
        UsbTestbed bed;
        if (!bed.IsActive()) {
            std::fprintf(stderr, "no emulated USB: run under umockdev-wrapper\n");
            return 1;
        }
        Factory factory;
        MainWindow window(&factory, std::make_unique<RecordingPowerNotifier>());
        window.Start();
        window.findChild<CustomPushButton*>(QStringLiteral("pbTarvoAndTransponder"))->click();

        V9Emulator emulator(bed.AddSerialDevice(PRODUCT_ID_TARVO));
        emulator.Transponder().config.batteryTimeSeconds = 300000;
        emulator.Transponder().config.batteryBytes = 4;
        emulator.Transponder().config.imageSize = image.size();
        emulator.Transponder().config.firmwareVersionAfterFlash = 263;
        emulator.Belmix().config.present = true;
        emulator.CorvaneCc().config.present = true;
        emulator.CorvaneBle().config.present = true;

        FrameDevices* frame = nullptr;
        auto* screen = qobject_cast<AnonymousScreen*>(window.CurrentScreen());
        const bool ready = screen
            && WaitFor(
                [&] {
                    frame = qobject_cast<FrameDevices*>(screen->ActivePage());
                    return frame && frame->GetTransponderPanels().size() == 1
                        && frame->GetTransponderPanels().first()->IsActionButtonVisible()
                        && frame->LaidOutPanels().size() == 4;
                },
                30000);
        if (!ready) {
            Fail("the V9 devices did not all show up");
        } else {
            Settle(1500);
            Save(window.grab(), QStringLiteral("20-v9-frame-devices"));
            // With a message bar open: the frame gives up the bar's height and scrolls.
            window.GetInfoBarController()->OnServerErrorOccured(QStringLiteral("tuvoError_ServerNotFound"));
            SaveInEveryLanguage(&window, QStringLiteral("20-v9-frame-with-bar"));
            window.GetInfoBarController()->OnLoggingOut();
            Settle(800);

            PanelTransponder* panel = frame->GetTransponderPanels().first();
            // Taken from the progress report itself: a fast flash is over before a poll would see it.
            bool shot = false;
            QObject::connect(frame->GetTransponderDetector(),
                &V9DeviceBaseDetector::UpdateProgressFirmwareUpgrade, frame, [&](uchar percentage) {
                    NoticeFirmwareUpdateProgress* notice = frame->GetTransponderProgressNotice();
                    if (!shot && percentage >= 30 && notice) {
                        shot = true;
                        notice->onFirmwareUpdateProgress(percentage);
                        Save(WithDialog(&window, notice), QStringLiteral("21-v9-firmware-update-progress"));
                    }
                });
            panel->findChild<QPushButton*>(QStringLiteral("actionButton"))->click();
            if (!WaitFor([&] { return shot; }, 30000)) {
                Fail("the transponder update did not get under way");
            }
            WaitFor([&] { return !frame->GetTransponderProgressNotice(); }, 30000);
            // Back from its restart with the new firmware, on a new card.
            const auto restarted = [&] {
                return frame->GetTransponderSpecification()->GetFirmwareVersion() == QStringLiteral("263")
                    && frame->GetTransponderPanels().size() == 1
                    && frame->GetTransponderPanels().first()->HasDeviceModel();
            };
            if (!WaitFor(restarted, 30000)) {
                Fail("the transponder did not come back after its update");
            }
            Settle(1500);
            SaveInEveryLanguage(&window, QStringLiteral("22-v9-frame-after-update"));
        }

        // Made afresh in each language: outside the window nothing re-translates them.
        for (const auto& [language, suffix] : kLanguages) {
            Languages::Instance()->SwitchLanguage(language);
            // The frame as a logged-in account sees it before the Tarvo is plugged in.
            {
                LoggedInBackOffice backOffice;
                QWidget host;
                host.resize(970, 520);
                auto* loggedIn = new FrameDevices(
                    &host, &backOffice, nullptr, NetworkManagerInterface::Instance(), &factory, nullptr);
                loggedIn->move(0, 0);
                host.show();
                loggedIn->ShowLoggedInLayout();
                Settle(500);
                Save(host.grab(),
                    QStringLiteral("23-v9-frame-logged-in-no-tarvo") + QString::fromLatin1(suffix));
            }
            NoticeTarvoV1Found tarvoV1(&window, nullptr);
            tarvoV1.show();
            Settle(300);
            Save(tarvoV1.grab(), QStringLiteral("25-notice-tarvo-v1") + QString::fromLatin1(suffix));
        }
        Languages::Instance()->SwitchLanguage(1033);

        NoticeFirmwareUpgraded upgraded(&window);
        upgraded.show();
        Settle(300);
        Save(upgraded.grab(), QStringLiteral("24-notice-tarvo-upgraded"));
    }
    NetworkManagerInterface::DeleteInstance();
    Settings::DeleteInstance();
    Languages::DeleteInstance();
    return Screenshots::Failures() == 0 ? 0 : 1;
}
