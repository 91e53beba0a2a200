/*
 * Builds paths in the application folder, which is the executable's folder unless a non-empty
 * override is set.
 */
#include "core/Paths.h"

#include <QCoreApplication>
#include <QDir>

namespace {
QString& Override()
{
    static QString folder;
    return folder;
}
}

QString ApplicationFolder()
{
    if (!Override().isEmpty()) {
        return Override();
    }
    return QCoreApplication::applicationDirPath();
}

// Setting an empty folder brings the executable's folder back.
void SetApplicationFolderOverride(const QString& folder) { Override() = folder; }

QString AppDirFile(const QString& fileName)
{
    return QDir::toNativeSeparators(ApplicationFolder()) + QDir::separator() + fileName;
}

QString AppDirPathWithSlash() { return ApplicationFolder() + QLatin1Char('/'); }
