/*
 * Exercises the base transponder model: the clock derived from a day count, the eligible mark,
 * JSON and debug output. Changes are gathered as bits, and Updated brings them in one mask once
 * the event loop runs, so tests read the mask through NextUpdate. A new model posts bit 0 by
 * itself, which must be taken off the spy before the mask of a later change is read.
 */
#include "support/TestEnvironment.h"

#include "model/TransponderModel.h"

#include <QJsonObject>
#include <QSignalSpy>

namespace {
constexpr int WaitMs = 5000;

// Looks at the spy before waiting, since wait needs a new signal and would time out on one already
// caught. Taking the entry leaves the next one for the next call; 0 means that none came.
unsigned NextUpdate(QSignalSpy& spy, int timeoutMs = WaitMs)
{
    if (spy.isEmpty() && !spy.wait(timeoutMs)) {
        return 0;
    }
    return spy.takeFirst().at(0).toUInt();
}

class NumberedTransponder : public TransponderModel {
public:
    using TransponderModel::TransponderModel;
    // Gives the tests a way to set the inherited text; 13 is the bit that then shows up in the
    // mask.
    void SetNumber(const QString& number) { SetTextIfChanged(this, number, m_transponderNumber, 13); }
};
}

class TestTransponderModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ClockFromDays_data()
    {
        QTest::addColumn<qint32>("days");
        QTest::addColumn<QDateTime>("clock");
        QTest::newRow("day 0") << 0 << QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
        // 20 years of 365 days plus the leap days of 2000, 2004, 2008, 2012 and 2016 make 7305.
        QTest::newRow("2020") << 7305 << QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
        QTest::newRow("day before") << -1 << QDateTime(QDate(1999, 12, 31), QTime(0, 0), Qt::UTC);
    }
    void ClockFromDays()
    {
        QFETCH(qint32, days);
        QFETCH(QDateTime, clock);
        TransponderModel model(0x6000001);
        QSignalSpy updated(&model, &DeviceModelInterface::Updated);
        QCOMPARE(NextUpdate(updated), 1u);

        // Day 0 is a change too, because a new model's clock reads 1970 and not 2000.
        model.SetRtcDays(days);
        QCOMPARE(model.GetRtc(), clock);
        QCOMPARE(NextUpdate(updated), 1u << TransponderModelInterface::RTC);
        model.SetRtcDays(days);
        model.SetRtc(clock);
        // A clock that is no date leaves the stored one.
        model.SetRtc(QDateTime());
        QCOMPARE(model.GetRtc(), clock);
        QVERIFY(!updated.wait(1500));
    }

    void EligibilityIsPostedOnceAndReset()
    {
        NumberedTransponder model(0x6000001);
        QSignalSpy updated(&model, &DeviceModelInterface::Updated);
        QCOMPARE(NextUpdate(updated), 1u);

        QVERIFY(!model.IsEligible());
        model.MarkEligible();
        model.MarkEligible();
        model.SetNumber(QStringLiteral("1234567"));
        QVERIFY(model.IsEligible());
        QCOMPARE(NextUpdate(updated), (1u << TransponderModelInterface::ELIGIBLE) | (1u << 13));
        QCOMPARE(model.GetTransponderNumberText(), QStringLiteral("1234567"));

        model.SetRtcDays(10);
        // Reset follows before the event loop runs, so both calls share one mask. The clock goes
        // back to 1970, not to day 0 of the count.
        model.Reset();
        QVERIFY(!model.IsEligible());
        QVERIFY(model.GetTransponderNumberText().isEmpty());
        QCOMPARE(model.GetRtc(), QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
        QCOMPARE(NextUpdate(updated), 1u | (1u << TransponderModelInterface::RTC));
    }

    void JsonAddsTheClock()
    {
        TransponderModel model(0x6000001);
        QJsonObject fresh;
        model.ToJson(fresh);
        QCOMPARE(fresh.value("rtc_utc").toDouble(), 0.0);
        QCOMPARE(fresh.value("rtc").toString(), QStringLiteral("1970-01-01T00:00:00Z"));
        QCOMPARE(fresh.value("serial_number_text").toString(), QStringLiteral("CC-00001"));
        QCOMPARE(fresh.size(), 11);

        model.SetRtcDays(7305);
        QJsonObject json;
        model.ToJson(json);
        // 946684800 seconds up to the start of 2000 plus 7305 * 86400.
        QCOMPARE(json.value("rtc_utc").toDouble(), 1577836800.0);
        QCOMPARE(json.value("rtc").toString(), QStringLiteral("2020-01-01T00:00:00Z"));
    }

    void DebugStreamNamesTheNumber()
    {
        NumberedTransponder model(42);
        model.SetNumber(QStringLiteral("7654321"));
        QString text;
        // The digits 42 do not occur in 7654321, so the two searches cannot be met by the same
        // number.
        QDebug(&text) << &model;
        QVERIFY2(text.contains(QStringLiteral("42")) && text.contains(QStringLiteral("7654321")),
            qPrintable(text));
    }
};

QC_TEST_MAIN(TestTransponderModel)
#include "tst_transpondermodel.moc"
