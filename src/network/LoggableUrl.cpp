#include "network/LoggableUrl.h"

#include <QJsonArray>
#include <QJsonValue>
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

namespace {
QJsonValue LoggableValue(const QJsonValue& value);

QJsonArray LoggableArray(const QJsonArray& array)
{
    QJsonArray result;
    for (const QJsonValue& item : array) {
        result.append(LoggableValue(item));
    }
    return result;
}

QJsonValue LoggableValue(const QJsonValue& value)
{
    if (value.isObject()) {
        return LoggableJson(value.toObject());
    }
    if (value.isArray()) {
        return LoggableArray(value.toArray());
    }
    return value;
}
}

QJsonObject LoggableJson(const QJsonObject& object)
{
    QJsonObject result;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key().contains(QStringLiteral("token"), Qt::CaseInsensitive)) {
            result.insert(it.key(), QStringLiteral("(withheld)"));
        } else {
            result.insert(it.key(), LoggableValue(it.value()));
        }
    }
    return result;
}
