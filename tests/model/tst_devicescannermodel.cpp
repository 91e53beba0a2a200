/*
 * Checks the bookkeeping of a scanner model: the map from serial number to controller and
 * properties, the list of items, the timeout counters and the ages since a device was last seen.
 * FamilyScannerModel supplies the part a derived class must add. It creates the objects and owns
 * them in m_sets, while the inherited map holds plain pointers that the base class looks up and
 * walks. Its map accesses take m_mapMutex, and it emits its removal signals after releasing that
 * lock. Entries put in by hand with a null controller or null properties show how the base class
 * treats gaps.
 */
#include "support/TestEnvironment.h"

#include "model/DeviceController.h"
#include "model/DeviceProperties.h"
#include "model/DeviceScannerModel.h"
#include "model/SerialNumber.h"

#include "ModelTestHelpers.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QThread>
#include <mutex>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {
constexpr int WaitMs = 5000;

// Sets the reload value at construction. The counter itself stays at 0 until ReloadTimeoutCounter
// is called.
class CountingProperties : public DeviceProperties {
public:
    explicit CountingProperties(qint32 reload) { SetReloadValue(reload); }
};

// A family's scanner model in miniature: creates a model, controller and properties per serial
// and removes lost devices with their signals.
class FamilyScannerModel : public DeviceScannerModel {
public:
    // Runs before m_sets is destroyed, so the map is emptied while the objects it points to still
    // exist.
    ~FamilyScannerModel() override { ClearDiscoveredDevices(); }

    DeviceControllerInterface* GetOrCreateTransponderController(SerialNumber_t serialNumber, bool) override
    {
        // The lock spans both the search and the insertion, so two threads asking for the same new
        // serial cannot both create a set.
        QMutexLocker lock(&m_mapMutex);
        auto it = m_deviceMap.find(serialNumber);
        if (it != m_deviceMap.end()) {
            return it->second.Controller;
        }
        auto set = std::make_unique<DeviceSet>(serialNumber);
        // The plain pointers are read before the set is moved away below. Moving the unique_ptr
        // leaves the DeviceSet where it is, so they stay valid.
        DeviceMapEntry entry { serialNumber, set->controller.get(), set->properties.get() };
        m_deviceMap[serialNumber] = entry;
        m_sets.push_back(std::move(set));
        return entry.Controller;
    }
    DeviceControllerInterface* GetTransponderController(SerialNumber_t serialNumber) override
    {
        QMutexLocker lock(&m_mapMutex);
        const auto it = m_deviceMap.find(serialNumber);
        return it == m_deviceMap.end() ? nullptr : it->second.Controller;
    }
    // Erases the map entries but keeps the objects in m_sets, so a pointer handed out earlier
    // remains usable. Serials not in the map are skipped by erase, yet the signal still carries
    // the full set it was given.
    void RemoveLostDevices(std::set<SerialNumber_t> devices) override
    {
        {
            QMutexLocker lock(&m_mapMutex);
            for (SerialNumber_t serialNumber : devices) {
                m_deviceMap.erase(serialNumber);
            }
        }
        // The inner scope has ended and released this function's lock, so a directly connected
        // slot does not run under it.
        Q_EMIT RemovedLostDevices(devices);
    }
    void RemoveLostDevice(SerialNumber_t serialNumber) override
    {
        {
            QMutexLocker lock(&m_mapMutex);
            m_deviceMap.erase(serialNumber);
        }
        Q_EMIT RemovedLostDevice(serialNumber);
    }
    // An incomplete entry, as a family may leave one behind.
    void InsertRaw(DeviceMapEntry entry)
    {
        QMutexLocker lock(&m_mapMutex);
        // Replaces an entry with the same serial. The pointers are not taken over, so the caller
        // keeps what they point to alive.
        m_deviceMap[entry.SerialNumber] = entry;
    }

    // The model is declared first because the controller is built from it. Members are destroyed
    // in reverse order, so the controller goes before the model it refers to.
    struct DeviceSet {
        explicit DeviceSet(SerialNumber_t serialNumber)
            : model(std::make_unique<DeviceModel>(static_cast<qint32>(serialNumber)))
            , controller(std::make_unique<DeviceController>(model.get(), nullptr, nullptr))
            , properties(std::make_unique<CountingProperties>(3))
        {
        }
        std::unique_ptr<DeviceModel> model;
        std::unique_ptr<DeviceController> controller;
        std::unique_ptr<CountingProperties> properties;
    };
    // Grows only: a serial that was removed and comes back gets a new set, and the old one stays
    // until the scanner model is destroyed.
    std::vector<std::unique_ptr<DeviceSet>> m_sets;
};

unsigned NextUpdate(QSignalSpy& spy)
{
    // Uses a notice that has already been recorded before waiting for a new one, and returns 0 if
    // none comes in time.
    if (spy.isEmpty() && !spy.wait(WaitMs)) {
        return 0;
    }
    return spy.takeFirst().at(0).toUInt();
}
}

class TestDeviceScannerModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Queued signals copy their arguments by meta type, so the serial number types are registered
    // before a signal has to cross threads.
    void initTestCase() { RegisterSerialNumberMetaTypes(); }

    // Counting stops at 0 and never turns a value negative: 3 decreased five times ends at 0, 5
    // decreased twice at 3. A reload value that is already negative is left as it is.
    void TimeoutCounter_data()
    {
        QTest::addColumn<qint32>("reload");
        QTest::addColumn<int>("decreases");
        QTest::addColumn<qint32>("last");
        QTest::newRow("1 counts down to 0") << 1 << 1 << 0;
        QTest::newRow("0 stays 0") << 0 << 1 << 0;
        QTest::newRow("negative stays") << -3 << 1 << -3;
        QTest::newRow("never below 0") << 3 << 5 << 0;
        QTest::newRow("partly down") << 5 << 2 << 3;
    }
    void TimeoutCounter()
    {
        QFETCH(qint32, reload);
        QFETCH(int, decreases);
        QFETCH(qint32, last);
        CountingProperties properties(reload);
        QCOMPARE(properties.GetTimeoutCounter(), 0);
        properties.ReloadTimeoutCounter();
        QCOMPARE(properties.GetTimeoutCounter(), reload);
        qint32 result = reload;
        for (int i = 0; i < decreases; ++i) {
            result = properties.DecreaseTimeoutCounter();
        }
        // The value returned by the last decrease and the stored counter must be the same.
        QCOMPARE(result, last);
        QCOMPARE(properties.GetTimeoutCounter(), last);
    }

    void SelectionAndMarks()
    {
        DeviceProperties properties;
        QSignalSpy selected(&properties, &DevicePropertiesInterface::Selected);
        QSignalSpy deselected(&properties, &DevicePropertiesInterface::Deselected);
        properties.Select();
        properties.Select();
        // A signal goes out on each call, even when the state does not change, so two calls give
        // two signals.
        QCOMPARE(selected.count(), 2);
        QVERIFY(properties.IsSelected());
        properties.Deselect();
        properties.Deselect();
        QCOMPARE(deselected.count(), 2);
        QVERIFY(!properties.IsSelected());
        QVERIFY(!properties.IsMarked());
        properties.SetMarked();
        QVERIFY(properties.IsMarked());
        properties.ClearMarked();
        QVERIFY(!properties.IsMarked());
    }

    void ItemListPostsCodeSevenOnRealChanges()
    {
        FamilyScannerModel model;
        QSignalSpy updated(&model, &DeviceModelInterface::Updated);
        // Consumes the new model's own code 0, so that the next mask holds only what the items
        // cause.
        QCOMPARE(NextUpdate(updated), 1u);

        model.AddItem(QStringLiteral("ttyACM0"));
        model.AddItem(QStringLiteral("ttyACM1"));
        // Two items added in one burst give a single notice with bit 7, which is 128.
        QCOMPARE(NextUpdate(updated), 1u << DeviceModelInterface::NUMBER_OF_ITEMS);
        QCOMPARE(model.GetItemCount(), 2);

        // A name already present and an absent name change nothing.
        model.AddItem(QStringLiteral("ttyACM0"));
        model.RemoveItem(QStringLiteral("ttyUSB9"));
        QVERIFY(!updated.wait(1500));
        QCOMPARE(model.GetItemCount(), 2);

        model.RemoveItem(QStringLiteral("ttyACM0"));
        QCOMPARE(NextUpdate(updated), 1u << DeviceModelInterface::NUMBER_OF_ITEMS);
        QCOMPARE(model.GetItemCount(), 1);

        // A reset empties the list and announces itself with code 0 only.
        model.Reset();
        QCOMPARE(NextUpdate(updated), 1u);
        QCOMPARE(model.GetItemCount(), 0);
    }

    void LookupsOfMissingOrIncompleteEntries()
    {
        FamilyScannerModel model;
        DeviceProperties properties;
        // Entry 5 has properties but no controller. The device model is reached through the
        // controller, so the properties can be found while the model lookup must return null and
        // log it.
        model.InsertRaw({ 5, nullptr, &properties });
        model.GetOrCreateTransponderController(7, false);

        QCOMPARE(model.GetDeviceProperties(5), &properties);
        QVERIFY(model.GetDeviceProperties(7) != nullptr);
        QVERIFY(model.GetDeviceModel(7) != nullptr);
        QCOMPARE(model.GetDeviceModel(7)->GetSerialNumber(), 7);

        LogCapture log;
        QVERIFY(model.GetDeviceModel(5) == nullptr);
        QVERIFY(log.Contains(QStringLiteral("kx.cradle: Returning an empty Device model for 5")));
        QVERIFY(model.GetDeviceProperties(9) == nullptr);
        QVERIFY(log.Contains(QStringLiteral("kx.cradle: Returning an empty Device property for 9")));
        QVERIFY(model.GetDeviceModel(9) == nullptr);
        // The failed lookups of 9 must not have created an entry; only 5 and 7 are in the map.
        QCOMPARE(model.GetDeviceCount(), 2);
    }

    void WalksGoInSerialOrderThroughTheFilter()
    {
        FamilyScannerModel model;
        // Inserted out of order on purpose. Serials are compared as unsigned numbers, so
        // 0xFFFFFFF0 comes last; as a signed value it would be -16 and come first.
        for (SerialNumber_t serial : { 30u, 10u, 0xFFFFFFF0u, 20u }) {
            model.GetOrCreateTransponderController(serial, false);
        }
        std::vector<SerialNumber_t> visited;
        // Gets its target through the context pointer instead of a capture, which is how the walks
        // hand data to a callback.
        auto collect = [](DeviceMapEntry& entry, void* context) {
            static_cast<std::vector<SerialNumber_t>*>(context)->push_back(entry.SerialNumber);
        };
        model.ForEachDevice(
            collect, [](DeviceMapEntry) { return true; }, &visited);
        QCOMPARE(visited, (std::vector<SerialNumber_t> { 10, 20, 30, 0xFFFFFFF0u }));

        visited.clear();
        model.ForEachDevice(
            collect, [](DeviceMapEntry) { return false; }, &visited);
        QVERIFY(visited.empty());

        model.ForEachDevice(
            collect, [](DeviceMapEntry entry) { return entry.SerialNumber > 15; }, &visited);
        QCOMPARE(visited, (std::vector<SerialNumber_t> { 20, 30, 0xFFFFFFF0u }));

        visited.clear();
        model.ForDevice(
            20, collect, [](DeviceMapEntry) { return true; }, &visited);
        // No entry has the serial 21, so the callback is not called and visited keeps only the 20.
        model.ForDevice(
            21, collect, [](DeviceMapEntry) { return true; }, &visited);
        QCOMPARE(visited, (std::vector<SerialNumber_t> { 20 }));
    }

    // Filters and callbacks ask the model for counts and lookups, and may even drop an entry.
    void WalkCallbacksMayUseTheModel()
    {
        FamilyScannerModel model;
        for (SerialNumber_t serial : { 1u, 2u, 3u }) {
            model.GetOrCreateTransponderController(serial, false);
        }
        // Carries both the model and the results through the single context pointer.
        struct Seen {
            FamilyScannerModel* model;
            std::vector<SerialNumber_t> visited;
            int counts = 0;
        } seen { &model, {}, 0 };
        model.ForEachDevice(
            [](DeviceMapEntry& entry, void* context) {
                auto* s = static_cast<Seen*>(context);
                // Adds 3 at serial 1, before the removal below, and 2 at serial 3, which makes the
                // 5 expected after the walk.
                s->counts += s->model->GetDeviceCount();
                QVERIFY(s->model->GetDeviceProperties(entry.SerialNumber));
                QVERIFY(s->model->GetTransponderController(entry.SerialNumber));
                if (entry.SerialNumber == 1) {
                    // Drops the entry that would come next. The walk has to notice this, so it
                    // neither visits 2 nor stops before 3.
                    s->model->RemoveLostDevice(2);
                }
                s->visited.push_back(entry.SerialNumber);
            },
            [&model](DeviceMapEntry entry) { return model.GetDeviceModel(entry.SerialNumber) != nullptr; },
            &seen);
        QCOMPARE(seen.visited, (std::vector<SerialNumber_t> { 1, 3 }));
        QCOMPARE(seen.counts, 3 + 2);
        QCOMPARE(model.GetDeviceCount(), 2);

        // Another thread's lookup waits for the walk, then goes through.
        std::atomic<bool> looked { false };
        std::thread other;
        // Starts as true, so the check below also fails if the callback never reached serial 1.
        bool lookedDuringWalk = true;
        model.ForEachDevice(
            [&](DeviceMapEntry& entry, void*) {
                if (entry.SerialNumber == 1) {
                    other = std::thread([&] { looked = model.GetDeviceCount() == 2; });
                    // Gives the other thread time to reach the lock. The walk still holds it, so
                    // the lookup must not have finished when the flag is read.
                    QThread::msleep(20);
                    lookedDuringWalk = looked;
                }
            },
            {}, nullptr);
        // Must come after the walk. Joining inside the callback would deadlock, because the other
        // thread waits for the lock the walk holds.
        other.join();
        QVERIFY(!lookedDuringWalk);
        QVERIFY(looked);
    }

    void ClearingForgetsButDeletesNothing()
    {
        FamilyScannerModel model;
        // The QPointer would turn null if the controller were deleted, which makes the check after
        // clearing possible.
        QPointer<DeviceControllerInterface> controller = model.GetOrCreateTransponderController(1, false);
        model.GetOrCreateTransponderController(2, false);
        QCOMPARE(model.GetDeviceCount(), 2);
        model.ClearDiscoveredDevices();
        QCOMPARE(model.GetDeviceCount(), 0);
        QVERIFY(!controller.isNull());
        QVERIFY(controller->GetModel() != nullptr);
    }

    void DecreaseSkipsEntriesWithoutProperties()
    {
        FamilyScannerModel model;
        DeviceControllerInterface* controller = model.GetOrCreateTransponderController(1, false);
        DevicePropertiesInterface* properties = model.GetDeviceProperties(1);
        properties->ReloadTimeoutCounter();
        // This entry has a controller but no properties. It must be logged on each pass without
        // keeping device 1 from counting down: 3 becomes 2, then 1.
        model.InsertRaw({ 2, controller, nullptr });

        LogCapture log;
        model.DecreaseTimeoutCounterOnAllDevices();
        model.DecreaseTimeoutCounterOnAllDevices();
        QCOMPARE(properties->GetTimeoutCounter(), 1);
        QCOMPARE(
            log.Count(QStringLiteral("Properties is NULL in DecreaseTimeoutCounterOnAllDevices for 2")), 2);
    }

    void AgesSinceLastSeen()
    {
        FamilyScannerModel model;
        model.GetOrCreateTransponderController(1, false);
        model.GetOrCreateTransponderController(2, false);
        DeviceProperties properties;
        model.InsertRaw({ 3, nullptr, &properties });
        // Only device 1 is marked as seen. Device 2 keeps its initial time in 1970, and entry 3
        // has no controller to lead to a model.
        model.GetDeviceModel(1)->TouchLastSeen();
        QElapsedTimer sinceTouch;
        sinceTouch.start();

        LogCapture log;
        // Asks again until at least 300 ms have passed, which shows that the age grows with time.
        QTRY_VERIFY_WITH_TIMEOUT(model.CheckTimeoutCounterOnAllDevices().at(1) >= 300, WaitMs);
        const auto ages = model.CheckTimeoutCounterOnAllDevices();
        // The timer starts just after the touch, so the age may be slightly larger than the
        // elapsed time; 50 ms leaves room for that.
        QVERIFY(ages.at(1) <= sinceTouch.elapsed() + 50);
        // Never seen: last seen in 1970, more than 2^31 ms ago; the age must stay that large so
        // that the device is found lost.
        QVERIFY(ages.at(2) > qint64(50) * 365 * 24 * 3600 * 1000);
        // Without a model there is no age to give, so the serial is left out of the result and
        // logged instead of being reported with an invented value.
        QVERIFY(ages.find(3) == ages.end());
        QVERIFY(log.Contains(QStringLiteral("CheckTimeoutCounterOnAllDevices for 3")));

        // A reset device counts as never seen again.
        model.GetDeviceModel(1)->Reset();
        // A reset puts the last-seen time back to 1970, so the age jumps from a few hundred
        // milliseconds to more than 50 years.
        QVERIFY(model.CheckTimeoutCounterOnAllDevices().at(1) > qint64(50) * 365 * 24 * 3600 * 1000);
    }

    void LostDevicesAreAnnouncedAcrossThreads()
    {
        FamilyScannerModel model;
        for (SerialNumber_t serial : { 1u, 2u, 3u }) {
            model.GetOrCreateTransponderController(serial, false);
        }
        QObject receiver;
        std::set<SerialNumber_t> removedSet;
        SerialNumber_t removedOne = 0;
        connect(&model, &DeviceScannerModelInterface::RemovedLostDevices, &receiver,
            [&removedSet](std::set<SerialNumber_t> devices) { removedSet = devices; });
        connect(&model, &DeviceScannerModelInterface::RemovedLostDevice, &receiver,
            [&removedOne](SerialNumber_t serial) { removedOne = serial; });

        // The signals are emitted on the worker, while the receiver lives on this thread, so their
        // arguments travel through the event queue.
        QThread* worker = QThread::create([&model] {
            model.RemoveLostDevices({ 1, 3 });
            model.RemoveLostDevice(2);
        });
        worker->start();
        // Waiting for the second signal is enough: events for one receiver arrive in the order
        // they were posted, so removedSet has been filled by then.
        QTRY_VERIFY_WITH_TIMEOUT(removedOne == 2, WaitMs);
        worker->wait();
        delete worker;
        QCOMPARE(removedSet, (std::set<SerialNumber_t> { 1, 3 }));
        QCOMPARE(model.GetDeviceCount(), 0);
    }

    // The cradle's thread changes and walks the map while the GUI looks devices up.
    void MapUnderConcurrentUse()
    {
        FamilyScannerModel model;
        std::atomic<bool> done { false };
        QThread* worker = QThread::create([&model, &done] {
            for (int round = 0; round < 200; ++round) {
                for (SerialNumber_t serial = 1; serial <= 10; ++serial) {
                    model.GetOrCreateTransponderController(serial, false);
                }
                model.DecreaseTimeoutCounterOnAllDevices();
                // Ends each round, so 2, 4 and 6 are created anew in the next one and are missing
                // after the last.
                model.RemoveLostDevices({ 2, 4, 6 });
            }
            done = true;
        });
        worker->start();
        int seen = 0;
        while (!done) {
            // Serial 1 is never removed, so once it has been created this lookup keeps finding it
            // while its neighbours come and go.
            if (model.GetDeviceModel(1)) {
                ++seen;
            }
            (void)model.GetDeviceCount();
            (void)model.CheckTimeoutCounterOnAllDevices();
            model.ForEachDevice([](DeviceMapEntry&, void*) {}, [](DeviceMapEntry) { return true; }, nullptr);
        }
        worker->wait();
        delete worker;
        // Ten serials are created and three removed in the final round, which leaves 7.
        QCOMPARE(model.GetDeviceCount(), 7);
        Q_UNUSED(seen)
    }
};

QC_TEST_MAIN(TestDeviceScannerModel)
#include "tst_devicescannermodel.moc"
