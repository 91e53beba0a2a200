// Developer tool (scripts/screenshots.sh): the timer family's firmware bars and dialogs in each
// language, driven by an emulated cradle with three transponders and a back end of our own that
// names newer firmware: the cradle's offer, its run, its result and a failed run; the
// transponders' offer, their run with one failure and the retry. Writes PNGs into the folder named
// on the command line. Run under umockdev-wrapper.
#include "support/EmulatedUsb.h"
#include "support/FakeBackEnd.h"
#include "support/VistrelCradleEmulatorUploads.h"

#include "GuiTestSetup.h"
#include "ScreenshotSupport.h"

#include "VistrelTimer/View/UpdateFirmwareDialog.h"
#include "VistrelTimer/View/VistrelDeviceOverview.h"
#include "VistrelTimer/View/VistrelDiscoveredDevices.h"
#include "app/Factory.h"
#include "gui/GuiResources.h"
#include "gui/InfoBar.h"
#include "gui/InfoBarController.h"
#include "network/AccountModel.h"

#include <QCryptographicHash>
#include <QJsonObject>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cstdio>

namespace {

using Screenshots::Save;
using Screenshots::Settle;
using Screenshots::WaitFor;

class PartnerBackOffice : public LoggedInBackOffice {
public:
    PartnerBackOffice() { account.SetLoggedIn(); }
    AccountModelInterface* GetAccountModel() override { return &account; }
    SalesforceAccountModel account;
};

bool Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "%s\n", what);
        ++Screenshots::Failures();
    }
    return ok;
}

void Shoot(QWidget* widget, const QString& name)
{
    Settle(500);
    Save(widget->grab(), name);
}

// Lets a closed dialog go: outside the application's own event loop, deleting later needs a push.
void LetClosedGo()
{
    Settle(300);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The window with the dialog over it, as the user sees them.
void ShootOver(QWidget* window, QWidget* dialog, const QString& name)
{
    Settle(500);
    QPixmap picture = window->grab();
    QPainter painter(&picture);
    painter.drawPixmap(dialog->pos() - window->mapToGlobal(QPoint(0, 0)), dialog->grab());
    painter.end();
    Save(picture, name);
}

QByteArray Image(int size, int seed)
{
    QByteArray image;
    for (int i = 0; i < size; ++i) {
        image.append(char((i * seed + 3) & 0xff));
    }
    return image;
}

void Serve(FakeBackEnd& backEnd, const QString& versionPath, const QString& filePath, const QString& version,
    const QByteArray& file)
{
    const QJsonObject answer { { "number", version },
        { "md5sum", QString::fromLatin1(QCryptographicHash::hash(file, QCryptographicHash::Md5).toHex()) },
        { "url", backEnd.Url(filePath) } };
    backEnd.SetResponse(versionPath, FakeResponse::Json(answer));
    backEnd.SetResponse(filePath, FakeResponse::Text(file, 200, "application/octet-stream"));
}

// The window as the application composes it: the message area with its controller above the
// timer overview, the firmware bars made by the factory, the dialogs over the whole window.
void ShootLanguage(UsbTestbed& bed, Factory& factory, FakeBackEnd& backEnd, const QString& code)
{
    // First the transponders, with the cradle up to date; then the cradle, plugged in again once
    // the back end names a newer one.
    Serve(backEnd, QStringLiteral("version/vistrelTimer/communicator"),
        QStringLiteral("files/communicator.upd"), QStringLiteral("1.2"), Image(96, 29));
    VistrelCradleUploadEmulator cradle(bed.AddSerialDevice(VistrelCradleEmulator::ProductId));
    // Serials with a letter form, as real transponders have: CC-09001 to CC-09003.
    const quint32 first = 0x6000000 + 9001;
    cradle.AddTransponders(3, first);
    // A transponder that took the image runs it after its restart and says so.
    cradle.flashedTransponderVersion = std::make_pair(quint8(2), quint8(8));
    bool refuse = true;
    cradle.transponderRule = [&refuse, first](quint32 serial, int index) {
        return refuse && serial == first + 1 && index == 1 ? BlockAction::Refuse : BlockAction::Accept;
    };
    // The cradle's run waits at its fourth block until the picture of its progress is taken.
    bool hold = true;
    cradle.cradleRule
        = [&hold](int index) { return hold && index == 3 ? BlockAction::Drop : BlockAction::Accept; };
    // The last count of outdated transponders that the controller reported; it outlives the window.
    int outdated = -1;
    PartnerBackOffice backOffice;
    QWidget window;
    window.resize(1382, 785);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* area = new QStackedWidget(&window);
    area->setMaximumHeight(0);
    layout->addWidget(area);
    auto* central = new QWidget(&window);
    layout->addWidget(central, 1);
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    auto* bars = new InfoBarController(area, &window);
    bars->SetTransponderFirmwareBarMaker([&factory](QObject* source, QWidget* parent) {
        return factory.CreateTransponderFirmwareNotifierInfoBar(source, parent);
    });
    bars->SetCradleFirmwareBarMaker([&factory](QObject* source, QWidget* parent) {
        return factory.CreateCradleFirmwareNotifierInfoBar(source, parent);
    });
    auto* overview
        = qobject_cast<VistrelDeviceOverview*>(factory.CreateVistrelDeviceOverview(&backOffice, central));
    centralLayout->addWidget(overview);
    QObject::connect(overview, &VistrelDeviceOverview::ShowInfoBar, bars, &InfoBarController::ShowInfoBar);
    window.show();

    const auto result = [](UpdateFirmwareDialog* dialog) {
        return WaitFor([dialog] { return dialog->State() == UpdateFirmwareDialog::RESULT; }, 30000);
    };
    if (Check(WaitFor(
                  [bars] {
                      return bars->TransponderFirmwareBar() && bars->TransponderFirmwareBar()->isVisible();
                  },
                  20000),
            "no transponder firmware bar")) {
        Shoot(&window, QStringLiteral("45-timer-transponder-bar-") + code);
        QObject::connect(overview->GetTransponderFirmwareUpgradeController(),
            &VistrelTimerFirmwareUpgradeControllerInterface::FoundOutdatedVistrels, &window,
            [&outdated](int count) { outdated = count; });
        bars->TransponderFirmwareBar()->UpgradeButton()->click();
        UpdateFirmwareDialog* dialog = overview->TransponderFirmwareDialog();
        if (Check(dialog, "no transponder dialog")) {
            ShootOver(&window, dialog, QStringLiteral("46-timer-transponders-offered-") + code);
            dialog->UpgradeButton()->click();
            Check(WaitFor([dialog] { return dialog->ProgressBar()->value() >= 30; }, 20000),
                "no transponder progress");
            ShootOver(&window, dialog, QStringLiteral("47-timer-transponders-progress-") + code);
            Check(result(dialog), "the transponder run did not end");
            ShootOver(&window, dialog, QStringLiteral("48-timer-transponders-failed-") + code);
            // The upgraded ones report the new version; the retry is for the one that failed.
            refuse = false;
            Check(WaitFor([&outdated] { return outdated == 1; }, 15000),
                "the upgraded transponders still report the old version");
            dialog->UpgradeButton()->click();
            Check(result(dialog), "the retry did not end");
            ShootOver(&window, dialog, QStringLiteral("49-timer-transponders-done-") + code);
            dialog->UpgradeButton()->click();
            LetClosedGo();
        }
    }

    Serve(backEnd, QStringLiteral("version/vistrelTimer/communicator"),
        QStringLiteral("files/communicator.upd"), QStringLiteral("1.3"), Image(96, 29));
    cradle.Unplug();
    Check(WaitFor([overview] { return !overview->GetCradleFirmwareUpgradeController(); }, 15000),
        "the cradle was not lost");
    cradle.Replug(bed);
    if (Check(WaitFor([overview] { return overview->CradleFirmwareDialog() != nullptr; }, 20000),
            "no cradle firmware dialog")) {
        UpdateFirmwareDialog* dialog = overview->CradleFirmwareDialog();
        Shoot(&window, QStringLiteral("40-timer-cradle-bar-") + code);
        ShootOver(&window, dialog, QStringLiteral("41-timer-cradle-offered-") + code);
        dialog->UpgradeButton()->click();
        Check(WaitFor([dialog] { return dialog->ProgressBar()->value() > 0; }, 10000), "no cradle progress");
        ShootOver(&window, dialog, QStringLiteral("42-timer-cradle-progress-") + code);
        dialog->CancelButton()->click();
        LetClosedGo();
        hold = false;
        cradle.cradleFlash = FlashedImage();
        bars->CradleFirmwareBar()->UpgradeButton()->click();
        dialog = overview->CradleFirmwareDialog();
        if (Check(dialog, "no second cradle dialog")) {
            dialog->UpgradeButton()->click();
            Check(result(dialog), "the cradle run did not end");
            ShootOver(&window, dialog, QStringLiteral("43-timer-cradle-done-") + code);
            dialog->UpgradeButton()->click();
            LetClosedGo();
        }
        // A file that fills no whole block: the cradle's run fails.
        QFile broken(AppDirFile(QStringLiteral("vistreltimer_communicator.upd")));
        broken.open(QIODevice::WriteOnly);
        broken.write(Image(17, 5));
        broken.close();
        bars->CradleFirmwareBar()->UpgradeButton()->click();
        dialog = overview->CradleFirmwareDialog();
        if (Check(dialog, "no third cradle dialog")) {
            dialog->UpgradeButton()->click();
            Check(result(dialog), "the failed cradle run did not end");
            ShootOver(&window, dialog, QStringLiteral("44-timer-cradle-failed-") + code);
            dialog->CancelButton()->click();
            LetClosedGo();
        }
    }
    // The bars' controller still refers to them; it goes before the window's widgets.
    delete bars;
    delete overview;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (!Screenshots::Start(argc, argv, "qc_timerfirmwarescreenshots")) {
        return 2;
    }
    QTemporaryDir appFolder;
    Screenshots::UseApplicationFolder(appFolder.path());
    FakeBackEnd backEnd;
    if (!backEnd.Start()) {
        return 1;
    }
    Serve(backEnd, QStringLiteral("version/vistrelTimer/transponder"),
        QStringLiteral("files/transponder.upd"), QStringLiteral("2.8"), Image(48, 71));
    Screenshots::StartServices(backEnd.BaseAddress());
    InitGuiResources();
    // The firmware versions are asked for; nothing else of the application is.
    {
        QSettings ini(AppDirFile(QStringLiteral("settings.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("SkipCheckForUpgrade"), false);
    }
    Settings::Instance()->SetValue(QStringLiteral("vistreltimer/lostDevice"), 1500);
    Settings::Instance()->SetValue(QStringLiteral("vistreltimer/lostDeviceBuffer"), 300);
    {
        UsbTestbed bed;
        if (!bed.IsActive()) {
            std::fprintf(stderr, "no emulated USB: run under umockdev-wrapper\n");
            return 1;
        }
        Factory factory;
        Languages::Instance()->ReloadLanguages(1033);
        const QList<QPair<int, QString>> languages { { 1033, QStringLiteral("english") },
            { 1043, QStringLiteral("dutch") }, { 1041, QStringLiteral("japanese") } };
        for (const auto& language : languages) {
            Languages::Instance()->SwitchLanguage(language.first);
            // Each language starts from nothing downloaded.
            QFile::remove(AppDirFile(QStringLiteral("vistreltimer_communicator.upd")));
            QFile::remove(AppDirFile(QStringLiteral("vistreltimer_transponder.upd")));
            QFile::remove(AppDirFile(QStringLiteral("firmwares.ini")));
            ShootLanguage(bed, factory, backEnd, language.second);
        }
    }
    NetworkManagerInterface::DeleteInstance();
    Settings::DeleteInstance();
    Languages::DeleteInstance();
    return Screenshots::Failures() == 0 ? 0 : 1;
}
