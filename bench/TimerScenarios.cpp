// The timer family on an emulated cradle: the scan cycle over 100 and 500 transponders with the
// timer overview showing their tiles (cycle time, CPU, memory, log, the GUI thread's stalls), and
// the host's share of each firmware block of the cradle's and a transponder's upload.
#include "BenchApplication.h"
#include "BenchSupport.h"
#include "Scenarios.h"

#include "VistrelTimer/CradleRig.h"
#include "support/EmulatedUsb.h"
#include "support/VistrelCradleEmulatorUploads.h"

#include "VistrelTimer/View/VistrelDeviceOverview.h"
#include "VistrelTimer/View/VistrelDiscoveredDevices.h"
#include "VistrelTimer/VistrelCradleUpgrade.h"
#include "VistrelTimer/VistrelTransponderUpgrade.h"
#include "core/File.h"
#include "core/SettingKeys.h"
#include "core/SettingsInterface.h"
#include "model/DeviceModelInterface.h"
#include "network/BackOfficeInterface.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numeric>
#include <optional>

namespace {

constexpr quint32 FirstSerial = 1000001;

// A thread of its own for the emulated devices, so that the GUI thread's figures are the host's:
// the testbed and the emulator are made, read and ended there.
class DeviceThread {
public:
    DeviceThread()
    {
        m_thread.setObjectName(QStringLiteral("Emulated devices"));
        m_context.moveToThread(&m_thread);
        m_thread.start();
    }
    ~DeviceThread()
    {
        m_thread.quit();
        m_thread.wait();
    }
    template <typename F> void Run(F&& work)
    {
        QMetaObject::invokeMethod(&m_context, std::forward<F>(work), Qt::BlockingQueuedConnection);
    }
    // Without waiting, so that the GUI thread's probe measures the host alone.
    template <typename F> void Post(F&& work)
    {
        QMetaObject::invokeMethod(&m_context, std::forward<F>(work), Qt::QueuedConnection);
    }
    double CpuMs()
    {
        double ms = 0;
        Run([&ms] { ms = ThreadCpuMs(); });
        return ms;
    }

private:
    QThread m_thread;
    QObject m_context;
};

struct Gaps {
    double meanMs = 0;
    double p99Ms = 0;
    double worstMs = 0;
    int count = 0;
};

Gaps Summarise(QList<double> gapsMs)
{
    Gaps gaps;
    if (gapsMs.isEmpty()) {
        return gaps;
    }
    std::sort(gapsMs.begin(), gapsMs.end());
    gaps.count = int(gapsMs.size());
    gaps.meanMs = std::accumulate(gapsMs.cbegin(), gapsMs.cend(), 0.0) / gapsMs.size();
    gaps.p99Ms = gapsMs.at(std::min(int(gapsMs.size()) - 1, int(gapsMs.size() * 0.99)));
    gaps.worstMs = gapsMs.last();
    return gaps;
}

// Bytes on the wire of a frame as the emulator recorded it (without its "\n").
qint64 LineBytes(const CradleHostFrame& frame) { return frame.line.size() + 1; }

// The cradle's confirmations of a transponder frame: the letter with "1", then "D".
constexpr qint64 AckBytes = 4 + 3;

void StallRow(const QString& what, const GuiStallProbe& probe, const QString& window, const QString& note)
{
    BenchRow row;
    row.what = what;
    row.measured
        = QStringLiteral("%1 longest, %2 over 16 ms").arg(Ms(probe.LongestMs())).arg(probe.CountOver(16));
    row.reference = window;
    row.ratio = Percent(100.0 * probe.LongestMs() / 16.0);
    row.target = QStringLiteral("<= 16 ms");
    row.met = probe.LongestMs() <= 16.0;
    row.note = note;
    EmitRow(row);
}

void CradleWithTransponders(int count)
{
    const QString what = QStringLiteral("Timer cradle, %1 transponders").arg(count);
    Application app;
    if (!app.StartServices()) {
        EmitFailure(what, QStringLiteral("the loopback back end did not start"));
        return;
    }
    // A partner with this many transponders raises the maximum, so the overview shows the grid
    // rather than its too-many notice.
    Settings::Instance()->SetValue(QString::fromLatin1(SettingKeys::VistrelTimerMaxVistrels.key), count);

    DeviceThread devices;
    std::unique_ptr<UsbTestbed> bed;
    std::unique_ptr<VistrelCradleEmulator> cradle;
    bool active = false;
    devices.Run([&] {
        bed = std::make_unique<UsbTestbed>();
        active = bed->IsActive();
        if (active) {
            cradle = std::make_unique<VistrelCradleEmulator>(
                bed->AddSerialDevice(VistrelCradleEmulator::ProductId));
            cradle->AddTransponders(count, FirstSerial);
        }
    });
    auto endDevices = [&] {
        devices.Run([&] {
            cradle.reset();
            bed.reset();
        });
    };
    if (!active) {
        EmitFailure(what, QStringLiteral("no emulated USB: run under umockdev-wrapper"));
        endDevices();
        return;
    }
    auto frameCount = [&] {
        int frames = 0;
        devices.Run([&] { frames = int(cradle->Frames().size()); });
        return frames;
    };
    auto framesSince = [&](int mark) {
        QList<CradleHostFrame> frames;
        devices.Run([&] { frames = cradle->FramesSince(mark); });
        return frames;
    };

    std::unique_ptr<BackOfficeInterface> backOffice(app.factory->CreateBackOfficeController());
    GuiStallProbe arrival;
    arrival.Start();
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<QWidget> widget(app.factory->CreateVistrelDeviceOverview(backOffice.get(), nullptr));
    auto* overview = qobject_cast<VistrelDeviceOverview*>(widget.get());
    widget->resize(1280, 800);
    widget->show();
    int lostReports = 0;
    QObject::connect(overview->Scanner(), &DeviceScannerInterface::LostDevices, widget.get(),
        [&lostReports](std::set<SerialNumber_t>) { ++lostReports; });
    auto allTiles = [&] { return overview->Grid() && overview->Grid()->Tiles().size() == size_t(count); };
    if (!WaitUntil(allTiles, 180000)) {
        EmitFailure(what,
            QStringLiteral("the tiles did not all show (%1 of %2)")
                .arg(overview->Grid() ? int(overview->Grid()->Tiles().size()) : 0)
                .arg(count));
        widget.reset();
        endDevices();
        return;
    }
    const double tilesMs = clock.nsecsElapsed() / 1e6;
    // Every new transponder is read at once (clock, diagnostics, product data, version, checksum
    // last); steady state begins when those reads are done and the diagnostics have gone out.
    std::atomic<int> readCount { 0 };
    auto countRead = [&cradle, &readCount] {
        int read = 0;
        for (const auto& [serial, transponder] : cradle->Transponders()) {
            read += transponder.requestsHeard.value(14) > 0 ? 1 : 0;
        }
        readCount = read;
    };
    while (readCount < count && clock.elapsed() < 240000) {
        devices.Post(countRead);
        RunEventLoop(250);
    }
    const double readMs = clock.nsecsElapsed() / 1e6;
    if (readCount < count) {
        arrival.Stop();
        EmitFailure(what, QStringLiteral("the transponders were not all read"));
        widget.reset();
        endDevices();
        return;
    }
    // Each read transponder's diagnostics go to the back end a few seconds later; the steady state
    // begins once every transponder has been reported and the posts have stopped coming.
    const QString diagnostics = QStringLiteral("diagnostics/");
    int posted = app.backEnd.Count(diagnostics);
    QElapsedTimer quiet;
    quiet.start();
    while ((posted < count || quiet.elapsed() < SettleMs + 1000) && clock.elapsed() < 240000) {
        RunEventLoop(500);
        if (app.backEnd.Count(diagnostics) != posted) {
            posted = app.backEnd.Count(diagnostics);
            quiet.restart();
        }
    }
    const double settledMs = clock.nsecsElapsed() / 1e6;
    arrival.Stop();

    const int mark = frameCount();
    const int lostBefore = lostReports;
    SteadyRows(
        what, 0, QStringLiteral("the emulator's own thread left out"), [&] { return devices.CpuMs(); });
    GuiStallProbe steady;
    steady.Start();
    RunEventLoop(std::max(5, SteadySeconds() / 2) * 1000);
    steady.Stop();
    const QList<CradleHostFrame> frames = framesSince(mark);
    const bool stayed = lostReports == lostBefore && allTiles();

    // One cycle: from a switch frame to the next one.
    QList<double> cyclesMs;
    qint64 lastSwitchNs = -1;
    int requests = 0;
    for (const CradleHostFrame& frame : frames) {
        if (frame.IsSwitch()) {
            if (lastSwitchNs >= 0) {
                cyclesMs.append((frame.atNs - lastSwitchNs) / 1e6);
            }
            lastSwitchNs = frame.atNs;
        }
        requests += frame.IsRequest() ? 1 : 0;
    }
    const Gaps cycles = Summarise(cyclesMs);
    // The protocol's least time for one cycle: the switch, the discovery broadcast and one poll
    // per five transponders, each held by the queue until the cradle has confirmed it and then for
    // the collect delay, and the pause before the next cycle. On this link the bytes cost nothing;
    // at the port's 9600 baud the frames and confirmations add their wire time.
    const int polls = (count + 4) / 5;
    const int scanFrames = 2 + polls;
    const int collectMs = ReadSetting(SettingKeys::VistrelTimerCollectResponse).toInt();
    const int pauseMs = ReadSetting(SettingKeys::VistrelTimerScanInterval).toInt();
    const double waitsMs = scanFrames * collectMs + pauseMs;
    const qint64 switchBytes = 2 + 2 * 7 + 1;
    const qint64 discoveryBytes = 2 + 2 * 24 + 1;
    const qint64 pollBytes = 2 + 2 * 21 + 1;
    const double wireMs = WireMs(switchBytes + discoveryBytes + polls * pollBytes + scanFrames * AckBytes);
    // Each polled transponder answers with a status line ("+R", three filler characters, 14 bytes
    // as hex, "\n"), which comes back while the collect delay runs.
    const double repliesMs = WireMs(qint64(count) * (2 + 3 + 28 + 1));
    const int lostLimitMs = ReadSetting(SettingKeys::VistrelTimerLostDevice).toInt();

    BenchRow cycle;
    cycle.what = what + QStringLiteral(": scan cycle");
    cycle.measured = QStringLiteral("%1 mean, %2 worst").arg(Ms(cycles.meanMs), Ms(cycles.worstMs));
    cycle.reference = QStringLiteral("%1 prescribed (%2 frames x %3 ms collect + %4 ms pause)")
                          .arg(Ms(waitsMs))
                          .arg(scanFrames)
                          .arg(collectMs)
                          .arg(pauseMs);
    cycle.ratio = cycles.count ? QString::number(cycles.meanMs / waitsMs, 'f', 3) : QStringLiteral("-");
    cycle.target = QStringLiteral("no transponder lost");
    cycle.met = stayed && cycles.count > 0;
    cycle.note
        = QStringLiteral("%1 cycles, %2 requests between them; at 9600 baud the frames and confirmations add "
                         "%3 (least %4, lost after %5 ms) and the %6 reply lines take %7 on the return line")
              .arg(cycles.count)
              .arg(requests)
              .arg(Ms(wireMs), Ms(waitsMs + wireMs))
              .arg(lostLimitMs)
              .arg(count)
              .arg(Ms(repliesMs));
    EmitRow(cycle);
    StallRow(what + QStringLiteral(": GUI stall, steady"), steady,
        QStringLiteral("1 ms probe over %1 s").arg(std::max(5, SteadySeconds() / 2)),
        QStringLiteral("the grid of %1 tiles shown").arg(count));
    StallRow(what + QStringLiteral(": GUI stall, start-up"), arrival,
        QStringLiteral("1 ms probe from the overview's start until the diagnostics are out"),
        QStringLiteral("all tiles after %1, every transponder read after %2, %3 diagnostics posts until %4")
            .arg(Ms(tilesMs), Ms(readMs))
            .arg(posted)
            .arg(Ms(settledMs)));

    widget.reset();
    backOffice.reset();
    endDevices();
}

QByteArray Image(int size)
{
    QByteArray image;
    for (int i = 0; i < size; ++i) {
        image.append(char((i * 53 + 7) & 0xff));
    }
    return image;
}

QString WriteImage(const QByteArray& image)
{
    const QString path = QDir::temp().filePath(QStringLiteral("bench_timer_firmware.bin"));
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    out.write(image);
    return path;
}

int CountSwitches(const QList<CradleHostFrame>& frames)
{
    return int(
        std::count_if(frames.cbegin(), frames.cend(), [](const CradleHostFrame& f) { return f.IsSwitch(); }));
}

// The gaps between consecutive block frames: the device has answered one block and the host sends
// the next (with both ends of the pseudo-terminal and the emulator's reading of the line, so an
// upper bound of the host's share). A gap with a scan frame in it is the scan's turn, not the
// block's, and is counted apart.
struct BlockTimes {
    QList<double> gapsMs;
    QList<double> withScanMs;
    qint64 wireBytes = 0;
    int blocks = 0;
};

BlockTimes Blocks(const QList<CradleHostFrame>& frames,
    const std::function<bool(const CradleHostFrame&)>& isBlock, qint64 answerBytes)
{
    BlockTimes times;
    qint64 lastNs = -1;
    bool scanBetween = false;
    for (const CradleHostFrame& frame : frames) {
        if (!isBlock(frame)) {
            scanBetween = scanBetween || frame.IsSwitch() || frame.IsDiscovery() || frame.IsPoll();
            continue;
        }
        ++times.blocks;
        times.wireBytes += LineBytes(frame) + answerBytes;
        if (lastNs >= 0) {
            (scanBetween ? times.withScanMs : times.gapsMs).append((frame.atNs - lastNs) / 1e6);
        }
        lastNs = frame.atNs;
        scanBetween = false;
    }
    return times;
}

void BlockRow(const QString& what, const BlockTimes& times, const QString& note)
{
    const Gaps gaps = Summarise(times.gapsMs);
    const double wirePerBlock = WireMs(times.wireBytes) / std::max(1, times.blocks);
    BenchRow row;
    row.what = what;
    row.measured = QStringLiteral("%1 mean, %2 p99").arg(Ms(gaps.meanMs), Ms(gaps.p99Ms));
    row.reference = QStringLiteral("%1 wire at 9600 baud").arg(Ms(wirePerBlock));
    row.ratio = Percent(100.0 * gaps.meanMs / wirePerBlock);
    row.target = QStringLiteral("<= 1 ms and <= 2 %");
    row.met = gaps.meanMs <= 1.0 && gaps.meanMs <= 0.02 * wirePerBlock;
    row.note = QStringLiteral("%1 blocks").arg(times.blocks) + note;
    EmitRow(row);
}

}

void TimerCradleFlash()
{
    const QString what = QStringLiteral("Host time per block, timer cradle (+F)");
    // 16 KB: 1024 blocks.
    constexpr int ImageSize = 16 * 1024;
    ApplicationLog log;
    UsbTestbed bed;
    if (!bed.IsActive()) {
        EmitFailure(what, QStringLiteral("no emulated USB: run under umockdev-wrapper"));
        return;
    }
    VistrelCradleUploadEmulator cradle(bed.AddSerialDevice(VistrelCradleEmulator::ProductId));
    CradleRig rig;
    if (!WaitUntil([&] { return CountSwitches(cradle.Frames()) >= 2; }, 10000)) {
        EmitFailure(what, QStringLiteral("the cradle did not scan"));
        return;
    }
    CradleFirmwareUpgradeController upgrade(rig.controller);
    bool completed = false;
    bool failed = false;
    QObject::connect(&upgrade, &CradleFirmwareUpgradeController::Completed, [&] { completed = true; });
    QObject::connect(
        &upgrade, &VistrelTimerFirmwareUpgradeControllerInterface::Failed, [&] { failed = true; });
    const QByteArray image = Image(ImageSize);
    const int mark = int(cradle.Frames().size());
    File file(WriteImage(image));
    upgrade.StartUpgrade(&file);
    if (!WaitUntil([&] { return completed || failed; }, 120000) || failed
        || cradle.cradleFlash.image != image) {
        EmitFailure(what,
            QStringLiteral("the image was not written (%1 bytes flashed)")
                .arg(cradle.cradleFlash.image.size()));
        return;
    }
    // The cradle asks for each next block with "+F" and the index as 4 hex digits.
    const BlockTimes times = Blocks(
        cradle.FramesSince(mark), [](const CradleHostFrame& frame) { return frame.Letter() == 'F'; },
        2 + 4 + 1);
    BlockRow(what, times, QString());
}

void TimerTransponderFlash()
{
    const QString what = QStringLiteral("Host time per block, timer transponder (command 3)");
    // 4 KB: 256 blocks, then the empty and the closing one.
    constexpr int ImageSize = 4 * 1024;
    constexpr quint32 Serial = 0x80;
    ApplicationLog log;
    UsbTestbed bed;
    if (!bed.IsActive()) {
        EmitFailure(what, QStringLiteral("no emulated USB: run under umockdev-wrapper"));
        return;
    }
    VistrelCradleUploadEmulator cradle(bed.AddSerialDevice(VistrelCradleEmulator::ProductId));
    cradle.AddTransponders(1, Serial);
    CradleRig rig;
    const bool known = WaitUntil(
        [&] {
            DeviceModelInterface* model
                = rig.Model()->HasTransponder(Serial) ? rig.Model()->GetDeviceModel(Serial) : nullptr;
            return model && model->GetFirmwareVersion() == QLatin1String("2.7");
        },
        15000);
    if (!known) {
        EmitFailure(what, QStringLiteral("the transponder was not read"));
        return;
    }
    VistrelTimerFirmwareUpgradeController upgrade(rig.controller);
    std::optional<uint> done;
    QObject::connect(&upgrade, &VistrelTimerFirmwareUpgradeController::Completed,
        [&](uint completed, uint) { done = completed; });
    upgrade.SetLatestAvailableFirmwareVersion(QStringLiteral("2.8"));
    const QByteArray image = Image(ImageSize);
    const int mark = int(cradle.Frames().size());
    File file(WriteImage(image));
    upgrade.StartUpgrade(&file);
    if (!WaitUntil([&] { return done.has_value(); }, 120000) || *done != 1
        || cradle.transponderFlash[Serial].image != image) {
        EmitFailure(what, QStringLiteral("the image was not written"));
        return;
    }
    // Each block is confirmed ("+B1", "+D") and answered with a command 3 reply that asks for the
    // next index ("+R", three filler characters, 7 bytes as hex, "\n").
    const BlockTimes times = Blocks(
        cradle.FramesSince(mark),
        [](const CradleHostFrame& frame) { return frame.IsRequest() && frame.FirstByte() == 3; },
        AckBytes + 2 + 3 + 14 + 1);
    const Gaps withScan = Summarise(times.withScanMs);
    BlockRow(what, times,
        withScan.count == 0 ? QStringLiteral("; no scan cycle came between two blocks")
                            : QStringLiteral("; %1 gaps held for a scan cycle, %2 mean each (not counted)")
                                  .arg(withScan.count)
                                  .arg(Ms(withScan.meanMs)));
}

void TimerCradle100() { CradleWithTransponders(100); }

void TimerCradle500() { CradleWithTransponders(500); }
