/*
 * Raises real signals in the test process and checks that TerminationSignals reports them as a Qt
 * signal with an exit code. A separate test checks the access rights of NamedSemaphore's key file
 * and its failure without a folder.
 */
#include "support/TestEnvironment.h"

#include "platform/NamedSemaphore.h"
#include "platform/TerminationSignals.h"

#include <QSignalSpy>

#include <csignal>

class TestTerminationSignals : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void SignalBecomesAQtSignalWithItsExitCode_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
    }

    void SignalBecomesAQtSignalWithItsExitCode()
    {
        QFETCH(int, signalNumber);
        TerminationSignals watcher;
        QSignalSpy spy(&watcher, &TerminationSignals::TerminationRequested);
        QVERIFY(!watcher.Requested());
        // The watcher must exist by now, or the signal's default action would end the test
        // process.
        QCOMPARE(::raise(signalNumber), 0);
        QVERIFY(spy.wait(10000));
        // SIGTERM is 15 and gives 143; SIGINT is 2 and gives 130.
        QCOMPARE(spy.first().first().toInt(), 128 + signalNumber);
        QVERIFY(watcher.Requested());
        QCOMPARE(watcher.ExitCode(), 128 + signalNumber);
    }

    void SemaphoreKeyFileIsPrivate()
    {
        const QString keyFile = TestEnvironment::RuntimeDir() + "/semaphore-key";
        NamedSemaphore semaphore(keyFile);
        QVERIFY(semaphore.IsValid());
        QVERIFY(semaphore.Acquire());
        QVERIFY(semaphore.Release());
        // Masks out the owner's read and write bits; anything left, such as group access, fails.
        QCOMPARE(QFile::permissions(keyFile)
                & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
            QFile::Permissions());
        NamedSemaphore missingFolder(TestEnvironment::Root() + "/no/such/folder/key");
        QVERIFY(!missingFolder.IsValid());
        QVERIFY(!missingFolder.Acquire());
    }
};

QC_TEST_MAIN(TestTerminationSignals)
#include "tst_terminationsignals.moc"
