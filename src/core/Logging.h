#pragma once

#include <QDateTime>
#include <QFileInfo>
#include <QString>
#include <QtGlobal>

#include <functional>

// Spans the life of the day's log file: building it opens the file (one per start day, every start
// of that day appends to it) and applies the logging filter rules from the settings; destroying it
// closes the file and deletes log files born more than 365 days before the start. One at a time.
class LogSession {
public:
    LogSession();
    // Tests give the start time, which fixes the file name and the age of old files.
    explicit LogSession(const QDateTime& startTime);
    ~LogSession();

    LogSession(const LogSession&) = delete;
    LogSession& operator=(const LogSession&) = delete;

    static QString LogFolderPath();
    static QString LogFilePath();
    static QDateTime StartTime();
};

// The process's message handler: one line per message, from any thread, flushed at once. A message
// while no log file is open is lost.
void LogMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

// One line of the log file without its line end.
QString FormatLogLine(QtMsgType type, const char* category, const QString& message, const QDateTime& time);

using BirthTimeFunction = std::function<QDateTime(const QFileInfo&)>;

// Deletes the files directly in the log folder that were born more than 365 midnights before the
// start time. A file whose birth time is unknown is kept.
void PurgeOldLogFiles();
void PurgeOldLogFiles(const QString& folder, const QDateTime& startTime, const BirthTimeFunction& birthTime);
