#include "core/AppIdentity.h"
#include "core/LogCategories.h"
#include "core/Logging.h"
#include "core/SerialNumber.h"
#include "core/SettingHandler.h"
#include "core/SetupInstaller.h"
#include "core/SingleInstanceGuard.h"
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

void StartSettingsService()
{
    SetSettingsInstance();
    Settings::Instance();
}

void StopServices() { Settings::DeleteInstance(); }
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
    StartSettingsService();
    auto logSession = std::make_unique<LogSession>();
    qInstallMessageHandler(LogMessageHandler);
    qRegisterMetaType<SerialNumber_t>("SerialNumber_t");
    qCInfo(LogCategoryGeneral) << "Starting QUELIXConnect" << AppIdentity::VersionText;

    auto guard = std::make_unique<SingleInstanceGuard>(AppIdentity::SingleInstanceKey);
    if (!guard->TryAcquire()) {
        qCWarning(LogCategoryGeneral) << "Shutdown QUELIXConnect. A instance is already running";
        logSession.reset();
        StopServices();
        return 0;
    }
    QFile::remove(SetupInstallerPath());

    // A signal that arrived in a nested event loop during start-up has already been handled; exec
    // would not see it.
    const int exitCode = termination.Requested() ? termination.ExitCode() : QApplication::exec();

    qCInfo(LogCategoryGeneral) << "Closed QUELIXConnect" << exitCode;
    logSession.reset();
    StopServices();
    guard.reset();
    return exitCode;
}
