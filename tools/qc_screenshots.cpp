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
#include "gui/BaseDialog.h"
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
#include <QLabel>
#include <QPainter>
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

// An in-window dialog with a little content, to show the overlay's blur and shadow.
class SampleDialog : public BaseDialog {
public:
    explicit SampleDialog(QWidget* parent)
        : BaseDialog(parent)
    {
        auto* content = new QLabel(QStringLiteral("<b>Session expired</b><br><br>Please log in again."));
        content->setAlignment(Qt::AlignCenter);
        content->setStyleSheet(QStringLiteral("background-color:white;font-size:16px;color:#1b2529;"));
        SetContent(content);
    }

protected:
    void OnShowing() override { }
};

// The window with a dialog over it, as the user sees the two together.
void ShootWithDialog(QWidget* window, const QString& name)
{
    auto* dialog = new SampleDialog(window);
    dialog->show();
    Settle(700);
    QPixmap picture = window->grab();
    QPainter painter(&picture);
    painter.drawPixmap(dialog->pos() - window->mapToGlobal(QPoint(0, 0)), dialog->grab());
    painter.end();
    const QString path = g_folder + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!picture.save(path)) {
        ++g_failures;
    } else {
        std::printf("%s\n", qPrintable(path));
    }
    dialog->close();
    Settle(100);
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
    Shoot(&sheet, QStringLiteral("08-device-cards"));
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

        ShootWithDialog(&window, QStringLiteral("06-dialog-over-anonymous-work"));

        window.OnLoggingOut();
        window.GetInfoBarController()->OnWorkingOfflineWithInternet();
        Shoot(&window, QStringLiteral("07-device-select-after-log-out"));

        ShootCards();
    }
    NetworkManagerInterface::DeleteInstance();
    Settings::DeleteInstance();
    Languages::DeleteInstance();
    return g_failures == 0 ? 0 : 1;
}
