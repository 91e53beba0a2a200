/*
 * Tests the connector that reports timer transponders to a product manager service over TCP, with
 * a fake service on the loopback address. A found transponder, or a later change of its battery or
 * firmware, becomes one record of NUL-terminated fields with a running sequence number; the
 * service stores it and answers as configured. Tests call Settle on the cradle before they create
 * the connector, so that the first readings do not turn into extra records. Much of the
 * connector's state is visible only in its log, so the debug category is switched on and log lines
 * are counted. The settings are shared by all tests in the class.
 */
#include "support/FakeProductManager.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include "VistrelTimer/ProductManagerConnector.h"
#include "VistrelTimer/VistrelTimerCradleModel.h"
#include "VistrelTimer/VistrelTimerFactory.h"
#include "VistrelTimer/VistrelTimerTransponderModelInterface.h"
#include "model/DeviceControllerInterface.h"
#include "network/MemorySettings.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSignalSpy>

#include <sys/resource.h>

#include <memory>
#include <vector>

namespace {
// An upper limit and not a delay: the waits return as soon as their condition holds.
constexpr int WaitMs = 10000;
// Connect time-out of the tests; the reconnect interval is 1000 ms longer.
constexpr int TimeoutMs = 200;

// Process CPU time (user and system), all threads.
qint64 CpuMicroseconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // The seconds are widened to 64 bits before the multiplication. For example 2 s user and 1 s
    // system time with 500 and 250 microseconds left over give 3000750.
    return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000 + usage.ru_utime.tv_usec
        + usage.ru_stime.tv_usec;
}

// The cradle's model with timer transponders made as the factory makes them.
struct Cradle {
    // Declared before the model, which keeps working with its address; members are destroyed in
    // reverse order, so the factory outlives the model.
    VistrelTimerFactory factory { nullptr };
    VistrelTimerCradleModel model { &factory };

    // One spy for each added transponder, waiting for its first Updated. QSignalSpy cannot be
    // copied or moved, hence the pointers.
    std::vector<std::unique_ptr<QSignalSpy>> announced;

    // Creates the transponder through the model and gives it its first readings. Call Settle
    // afterwards and before a connector is told about it.
    VistrelTimerTransponderModelInterface* Add(SerialNumber_t serial, int battery, const QString& firmware)
    {
        DeviceControllerInterface* controller = model.GetOrCreateTransponderController(serial, false);
        auto* transponder = qobject_cast<VistrelTimerTransponderModelInterface*>(controller->GetModel());
        // Set up before the two setters, so that the announcement they cause cannot be missed.
        announced.push_back(std::make_unique<QSignalSpy>(transponder, &DeviceModelInterface::Updated));
        transponder->SetBatteryStatus(battery);
        transponder->SetFirmwareVersion(firmware);
        return transponder;
    }

    // The models announce their first readings as one burst each: found after that, the
    // transponders make one record each.
    bool Settle()
    {
        for (const auto& spy : announced) {
            // The isEmpty check comes first because wait only sees new signals. A transponder that
            // announced itself while an earlier one was awaited would otherwise run into the
            // time-out.
            if (spy->isEmpty() && !spy->wait(WaitMs)) {
                return false;
            }
        }
        // Drops the spies so that a later Add and Settle wait only for the newly added
        // transponders.
        announced.clear();
        return true;
    }
};

// The expected fields of one record, in the order they are sent. The third is "0" in all records
// these tests expect; the sequence number is compared as decimal text.
QList<QByteArray> Fields(const char* type, const QByteArray& serial, const QByteArray& battery,
    const QByteArray& firmware, int sequence)
{
    return { type, serial, "0", battery, firmware, QByteArray::number(sequence) };
}
}

class TestProductManagerConnector : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        RegisterSerialNumberMetaTypes();
        // The tests count debug lines such as "Connected to host", which would not reach the
        // capture if the category were filtered out.
        QLoggingCategory::setFilterRules(QStringLiteral("kx.productmanager.debug=true"));
        settings = MemorySettings::Install();
        // Production mode: the transponders send no requests of their own.
        settings->SetValue(QStringLiteral("productManagerConnectorEnabled"), true);
        // With 200 ms here, the reconnect interval is 1200 ms, which keeps the reconnect tests
        // short.
        settings->SetValue(QStringLiteral("productManagerTimeout"), TimeoutMs);
    }

    // Made per test: the test runner installs its own message handler when it starts.
    void init() { capture = std::make_unique<LogCapture>(); }
    void cleanup() { capture.reset(); }

    void buildsTheRecordFields()
    {
        // Six fields, each with its NUL: 18 bytes for this transponder.
        const QByteArray record
            = ProductManagerConnector::BuildProductManagerMessage(123, 87, QStringLiteral("1.2"), 0);
        // The length is passed because the data contains NULs: 3 + 4 + 2 + 3 + 4 + 2 = 18. The
        // literal is split after each NUL since "\0" followed by "123" would be read as the octal
        // escape \012 and a 3.
        QCOMPARE(record,
            QByteArray("14\0"
                       "123\0"
                       "0\0"
                       "87\0"
                       "1.2\0"
                       "0\0",
                18));
        // The serial is above 2147483647, so a signed 32-bit conversion would show up as
        // -294967296. The bytes add up to 3 + 11 + 2 + 2 + 8 + 5 = 31.
        QCOMPARE(ProductManagerConnector::BuildProductManagerMessage(
                     4000000000u, 5, QStringLiteral("10.20.3"), 1234),
            QByteArray("14\0"
                       "4000000000\0"
                       "0\0"
                       "5\0"
                       "10.20.3\0"
                       "1234\0",
                31));
    }

    void existsOnlyInProductionModeOnItsSettings()
    {
        Cradle cradle;
        cradle.Add(123, 87, QStringLiteral("1.2"));
        QVERIFY(cradle.Settle());
        FakeProductManager service;
        QVERIFY(service.Listen());
        settings->SetValue(QStringLiteral("productManagerConnectorHost"), QStringLiteral("127.0.0.1"));
        settings->SetValue(QStringLiteral("productManagerConnectorPort"), QString::number(service.Port()));

        // Host and port are already valid here, so the null result can only be due to the switch.
        settings->SetValue(QStringLiteral("productManagerConnectorEnabled"), false);
        QVERIFY(!ProductManagerConnector::CreateFromSettings(cradle.factory, &cradle.model));
        // Also puts back the value that initTestCase set, which the tests after this one rely on.
        settings->SetValue(QStringLiteral("productManagerConnectorEnabled"), true);
        // Takes ownership of the returned connector. It is declared after the cradle and the
        // service, so it is destroyed before the model it reads from.
        std::unique_ptr<ProductManagerConnectorInterface> connector(
            ProductManagerConnector::CreateFromSettings(cradle.factory, &cradle.model));
        QVERIFY(connector);
        QCOMPARE(connector->objectName(), QStringLiteral("ProductManagerConnector"));

        connector->OnFoundNewDevice(123);
        QTRY_COMPARE_WITH_TIMEOUT(service.Records().size(), 1, WaitMs);
        QCOMPARE(service.Records().at(0).bytes,
            QByteArray("14\0"
                       "123\0"
                       "0\0"
                       "87\0"
                       "1.2\0"
                       "0\0",
                18));
    }

    // The service is not there at first: the records wait, in order, while the connector asks
    // again once per interval and stays near idle; then they all go, and the answers are read.
    void recordsWaitForAnAbsentServiceWithoutBusyLooping()
    {
        Cradle cradle;
        VistrelTimerTransponderModelInterface* first = cradle.Add(123, 87, QStringLiteral("1.2"));
        cradle.Add(456, 30, QStringLiteral("1.3"));
        cradle.Add(789, 100, QStringLiteral("2.0.1"));
        QVERIFY(cradle.Settle());
        FakeProductManager service;
        // The port number is known although the service does not listen yet, so connection
        // attempts are refused at first.
        ProductManagerConnector connector(&cradle.model, QStringLiteral("127.0.0.1"), service.Port());
        // The order of these calls sets the sequence numbers: 123 gets 0, 456 gets 1 and 789 gets
        // 2.
        for (const SerialNumber_t serial : { 123u, 456u, 789u }) {
            connector.OnFoundNewDevice(serial);
        }
        // Not a timer transponder of this cradle: nothing is queued.
        connector.OnFoundNewDevice(999);

        const qint64 cpuBefore = CpuMicroseconds();
        QElapsedTimer wall;
        wall.start();
        QTRY_VERIFY_WITH_TIMEOUT(capture->Count(QStringLiteral("Not connected")) >= 3, WaitMs);
        const qint64 wallUs = wall.nsecsElapsed() / 1000;
        // Counts the CPU time of the whole process, test thread included. Over 2.4 s of waiting
        // the limit of a quarter allows about 0.6 s.
        const qint64 cpuUs = CpuMicroseconds() - cpuBefore;
        // Three refused attempts take two reconnect intervals (2.4 s); a loop that retries at once
        // keeps a core busy all that time.
        QVERIFY2(cpuUs < wallUs / 4, qPrintable(QStringLiteral("CPU %1 us in %2 us").arg(cpuUs).arg(wallUs)));
        // One more than the three refusals, because a further attempt may already have begun when
        // the count is taken.
        QVERIFY(capture->Count(QStringLiteral("Connecting to :")) <= 4);
        // The same error is logged once, not again for each failed attempt.
        QCOMPARE(capture->Count(QStringLiteral("Error occurred:")), 1);
        QVERIFY(service.Records().isEmpty());

        QVERIFY(service.Listen());
        QTRY_COMPARE_WITH_TIMEOUT(service.Records().size(), 3, WaitMs);
        // The numbers were given out when the records were queued, so they arrive as 0, 1, 2 in
        // the order of the calls. The unknown serial 999 used up none.
        QCOMPARE(service.Records().at(0).fields, Fields("14", "123", "87", "1.2", 0));
        QCOMPARE(service.Records().at(1).fields, Fields("14", "456", "30", "1.3", 1));
        QCOMPARE(service.Records().at(2).fields, Fields("14", "789", "100", "2.0.1", 2));
        QTRY_COMPARE_WITH_TIMEOUT(capture->Count(QStringLiteral("Received ACK on:")), 3, WaitMs);
        // Shows that the answers are told apart by sequence number, not merely counted.
        QCOMPARE(capture->Count(QStringLiteral("Received ACK on: 2")), 1);
        QCOMPARE(capture->Count(QStringLiteral("Connected to host")), 1);

        // A clock change makes no record; a battery change does, with the next sequence number.
        QSignalSpy updated(first, &DeviceModelInterface::Updated);
        first->SetRtc(QDateTime::currentDateTime().addDays(-1));
        // Lets the clock change be announced by itself first. If the battery changed in the same
        // burst, one record would not show which of the two had caused it.
        QVERIFY(updated.wait(WaitMs));
        first->SetBatteryStatus(86);
        QTRY_COMPARE_WITH_TIMEOUT(service.Records().size(), 4, WaitMs);
        // Sequence number 3 follows directly on 2, so the clock change neither sent a record nor
        // used up a number.
        QCOMPARE(service.Records().at(3).fields, Fields("14", "123", "86", "1.2", 3));
        first->SetFirmwareVersion(QStringLiteral("1.4"));
        QTRY_COMPARE_WITH_TIMEOUT(service.Records().size(), 5, WaitMs);
        QCOMPARE(service.Records().at(4).fields, Fields("14", "123", "86", "1.4", 4));
        // All five records went over the one connection; later changes do not open a new one.
        QCOMPARE(service.Connections(), 1);
    }

    void readsEachKindOfAnswer_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("logged");
        // The number makes this text match only the answer to the second record, while the texts
        // of the next two rows match both answers.
        QTest::newRow("acknowledged")
            << int(FakeProductManager::Answer::Acknowledge) << QStringLiteral("Received ACK on: 1");
        QTest::newRow("failed") << int(FakeProductManager::Answer::Fail) << QStringLiteral("With error 3");
        QTest::newRow("unsupported") << int(FakeProductManager::Answer::Unsupported)
                                     << QStringLiteral("Received unsupported response");
        // The records do not wait for answers.
        QTest::newRow("silent") << int(FakeProductManager::Answer::Silent) << QString();
    }

    void readsEachKindOfAnswer()
    {
        QFETCH(int, answer);
        QFETCH(QString, logged);
        Cradle cradle;
        cradle.Add(123, 87, QStringLiteral("1.2"));
        cradle.Add(456, 30, QStringLiteral("1.3"));
        QVERIFY(cradle.Settle());
        FakeProductManager service;
        // Chosen before Listen, so that the very first record already gets this kind of answer.
        service.SetAnswer(FakeProductManager::Answer(answer));
        QVERIFY(service.Listen());
        ProductManagerConnector connector(&cradle.model, QStringLiteral("127.0.0.1"), service.Port());
        connector.OnFoundNewDevice(123);
        connector.OnFoundNewDevice(456);
        QTRY_COMPARE_WITH_TIMEOUT(service.Records().size(), 2, WaitMs);
        QCOMPARE(service.Records().at(1).Sequence(), 1);
        if (!logged.isEmpty()) {
            // With two records, "Received ACK on: 1" occurs once because it names one number, and
            // the failure and unsupported texts occur twice.
            QTRY_COMPARE_WITH_TIMEOUT(capture->Count(logged),
                answer == int(FakeProductManager::Answer::Acknowledge) ? 1 : 2, WaitMs);
        }
        const int answers = capture->Count(QStringLiteral("Received ACK on:"))
            + capture->Count(QStringLiteral("Received failure response"))
            + capture->Count(QStringLiteral("Received unsupported response"));
        // The sum over all three kinds also rules out a reply that was read twice or logged as two
        // kinds.
        QCOMPARE(answers, logged.isEmpty() ? 0 : 2);
    }

    // Bytes that never make a reply are dropped at the cap, logged once, and the replies after
    // them are read again.
    void dropsRepliesThatDoNotParse()
    {
        Cradle cradle;
        cradle.Add(123, 87, QStringLiteral("1.2"));
        QVERIFY(cradle.Settle());
        FakeProductManager service;
        service.SetAnswer(FakeProductManager::Answer::Silent);
        QVERIFY(service.Listen());
        ProductManagerConnector connector(&cradle.model, QStringLiteral("127.0.0.1"), service.Port());
        connector.OnFoundNewDevice(123);
        QTRY_COMPARE_WITH_TIMEOUT(service.Records().size(), 1, WaitMs);

        // The x bytes contain no NUL, so they run past the cap without completing a field and are
        // discarded. The four NULs then end whatever is left, which is expected to count as one
        // unsupported reply, so that the real reply behind them starts on a field boundary.
        service.Send(QByteArray(4 * ProductManagerConnector::MaxReplyBytes, 'x') + QByteArray(4, '\0')
            + FakeProductManager::Reply(24, 1, 0, 7));
        // The connector has sent only sequence number 0, so 7 can come only from the reply at the
        // end of the sent bytes.
        QTRY_COMPARE_WITH_TIMEOUT(capture->Count(QStringLiteral("Received ACK on: 7")), 1, WaitMs);
        // Four times the cap was sent, yet a single line is expected for the whole run of junk.
        QCOMPARE(capture->Count(QStringLiteral("Dropped a reply longer than")), 1);
        QCOMPARE(capture->Count(QStringLiteral("Received unsupported response")), 1);
    }

    // The service closes the connection: the connector notices, comes back on a new connection
    // after the interval, and the numbering goes on.
    void reconnectsAfterTheServiceCloses()
    {
        Cradle cradle;
        cradle.Add(123, 87, QStringLiteral("1.2"));
        cradle.Add(456, 30, QStringLiteral("1.3"));
        QVERIFY(cradle.Settle());
        FakeProductManager service;
        service.SetAnswer(FakeProductManager::Answer::Close);
        QVERIFY(service.Listen());
        ProductManagerConnector connector(&cradle.model, QStringLiteral("127.0.0.1"), service.Port());
        connector.OnFoundNewDevice(123);
        // The disconnect has to be seen first; otherwise the second record could still be queued
        // for the old connection.
        QTRY_COMPARE_WITH_TIMEOUT(capture->Count(QStringLiteral("Disconnected from host")), 1, WaitMs);

        // Changed before the next record goes out, or the service would close the second
        // connection as well.
        service.SetAnswer(FakeProductManager::Answer::Acknowledge);
        // Queued while there is no connection, so it has to wait out the reconnect interval of
        // 1200 ms and then go out without a further call.
        connector.OnFoundNewDevice(456);
        QTRY_COMPARE_WITH_TIMEOUT(service.Records().size(), 2, WaitMs);
        QCOMPARE(service.Records().at(0).connection, 1);
        QCOMPARE(service.Records().at(1).connection, 2);
        // Number 1 and not 0: the counter belongs to the connector, not to the connection.
        QCOMPARE(service.Records().at(1).fields, Fields("14", "456", "30", "1.3", 1));
        QTRY_COMPARE_WITH_TIMEOUT(capture->Count(QStringLiteral("Received ACK on: 1")), 1, WaitMs);
        QCOMPARE(capture->Count(QStringLiteral("Connected to host")), 2);
    }

private:
    // Set once in initTestCase and used by all tests, so a value changed in one test stays changed
    // for the next.
    MemorySettings* settings = nullptr;
    // Exists only between init and cleanup, so each test counts just its own log lines.
    std::unique_ptr<LogCapture> capture;
};

QC_TEST_MAIN(TestProductManagerConnector)
#include "tst_productmanagerconnector.moc"
