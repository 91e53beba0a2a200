#include "network/LoggableUrl.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QNetworkReply>
#include <QRegularExpression>

#include <algorithm>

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

QString LoggableErrorText(const QNetworkReply* reply)
{
    if (!reply) {
        return {};
    }
    QString text = reply->errorString();
    // After a redirect the reply's address is not the one asked for; either may be quoted.
    for (const QUrl& url : { reply->url(), reply->request().url() }) {
        if (url.isEmpty()) {
            continue;
        }
        // QUrl refuses to give a whole address fully decoded (and warns): decode its encoded form.
        QStringList forms { url.toString(), url.toString(QUrl::FullyEncoded),
            QUrl::fromPercentEncoding(url.toEncoded()), url.toDisplayString() };
        // Longest first, so that no form is cut by a shorter one that it starts with.
        std::sort(forms.begin(), forms.end(),
            [](const QString& a, const QString& b) { return a.size() > b.size(); });
        const QString loggable = LoggableUrl(url);
        for (const QString& form : forms) {
            if (form != loggable) {
                text.replace(form, loggable);
            }
        }
    }
    return LoggableText(text);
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
