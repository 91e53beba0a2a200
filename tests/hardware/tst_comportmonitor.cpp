/*
 * Tests the monitor that polls the serial ports and tells registered observers which ports with
 * their product id came or went. The ports are emulated by a USB testbed and the settings live in
 * a map in memory, both set up afresh in init() before a test or data row runs. One test lets the
 * scaled poll timer run by itself; the later ones call OnCheckComPorts() directly, so that the
 * moment of a poll is known and the event lists can be compared exactly.
 */
#include "support/EmulatedUsb.h"
#include "support/TestEnvironment.h"
#include "support/TestFactory.h"

#include "core/SettingsInterface.h"
#include "hardware/ComPortMonitor.h"
#include "hardware/ComPortObserverBase.h"
#include "hardware/ComPortProductId.h"

#include <QMap>
#include <QSignalSpy>

namespace {
// The settings store in memory, with the write-back rule of the real one.
class MemorySettings : public SettingsInterface {
public:
    // A stored value is returned as it is, even one of the wrong type, so the tests can feed bad
    // values to the monitor. For a missing key the caller gets the default; with writeBack it is
    // stored too, so a second read finds it.
    QVariant Value(const QString& key, const QVariant& defaultValue, bool writeBack) override
    {
        if (Store().contains(key)) {
            return Store().value(key);
        }
        if (writeBack) {
            Store().insert(key, defaultValue);
        }
        return defaultValue;
    }
    void SetValue(const QString& key, const QVariant& value) override { Store().insert(key, value); }
    void Remove(const QString& key) override { Store().remove(key); }

    // Shared by all instances: the settings create their own MemorySettings, while the tests fill
    // and check the same map through this function without holding that object. It outlives a
    // test, so init() has to clear it.
    static QMap<QString, QVariant>& Store()
    {
        static QMap<QString, QVariant> store;
        return store;
    }
};

const QString IntervalKey = QStringLiteral("scanQuelixDevicesIntervalMs");

// Records what it was told, in order, as "+name" and "-name".
class RecordingObserver : public ComPortObserverBase {
public:
    using ComPortObserverBase::ComPortObserverBase;
    // The + binds tighter than <<, so one complete string is appended, such as +X for a port named
    // X.
    void OnDeviceDetected(QString ComPortName) override { events << QLatin1Char('+') + ComPortName; }
    void OnDeviceLost(QString ComPortName) override { events << QLatin1Char('-') + ComPortName; }
    QStringList events;
};
}

class TestComPortMonitor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before a test function and again before a data row. The map is emptied first, or a
    // value from the previous test would decide the next interval. A failed check here makes Qt
    // Test skip the test function.
    void init()
    {
        MemorySettings::Store().clear();
        Settings::ResetForTests();
        Settings::Install([] { return new MemorySettings(); });
        m_bed = std::make_unique<UsbTestbed>();
        QVERIFY(m_bed->IsActive());
    }
    void cleanup()
    {
        m_bed.reset();
        Settings::ResetForTests();
    }

    void intervalComesFromTheSetting_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("interval");
        QTest::newRow("missing") << QVariant() << 1000;
        QTest::newRow("250") << QVariant(250) << 250;
        QTest::newRow("text 40") << QVariant(QStringLiteral("40")) << 40;
        QTest::newRow("zero") << QVariant(0) << 1000;
        QTest::newRow("negative") << QVariant(-5) << 1000;
        QTest::newRow("garbage") << QVariant(QStringLiteral("fast")) << 1000;
    }
    void intervalComesFromTheSetting()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, interval);
        if (stored.isValid()) {
            MemorySettings::Store().insert(IntervalKey, stored);
        }
        // The rows zero, negative and garbage expect the default although something is stored, and
        // that has to be logged. ignoreMessage() also demands the message: without the warning the
        // test fails.
        if (interval == 1000 && stored.isValid()) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("scan interval")));
        }
        TestFactory factory;
        ComPortMonitor monitor(&factory);
        // The constructor alone must create the one timer and start it; no observer is registered
        // yet.
        QCOMPARE(factory.Timers().Timers().size(), 1);
        TestTimer* timer = factory.Timers().Timers().first();
        QCOMPARE(timer->RequestedInterval(), interval);
        QVERIFY(timer->IsActive());
        QVERIFY(!timer->IsSingleShot());
        if (!stored.isValid()) {
            QCOMPARE(MemorySettings::Store().value(IntervalKey), QVariant(1000)); // written back
        }
    }

    void tarvoPluggedAndRemovedIsReportedOnceToItsObserver()
    {
        MemorySettings::Store().insert(IntervalKey, 1000);
        TestFactory factory;
        // The timer still reports its requested 1000 ms, which is how TimerWithInterval(1000)
        // finds it below.
        factory.ScaleIntervals(50); // polls every 20 ms
        ComPortMonitor monitor(&factory);
        RecordingObserver tarvoObserver(PRODUCT_ID_TARVO);
        RecordingObserver keshObserver(PRODUCT_ID_KESH);
        monitor.AddObserver(&tarvoObserver);
        monitor.AddObserver(&tarvoObserver); // twice is once
        monitor.AddObserver(&keshObserver);
        TestTimer* timer = factory.TimerWithInterval(1000);
        QVERIFY(timer);
        QSignalSpy polls(timer, &TimerInterface::TimeOut);

        // Ignored: another vendor with the Tarvo's product id, and a product id nobody asked for.
        QVERIFY(m_bed->AddSerialDevice(PRODUCT_ID_TARVO, QStringLiteral("Other"), 0x0403));
        QVERIFY(m_bed->AddSerialDevice(PRODUCT_ID_CHARGER_CASE));
        EmulatedSerialDevice* tarvo = m_bed->AddSerialDevice(PRODUCT_ID_TARVO);
        QVERIFY(tarvo);

        QTRY_COMPARE_WITH_TIMEOUT(
            tarvoObserver.events, QStringList { QLatin1Char('+') + tarvo->PortName() }, 5000);
        // Three more polls with the device still present must add nothing. Counting them proves
        // that they took place, which a plain delay would not.
        const int seen = polls.count();
        QTRY_VERIFY_WITH_TIMEOUT(polls.count() >= seen + 3, 5000);
        QCOMPARE(tarvoObserver.events.size(), 1);

        tarvo->Unplug();
        const QStringList both { QLatin1Char('+') + tarvo->PortName(), QLatin1Char('-') + tarvo->PortName() };
        QTRY_COMPARE_WITH_TIMEOUT(tarvoObserver.events, both, 5000);
        const int afterLoss = polls.count();
        QTRY_VERIFY_WITH_TIMEOUT(polls.count() >= afterLoss + 3, 5000);
        QCOMPARE(tarvoObserver.events, both);
        QVERIFY(keshObserver.events.isEmpty());
    }

    void pollsReportInNameOrderAndOnlyChanges()
    {
        TestFactory factory;
        ComPortMonitor monitor(&factory);
        RecordingObserver first(PRODUCT_ID_KESH);
        RecordingObserver second(PRODUCT_ID_KESH);
        monitor.AddObserver(&first);
        monitor.AddObserver(&second);

        QList<EmulatedSerialDevice*> kesh;
        for (int i = 0; i < 3; ++i) {
            kesh << m_bed->AddSerialDevice(PRODUCT_ID_KESH);
        }
        QStringList names;
        for (auto* device : kesh) {
            names << device->PortName();
        }
        // Ports are ordered as text, so a name ending in 10 comes before the same name ending in
        // 9.
        names.sort();
        monitor.OnCheckComPorts();
        QStringList expected;
        for (const QString& name : names) {
            expected << QLatin1Char('+') + name;
        }
        QCOMPARE(first.events, expected);
        QCOMPARE(second.events, expected);

        // One gone and one new in the same poll: the new one first, then the lost one.
        kesh[1]->Unplug();
        EmulatedSerialDevice* late = m_bed->AddSerialDevice(PRODUCT_ID_KESH);
        first.events.clear();
        monitor.OnCheckComPorts();
        QCOMPARE(first.events,
            (QStringList { QLatin1Char('+') + late->PortName(), QLatin1Char('-') + kesh[1]->PortName() }));

        // Plugged and pulled between two polls: never seen.
        EmulatedSerialDevice* brief = m_bed->AddSerialDevice(PRODUCT_ID_KESH);
        brief->Unplug();
        first.events.clear();
        monitor.OnCheckComPorts();
        QVERIFY(first.events.isEmpty());

        // Everything gone: every kept port is lost.
        for (auto* device : m_bed->Devices()) {
            device->Unplug();
        }
        monitor.OnCheckComPorts();
        // Kept were kesh[0], kesh[2] and late: three found, minus one unplugged, plus one new
        // makes 3 losses. brief was never reported, so it has no loss either.
        QCOMPARE(first.events.size(), 3);
        QVERIFY(std::all_of(
            first.events.cbegin(), first.events.cend(), [](const QString& e) { return e.startsWith('-'); }));
    }

    void registrationRules()
    {
        TestFactory factory;
        ComPortMonitor monitor(&factory);
        RecordingObserver early(PRODUCT_ID_TARVO);
        monitor.AddObserver(&early);
        EmulatedSerialDevice* tarvo = m_bed->AddSerialDevice(PRODUCT_ID_TARVO);
        EmulatedSerialDevice* charger = m_bed->AddSerialDevice(PRODUCT_ID_CHARGER_CASE);
        // The charger is present at this poll, but nobody has asked for its id yet, so just the
        // other port is reported.
        monitor.OnCheckComPorts();
        QCOMPARE(early.events.size(), 1);

        // A later observer of a tracked id is not told about a port already reported...
        RecordingObserver late(PRODUCT_ID_TARVO);
        monitor.AddObserver(&late);
        // ...but one for an id nobody had registered hears of a port already there.
        RecordingObserver chargerObserver(PRODUCT_ID_CHARGER_CASE);
        monitor.AddObserver(&chargerObserver);
        monitor.OnCheckComPorts();
        QVERIFY(late.events.isEmpty());
        QCOMPARE(chargerObserver.events, QStringList { QLatin1Char('+') + charger->PortName() });

        // With its last observers gone the id stays tracked: the loss is reported to nobody, and
        // an observer that comes back later is not told of it either.
        monitor.RemoveObserver(&early);
        monitor.RemoveObserver(&late);
        tarvo->Unplug();
        monitor.OnCheckComPorts();
        monitor.AddObserver(&early);
        monitor.OnCheckComPorts();
        // Still the one detection from the first poll; a count of 2 would mean that the loss was
        // held back and delivered late.
        QCOMPARE(early.events.size(), 1);
        QVERIFY(late.events.isEmpty());
    }

    void observersMayGoAwayWhileBeingTold()
    {
        TestFactory factory;
        ComPortMonitor monitor(&factory);
        // Whichever of the two is told first deletes the other (without unregistering it) and
        // unregisters a third: neither may be told afterwards.
        auto* a = new RecordingObserver(PRODUCT_ID_KESH);
        auto* b = new RecordingObserver(PRODUCT_ID_KESH);
        RecordingObserver c(PRODUCT_ID_KESH);
        RecordingObserver staying(PRODUCT_ID_CHARGER_CASE);
        monitor.AddObserver(a);
        monitor.AddObserver(b);
        monitor.AddObserver(&c);
        monitor.AddObserver(&staying);
        int told = 0;
        connect(a, &ComPortObserverInterface::DeviceDetected, this, [&] {
            ++told;
            delete b;
            b = nullptr;
            monitor.RemoveObserver(&c);
        });
        connect(b, &ComPortObserverInterface::DeviceDetected, this, [&] {
            ++told;
            delete a;
            a = nullptr;
            monitor.RemoveObserver(&c);
        });
        // c may be the first one told. It then unregisters itself while it is being told, which
        // must not disturb the round for the rest.
        connect(&c, &ComPortObserverInterface::DeviceDetected, this, [&] { monitor.RemoveObserver(&c); });
        m_bed->AddSerialDevice(PRODUCT_ID_KESH);
        m_bed->AddSerialDevice(PRODUCT_ID_CHARGER_CASE);
        monitor.OnCheckComPorts();
        QCOMPARE(told, 1);
        // 0 if a or b was told before c, 1 if c came first.
        QVERIFY(c.events.size() <= 1);
        QCOMPARE(staying.events.size(), 1);

        // The survivor goes away too, unannounced; the next loss reaches nobody of that id.
        delete a;
        delete b;
        const int cEvents = c.events.size();
        for (auto* device : m_bed->Devices()) {
            device->Unplug();
        }
        monitor.OnCheckComPorts();
        QCOMPARE(c.events.size(), cEvents);
        // One detection and one loss: the vanished observers of the other id must not keep the
        // poll from reaching this one.
        QCOMPARE(staying.events.size(), 2);
    }

private:
    std::unique_ptr<UsbTestbed> m_bed;
};

QC_TEST_MAIN(TestComPortMonitor)
#include "tst_comportmonitor.moc"
