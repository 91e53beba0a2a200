/*
 * Places the setup file in the application folder through AppDirFile.
 */
#include "core/SetupInstaller.h"

#include "core/Paths.h"

QString SetupInstallerPath()
{
    return AppDirFile(QStringLiteral("QuelixConnectSetup.") + QStringLiteral("exe"));
}
