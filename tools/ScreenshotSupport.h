#pragma once

// What the screenshot tools share: the output folder, the count of pictures that failed, waiting
// for the screen to settle and writing a picture.
#include "core/AppIdentity.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QPixmap>
#include <QString>
#include <QTimer>

#include <cstdio>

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

} // namespace Screenshots
