#pragma once

// What the screenshot tools share: the output folder, the count of pictures that failed, waiting
// for the screen to settle and writing a picture.
#include "core/AppIdentity.h"
#include "core/LanguageController.h"
#include "core/Paths.h"
#include "core/SettingHandler.h"
#include "core/SettingsInterface.h"
#include "model/SerialNumber.h"
#include "network/NetworkManagerInterface.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QEventLoop>
#include <QPixmap>
#include <QSettings>
#include <QString>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace Screenshots {

inline QString& Folder()
{
    static QString folder;
    return folder;
}

inline int& Failures()
{
    static int failures = 0;
    return failures;
}

// Lets animations and queued work finish before a picture is taken.
inline void Settle(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Waits, letting the screen settle, until the condition holds or the time is up.
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        if (condition()) {
            return true;
        }
        Settle(50);
    }
    return condition();
}

// Makes `folder` the application folder of this run, with the built language files copied in, so
// firmware files and the ledger stay out of the build.
inline void UseApplicationFolder(const QString& folder)
{
    const QString languages = QCoreApplication::applicationDirPath() + QStringLiteral("/Languages");
    QDir().mkpath(folder + QStringLiteral("/Languages"));
    for (const QString& name : QDir(languages).entryList({ QStringLiteral("*.lang") })) {
        QFile::copy(languages + QLatin1Char('/') + name, folder + QStringLiteral("/Languages/") + name);
    }
    SetApplicationFolderOverride(folder);
}

// Writes NAME.png into the output folder and prints its path; a picture that cannot be written
// counts as a failure.
inline void Save(const QPixmap& pixmap, const QString& name)
{
    const QString path = Folder() + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!pixmap.save(path)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        ++Failures();
        return;
    }
    std::printf("%s\n", qPrintable(path));
}

// Names the application as the real one does and makes the output folder named on the command
// line; without one it prints the usage and says no.
inline bool Start(int argc, char** argv, const char* tool)
{
    QApplication::setOrganizationName(AppIdentity::OrganizationName);
    QApplication::setOrganizationDomain(AppIdentity::OrganizationDomain);
    QApplication::setApplicationName(AppIdentity::ApplicationName);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", tool);
        return false;
    }
    Folder() = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(Folder());
    return true;
}

// The application's services as its main starts them, talking to the back end at gatewayApi when
// one is given, and settings that keep the pictures alike from run to run: English, and no question
// about a newer application.
inline void StartServices(const QString& gatewayApi = QString())
{
    SetLanguageInstance();
    Languages::Instance();
    SetSettingsInstance();
    if (gatewayApi.isEmpty()) {
        Settings::Instance();
    } else {
        Settings::Instance()->SetValue(QStringLiteral("gatewayAPI"), gatewayApi);
    }
    RegisterSerialNumberMetaTypes();
    InitializeNetworkManager();
    NetworkManagerInterface::Instance();
    QSettings ini(AppDirFile(QStringLiteral("settings.ini")), QSettings::IniFormat);
    ini.setValue(QStringLiteral("SkipCheckForUpgrade"), true);
    ini.setValue(QStringLiteral("language"), 1033);
}

} // namespace Screenshots
