/*
 * Records the messages of Qt's logging while a LogCapture exists and still passes them on to the
 * handler installed before. Qt accepts only a plain function as handler, so the lines live in
 * file-wide variables shared by all instances, and a test should keep one capture alive at a time.
 */
#include "support/LogCapture.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
// Guards g_lines, since messages may come from any thread.
QMutex g_mutex;
QList<LogCapture::Line> g_lines;
QtMessageHandler g_previous = nullptr;
bool g_installed = false;

void Handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    {
        QMutexLocker lock(&g_mutex);
        g_lines.append({ type, QString::fromUtf8(context.category ? context.category : "default"), message });
    }
    // Called after the lock is released, so a slow handler does not hold up other threads that log
    // or read.
    if (g_previous) {
        g_previous(type, context, message);
    }
}
}

LogCapture::LogCapture()
{
    QMutexLocker lock(&g_mutex);
    g_lines.clear();
    // Installing twice would make g_previous point to Handler itself, which would then call itself
    // without end.
    if (!g_installed) {
        g_previous = qInstallMessageHandler(Handler);
        g_installed = true;
    }
}

LogCapture::~LogCapture()
{
    QMutexLocker lock(&g_mutex);
    if (g_installed) {
        qInstallMessageHandler(g_previous);
        g_installed = false;
    }
    g_lines.clear();
}

QList<LogCapture::Line> LogCapture::Lines() const
{
    QMutexLocker lock(&g_mutex);
    return g_lines;
}

void LogCapture::Clear()
{
    QMutexLocker lock(&g_mutex);
    g_lines.clear();
}

int LogCapture::Count(const QString& text, const QString& category) const
{
    int count = 0;
    // Read through a const copy: a detaching copy would read the shared lines outside the lock
    // while another thread logs.
    const QList<Line> lines = Lines();
    for (const auto& line : lines) {
        // An empty category matches every line.
        if (line.message.contains(text) && (category.isEmpty() || line.category == category)) {
            ++count;
        }
    }
    return count;
}

QStringList LogCapture::LinesContainingAny(const QStringList& secrets) const
{
    QStringList result;
    const QList<Line> lines = Lines();
    for (const auto& line : lines) {
        for (const QString& secret : secrets) {
            // An empty text is contained in every message and would report them all.
            if (!secret.isEmpty() && line.message.contains(secret)) {
                result.append(line.category + QStringLiteral(": ") + line.message);
                break;
            }
        }
    }
    return result;
}
