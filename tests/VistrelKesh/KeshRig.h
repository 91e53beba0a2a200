/*
 * Builds a working Kesh scanner for tests and lets them plug in emulated transponders. Build wires
 * the parts in order: back end and relay, settings that point to them, a fresh network manager,
 * then monitor, back office, factory and scanner. After that, Plug adds a device and runs a port
 * scan by hand, and the lookups ask the scanner's model what it has found. Everything is owned
 * here, and members are declared so that what others point to is destroyed after its users.
 */
#pragma once

// The Kesh family as the main window builds it, on emulated USB ports and a fake back end with
// its web relay: the real COM-port monitor, back office, Kesh factory and scanner.
#include "support/EmulatedUsb.h"
#include "support/FakeBackEnd.h"
#include "support/FakeKeshRelay.h"
#include "support/KeshEmulator.h"
#include "support/TestFactory.h"

#include "VistrelKesh/VistrelKeshDeviceScannerController.h"
#include "VistrelKesh/VistrelKeshFactory.h"
#include "VistrelKesh/VistrelKeshTransponderController.h"
#include "hardware/ComPortMonitor.h"
#include "hardware/ComPortProductId.h"
#include "model/DeviceScannerModelInterface.h"
#include "network/BackOfficeInterface.h"
#include "network/MemorySettings.h"
#include "network/NetworkManager.h"
#include "network/NetworkManagerInterface.h"

#include <QtTest>

#include <memory>

struct KeshRig {
    MemorySettings* settings = MemorySettings::Install();
    FakeBackEnd backEnd;
    std::unique_ptr<FakeKeshRelay> relay;
    UsbTestbed bed;
    TestFactory factory;
    // The monitor holds an observer that belongs to the scanner, which is why the destructor
    // resets these two by hand in a fixed order.
    std::unique_ptr<ComPortMonitor> monitor;
    std::unique_ptr<BackOfficeInterface> backOffice;
    std::unique_ptr<VistrelKeshFactory> keshFactory;
    std::unique_ptr<DeviceScannerInterface> scanner;
    // In the order of plugging in, not of serial number. Being declared last, the emulators are
    // destroyed before the USB bed they sit on.
    std::vector<std::unique_ptr<KeshEmulator>> transponders;

    // Call once, inside the test function (it verifies).
    void Build()
    {
        QVERIFY(bed.IsActive());
        QVERIFY(backEnd.Start());
        backEnd.SetResponse(QStringLiteral("diagnostics/"), FakeResponse::Json({ { "status", "ok" } }));
        // The relay takes the back end by pointer, and its address is read two lines below, so it
        // has to exist before the settings are written.
        relay = std::make_unique<FakeKeshRelay>(&backEnd);
        settings->SetValue(QStringLiteral("gatewayAPI"), backEnd.BaseAddress());
        settings->SetValue(QStringLiteral("keshWeb"), relay->Address());
        settings->SetValue(QStringLiteral("collectDiagnosticsTimeoutMs"), 300);
        // Any manager left from an earlier test goes first, so that the one installed here starts
        // with the settings just written.
        NetworkManagerInterface::DeleteInstance();
        NetworkManagerInterface::Install([] { return new NetworkManager(); });
        monitor = factory.CreateComPortMonitor();
        backOffice.reset(factory.CreateBackOfficeController());
        keshFactory = std::make_unique<VistrelKeshFactory>(&factory, backOffice.get());
        scanner.reset(keshFactory->CreateDeviceScanner());
        // Registered last, when the scanner and all it depends on are in place to handle a port.
        monitor->AddObserver(Scanner()->GetComPortObserver());
    }

    ~KeshRig()
    {
        // The scanner goes while the monitor and the network manager still exist; the members left
        // are then destroyed in reverse order of declaration.
        scanner.reset();
        monitor.reset();
        NetworkManagerInterface::DeleteInstance();
    }

    VistrelKeshDeviceScannerController* Scanner() const
    {
        // The cast is unchecked: it relies on the Kesh factory making this very type. Before Build
        // it gives null.
        return static_cast<VistrelKeshDeviceScannerController*>(scanner.get());
    }
    DeviceScannerModelInterface* Model() const { return scanner->GetDeviceScannerModel(); }

    // A transponder plugged in and seen by the monitor; it reports its status at once.
    KeshEmulator* Plug(const KeshEmulator::Config& config)
    {
        // The configuration is set before Start, so the first status already carries the wanted
        // serial number and battery level. The scan runs between plugging in and Start. The
        // returned pointer stays valid when more are plugged in, because the vector moves the
        // owning pointers and not the emulators.
        auto emulator = std::make_unique<KeshEmulator>(bed.AddSerialDevice(PRODUCT_ID_KESH));
        emulator->config = config;
        transponders.push_back(std::move(emulator));
        monitor->OnCheckComPorts();
        transponders.back()->Start();
        return transponders.back().get();
    }
    // Shorthand for tests that care only about the serial number and the clock; a negative drift
    // puts the clock behind, so -5 * 3600 is five hours late.
    KeshEmulator* Plug(quint32 serial, qint64 driftSeconds = 0)
    {
        KeshEmulator::Config config;
        config.serial = serial;
        config.driftSeconds = driftSeconds;
        return Plug(config);
    }

    // Null (without the model's complaint) when the transponder is not known.
    VistrelKeshTransponderControllerInterface* Controller(quint32 serial) const
    {
        // Stays null if the callback is not run, and the cast below passes a null on.
        DeviceControllerInterface* found = nullptr;
        Model()->ForDevice(
            serial, [&found](DeviceMapEntry& entry, void*) { found = entry.Controller; }, {}, nullptr);
        return qobject_cast<VistrelKeshTransponderControllerInterface*>(found);
    }
    VistrelKeshTransponderModelInterface* TransponderModel(quint32 serial) const
    {
        VistrelKeshTransponderControllerInterface* controller = Controller(serial);
        return controller ? controller->GetModel() : nullptr;
    }

    // Waits until the scanner knows the transponder.
    bool WaitForTransponder(quint32 serial, int timeoutMs = 10000)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < timeoutMs) {
            if (Controller(serial)) {
                return true;
            }
            // Waiting runs the event loop, without which no serial data or timer would be handled
            // and the transponder could not appear.
            QTest::qWait(20);
        }
        return false;
    }
};
