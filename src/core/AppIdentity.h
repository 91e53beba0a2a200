#pragma once

#include <QString>

// The application's fixed identity: it decides where the settings store and the log folder live.
namespace AppIdentity {
inline const QString OrganizationName = QStringLiteral("QUELIX");
inline const QString OrganizationDomain = QStringLiteral("quelix.example");
inline const QString ApplicationName = QStringLiteral("QUELIXConnect");
inline const QString VersionText = QStringLiteral("5.3.0 (build eb1a64b5)");
inline const QString SingleInstanceKey = QStringLiteral("Quelix-Connect");
}
