#include "app/Factory.h"
#include "core/AppIdentity.h"
#include "core/LanguageController.h"
#include "core/LogCategories.h"
#include "core/Logging.h"
#include "core/SettingHandler.h"
#include "core/SetupInstaller.h"
#include "core/SingleInstanceGuard.h"
#include "gui/MainWindow.h"
#include "model/SerialNumber.h"
#include "network/NetworkManagerInterface.h"
#include "platform/TerminationSignals.h"

#include <QApplication>
#include <QFile>
#include <QStyle>
#include <QStyleFactory>

#include <memory>

namespace {
void NameApplication()
{
    QApplication::setOrganizationName(AppIdentity::OrganizationName);
    QApplication::setOrganizationDomain(AppIdentity::OrganizationDomain);
    QApplication::setApplicationName(AppIdentity::ApplicationName);
}

// Runs before the log file exists, so the list goes to Qt's default output.
void ApplyStyle()
{
    qDebug() << "Available styles:" << QStyleFactory::keys();
    if (QStyle* style = QStyleFactory::create(QStringLiteral("windowsvista"))) {
        QApplication::setStyle(style);
    }
}

void StartLanguageService()
{
    SetLanguageInstance();
    Languages::Instance();
}

void StartSettingsService()
{
    SetSettingsInstance();
    Settings::Instance();
}

void StartHttpClient()
{
    InitializeNetworkManager();
    NetworkManagerInterface::Instance();
}

// Each service is deleted after everything that uses it.
void StopServices()
{
    NetworkManagerInterface::DeleteInstance();
    Settings::DeleteInstance();
    Languages::DeleteInstance();
}
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    NameApplication();
    // SIGTERM and SIGINT end the event loop, so they take the same shutdown path as a normal quit.
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::TerminationRequested, &app,
        [](int exitCode) { QCoreApplication::exit(exitCode); });
    ApplyStyle();
    QApplication::setAttribute(Qt::AA_DontShowIconsInMenus, false);
    StartLanguageService();
    StartSettingsService();
    auto logSession = std::make_unique<LogSession>();
    qInstallMessageHandler(LogMessageHandler);
    RegisterSerialNumberMetaTypes();
    qCInfo(LogCategoryGeneral) << "Starting QUELIXConnect" << AppIdentity::VersionText;

    auto guard = std::make_unique<SingleInstanceGuard>(AppIdentity::SingleInstanceKey);
    if (!guard->TryAcquire()) {
        qCWarning(LogCategoryGeneral) << "Shutdown QUELIXConnect. A instance is already running";
        logSession.reset();
        StopServices();
        return 0;
    }

    StartHttpClient();
    QFile::remove(SetupInstallerPath());
    auto factory = std::make_unique<Factory>();
    auto window = std::make_unique<MainWindow>(factory.get());
    window->Start();

    // A signal that arrived in a nested event loop during start-up has already been handled; exec
    // would not see it.
    const int exitCode = termination.Requested() ? termination.ExitCode() : QApplication::exec();

    qCInfo(LogCategoryGeneral) << "Closed QUELIXConnect" << exitCode;
    // Nothing is deleted while something that points to it lives on: the main window goes before
    // the factory it was built with, and the services after everything that uses them.
    window.reset();
    factory.reset();
    logSession.reset();
    StopServices();
    guard.reset();
    return exitCode;
}
