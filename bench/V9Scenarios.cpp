// The V9 family on an emulated Tarvo: the host's share of each firmware block in both flashing
// dialects, and the link's connect sequence with the first diagnostic walks.
#include "BenchApplication.h"
#include "BenchSupport.h"
#include "Scenarios.h"

#include "hardware/V9Rig.h"

#include "core/Logging.h"
#include "core/SettingHandler.h"
#include "hardware/V9FirmwareUpgrade.h"

#include <algorithm>
#include <numeric>

namespace {

// Bytes a transcript line stands for on the wire: the text and its line end.
qint64 WireBytes(const QStringList& transcript, int from)
{
    qint64 bytes = 0;
    for (int i = from; i < transcript.size(); ++i) {
        bytes += transcript.at(i).size() - 2 + 1; // without "> " or "< ", with '\n'
    }
    return bytes;
}

void Flash(bool transponder)
{
    const QString what = transponder ? QStringLiteral("Host time per block, V9 transponder (E1/E2/E3)")
                                     : QStringLiteral("Host time per block, Tarvo (11/10)");
    // 16 KB: 4096 blocks, enough for a steady mean and a 99th percentile.
    constexpr int ImageSize = 16 * 1024;
    ApplicationLog log;
    V9Rig rig;
    V9Emulator* emulator = rig.Plug();
    emulator->Transponder().config.imageSize = ImageSize;
    const bool up = rig.PingUntil([&] {
        return rig.transponder->GetState() == V9DeviceBaseDetector::OPERATION
            && rig.tarvo->GetState() == V9DeviceBaseDetector::OPERATION;
    });
    if (!up) {
        EmitFailure(what, QStringLiteral("the emulated Tarvo and transponder did not come up"));
        return;
    }
    WriteFirmwareFile(QStringLiteral("bench_firmware.dat"), Image(ImageSize));
    V9DeviceBaseDetector* detector = transponder ? static_cast<V9DeviceBaseDetector*>(rig.transponder.get())
                                                 : static_cast<V9DeviceBaseDetector*>(rig.tarvo.get());
    const QByteArray blockPrefix = transponder ? QByteArray("+C702.e3") : QByteArray("+C722.11");
    // The hook runs once the device has answered a block line with its next request; the gap to
    // the next block line is the host's turn (with the pseudo-terminal both ways and the
    // emulator's reading of the line, so an upper bound of the host's share).
    QList<qint64> blockTimesNs;
    QElapsedTimer clock;
    clock.start();
    emulator->OnHostLine([&](const QByteArray& line) {
        if (line.startsWith(blockPrefix)) {
            blockTimesNs.append(clock.nsecsElapsed());
        }
    });
    const int transcriptStart = emulator->Transcript().size();
    emit detector->StartUpgradingFirmware(QStringLiteral("bench_firmware.dat"));
    const V9FlashRecord& flash = transponder ? emulator->Transponder().flash : emulator->Tarvo().flash;
    if (!WaitUntil([&] { return flash.complete; }, 120000) || blockTimesNs.size() < 100) {
        EmitFailure(what,
            QStringLiteral("the image was not written (%1 block lines, %2 blocks asked for, state %3)")
                .arg(blockTimesNs.size())
                .arg(flash.requestedBlocks.size())
                .arg(V9DeviceBaseDetector::StateName(detector->GetState())));
        return;
    }
    emulator->OnHostLine(nullptr);
    QList<double> gapsMs;
    for (int i = 1; i < blockTimesNs.size(); ++i) {
        gapsMs.append((blockTimesNs.at(i) - blockTimesNs.at(i - 1)) / 1e6);
    }
    std::sort(gapsMs.begin(), gapsMs.end());
    const double mean = std::accumulate(gapsMs.cbegin(), gapsMs.cend(), 0.0) / gapsMs.size();
    const double p99 = gapsMs.at(int(gapsMs.size() * 0.99));
    const double wirePerBlock
        = WireMs(WireBytes(emulator->Transcript(), transcriptStart)) / blockTimesNs.size();
    BenchRow row;
    row.what = what;
    row.measured = QStringLiteral("%1 mean, %2 p99").arg(Ms(mean), Ms(p99));
    row.reference = QStringLiteral("%1 wire at 9600 baud").arg(Ms(wirePerBlock));
    row.ratio = Percent(100.0 * mean / wirePerBlock);
    row.target = QStringLiteral("<= 1 ms and <= 2 %");
    row.met = mean <= 1.0 && mean <= 0.02 * wirePerBlock;
    row.note = QStringLiteral("%1 blocks").arg(blockTimesNs.size());
    EmitRow(row);
}

}

void V9FlashTransponder() { Flash(true); }

void V9FlashTarvo() { Flash(false); }

void V9Walk()
{
    const QString what = QStringLiteral("V9 connect and walk (Tarvo and transponder)");
    V9Rig rig;
    V9Emulator* emulator = rig.Plug();
    // The link's greeting waits 400 ms after the clock request and 200 ms after the version
    // request; the Tarvo's walk waits 10 ms before section 0. Everything else runs on replies.
    constexpr double PrescribedMs = 400 + 200 + 10;
    ApplicationLog log;
    QElapsedTimer clock;
    clock.start();
    if (!rig.link->Connect()) {
        EmitFailure(what, QStringLiteral("the emulated Tarvo was not found"));
        return;
    }
    rig.link->SetDetected();
    const double connectMs = clock.nsecsElapsed() / 1e6;
    // The frame's next ping, without the second it waits for it (the tick is pacing, not work).
    rig.tarvo->Tick();
    rig.transponder->Tick();
    const bool walked = WaitUntil(
        [&] {
            return rig.transponder->GetState() == V9DeviceBaseDetector::OPERATION
                && rig.tarvo->GetState() == V9DeviceBaseDetector::OPERATION;
        },
        10000);
    const double totalMs = clock.nsecsElapsed() / 1e6;
    if (!walked) {
        EmitFailure(what, QStringLiteral("the walks did not end"));
        return;
    }
    BenchRow row;
    row.what = what;
    row.measured = Ms(totalMs);
    row.reference = QStringLiteral("%1 prescribed waits").arg(Ms(PrescribedMs));
    row.ratio = QString::number(totalMs / PrescribedMs, 'f', 3);
    row.target = QStringLiteral("(no target)");
    row.note = QStringLiteral("connect %1; %2 lines, %3 on a 9600-baud wire")
                   .arg(Ms(connectMs))
                   .arg(emulator->Transcript().size())
                   .arg(Ms(WireMs(WireBytes(emulator->Transcript(), 0))));
    EmitRow(row);
}
