#pragma once

// What the benchmark scenarios share: the rows they report, the wire time of bytes at 9600 baud,
// the process's CPU time, peak memory and log growth over a window, and a condition wait.
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <functional>

// One line of the table. A row compares what was measured with a reference measured or known in
// the same run (the ratio), and says whether its target was met.
struct BenchRow {
    QString what;
    QString measured;
    QString reference;
    QString ratio;
    QString target;
    bool met = true;
    QString note;
};

// A scenario runs in a process of its own (fresh memory, folders and services) and hands its
// rows back through its standard output.
void EmitRow(const BenchRow& row);
// A scenario that could not get its figure says why; the table shows it and bench.sh fails.
void EmitFailure(const QString& what, const QString& why);

// Milliseconds that `bytes` take on a 9600-baud 8N1 line (10 bits a byte).
double WireMs(qint64 bytes);

// Runs the event loop until the condition holds or the time is up.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs);
// Runs the event loop for the given time, as an idle application does.
void RunEventLoop(int milliseconds);

// CPU time used by the process (user and system) in milliseconds.
double ProcessCpuMs();
// CPU time used by the calling thread in milliseconds.
double ThreadCpuMs();
// The process's peak resident memory so far, in MB.
double PeakMemoryMb();

// What a process did over a steady-state window: CPU share of one core, peak memory, log bytes
// and lines written. Start it, run the event loop, Stop it. CPU time that `excludedCpuMs` counts
// (a device emulator's thread in the same process) is left out of the share.
class SteadyWindow {
public:
    explicit SteadyWindow(const QString& logFile, std::function<double()> excludedCpuMs = {});
    void Stop();

    double CpuPercent() const { return m_cpuPercent; }
    double PeakMb() const { return m_peakMb; }
    double LogBytesPerMinute() const { return m_logBytesPerMinute; }
    double LogLinesPerMinute() const { return m_logLinesPerMinute; }
    // The lines written in the window, for the note.
    QStringList LogLines() const { return m_lines; }

private:
    QString m_logFile;
    std::function<double()> m_excludedCpuMs;
    QElapsedTimer m_clock;
    double m_cpuStart = 0;
    qint64 m_logStart = 0;
    double m_cpuPercent = 0;
    double m_peakMb = 0;
    double m_logBytesPerMinute = 0;
    double m_logLinesPerMinute = 0;
    QStringList m_lines;
};

// Seconds of each steady-state window (QC_BENCH_SECONDS, default 30).
int SteadySeconds();

QString Ms(double value);
QString Percent(double value);
