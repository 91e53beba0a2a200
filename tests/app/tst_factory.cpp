/*
 * Checks the object factory through its log output and the test factory through the timers it
 * hands out. The first case installs a message handler that collects log lines and compares them
 * with the order in which objects are created and destroyed. The others cover the elapsed timer,
 * shortened intervals and firing a timer by hand.
 */
#include "support/TestEnvironment.h"
#include "support/TestFactory.h"

#include "core/ElapsedTimerInterface.h"
#include "core/FileInterface.h"

#include <memory>

namespace {
// A message handler is a plain function and can hold no state, so the lines live in a static list
// shared by all calls; clear it before use.
QStringList& Captured()
{
    static QStringList lines;
    return lines;
}

void Capture(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    Captured().append(QString::fromLatin1(context.category) + QLatin1Char(' ') + message);
}
}

class TestFactoryObjects : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rule switches on the debug output of this category, without which there might be no
    // lines to compare.
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("kx.factory.debug=true")); }

    void LogsItsLifeAndThatOfItsObjects()
    {
        Captured().clear();
        // The handler stays in place until the inner block has ended, since the destructors at its
        // end write the last two lines.
        auto previous = qInstallMessageHandler(Capture);
        {
            auto factory = std::make_unique<Factory>();
            QObject owner;
            std::unique_ptr<TimerInterface> timer(factory->CreateTimer(&owner));
            std::unique_ptr<FileInterface> file(factory->CreateFile(TestEnvironment::TempDir() + "/x"));
            factory.reset();
            // What the factory made lives on after it.
            QCOMPARE(file->Path(), TestEnvironment::TempDir() + "/x");
            timer->StartMs(100000);
        }
        qInstallMessageHandler(previous);
        const QStringList lines = Captured();
        QCOMPARE(lines.value(0), QStringLiteral("kx.factory Created base factory"));
        QCOMPARE(lines.value(1), QStringLiteral("kx.factory Created Timer -1"));
        QCOMPARE(lines.value(2), QStringLiteral("kx.factory Created File"));
        QCOMPARE(lines.value(3), QStringLiteral("kx.factory Destroyed base factory"));
        QCOMPARE(lines.value(4), QStringLiteral("kx.factory Destroyed File"));
        // Locals go in reverse order, so the file is destroyed before the timer. The timer was
        // started by then, and its number is no longer the -1 it was created with.
        QVERIFY(lines.value(5).startsWith(QStringLiteral("kx.factory Destroyed Timer ")));
        QVERIFY(lines.value(5) != QStringLiteral("kx.factory Destroyed Timer -1"));
    }

    void ElapsedTimerFromTheFactory()
    {
        Factory factory;
        std::unique_ptr<ElapsedTimerInterface> stopwatch(factory.CreateElapsedTimer());
        stopwatch->Start();
        QVERIFY(stopwatch->Elapsed() >= 0);
    }

    void TestFactoryShortensLongTimers()
    {
        TestFactory factory;
        // The 5000 ms timer is to fire after 20 ms, well inside the 4000 ms limit below.
        factory.OverrideInterval(5000, 20);
        factory.ScaleIntervals(100);
        QObject owner;
        std::unique_ptr<TimerInterface> uploader(factory.CreateTimer(&owner));
        std::unique_ptr<TimerInterface> poll(factory.CreateTimer(&owner));
        QSignalSpy fired(uploader.get(), &TimerInterface::TimeOut);
        QElapsedTimer clock;
        clock.start();
        uploader->SetSingleShot(true);
        uploader->StartMs(5000);
        poll->SetInterval(100000);
        QVERIFY(fired.wait(4000));
        QVERIFY(clock.elapsed() < 4000);
        // Timers are still found by the interval the code asked for, not by the shortened one.
        QCOMPARE(factory.TimerWithInterval(5000), uploader.get());
        QCOMPARE(factory.TimerWithInterval(100000), poll.get());
        QCOMPARE(factory.Timers().Timers().size(), 2);
        poll.reset();
        // A deleted timer leaves the factory's list by itself.
        QCOMPARE(factory.Timers().Timers().size(), 1);
    }

    void TestTimerFiresOnRequest()
    {
        TestFactory factory;
        QObject owner;
        std::unique_ptr<TimerInterface> timer(factory.CreateTimer(&owner));
        QSignalSpy fired(timer.get(), &TimerInterface::TimeOut);
        timer->SetSingleShot(true);
        timer->StartMs(3600000);
        // Fires an hour-long timer by hand; the signal arrives within the call, and the single
        // shot is then used up.
        factory.TimerWithInterval(3600000)->Fire();
        QCOMPARE(fired.count(), 1);
        QVERIFY(!timer->IsActive());
    }
};

QC_TEST_MAIN(TestFactoryObjects)
#include "tst_factory.moc"
