// Developer tool (scripts/screenshots.sh): the timer screen's help panels and dialogs in each of
// the three languages, on the timer overview of a partner working offline with an emulated cradle:
// no cradle, a cradle without transponders, the view settings, the maximum-transponders dialog and
// the server error dialog; and the access-denied dialog of the login screens. Runs under
// umockdev-wrapper; writes PNGs into the folder named on the command line.
#include "support/EmulatedUsb.h"
#include "support/VistrelCradleEmulator.h"

#include "GuiTestSetup.h"
#include "ScreenshotSupport.h"

#include "VistrelTimer/View/VistrelDeviceOverview.h"
#include "VistrelTimer/View/VistrelDiscoveredDevices.h"
#include "VistrelTimer/View/VistrelHelpPanels.h"
#include "VistrelTimer/View/VistrelServerErrorDialog.h"
#include "VistrelTimer/View/VistrelViewSettings.h"
#include "app/Factory.h"
#include "gui/AccessDeniedDialog.h"
#include "gui/GuiResources.h"

#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

using Screenshots::Save;
using Screenshots::Settle;
using Screenshots::WaitFor;

const std::pair<int, const char*> kLanguages[] = { { 1033, "" }, { 1043, "-nl" }, { 1041, "-ja" } };

void Fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    ++Screenshots::Failures();
}

// The host with the in-window dialog drawn where it sits over it.
QPixmap WithDialog(QWidget* host, QWidget* dialog)
{
    QPixmap picture = host->grab();
    if (dialog && dialog->isVisible()) {
        QPainter painter(&picture);
        painter.drawPixmap(host->mapFromGlobal(dialog->pos()), dialog->grab());
    }
    return picture;
}

// In each language: the overview re-translated, and the dialog that `open` makes afresh (none
// when it gives null) drawn over it.
void ShootInEveryLanguage(QWidget* host, VistrelDeviceOverview* overview, const QString& name,
    const std::function<QWidget*()>& open = {})
{
    for (const auto& [language, suffix] : kLanguages) {
        Languages::Instance()->SwitchLanguage(language);
        overview->OnLanguageChanged();
        QPointer<QWidget> dialog = open ? open() : nullptr;
        Settle(500);
        Save(WithDialog(host, dialog), name + QString::fromLatin1(suffix));
        delete dialog.data();
    }
    Languages::Instance()->SwitchLanguage(1033);
    overview->OnLanguageChanged();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (!Screenshots::Start(argc, argv, "qc_timerdialogscreenshots")) {
        return 2;
    }
    QTemporaryDir appFolder;
    Screenshots::UseApplicationFolder(appFolder.path());
    Screenshots::StartServices();
    InitGuiResources();
    Languages::Instance()->ReloadLanguages(1033);
    Settings::Instance()->SetValue(QStringLiteral("vistreltimer/maxVistrels"), 20);
    {
        UsbTestbed bed;
        if (!bed.IsActive()) {
            std::fprintf(stderr, "no emulated USB: run under umockdev-wrapper\n");
            return 1;
        }
        Factory factory;
        PartnerBackOffice backOffice(false);
        QWidget host;
        host.setObjectName(QStringLiteral("host"));
        host.resize(1200, 760);
        auto* overview = new VistrelDeviceOverview(&backOffice, &factory, &host);
        overview->resize(host.size());
        host.show();

        if (!WaitFor([&] { return overview->findChild<VistrelLostCradleConnection*>() != nullptr; }, 15000)) {
            Fail("the overview did not show the lost-cradle panel");
        }
        ShootInEveryLanguage(&host, overview, QStringLiteral("50-timer-cradle-not-connected"));

        VistrelCradleEmulator cradle(bed.AddSerialDevice(VistrelCradleEmulator::ProductId));
        if (!WaitFor([&] { return overview->Grid() != nullptr; }, 15000)) {
            Fail("the cradle did not connect");
        }
        ShootInEveryLanguage(&host, overview, QStringLiteral("51-timer-no-transponders"));

        // Serials with a letter form, as real transponders have: GV-00201 to GV-00203.
        cradle.AddTransponders(3, 0x6000000 + 4100201);
        if (!WaitFor([&] { return overview->Grid() && overview->Grid()->Tiles().size() == 3; }, 20000)) {
            Fail("the transponders did not appear");
        }
        Settle(1500);
        ShootInEveryLanguage(&host, overview, QStringLiteral("52-timer-view-settings"), [&]() -> QWidget* {
            overview->findChild<QPushButton*>(QStringLiteral("tuvoButton_Settings"))->click();
            return host.findChild<VistrelViewSettings*>();
        });
        ShootInEveryLanguage(&host, overview, QStringLiteral("53-timer-server-error"), [&]() -> QWidget* {
            auto* dialog = new VistrelServerErrorDialog(&host);
            dialog->show();
            return dialog;
        });
        // More transponders than a lowered maximum allows.
        Settings::Instance()->SetValue(QStringLiteral("vistreltimer/maxVistrels"), 2);
        ShootInEveryLanguage(
            &host, overview, QStringLiteral("54-timer-maximum-transponders"), [&]() -> QWidget* {
                overview->CheckForMaximumAllowedDevices(2);
                overview->CheckForMaximumAllowedDevices(3);
                return overview->MaxTransponderDialog();
            });
        Settings::Instance()->SetValue(QStringLiteral("vistreltimer/maxVistrels"), 20);
        overview->ClearMaxAllowedDeviceDialog();

        // The login screens' dialog, over an empty window of the login screens' size.
        QWidget login;
        login.resize(600, 650);
        login.show();
        for (const auto& [language, suffix] : kLanguages) {
            Languages::Instance()->SwitchLanguage(language);
            auto* denied = new AccessDeniedDialog(&login);
            denied->show();
            Settle(300);
            Save(
                WithDialog(&login, denied), QStringLiteral("55-access-denied") + QString::fromLatin1(suffix));
            delete denied;
        }
        Languages::Instance()->SwitchLanguage(1033);
        delete overview;
    }
    Settings::DeleteInstance();
    Languages::DeleteInstance();
    NetworkManagerInterface::DeleteInstance();
    return Screenshots::Failures() == 0 ? 0 : 1;
}
