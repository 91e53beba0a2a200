/*
 * Prints result rows as tab-separated lines, waits on a running event loop and reads CPU time,
 * peak memory and log growth from the system. SteadyWindow takes its starting values when
 * constructed and turns the differences into rates in Stop, so the caller runs the event loop
 * between the two and reads the getters afterwards.
 */
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <sys/resource.h>

namespace {
// Tabs and line ends would break the row format.
QString Field(QString text)
{
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}
}

void EmitRow(const BenchRow& row)
{
    const QStringList fields { QStringLiteral("ROW"), Field(row.what), Field(row.measured),
        Field(row.reference), Field(row.ratio), Field(row.target),
        row.met ? QStringLiteral("yes") : QStringLiteral("NO"), Field(row.note) };
    std::printf("%s\n", fields.join(QLatin1Char('\t')).toUtf8().constData());
    // Flushed at once, so the row is out even if the process dies later.
    std::fflush(stdout);
}

void EmitFailure(const QString& what, const QString& why)
{
    std::printf("FAIL\t%s\t%s\n", Field(what).toUtf8().constData(), Field(why).toUtf8().constData());
    std::fflush(stdout);
}

// For example, 96 bytes are 960 bits and take 100 ms.
double WireMs(qint64 bytes) { return bytes * 10.0 * 1000.0 / 9600.0; }

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    // A real event loop, as the application runs: QTest's waits sleep between their rounds, which
    // would hold every reply back by the length of the sleep.
    if (condition()) {
        return true;
    }
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (condition()) {
            loop.quit();
        }
    });
    check.start(5);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    // Asked once more, so a condition that came true between the last check and the timeout still
    // counts.
    return condition();
}

void RunEventLoop(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Sums the threads of the process, which is why SteadyWindow subtracts an emulator's thread.
double ProcessCpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double ThreadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

double PeakMemoryMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            // The kernel gives the figure in kB: "VmHWM: 51200 kB" becomes 50 MB.
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
    return 0;
}

int SteadySeconds()
{
    const int seconds = qEnvironmentVariableIntValue("QC_BENCH_SECONDS");
    // An unset, non-numeric, zero or negative value falls back to 30.
    return seconds > 0 ? seconds : 30;
}

SteadyWindow::SteadyWindow(const QString& logFile, std::function<double()> excludedCpuMs)
    : m_logFile(logFile)
    , m_excludedCpuMs(std::move(excludedCpuMs))
{
    m_logStart = QFile(m_logFile).size();
    // The excluded time is taken off at both ends. With 500 - 100 ms here and 1400 - 700 ms in
    // Stop, 300 ms remain, which is 1 % of a 30 s window.
    m_cpuStart = ProcessCpuMs() - (m_excludedCpuMs ? m_excludedCpuMs() : 0.0);
    m_clock.start();
}

void SteadyWindow::Stop()
{
    const double elapsedMs = static_cast<double>(m_clock.nsecsElapsed()) / 1e6;
    const double cpuMs = ProcessCpuMs() - (m_excludedCpuMs ? m_excludedCpuMs() : 0.0);
    m_cpuPercent = 100.0 * (cpuMs - m_cpuStart) / elapsedMs;
    m_peakMb = PeakMemoryMb();
    QFile log(m_logFile);
    QByteArray written;
    // A log that is missing or has not grown past its starting size counts as nothing written.
    if (log.open(QIODevice::ReadOnly) && log.size() > m_logStart) {
        log.seek(m_logStart);
        written = log.readAll();
    }
    const double minutes = elapsedMs / 60000.0;
    m_logBytesPerMinute = written.size() / minutes;
    for (const QByteArray& line : written.split('\n')) {
        // The split leaves an empty piece after the last line end, which is not a line.
        if (!line.isEmpty()) {
            m_lines.append(QString::fromUtf8(line));
        }
    }
    m_logLinesPerMinute = m_lines.size() / minutes;
}

QString Ms(double value) { return QString::number(value, 'f', value < 10 ? 3 : 1) + QStringLiteral(" ms"); }

QString Percent(double value) { return QString::number(value, 'f', 2) + QStringLiteral(" %"); }
