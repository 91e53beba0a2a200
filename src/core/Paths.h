#pragma once

#include <QString>

// The application folder is the executable's folder. Tests give each case a folder of its own,
// because firmware files, the ledger and "settings.ini" live there.
QString ApplicationFolder();
void SetApplicationFolderOverride(const QString& folder);

// The application folder, the native separator, then the name.
QString AppDirFile(const QString& fileName);
// The application folder followed by "/".
QString AppDirPathWithSlash();
