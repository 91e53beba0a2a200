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
#include "gui/DiagnosticsDialog.h"
#include "gui/FirmwareNotices.h"
#include "gui/FlowLayout.h"
#include "gui/InfoBarController.h"
#include "gui/LabelItem.h"
#include "gui/MainWindow.h"
#include "gui/PanelBase.h"
#include "gui/SessionHasExpiredDialog.h"
#include "hardware/CanComm.h"
#include "hardware/TarvoDetector.h"
#include "hardware/TarvoMassStorageDetector.h"
#include "hardware/TarvoScsi.h"
#include "hardware/TransponderDetector.h"
#include "model/SerialNumber.h"
#include "model/TarvoData.h"
#include "model/TransponderData.h"
#include "network/BackOfficeInterface.h"
#include "network/NetworkManagerInterface.h"
#include "platform/PowerNotifierInterface.h"
#include "support/FakeRemovableDisks.h"

#include "ScreenshotSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QPainter>
#include <QSettings>
#include <QTimer>

#include <cstdio>

namespace {

using Screenshots::Save;
using Screenshots::Settle;

void Shoot(QWidget* widget, const QString& name)
{
    Settle(700);
    Save(widget->grab(), name);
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
    const QString path = Screenshots::Folder() + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!picture.save(path)) {
        ++Screenshots::Failures();
    } else {
        std::printf("%s\n", qPrintable(path));
    }
    dialog->close();
    Settle(100);
}

// The window with a separate window (a pop-up, a notice) painted where it stands over it.
void ShootOver(QWidget* window, QWidget* top, const QString& name)
{
    Settle(700);
    QPixmap picture = window->grab();
    QPainter painter(&picture);
    painter.drawPixmap(top->mapToGlobal(QPoint(0, 0)) - window->mapToGlobal(QPoint(0, 0)), top->grab());
    painter.end();
    Save(picture, name);
}

// The top bar's language menu opened, with every flag.
void ShootLanguageMenu(QWidget* window)
{
    auto* choices = window->findChild<QComboBox*>(QStringLiteral("languageChoices"));
    if (!choices) {
        ++Screenshots::Failures();
        return;
    }
    choices->showPopup();
    ShootOver(window, choices->view()->window(), QStringLiteral("09-header-language-menu"));
    choices->hidePopup();
}

// The notice of an expired session, above the device-family choice it leads back to.
void ShootSessionExpired(MainWindow* window, const QString& suffix = QString())
{
    Q_EMIT window->GetBackOffice()->SessionHasExpired();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* notice = qobject_cast<SessionHasExpiredDialog*>(widget)) {
            notice->move(window->geometry().center() - QPoint(notice->width() / 2, notice->height() / 2));
            ShootOver(window, notice, QStringLiteral("10-session-expired") + suffix);
            notice->close();
        }
    }
}

// The diagnostics dialog over a Tarvo reached as a drive (a stand-in disk that answers as the
// Tarvo does) with a transponder record.
void ShootDiagnostics(QWidget* window, const QString& suffix = QString())
{
    auto disks = std::make_unique<FakeRemovableDisks>();
    auto disk = disks->AddDisk(QStringLiteral("sdx"), QStringLiteral("Quelix"), QStringLiteral("V9 Tarvo"));
    QByteArray clock(192, '\0');
    const char time[6] = { 26, 12, 21, 7, 5, 9 };
    clock.replace(0, 6, QByteArray(time, 6));
    disk->answers[TarvoScsi::OPCODE_CLOCK] = clock;
    FakeTarvoAnswers::Identity identity;
    identity.serial = 1027341;
    identity.batchId = 12;
    identity.productId = 677;
    identity.productionDate = 1700000000;
    identity.batchIndex = 3;
    identity.uniqueId[0] = 0x11223344;
    identity.uniqueId[1] = 0x55667788;
    identity.uniqueId[2] = 0x99AABBCC;
    identity.hardwareVersion = 4;
    identity.firmwareVersion = 321;
    disk->answers[TarvoScsi::OPCODE_IDENTITY] = identity.Bytes();
    FakeTarvoAnswers::TransponderRecord record;
    record.serial = 4711;
    record.batchId = 9;
    record.productId = 561;
    record.productionDate = 1690000000;
    record.transponderNumber = 1234567;
    record.hardwareVersion = 2;
    record.firmwareVersion = 262;
    record.batteryStatus = 1;
    disk->answers[TarvoScsi::OPCODE_TRANSPONDER_RECORD] = record.Bytes();

    TarvoMassStorageDetector drive(std::move(disks));
    CanComm link;
    TarvoSpecification tarvoSpecification;
    TransponderSpecification transponderSpecification(nullptr);
    TarvoDetector tarvo(&link, &tarvoSpecification);
    TransponderDetector transponder(&link, &transponderSpecification);
    DiagnosticsDialog dialog(window, &link, &drive, &transponder, &tarvo);
    QTimer::singleShot(0, &dialog, [&dialog, suffix] {
        auto* progress = dialog.findChild<QLabel*>(QStringLiteral("tarvoProgress"));
        for (int i = 0; i < 100 && progress && !progress->text().isEmpty(); ++i) {
            Settle(100);
        }
        Shoot(&dialog, QStringLiteral("11-diagnostics-dialog") + suffix);
        dialog.reject();
    });
    dialog.Show();
}

// The device cards in each of their status views, on one sheet.
void ShootCards(const QString& suffix = QString())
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
    card([](PanelBase* p) { p->ShowError(QStringLiteral("tuvoError_UpgradeFirmware"), PanelBase::NONE); });
    card([](PanelBase* p) { p->ShowError(QStringLiteral("tuvoError_TarvoUpdateOffline"), PanelBase::NONE); });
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
    Shoot(&sheet, QStringLiteral("08-device-cards") + suffix);
}

// The firmware notices of the V9 screens, each on its own.
void ShootNotices(const QString& suffix)
{
    NoticeFirmwareUpdateProgress progress(QStringLiteral("tuvoLabel_UpdatingTxFirmware"), nullptr);
    progress.onFirmwareUpdateProgress(40);
    progress.show();
    Shoot(&progress, QStringLiteral("12-notice-update-progress") + suffix);
    progress.Dismiss();
    NoticeFirmwareUpgraded upgraded(nullptr);
    upgraded.show();
    Shoot(&upgraded, QStringLiteral("13-notice-tarvo-upgraded") + suffix);
    upgraded.close();
}

// The start screens with a message bar, the connect-device page with the cradle's bar, the
// session notice, the diagnostics dialog and the cards in another language, from the
// device-family choice.
void ShootInLanguage(MainWindow* window, int language, const QString& suffix)
{
    Languages::Instance()->SwitchLanguage(language);
    window->GetInfoBarController()->OnServerErrorOccured(QStringLiteral("tuvoError_ServerNotFound"));
    Shoot(window, QStringLiteral("01-device-select-server-error") + suffix);
    window->findChild<CustomPushButton*>(QStringLiteral("pbTarvoAndTransponder"))->click();
    Shoot(window, QStringLiteral("03-anonymous-connect-device-server-error") + suffix);
    window->GetInfoBarController()->ShowInfoBar(InfoBarTypes::ScannerConnectionLost);
    Shoot(window, QStringLiteral("05-timer-bar-overlay") + suffix);
    window->GetInfoBarController()->ShowInfoBar(InfoBarTypes::ScannerConnectionRestored);
    window->GetInfoBarController()->OnLoggingOut();
    window->GetInfoBarController()->OnWorkingOfflineWithInternet();
    Shoot(window, QStringLiteral("03-anonymous-connect-device-internet-back") + suffix);
    window->OnLoggingOut();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ShootSessionExpired(window, suffix);
    ShootDiagnostics(window, suffix);
    ShootCards(suffix);
    ShootNotices(suffix);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (!Screenshots::Start(argc, argv, "qc_screenshots")) {
        return 2;
    }

    Screenshots::StartServices();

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

        // The tool runs no main event loop, so a dialog closed with delete-on-close (and the blur
        // it left on the window) is only gone once its deferred deletion is delivered.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ShootLanguageMenu(&window);
        ShootSessionExpired(&window);
        ShootDiagnostics(&window);

        ShootCards();
        ShootNotices(QString());
        ShootInLanguage(&window, 1043, QStringLiteral("-nl"));
        ShootInLanguage(&window, 1041, QStringLiteral("-ja"));
        Languages::Instance()->SwitchLanguage(1033);
    }
    NetworkManagerInterface::DeleteInstance();
    Settings::DeleteInstance();
    Languages::DeleteInstance();
    return Screenshots::Failures() == 0 ? 0 : 1;
}
