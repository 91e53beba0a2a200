#include "network/LoggableUrl.h"

#include <QRegularExpression>

QString LoggableUrl(const QUrl& url)
{
    return url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

QString LoggableText(const QString& text)
{
    // scheme://authority-and-path, then everything from "?" or "#" up to the next blank or quote.
    static const QRegularExpression address(
        QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.\-]*://[^\s?#"'<>]*)[?#][^\s"'<>]*)"));
    static const QRegularExpression userInfo(QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.\-]*://)[^\s/@"'<>]*@)"));
    QString result = text;
    result.replace(address, QStringLiteral("\\1"));
    result.replace(userInfo, QStringLiteral("\\1"));
    return result;
}
