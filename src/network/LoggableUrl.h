#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>

class QNetworkReply;

// Addresses of the back end and the identity services carry tokens and authorization codes in
// their query and fragment. Whatever reaches the log goes through these first.

// The address without user info, query and fragment.
QString LoggableUrl(const QUrl& url);

// A free text (for instance a reply's error text, which quotes the whole address) with the query
// and fragment of every address in it removed.
QString LoggableText(const QString& text);

// The reply's error text for the log. Qt quotes the reply's address in it, decoded, so a query
// with an encoded blank would run past what LoggableText can tell apart: every form of the
// reply's address is put in its loggable form first.
QString LoggableErrorText(const QNetworkReply* reply);

// A JSON object with the value of every member whose name holds "token" (at any depth) replaced,
// for logging a reply body that may carry one.
QJsonObject LoggableJson(const QJsonObject& object);
