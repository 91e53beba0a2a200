// Developer tool (scripts/screenshots.sh): the application update dialog in each language, offered
// optionally and as a mandatory update, during its download and after a failed one, against a back
// end of our own. Writes PNGs into the folder named on the command line.
#include "support/FakeBackEnd.h"

#include "ScreenshotSupport.h"

#include "app/Factory.h"
#include "core/LanguageController.h"
#include "core/Paths.h"
#include "gui/DialogApplicationUpgrade.h"
#include "network/ApplicationUpgradeHandler.h"
#include "network/NetworkManagerInterface.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>

#include <cstdio>
#include <functional>

namespace {

using Screenshots::Save;
using Screenshots::Settle;
using Screenshots::WaitFor;

// The offer's url and the canned responses share this path, so calling SetResponse with it decides
// what the next press of the yes button downloads.
const QString SetupPath = QStringLiteral("files/QuelixConnectSetup.exe");

// Counts the failure and returns, so the remaining pictures are still taken; main turns a count
// above zero into exit status 1.
void Fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    ++Screenshots::Failures();
}

// The pause before the grab gives the dialog time to lay out and paint what has just changed.
void Shoot(QWidget* dialog, const QString& name)
{
    Settle(300);
    Save(dialog->grab(), name);
}

// The settings the tools share skip the check; this one asks once, for the offer it pictures.
bool LearnOffer(ApplicationUpgradeHandler& handler)
{
    QSettings ini(AppDirFile(QStringLiteral("settings.ini")), QSettings::IniFormat);
    ini.setValue(QStringLiteral("SkipCheckForUpgrade"), false);
    // Written out before the request is sent, so that the check is already enabled in the file
    // when the handler asks.
    ini.sync();
    bool offered = false;
    QObject::connect(
        &handler, &ApplicationUpgradeHandler::MainSoftwareOutdated, &handler, [&] { offered = true; });
    handler.RequestMainSoftwareVersion();
    const bool answered = WaitFor([&] { return offered; }, 10000);
    // Set back whether or not the offer came. The QSettings object goes out of scope on return and
    // writes the value out then, so no sync is needed.
    ini.setValue(QStringLiteral("SkipCheckForUpgrade"), true);
    return answered;
}

// Needs a handler that has already received the offer. The two dialogs live in blocks of their
// own, so the first is gone before the second opens. An empty version string gives the optional
// form, "6.0.0" the mandatory one.
void ShootLanguage(
    FakeBackEnd& backEnd, ApplicationUpgradeHandler& handler, const QByteArray& setup, const QString& code)
{
    {
        DialogApplicationUpgrade optional(nullptr, QString(), &handler);
        optional.show();
        Shoot(&optional, QStringLiteral("30-update-optional-") + code);
        // Set before the click that starts the download. Of the 4,000,000 bytes, 1,600,000 are
        // sent before the response stalls, which holds the progress bar partly filled for the
        // picture.
        backEnd.SetResponse(SetupPath, FakeResponse::StalledAfter(setup, setup.size() * 2 / 5));
        optional.findChild<QPushButton*>(QStringLiteral("yesButton"))->click();
        auto* progress = optional.findChild<QProgressBar*>(QStringLiteral("progressBar"));
        if (!WaitFor([&] { return progress->value() > 0; }, 10000)) {
            Fail("the setup download did not get under way");
        }
        Shoot(&optional, QStringLiteral("31-update-downloading-") + code);
        // The stalled download would not finish by itself, so the dialog is ended here.
        optional.done(QDialog::Rejected);
    }
    {
        DialogApplicationUpgrade mandatory(nullptr, QStringLiteral("6.0.0"), &handler);
        mandatory.show();
        Shoot(&mandatory, QStringLiteral("32-update-mandatory-") + code);
        // The connection is cut after 1,333,333 of the 4,000,000 bytes, so the download fails
        // partway.
        backEnd.SetResponse(SetupPath, FakeResponse::CutOff(setup, setup.size() / 3));
        auto* yes = mandatory.findChild<QPushButton*>(QStringLiteral("yesButton"));
        yes->click();
        // The button being enabled again is taken as the end of the download. This relies on the
        // click having disabled it first; otherwise the wait would succeed at once.
        if (!WaitFor([&] { return yes->isEnabled(); }, 10000)) {
            Fail("the cut download did not end");
        }
        Shoot(&mandatory, QStringLiteral("33-update-mandatory-failed-") + code);
        mandatory.done(QDialog::Rejected);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (!Screenshots::Start(argc, argv, "qc_updatescreenshots")) {
        return 2;
    }
    FakeBackEnd backEnd;
    if (!backEnd.Start()) {
        return 1;
    }
    // The content is arbitrary. What matters is that the checksum in the offer is computed from
    // this same array.
    const QByteArray setup(4000000, 'q');
    backEnd.SetResponse(QStringLiteral("version/QUELIXConnect/windows"),
        FakeResponse::Json({ { "number", "5.4.0" },
            { "md5sum",
                QString::fromLatin1(QCryptographicHash::hash(setup, QCryptographicHash::Md5).toHex()) },
            { "url", backEnd.Url(SetupPath) } }));
    // Started after the back end, because the services are given its address.
    Screenshots::StartServices(backEnd.BaseAddress());
    {
        // This block destroys the handler and the factory before the singletons below are deleted;
        // the handler was built on the network manager instance.
        Factory factory;
        ApplicationUpgradeHandler handler(NetworkManagerInterface::Instance(), &factory);
        if (!LearnOffer(handler)) {
            Fail("the back end's offer did not arrive");
        } else {
            const QList<QPair<int, QString>> languages { { 1033, QStringLiteral("english") },
                { 1043, QStringLiteral("dutch") }, { 1041, QStringLiteral("japanese") } };
            // The main window reads the language files when it starts; here no window does.
            Languages::Instance()->ReloadLanguages(1033);
            for (const auto& language : languages) {
                // Switched before the dialogs are made, so they are built in the language being
                // pictured.
                Languages::Instance()->SwitchLanguage(language.first);
                ShootLanguage(backEnd, handler, setup, language.second);
            }
        }
    }
    NetworkManagerInterface::DeleteInstance();
    Settings::DeleteInstance();
    Languages::DeleteInstance();
    return Screenshots::Failures() == 0 ? 0 : 1;
}
