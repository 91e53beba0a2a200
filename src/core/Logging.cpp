/*
 * Writes Qt log messages to a text file named after the day the session starts, and deletes old
 * files from the same folder. One state object, guarded by a mutex, is shared by LogSession, its
 * static getters and LogMessageHandler. Building a LogSession opens the file, the handler appends
 * to it, and the destructor closes it before purging. The mutex is not recursive, so code that may
 * log or call the getters has to run after it is released.
 */
#include "core/Logging.h"

#include "core/SettingKeys.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QTextStream>

#include <cstdio>

namespace {
constexpr qint64 MaximumLogAgeDays = 365;

struct LogState {
    QMutex mutex;
    QString folderPath;
    QDateTime startTime;
    QString filePath;
    QFile file;
};

// Never destroyed: the handler stays installed until the process ends and may still be called
// from the destructors of other static objects.
LogState& State()
{
    static LogState* state = new LogState;
    return *state;
}

// A message logged while a line is being written (by Qt itself, say) would wait on the mutex this
// thread already holds; it is dropped instead.
thread_local bool insideHandler = false;

const char* LevelTag(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "DBG ";
    case QtInfoMsg:
        return "INF ";
    case QtWarningMsg:
        return "WRN ";
    case QtCriticalMsg:
        return "CRT ";
    case QtFatalMsg:
        return "FTL ";
    }
    return "";
}

void ApplyFilterRules()
{
    if (ReadSetting(SettingKeys::EnableCustomizedLogging).toBool()) {
        QLoggingCategory::setFilterRules(ReadSetting(SettingKeys::LoggingFilterRules).toString());
    } else {
        // Also taken while no settings service is installed: the null object's invalid value
        // converts to false.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    }
}
}

LogSession::LogSession()
    : LogSession(QDateTime::currentDateTime())
{
}

LogSession::LogSession(const QDateTime& startTime)
{
    LogState& state = State();
    {
        QMutexLocker lock(&state.mutex);
        state.folderPath
            = QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
            + QDir::separator() + QStringLiteral("Log");
        state.startTime = startTime;
        // A start on 5 March 2024 gives "05-03-2024.txt".
        state.filePath = state.folderPath + QDir::separator()
            + startTime.toString(QStringLiteral("dd-MM-yyyy")) + QStringLiteral(".txt");
        // QFile takes a new name only while it is closed.
        if (state.file.isOpen()) {
            state.file.close();
        }
        QDir().mkpath(state.folderPath);
        state.file.setFileName(state.filePath);
        if (!state.file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
            std::fputs("Failed to open logfile:", stdout);
            std::fputs(state.filePath.toLocal8Bit().constData(), stdout);
            std::fflush(stdout);
        }
    }
    // Runs after the lock is released: reading a setting can log an error, and the handler would
    // then wait forever on a mutex held by its own thread.
    ApplyFilterRules();
}

LogSession::~LogSession()
{
    {
        LogState& state = State();
        QMutexLocker lock(&state.mutex);
        state.file.close();
    }
    // The purge gets folder and start time from getters that lock the mutex themselves, so the
    // block above must have ended.
    PurgeOldLogFiles();
}

QString LogSession::LogFolderPath()
{
    QMutexLocker lock(&State().mutex);
    return State().folderPath;
}

QString LogSession::LogFilePath()
{
    QMutexLocker lock(&State().mutex);
    return State().filePath;
}

QDateTime LogSession::StartTime()
{
    QMutexLocker lock(&State().mutex);
    return State().startTime;
}

QString FormatLogLine(QtMsgType type, const char* category, const QString& message, const QDateTime& time)
{
    // For example "2024-03-05 14:07:09.042 WRN default: text" when the category is null.
    return time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz ")) + QLatin1String(LevelTag(type))
        + QLatin1String(category ? category : "default") + QStringLiteral(": ") + message;
}

void LogMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (insideHandler) {
        return;
    }
    insideHandler = true;
    LogState& state = State();
    {
        QMutexLocker lock(&state.mutex);
        if (state.file.isOpen()) {
            QTextStream stream(&state.file);
            stream << FormatLogLine(type, context.category, message, QDateTime::currentDateTime())
                   << Qt::endl;
        }
    }
    insideHandler = false;
}

void PurgeOldLogFiles()
{
    PurgeOldLogFiles(LogSession::LogFolderPath(), LogSession::StartTime(),
        [](const QFileInfo& info) { return info.birthTime(); });
}

void PurgeOldLogFiles(const QString& folder, const QDateTime& startTime, const BirthTimeFunction& birthTime)
{
    // The folder path is empty until the first LogSession, and QDir would take an empty path as
    // the current directory and purge that.
    if (folder.isEmpty()) {
        return;
    }
    QStringList expired;
    // Names are not checked, so files of other kinds lying here fall under the age limit too;
    // subfolders and symbolic links are left out.
    const QFileInfoList files
        = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    for (const QFileInfo& info : files) {
        const QDateTime born = birthTime(info);
        if (!born.isValid()) {
            continue;
        }
        // Counts calendar days in local time: for a start on 2 January 2024, a file born on 1
        // January 2023 is 366 days old and goes, one born a day later is 365 and stays.
        if (born.toLocalTime().date().daysTo(startTime.toLocalTime().date()) > MaximumLogAgeDays) {
            expired << info.fileName();
        }
    }
    for (const QString& name : expired) {
        QFile::remove(folder + QDir::separator() + name);
    }
}
