#include "support/EmulatedUsb.h"
#include "support/FakeProductManager.h"
#include "support/TestEnvironment.h"
#include "support/VistrelCradleEmulator.h"

#include "VistrelTimer/CradleRig.h"
#include "VistrelTimer/ProductManagerConnector.h"
#include "VistrelTimer/SelectionController.h"
#include "model/DeviceModelInterface.h"
#include "model/DevicePropertiesInterface.h"
#include "model/DeviceScannerModelInterface.h"
#include "network/MemorySettings.h"

#include <memory>

// The timer overview's controllers on a cradle that the emulator plays: the product-manager
// records and the selection follow the transponders that come, change and go.

namespace {
constexpr int WaitMs = 15000;

// The records one transponder's serial number made at the service, in order.
QList<FakeProductManager::Record> RecordsOf(const FakeProductManager& service, quint32 serial)
{
    QList<FakeProductManager::Record> records;
    for (const FakeProductManager::Record& record : service.Records()) {
        if (record.fields.value(1) == QByteArray::number(serial)) {
            records.append(record);
        }
    }
    return records;
}

bool LastRecordHas(
    const FakeProductManager& service, quint32 serial, const QByteArray& battery, const QByteArray& firmware)
{
    const QList<FakeProductManager::Record> records = RecordsOf(service, serial);
    return !records.isEmpty() && records.last().fields.value(3) == battery
        && records.last().fields.value(4) == firmware;
}

// The selection controller wired as the discovered-transponders grid and its tiles wire it: a
// found transponder gets a "tile" that reports its selection and its model's changes, and the
// model's lost transponders leave the selection.
class Grid : public QObject {
public:
    explicit Grid(CradleRig& rig)
        : m_model(rig.Model())
        , selection(rig.timerFactory.CreateSelectionController(rig.Model()))
    {
        connect(rig.controller, &DeviceScannerInterface::FoundNewDevice, this, &Grid::OnFound);
        connect(m_model, &DeviceScannerModelInterface::RemovedLostDevices, selection.get(),
            &SelectionControllerInterface::OnDeselectDevices);
        connect(m_model, &DeviceScannerModelInterface::RemovedLostDevices, this,
            [this](std::set<SerialNumber_t> devices) { selection->RemoveLostDevices(devices); });
        connect(rig.controller, &VistrelCradleController::DiscoveredDevices, selection.get(),
            &SelectionControllerInterface::OnDiscoveredDevicesUpdate);
        connect(selection.get(), &SelectionControllerInterface::SelectedDevices, this,
            [this](int selected, int discovered) {
                counts = { selected, discovered };
            });
    }

    void OnFound(SerialNumber_t serial)
    {
        DevicePropertiesInterface* properties = m_model->GetDeviceProperties(serial);
        DeviceModelInterface* model = m_model->GetDeviceModel(serial);
        if (!properties || !model) {
            QFAIL("a found transponder without its properties or model");
        }
        SelectionControllerInterface* controller = selection.get();
        connect(properties, &DevicePropertiesInterface::Selected, controller,
            [controller, serial] { controller->OnSelected(serial); });
        connect(properties, &DevicePropertiesInterface::Deselected, controller,
            [controller, serial] { controller->OnDeselected(serial); });
        connect(model, &DeviceModelInterface::Updated, controller,
            [controller, serial] { controller->OnDeviceUpdated(serial); });
        controller->NotifyFilters(serial);
    }

    DeviceScannerModelInterface* m_model;
    std::unique_ptr<SelectionControllerInterface> selection;
    QPair<int, int> counts { -1, -1 };
};
}

class TestVistrelTimerFollowsCradle : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        RegisterSerialNumberMetaTypes();
        settings = MemorySettings::Install();
        settings->SetValue(QStringLiteral("productManagerConnectorEnabled"), true);
        settings->SetValue(QStringLiteral("productManagerConnectorHost"), QStringLiteral("127.0.0.1"));
        settings->SetValue(QStringLiteral("productManagerTimeout"), 500);
        settings->SetValue(QStringLiteral("vistreltimer/lostDevice"), 1500);
        settings->SetValue(QStringLiteral("vistreltimer/lostDeviceBuffer"), 300);
    }

    // Found transponders are reported with what their status replies said; a battery or firmware
    // change on the air makes a new record; one that comes later is reported too. The numbering
    // runs on across all of them.
    void productManagerRecordsFollowTheTransponders()
    {
        UsbTestbed bed;
        QVERIFY(bed.IsActive());
        VistrelCradleEmulator cradle(bed.AddSerialDevice(VistrelCradleEmulator::ProductId));
        FakeProductManager service;
        QVERIFY(service.Listen());
        settings->SetValue(QStringLiteral("productManagerConnectorPort"), QString::number(service.Port()));

        CradleRig rig;
        std::unique_ptr<ProductManagerConnectorInterface> connector(
            ProductManagerConnector::CreateFromSettings(rig.timerFactory, rig.Model()));
        QVERIFY(connector);
        connect(rig.controller, &DeviceScannerInterface::FoundNewDevice, connector.get(),
            &ProductManagerConnectorInterface::OnFoundNewDevice);
        // On the air only once everything listens (the emulator runs on this thread).
        cradle.AddTransponders(3, 4100);
        cradle.Transponder(4101).battery = 35;
        cradle.Transponder(4102).firmwareMinor = 9;

        QTRY_VERIFY_WITH_TIMEOUT(LastRecordHas(service, 4100, "87", "2.7"), WaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(LastRecordHas(service, 4101, "35", "2.7"), WaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(LastRecordHas(service, 4102, "87", "2.9"), WaitMs);
        // Each found transponder's first record already carries its first status reply.
        for (const quint32 serial : { 4100u, 4101u, 4102u }) {
            const FakeProductManager::Record first = RecordsOf(service, serial).first();
            QCOMPARE(first.fields.mid(0, 3), (QList<QByteArray> { "14", QByteArray::number(serial), "0" }));
            QCOMPARE(first.fields.size(), 6);
        }

        cradle.Transponder(4100).battery = 30;
        QTRY_VERIFY_WITH_TIMEOUT(LastRecordHas(service, 4100, "30", "2.7"), WaitMs);
        cradle.Transponder(4101).firmwareMajor = 3;
        cradle.Transponder(4101).firmwareMinor = 0;
        QTRY_VERIFY_WITH_TIMEOUT(LastRecordHas(service, 4101, "35", "3.0"), WaitMs);
        cradle.AddTransponders(1, 4200);
        QTRY_VERIFY_WITH_TIMEOUT(LastRecordHas(service, 4200, "87", "2.7"), WaitMs);

        const QList<FakeProductManager::Record> records = service.Records();
        for (int i = 0; i < records.size(); ++i) {
            QCOMPARE(records.at(i).Sequence(), i);
        }
        QCOMPARE(service.Connections(), 1);
        QVERIFY(rig.End() >= 0);
    }

    // With "select all" on, the selection and the counts take in every transponder found and let
    // go of every one lost; the battery filter's candidates follow the battery on the air.
    void selectionFollowsTranspondersFoundAndLost()
    {
        UsbTestbed bed;
        QVERIFY(bed.IsActive());
        VistrelCradleEmulator cradle(bed.AddSerialDevice(VistrelCradleEmulator::ProductId));
        CradleRig rig;
        Grid grid(rig);
        cradle.AddTransponders(3, 300);
        QTRY_COMPARE_WITH_TIMEOUT(rig.Model()->GetDeviceCount(), 3, WaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(rig.listener->found.size(), 3, WaitMs);

        grid.selection->ApplyFilter(SelectionControllerInterface::SELECT_ALL, false);
        QCOMPARE(grid.selection->GetSelectedDevices(), (std::set<SerialNumber_t> { 300, 301, 302 }));
        QCOMPARE(grid.counts, qMakePair(3, 3));

        cradle.AddTransponders(2, 310);
        QTRY_COMPARE_WITH_TIMEOUT(grid.counts, qMakePair(5, 5), WaitMs);
        QCOMPARE(
            grid.selection->GetSelectedDevices(), (std::set<SerialNumber_t> { 300, 301, 302, 310, 311 }));
        QCOMPARE(grid.selection->GetFilterCandidateCount(SelectionControllerInterface::SELECT_ALL), 5);

        cradle.Transponder(301).battery = 20;
        QTRY_COMPARE_WITH_TIMEOUT(
            grid.selection->GetFilterSelection(SelectionControllerInterface::BATTERY_LOW),
            (std::set<SerialNumber_t> { 301 }), WaitMs);

        cradle.Transponder(301).present = false;
        cradle.Transponder(310).present = false;
        QTRY_COMPARE_WITH_TIMEOUT(grid.counts, qMakePair(3, 3), WaitMs);
        QCOMPARE(grid.selection->GetSelectedDevices(), (std::set<SerialNumber_t> { 300, 302, 311 }));
        QCOMPARE(grid.selection->GetFilterCandidateCount(SelectionControllerInterface::SELECT_ALL), 3);
        QCOMPARE(grid.selection->GetFilterCandidateCount(SelectionControllerInterface::BATTERY_LOW), 0);

        // Back on the air: found again, and selected again by the filter still on.
        cradle.Transponder(310).present = true;
        QTRY_COMPARE_WITH_TIMEOUT(grid.counts, qMakePair(4, 4), WaitMs);
        QVERIFY(grid.selection->GetSelectedDevices().count(310));
        QVERIFY(rig.End() >= 0);
    }

private:
    MemorySettings* settings = nullptr;
};

QC_TEST_MAIN(TestVistrelTimerFollowsCradle)
#include "tst_vistreltimerfollowscradle.moc"
