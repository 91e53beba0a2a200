#pragma once

#include <QString>

// Where the application update stores the downloaded setup: the application folder, the native
// separator and "QuelixConnectSetup.exe". Start-up deletes a file left there.
QString SetupInstallerPath();
