// Developer tool: starts the real main window on whatever platform Qt is given (offscreen in
// scripts/screenshots.sh), walks through the screens and writes a PNG of each into the folder named
// on the command line. The back end is whatever the settings name; unreachable, the window opens
// with its no-internet bar, which is one of the pictures.
#include "app/Factory.h"
#include "core/AppIdentity.h"
#include "core/AppSettingsInterface.h"
#include "core/LanguageController.h"
#include "core/Paths.h"
#include "core/SettingHandler.h"
#include "gui/CustomPushButton.h"
#include "gui/FlowLayout.h"
#include "gui/InfoBarController.h"
#include "gui/LabelItem.h"
#include "gui/MainWindow.h"
#include "gui/PanelBase.h"
#include "model/SerialNumber.h"
#include "network/NetworkManagerInterface.h"
#include "platform/PowerNotifierInterface.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QSettings>
#include <QTimer>

#include <cstdio>

namespace {

QString g_folder;
int g_failures = 0;

// Lets animations and queued work finish before a picture is taken.
void Settle(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

void Shoot(QWidget* widget, const QString& name)
{
    Settle(700);
    const QString path = g_folder + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!widget->grab().save(path)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        ++g_failures;
        return;
    }
    std::printf("%s\n", qPrintable(path));
}

// The device cards in each of their status views, on one sheet.
void ShootCards()
{
    QWidget sheet;
    sheet.setStyleSheet(QStringLiteral("background-color: rgb(243,244,244);"));
    auto* layout = new FlowLayout(&sheet, 20, 20, 25);
    auto card = [&](auto&& setUp) {
        auto* panel = new PanelBase(&sheet);
        setUp(panel);
        layout->addWidget(panel);
    };
    card([](PanelBase* p) { p->SetIdle(); });
    card([](PanelBase* p) { p->ShowBusy(QStringLiteral("tuvoLabel_UpdatingTarvoFirmware")); });
    card([](PanelBase* p) { p->ShowWarning(QStringLiteral("tuvoLabel_BatteryLow")); });
    card([](PanelBase* p) { p->ShowError(QStringLiteral("tuvoError_TarvoBroken"), PanelBase::NONE); });
    card([](PanelBase* p) { p->ShowFirmwareUpToDate(); });
    card([](PanelBase* p) {
        p->ShowFirmwareUpdateRequired();
        p->SetHighlighted();
    });
    auto* row = new LabelItem(&sheet);
    row->ShowMoreThanDays(4);
    row->show();
    layout->addWidget(row);
    sheet.resize(990, layout->heightForWidth(990));
    sheet.show();
    Shoot(&sheet, QStringLiteral("07-device-cards"));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(AppIdentity::OrganizationName);
    QApplication::setOrganizationDomain(AppIdentity::OrganizationDomain);
    QApplication::setApplicationName(AppIdentity::ApplicationName);
    if (argc < 2) {
        std::fprintf(stderr, "usage: qc_screenshots OUTPUT_FOLDER\n");
        return 2;
    }
    g_folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(g_folder);

    SetLanguageInstance();
    Languages::Instance();
    SetSettingsInstance();
    Settings::Instance();
    RegisterSerialNumberMetaTypes();
    InitializeNetworkManager();
    NetworkManagerInterface::Instance();
    {
        QSettings ini(AppDirFile(QStringLiteral("settings.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("SkipCheckForUpgrade"), true);
        ini.setValue(QStringLiteral("language"), 1033);
    }

    {
        Factory factory;
        MainWindow window(&factory, std::make_unique<RecordingPowerNotifier>());
        window.Start();
        Shoot(&window, QStringLiteral("01-device-select"));

        Languages::Instance()->SwitchLanguage(1043);
        Shoot(&window, QStringLiteral("02-device-select-dutch"));
        Languages::Instance()->SwitchLanguage(1033);

        window.findChild<CustomPushButton*>(QStringLiteral("pbTarvoAndTransponder"))->click();
        Shoot(&window, QStringLiteral("03-anonymous-connect-device"));

        window.GetInfoBarController()->OnServerErrorOccured(QStringLiteral("tuvoError_ServerNotFound"));
        Shoot(&window, QStringLiteral("04-anonymous-server-error"));

        window.GetInfoBarController()->ShowInfoBar(InfoBarTypes::ScannerConnectionLost);
        Shoot(&window, QStringLiteral("05-timer-bar-overlay"));
        window.GetInfoBarController()->ShowInfoBar(InfoBarTypes::ScannerConnectionRestored);

        window.OnLoggingOut();
        window.GetInfoBarController()->OnWorkingOfflineWithInternet();
        Shoot(&window, QStringLiteral("06-device-select-after-log-out"));

        ShootCards();
    }
    NetworkManagerInterface::DeleteInstance();
    Settings::DeleteInstance();
    Languages::DeleteInstance();
    return g_failures == 0 ? 0 : 1;
}
