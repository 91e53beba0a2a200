/*
 * Tests that LogindPowerNotifier turns logind's PrepareForSleep signal into GoingToSleep and
 * WakingUp. A private dbus-daemon is started once, and its address is put into the environment
 * before the notifier first asks for the system bus. The test then registers logind's service name
 * on its own connection and sends the signals from there.
 */
#include "support/TestEnvironment.h"

#include "platform/LogindPowerNotifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>

namespace {

const char* const kService = "org.freedesktop.login1";
const char* const kPath = "/org/freedesktop/login1";
const char* const kInterface = "org.freedesktop.login1.Manager";

// True only means that the message was queued for sending; the tests wait on a signal spy for its
// arrival.
bool SendPrepareForSleep(QDBusConnection& connection, bool sleeping)
{
    QDBusMessage message = QDBusMessage::createSignal(kPath, kInterface, "PrepareForSleep");
    message << sleeping;
    return connection.send(message);
}

} // namespace

// A private message bus stands in for the system bus; a second connection on it plays logind.
class TestPowerNotifier : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        bus.setProgram("dbus-daemon");
        // Without forking, the daemon stays the direct child of QProcess, so the kill in
        // cleanupTestCase reaches it. It prints its address as one line on standard output.
        bus.setArguments({ "--session", "--nofork", "--print-address=1" });
        bus.start();
        QVERIFY(bus.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(bus.canReadLine(), 10000);
        address = QString::fromUtf8(bus.readLine()).trimmed();
        QVERIFY(!address.isEmpty());
        // Read by Qt when the system bus is first asked for.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address.toUtf8());
    }

    void cleanupTestCase()
    {
        bus.kill();
        bus.waitForFinished(5000);
    }

    void SleepAndWakeFromLogind()
    {
        QDBusConnection logind = QDBusConnection::connectToBus(address, "logind");
        QVERIFY(logind.isConnected());
        QVERIFY(logind.registerService(kService));
        LogindPowerNotifier notifier;
        QVERIFY(notifier.IsConnected());
        QSignalSpy sleeping(&notifier, &PowerNotifierInterface::GoingToSleep);
        QSignalSpy waking(&notifier, &PowerNotifierInterface::WakingUp);

        QVERIFY(SendPrepareForSleep(logind, true));
        QVERIFY(sleeping.wait(5000));
        QVERIFY(SendPrepareForSleep(logind, false));
        QVERIFY(waking.wait(5000));
        QCOMPARE(sleeping.size(), 1);

        // Another client on the bus cannot fake the notice.
        QDBusConnection intruder = QDBusConnection::connectToBus(address, "intruder");
        QVERIFY(SendPrepareForSleep(intruder, true));
        // The genuine wake gives the test something to wait for; the sleep count must still be 1
        // once it has arrived.
        QVERIFY(SendPrepareForSleep(logind, false));
        QVERIFY(waking.wait(5000));
        QCOMPARE(sleeping.size(), 1);
        QDBusConnection::disconnectFromBus("intruder");
        QDBusConnection::disconnectFromBus("logind");
    }

private:
    QProcess bus;
    QString address;
};

QC_TEST_MAIN(TestPowerNotifier)
#include "tst_powernotifier.moc"
