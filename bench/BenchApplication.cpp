/*
 * Runs the application inside the benchmark process and turns its behaviour over time into table
 * rows. StartServices brings up the loopback back end, the services, the log and the factory in
 * that order, and Start adds the main window. SteadyRows expects an application that has settled:
 * it holds the event loop for one window, then emits a CPU, a memory and a log row. GuiStallProbe
 * takes its figures from the gaps between its own timer shots.
 */
#include "BenchApplication.h"
#include "BenchSupport.h"

#include "ScreenshotSupport.h"
#include "support/TestEnvironment.h"

#include "core/SettingHandler.h"
#include "platform/PowerNotifierInterface.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

ApplicationLog::ApplicationLog()
{
    SetSettingsInstance();
    Settings::Instance();
    session = std::make_unique<LogSession>();
    qInstallMessageHandler(LogMessageHandler);
}

ApplicationLog::~ApplicationLog()
{
    // Qt's default handler is back before the session ends, so a late message does not reach
    // LogMessageHandler without a session.
    qInstallMessageHandler(nullptr);
    session.reset();
    Settings::DeleteInstance();
}

bool Application::StartServices()
{
    const QString languages = QCoreApplication::applicationDirPath() + QStringLiteral("/Languages");
    QDir().mkpath(TestEnvironment::AppFolder() + QStringLiteral("/Languages"));
    for (const QString& name : QDir(languages).entryList({ QStringLiteral("*.lang") })) {
        QFile::copy(languages + QLatin1Char('/') + name,
            TestEnvironment::AppFolder() + QStringLiteral("/Languages/") + name);
    }
    // Started before the services because they are given its address. On failure log and factory
    // stay null, which the destructor accepts.
    if (!backEnd.Start()) {
        return false;
    }
    backEnd.SetResponse(
        QStringLiteral("time"), FakeResponse::Json({ { "timeUtc", "2026-12-20T10:02:03.5" } }));
    backEnd.SetResponse(QStringLiteral("diagnostics/"), FakeResponse::Json({ { "status", "ok" } }));
    // The devices' own versions: nothing to offer, so the screens stay in service.
    backEnd.ServeV9Firmware(QStringLiteral("transponder"), QStringLiteral("262"), QByteArray(8, '\x5A'));
    backEnd.ServeV9Firmware(QStringLiteral("v9key"), QStringLiteral("321"), QByteArray(8, '\x11'));
    Screenshots::StartServices(backEnd.BaseAddress());
    log = std::make_unique<LogSession>();
    qInstallMessageHandler(LogMessageHandler);
    factory = std::make_unique<Factory>();
    return true;
}

bool Application::Start()
{
    if (!StartServices()) {
        return false;
    }
    window = std::make_unique<MainWindow>(factory.get(), std::make_unique<RecordingPowerNotifier>());
    window->Start();
    return true;
}

Application::~Application()
{
    // The window was given a plain pointer to the factory, so it goes first. The handler is
    // removed while the log session still exists.
    window.reset();
    factory.reset();
    qInstallMessageHandler(nullptr);
    log.reset();
}

void SteadyRows(const QString& what, double memoryLimitMb, const QString& cpuNote,
    const std::function<double()>& excludedCpuMs)
{
    SteadyWindow steady(LogSession::LogFilePath(), excludedCpuMs);
    RunEventLoop(SteadySeconds() * 1000);
    steady.Stop();
    const QString window = QStringLiteral("over %1 s").arg(SteadySeconds());
    BenchRow cpu;
    cpu.what = what + QStringLiteral(": CPU");
    cpu.measured = QStringLiteral("%1 of a core").arg(Percent(steady.CpuPercent()));
    cpu.reference = window;
    cpu.target = QStringLiteral("< 1 %");
    cpu.met = steady.CpuPercent() < 1.0;
    cpu.note = cpuNote;
    EmitRow(cpu);
    BenchRow memory;
    memory.what = what + QStringLiteral(": peak memory");
    memory.measured = QStringLiteral("%1 MB").arg(steady.PeakMb(), 0, 'f', 1);
    memory.reference = QStringLiteral("peak resident set");
    // With a limit of 80 and a peak of 60 MB the ratio reads 75.00 %. Without a limit met keeps
    // its default of true.
    if (memoryLimitMb > 0) {
        memory.ratio = Percent(100.0 * steady.PeakMb() / memoryLimitMb);
        memory.target = QStringLiteral("< %1 MB").arg(memoryLimitMb);
        memory.met = steady.PeakMb() < memoryLimitMb;
    } else {
        memory.target = QStringLiteral("(no target)");
    }
    memory.note = QStringLiteral("with the loopback back end in the same process");
    EmitRow(memory);
    BenchRow log;
    log.what = what + QStringLiteral(": log");
    log.measured = QStringLiteral("%1 bytes/min, %2 lines/min")
                       .arg(steady.LogBytesPerMinute(), 0, 'f', 0)
                       .arg(steady.LogLinesPerMinute(), 0, 'f', 1);
    log.reference = window + QStringLiteral(", default rules");
    log.target = QStringLiteral("no line");
    log.met = steady.LogLines().isEmpty();
    if (!steady.LogLines().isEmpty()) {
        log.note = QStringLiteral("first: ") + steady.LogLines().first().left(160);
    }
    EmitRow(log);
}

GuiStallProbe::GuiStallProbe()
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(1);
    connect(&m_timer, &QTimer::timeout, this, &GuiStallProbe::OnShot);
}

// The first gap runs from here to the first shot. The longest gap and the list are not cleared, so
// a second run adds to the first.
void GuiStallProbe::Start()
{
    m_clock.start();
    m_lastNs = 0;
    m_timer.start();
}

void GuiStallProbe::Stop()
{
    // Counts the time since the last shot, so a stall that lasts until Stop is not lost.
    OnShot();
    m_timer.stop();
}

void GuiStallProbe::OnShot()
{
    const qint64 now = m_clock.nsecsElapsed();
    const double gapMs = (now - m_lastNs) / 1e6;
    m_lastNs = now;
    m_longestMs = qMax(m_longestMs, gapMs);
    // Shorter gaps are dropped to keep the list small, so CountOver is exact for limits from 5 ms
    // up. Gaps of 3, 9 and 20 ms leave 9 and 20, and CountOver(16) gives 1.
    if (gapMs > 5) {
        m_longGapsMs.append(gapMs);
    }
}

int GuiStallProbe::CountOver(double limitMs) const
{
    int count = 0;
    for (const double gap : m_longGapsMs) {
        count += gap > limitMs ? 1 : 0;
    }
    return count;
}
