/*
 * Runs the V9 Tarvo scanner against an emulated USB bed: ports with product id 10 are added and
 * unplugged, the monitor's check passes the change to its observer, and the scanner's model must
 * follow in its item count and its Updated mask. The other two tests need no bed. One checks that
 * scanning and sending end in a warning, the other that the scanner model counts serial numbers
 * while it hands out no controllers.
 */
#include "support/EmulatedUsb.h"
#include "support/TestEnvironment.h"
#include "support/TestFactory.h"

#include "hardware/ComPortMonitor.h"
#include "hardware/ComPortObserverInterface.h"
#include "hardware/V9TarvoDeviceScanner.h"
#include "hardware/V9TarvoScannerModel.h"

#include <QSignalSpy>

namespace {
// Updated carries a mask in which code n is bit n. The tests use & because other codes may share
// the same notice.
constexpr unsigned ItemsBit = 1u << DeviceModelInterface::NUMBER_OF_ITEMS;
}

class TestV9TarvoDeviceScanner : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void followsTarvoPortsThroughTheMonitor()
    {
        UsbTestbed bed;
        QVERIFY(bed.IsActive());
        TestFactory factory;
        std::unique_ptr<ComPortMonitor> monitor = factory.CreateComPortMonitor();
        // QTest fails a test whose announced message never arrives, so this line is also a check,
        // and it must stand before the call that logs.
        QTest::ignoreMessage(QtInfoMsg, "Created a V9 Tarvo device scanner");
        std::unique_ptr<V9TarvoDeviceScanner> scanner = factory.CreateV9TarvoDeviceScanner();
        monitor->AddObserver(scanner->GetComPortObserver());
        DeviceScannerModelInterface* model = scanner->GetDeviceScannerModel();
        QVERIFY(model);
        QSignalSpy updates(model, &DeviceModelInterface::Updated);

        EmulatedSerialDevice* first = bed.AddSerialDevice(10);
        bed.AddSerialDevice(2); // a Kesh port is not a Tarvo
        QTest::ignoreMessage(QtInfoMsg, qPrintable(QStringLiteral("\"%1\" added").arg(first->PortName())));
        monitor->OnCheckComPorts();
        QCOMPARE(model->GetItemCount(), 1);
        QVERIFY(updates.wait(5000)); // the model announces its changes after a second
        QCOMPARE(updates.count(), 1);
        QVERIFY(updates.first().first().toUInt() & ItemsBit);

        EmulatedSerialDevice* second = bed.AddSerialDevice(10);
        // Two checks with no port change between them must still end at two items, so a known port
        // is not added again.
        monitor->OnCheckComPorts();
        monitor->OnCheckComPorts();
        QCOMPARE(model->GetItemCount(), 2);

        first->Unplug();
        QTest::ignoreMessage(QtInfoMsg, qPrintable(QStringLiteral("\"%1\" removed").arg(first->PortName())));
        monitor->OnCheckComPorts();
        QCOMPARE(model->GetItemCount(), 1);
        second->Unplug();
        monitor->OnCheckComPorts();
        QCOMPARE(model->GetItemCount(), 0);
        QVERIFY(updates.wait(5000));
        QVERIFY(updates.last().first().toUInt() & ItemsBit);

        // The scanner goes before the monitor, as the main window may tear them down.
        scanner.reset();
        monitor->OnCheckComPorts();
    }

    void talksToNoDevice()
    {
        V9TarvoDeviceScanner scanner(std::make_unique<V9TarvoScannerModel>());
        QCOMPARE(scanner.GetComPortObserver()->GetProductId(), quint16(10));
        QTest::ignoreMessage(QtWarningMsg, "Scan not supported");
        scanner.Scan();
        QTest::ignoreMessage(QtWarningMsg, "OnSendMessage not supported");
        scanner.OnSendMessage("x");
    }

    void modelKeepsSerialsWithoutControllers()
    {
        V9TarvoScannerModel model;
        // Null is returned, yet the serial is kept: 7, 7 and 9 count as 2 devices, removing { 7, 8
        // } ignores the unknown 8 and leaves 1, and removing 9 leaves 0.
        QCOMPARE(model.GetOrCreateTransponderController(7, true), nullptr);
        QCOMPARE(model.GetOrCreateTransponderController(7, false), nullptr);
        QCOMPARE(model.GetOrCreateTransponderController(9, true), nullptr);
        QCOMPARE(model.GetDeviceCount(), 2);
        QCOMPARE(model.GetTransponderController(7), nullptr);
        model.RemoveLostDevices({ 7, 8 });
        QCOMPARE(model.GetDeviceCount(), 1);
        model.RemoveLostDevice(9);
        QCOMPARE(model.GetDeviceCount(), 0);
    }
};

QC_TEST_MAIN(TestV9TarvoDeviceScanner)
#include "tst_v9tarvodevicescanner.moc"
