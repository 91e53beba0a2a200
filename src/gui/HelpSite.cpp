/*
 * Builds web addresses from the current language and the partner portal setting.
 */
#include "gui/HelpSite.h"

#include "core/LanguageInterface.h"
#include "core/SettingKeys.h"

QUrl HelpPageUrl()
{
    const bool dutch = Languages::Instance()->GetCurrentLanguageCode() == QStringLiteral("nl");
    return QUrl(QStringLiteral("https://help.quelix.example/s/?language=")
        + (dutch ? QStringLiteral("nl_NL") : QStringLiteral("en_US")));
}

QUrl PartnerDownloadsUrl()
{
    // Resolving a relative path replaces whatever follows the last slash of the portal's path.
    return QUrl(SettingKeys::DefaultPartnerPortal())
        .resolved(QUrl(QStringLiteral("s/downloads-vistrel-timing-system")));
}
