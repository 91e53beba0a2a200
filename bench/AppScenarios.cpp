// The real main window with the application's own factory (its real intervals), a back end of
// our own on loopback and, for the V9 frame, an emulated Tarvo with a transponder: CPU, peak
// memory and log growth in steady state, and how soon a plugged Tarvo hears from the host.
#include "BenchApplication.h"
#include "BenchSupport.h"
#include "Scenarios.h"

#include "support/EmulatedUsb.h"
#include "support/V9Emulator.h"

#include "core/SettingKeys.h"
#include "gui/AnonymousScreen.h"
#include "gui/CustomPushButton.h"
#include "gui/FrameDevices.h"
#include "gui/PanelTransponder.h"
#include "hardware/ComPortProductId.h"
#include "serial/SerialPort.h"

#include <QDir>
#include <QSerialPortInfo>

#include <algorithm>
#include <memory>
#include <numeric>

void IdleStartScreen()
{
    Application app;
    if (!app.Start()) {
        EmitFailure(
            QStringLiteral("Idle start screen"), QStringLiteral("the loopback back end did not start"));
        return;
    }
    RunEventLoop(SettleMs);
    SteadyRows(QStringLiteral("Idle start screen"), 80,
        QStringLiteral("the port scan lists the machine's own USB serial ports each second"));

    // What one listing of the ports costs here, against the serial library's enumeration of the
    // same machine and the interval it runs at.
    constexpr int Listings = 20;
    SerialPort lister(nullptr);
    size_t ports = 0;
    double cpuBefore = ProcessCpuMs();
    for (int i = 0; i < Listings; ++i) {
        ports = lister.GetPorts().size();
    }
    const double perListingMs = (ProcessCpuMs() - cpuBefore) / Listings;
    qsizetype libraryPorts = 0;
    cpuBefore = ProcessCpuMs();
    for (int i = 0; i < Listings; ++i) {
        libraryPorts = QSerialPortInfo::availablePorts().size();
    }
    const double libraryPerListingMs = (ProcessCpuMs() - cpuBefore) / Listings;
    const int intervalMs = ReadSetting(SettingKeys::ScanQuelixDevicesIntervalMs).toInt();
    BenchRow scan;
    scan.what = QStringLiteral("Serial port listing (the scan's work)");
    scan.measured = QStringLiteral("%1 CPU per listing").arg(Ms(perListingMs));
    scan.reference = QStringLiteral("%1 the serial library's listing").arg(Ms(libraryPerListingMs));
    scan.ratio = Percent(100.0 * perListingMs / libraryPerListingMs);
    scan.target = QStringLiteral("(no target)");
    scan.note = QStringLiteral(
        "%1 of the %2 scan interval; %3 USB serial ports here, the library lists %4 of %5 terminals")
                    .arg(Percent(100.0 * perListingMs / intervalMs), Ms(intervalMs))
                    .arg(ports)
                    .arg(libraryPorts)
                    .arg(QDir(QStringLiteral("/sys/class/tty"))
                             .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                             .size());
    EmitRow(scan);
}

void V9FramePinging()
{
    const QString what = QStringLiteral("V9 frame pinging a Tarvo and a transponder");
    UsbTestbed bed;
    if (!bed.IsActive()) {
        EmitFailure(what, QStringLiteral("no emulated USB: run under umockdev-wrapper"));
        return;
    }
    Application app;
    if (!app.Start()) {
        EmitFailure(what, QStringLiteral("the loopback back end did not start"));
        return;
    }
    app.window->findChild<CustomPushButton*>(QStringLiteral("pbTarvoAndTransponder"))->click();
    // Let the device page settle and its scans run before the plug, as a user would.
    RunEventLoop(2000);

    // Several plugs at different moments of the scan's cycle; the last Tarvo stays for the
    // steady state. The gaps differ so that the plugs fall at different phases of the scan.
    constexpr int Plugs = 5;
    const int intervalMs = ReadSetting(SettingKeys::ScanQuelixDevicesIntervalMs).toInt();
    std::unique_ptr<V9Emulator> emulator;
    QList<double> latenciesMs;
    for (int plug = 0; plug < Plugs; ++plug) {
        if (emulator) {
            emulator->Device()->Unplug();
            RunEventLoop(2 * intervalMs + 230 * plug);
        }
        emulator = std::make_unique<V9Emulator>(bed.AddSerialDevice(PRODUCT_ID_TARVO));
        if (!WaitUntil([&] { return emulator->HostLineCount() > 0; }, 10 * intervalMs)) {
            EmitFailure(QStringLiteral("Plug to first byte, Tarvo"), QStringLiteral("the host never wrote"));
            return;
        }
        // The emulator's clock starts when the device is plugged.
        latenciesMs.append(emulator->HostLines().first().atMs);
        if (plug + 1 < Plugs) {
            // The greeting ends before the cable is pulled again.
            RunEventLoop(intervalMs);
        }
    }
    const double worstMs = *std::max_element(latenciesMs.cbegin(), latenciesMs.cend());
    const double meanMs = std::accumulate(latenciesMs.cbegin(), latenciesMs.cend(), 0.0) / latenciesMs.size();
    BenchRow plug;
    plug.what = QStringLiteral("Plug to first byte, Tarvo");
    plug.measured = QStringLiteral("%1 worst, %2 mean").arg(Ms(worstMs), Ms(meanMs));
    plug.reference = QStringLiteral("%1 scan interval").arg(Ms(intervalMs));
    plug.ratio = QString::number(worstMs / intervalMs, 'f', 3);
    plug.target = QStringLiteral("<= interval + 50 ms");
    plug.met = worstMs <= intervalMs + 50;
    QStringList each;
    for (const double latency : std::as_const(latenciesMs)) {
        each.append(QString::number(latency, 'f', 0));
    }
    // The link is opened by the frame's ping (every 1000 ms, started when the frame appears after
    // the scan found the port), so the scan and the ping add up on a plug into the device page.
    plug.note = QStringLiteral("%1 plugs: %2 ms; the frame's ping, not the scan, opens the link")
                    .arg(Plugs)
                    .arg(each.join(QStringLiteral(", ")));
    EmitRow(plug);

    auto* screen = qobject_cast<AnonymousScreen*>(app.window->CurrentScreen());
    FrameDevices* frame = nullptr;
    const bool shown = screen
        && WaitUntil(
            [&] {
                frame = qobject_cast<FrameDevices*>(screen->ActivePage());
                return frame && frame->GetTransponderPanels().size() == 1
                    && frame->GetTransponderPanels().first()->HasDeviceModel();
            },
            30000);
    if (!shown) {
        EmitFailure(what, QStringLiteral("the transponder's card did not show"));
        return;
    }
    RunEventLoop(SettleMs);
    SteadyRows(what, 0,
        QStringLiteral("the port scan sees only the emulated ports; the idle row has the machine's own"));
}
