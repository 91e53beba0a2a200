/*
 * Tests small helpers that stand apart from each other: version comparison, timers, waiting,
 * files, MD5 digests and image resources. The timer and wait tests depend on the event loop,
 * because a timeout or queued call is delivered only while it runs. The file tests write into the
 * temporary folder and read the result back through a separate object or function.
 */
#include "support/TestEnvironment.h"

#include "core/ElapsedTimer.h"
#include "core/File.h"
#include "core/Md5.h"
#include "core/Resources.h"
#include "core/Timer.h"
#include "core/VersionNumbers.h"
#include "core/WaitMs.h"

#include <QPointer>

class TestSmallServices : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void IsOlder_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("older");
        QTest::newRow("lower minor") << "5.2.9"
                                     << "5.3.0" << true;
        QTest::newRow("equal") << "5.3.0"
                               << "5.3.0" << false;
        QTest::newRow("four-part build before release") << "5.3.0.1"
                                                        << "5.3.0" << true;
        QTest::newRow("release before four-part build") << "5.3.0"
                                                        << "5.3.0.1" << false;
        // Two parts against three gives false in both directions, so a false result does not mean
        // that the first version is equal or newer.
        QTest::newRow("two parts against three") << "5.3"
                                                 << "5.3.1" << false;
        QTest::newRow("three parts against two") << "5.3.1"
                                                 << "5.3" << false;
        QTest::newRow("numbers, not text") << "10.0.0"
                                           << "9.9.9" << false;
        QTest::newRow("numbers, not text, reversed") << "9.9.9"
                                                     << "10.0.0" << true;
        QTest::newRow("no digits") << "beta"
                                   << "alpha" << false;
        // The words are skipped and the build number counts as a fourth part: 5, 3, 0, 11 against
        // 5, 3, 0, 12.
        QTest::newRow("build text") << "5.3.0 (build 11)"
                                    << "5.3.0 (build 12)" << true;
        QTest::newRow("four against four") << "5.3.0.2"
                                           << "5.3.0.1" << false;
    }
    void IsOlder()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, older);
        QCOMPARE(VersionNumbers::IsOlder(a, b), older);
    }

    void ParseTakesEveryRunOfDigits()
    {
        QCOMPARE(VersionNumbers::Parse("5.3.0 (build 12)"), (QList<qint64> { 5, 3, 0, 12 }));
        QVERIFY(VersionNumbers::Parse("no digits").isEmpty());
        // The nines do not fit a qint64, yet the run still takes its place in the list; only the
        // count is checked, not the value.
        QCOMPARE(VersionNumbers::Parse("v007.99999999999999999999").size(), 2);
    }

    void TimerForwardsTimeOut()
    {
        QObject owner;
        Timer timer(&owner);
        QSignalSpy spy(&timer, &TimerInterface::TimeOut);
        timer.SetSingleShot(true);
        timer.StartMs(1);
        // The loop first runs in the wait below, so even a 1 ms timer is still active here.
        QVERIFY(timer.IsActive());
        QVERIFY(spy.wait(5000));
        QVERIFY(!timer.IsActive());
        // The return value is the previous state, as with QObject::blockSignals: false on the
        // first call, true on the second.
        QVERIFY(!timer.BlockSignals(true));
        QVERIFY(timer.BlockSignals(false));
    }

    void DeleteSafelyDeliversNoTimeOutAfterwards()
    {
        QObject owner;
        auto* timer = new Timer(&owner);
        int timeouts = 0;
        QObject receiver;
        connect(timer, &TimerInterface::TimeOut, &receiver, [&timeouts] { ++timeouts; });
        // A zero interval makes the timeout due at the very next pass of the event loop.
        timer->StartMs(0);
        // QPointer turns null when the timer is destroyed, which lets the test watch for the
        // deletion without touching a dangling pointer.
        QPointer<Timer> watch(timer);
        timer->DeleteSafely();
        QTRY_VERIFY_WITH_TIMEOUT(watch.isNull(), 5000);
        // One more pass would deliver a timeout that was still queued when the timer went away.
        QCoreApplication::processEvents();
        QCOMPARE(timeouts, 0);
    }

    void TimerOutlivesItsParent()
    {
        auto* owner = new QObject;
        // This timer is on the stack, so a parent that deleted it would lead to a second
        // destruction at the end of the scope. It must instead become inactive and accept further
        // calls.
        Timer timer(owner);
        timer.StartMs(10);
        delete owner;
        QVERIFY(!timer.IsActive());
        timer.Start();
        timer.Stop();
        QVERIFY(!timer.BlockSignals(true));
    }

    void WaitMsZeroReturnsAfterOnePass()
    {
        bool ran = false;
        // A queued call runs only when events are processed, so the flag proves that a wait of
        // zero still makes a pass.
        QMetaObject::invokeMethod(
            this, [&ran] { ran = true; }, Qt::QueuedConnection);
        WaitMs(0);
        QVERIFY(ran);
    }

    void WaitMsKeepsDeliveringTimers()
    {
        Timer timer(this);
        QSignalSpy spy(&timer, &TimerInterface::TimeOut);
        timer.SetSingleShot(true);
        timer.StartMs(1);
        QElapsedTimer clock;
        clock.start();
        WaitMs(50);
        // Only the lower bound is checked, since a busy machine may take longer. The timer is
        // single-shot, so it fires exactly once however long the wait lasts.
        QVERIFY(clock.elapsed() >= 50);
        QCOMPARE(spy.count(), 1);
    }

    void ElapsedTimerIsInvalidUntilStarted()
    {
        ElapsedTimer stopwatch;
        // -1 marks a stopwatch that was never started, apart from a genuine reading of 0.
        QCOMPARE(stopwatch.Elapsed(), -1);
        stopwatch.Start();
        QVERIFY(stopwatch.Elapsed() >= 0);
    }

    void FileWritesAndReads()
    {
        const QString path = TestEnvironment::TempDir() + "/file.bin";
        {
            File file(path);
            QVERIFY(!file.Exists());
            QVERIFY(file.Open(QIODevice::WriteOnly));
            // The explicit length keeps the zero byte and the text after it; without it the array
            // would end at "abc".
            QCOMPARE(file.Write(QByteArray("abc\0def", 7)), 7);
            file.Close();
            QVERIFY(file.Exists());
            QCOMPARE(file.Path(), path);
        }
        File file(path);
        QVERIFY(file.Open(QIODevice::ReadOnly));
        QCOMPARE(file.ReadAll(), QByteArray("abc\0def", 7));
        // The file is open for reading only, so the write reports -1.
        QCOMPARE(file.Write("x"), -1);
    }

    void Md5OfBytesAndOfFiles()
    {
        QCOMPARE(Md5Hex("abc"), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
        // Larger than one read, so the file is hashed in pieces.
        const QByteArray content(3 * 1024 * 1024 + 5, 'q');
        const QString path = TestEnvironment::TempDir() + "/image.dat";
        File file(path);
        QVERIFY(file.Open(QIODevice::WriteOnly));
        QCOMPARE(file.Write(content), content.size());
        // Closing flushes the buffered bytes, which FileMd5Hex needs because it is given only the
        // path.
        file.Close();
        // The content is 3145733 bytes, an odd number, so reads of any even size end with a short
        // last piece.
        QCOMPARE(FileMd5Hex(path), Md5Hex(content));
        QCOMPARE(FileMd5Hex(TestEnvironment::TempDir() + "/missing.dat"), QString());
    }

    void MissingResourceGivesEmptyPixmap()
    {
        QVERIFY(ResourcePixmap("no-such-image.png").isNull());
        // The icon is judged by the pixmap it yields, because a QIcon made from a missing file
        // need not be null itself.
        QVERIFY(ResourceIcon("no-such-image.png").pixmap(16, 16).isNull());
    }
};

QC_TEST_MAIN(TestSmallServices)
#include "tst_smallservices.moc"
