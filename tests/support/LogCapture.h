#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Records every log line of the process while it exists (and still passes them on), so that a
// test can look for a line or scan all of them for something that must never be logged.
class LogCapture {
public:
    struct Line {
        QtMsgType type;
        QString category;
        QString message;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QList<Line> Lines() const;
    void Clear();
    // Lines whose message contains the text (optionally only in one category).
    int Count(const QString& text, const QString& category = QString()) const;
    // Every line that contains any of the secrets; empty when none leaked.
    QStringList LinesContainingAny(const QStringList& secrets) const;
};
