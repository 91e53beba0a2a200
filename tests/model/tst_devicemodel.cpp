/*
 * Pins down how a device model reports changes and how it presents its fields. Setters collect
 * codes into one mask, and a single Updated signal delivers it a second after the first change of
 * a burst, on the thread the model lives on. A new or reset model announces code 0, so most signal
 * tests consume that notice before they make changes of their own. The other tests cover the
 * serial number text, the JSON section, the info rows and debug output, and writes from a second
 * thread.
 */
#include "support/TestEnvironment.h"

#include "model/DeviceModel.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <mutex>

namespace {
constexpr int WaitMs = 5000;

// Gives a code its place in the mask: code 0 becomes 1, code 1 becomes 2, code 7 becomes 128.
unsigned Bit(unsigned code) { return 1u << code; }

// Waits for the model's next Updated and returns its mask (0 when none came).
unsigned NextUpdate(QSignalSpy& spy, int timeoutMs = WaitMs)
{
    // QSignalSpy::wait only sees signals that arrive after it is called, so a notice already
    // recorded must be looked for first. Taking it out of the spy makes the next call return the
    // following notice. The 0 for a timeout cannot be mistaken for a notice of code 0, whose mask
    // is 1.
    if (spy.isEmpty() && !spy.wait(timeoutMs)) {
        return 0;
    }
    return spy.takeFirst().at(0).toUInt();
}
}

class TestDeviceModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void NewModelAnnouncesItselfWithCodeZero()
    {
        DeviceModel model(0x6000001);
        QSignalSpy updated(&model, &DeviceModelInterface::Updated);
        QCOMPARE(NextUpdate(updated), Bit(DeviceModelInterface::SERIAL_NUMBER));
        // Waits longer than the one-second delay, so a second notice would have time to show up.
        QVERIFY(!updated.wait(1500));
    }

    void ChangesOfOneBurstComeAsOneMask()
    {
        DeviceModel model(0x6000001);
        QSignalSpy updated(&model, &DeviceModelInterface::Updated);
        QCOMPARE(NextUpdate(updated), 1u);

        // Three setters run without returning to the event loop, so their codes must arrive
        // together in one mask. An exact comparison also fails if an unrelated code slips in.
        model.SetBatchId(7);
        model.SetFirmwareVersion(QStringLiteral("1.2"));
        model.SetProductionDate(1000);
        QCOMPARE(NextUpdate(updated),
            Bit(DeviceModelInterface::BATCH_ID) | Bit(DeviceModelInterface::FIRMWARE_VERSION)
                | Bit(DeviceModelInterface::PRODUCTION_DATE));
        QVERIFY(!updated.wait(1500));

        // The same values again change nothing.
        model.SetBatchId(7);
        model.SetFirmwareVersion(QStringLiteral("1.2"));
        model.SetProductionDate(1000);
        QVERIFY(!updated.wait(1500));
    }

    void NoticeComesOneSecondAfterTheBurstsFirstChange()
    {
        DeviceModel model(0x6000001);
        QSignalSpy updated(&model, &DeviceModelInterface::Updated);
        QCOMPARE(NextUpdate(updated), 1u);

        QElapsedTimer sinceFirst;
        sinceFirst.start();
        model.SetProductId(561);
        QTest::qWait(700);
        model.SetHardwareVersion(3);
        // A timer restarted by the second change would fire 1700 ms after the first.
        QCOMPARE(NextUpdate(updated),
            Bit(DeviceModelInterface::PRODUCT_ID) | Bit(DeviceModelInterface::HARDWARE_REVISION));
        // The notice is due 1000 ms after the first change. The lower limit of 950 tolerates a
        // timer that fires a little early, and the upper limit of 1600 stays below the 1700 ms
        // that a restarted timer would need.
        QVERIFY2(sinceFirst.elapsed() >= 950 && sinceFirst.elapsed() < 1600,
            qPrintable(QString::number(sinceFirst.elapsed())));

        // The next change opens a new burst.
        sinceFirst.restart();
        model.SetBatchIndex(2);
        QCOMPARE(NextUpdate(updated), Bit(DeviceModelInterface::BATCH_INDEX));
        QVERIFY(sinceFirst.elapsed() >= 950);
    }

    void ResetPostsCodeZeroAndKeepsTheSerial()
    {
        DeviceModel model(0x6000001);
        QSignalSpy updated(&model, &DeviceModelInterface::Updated);
        QCOMPARE(NextUpdate(updated), 1u);

        // Even a model whose fields are all empty announces its reset.
        model.Reset();
        QCOMPARE(NextUpdate(updated), 1u);

        model.SetProductionDate(12345);
        model.SetBatchId(1);
        // Updates the last-seen time without a code of its own: the mask expected below holds only
        // the date and the batch.
        model.TouchLastSeen();
        QCOMPARE(NextUpdate(updated),
            Bit(DeviceModelInterface::PRODUCTION_DATE) | Bit(DeviceModelInterface::BATCH_ID));
        model.Reset();
        // The mask is exactly 1, so the fields a reset clears are not announced one by one. A
        // listener has to take code 0 as a sign to read everything again.
        QCOMPARE(NextUpdate(updated), 1u);
        QCOMPARE(model.GetSerialNumber(), 0x6000001);
        QCOMPARE(model.GetSerialNumberText(), QStringLiteral("CC-00001"));
        QVERIFY(!model.GetProductionDate().isValid());
        QVERIFY(model.GetBatchId().isEmpty());
        // After a reset the last-seen time is the start of 1970, which makes the device look as if
        // it had never been seen.
        QCOMPARE(model.GetLastSeen(), QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
    }

    // The five digits are the distance from 0x6000000 modulo 100000. For 123456789 the distance is
    // 22793493, which gives 93493; for 0x6000000 + 1500042 it gives 00042. Both ends of the range
    // are exclusive: 0x6000000 and 0xFFFFFFF are invalid, while their inner neighbours 0x6000001
    // and 0xFFFFFFE are valid.
    void SerialNumberText_data()
    {
        QTest::addColumn<qint64>("serial");
        QTest::addColumn<QString>("text");
        QTest::newRow("first valid") << qint64(0x6000001) << "CC-00001";
        QTest::newRow("second letter moves") << qint64(0x6000000 + 1500042) << "FC-00042";
        QTest::newRow("decimal example") << qint64(123456789) << "CG-93493";
        QTest::newRow("last valid") << qint64(0xFFFFFFE) << "NW-72158";
        QTest::newRow("just below") << qint64(0x6000000) << "Invalid";
        QTest::newRow("just above") << qint64(0xFFFFFFF) << "Invalid";
        QTest::newRow("zero") << qint64(0) << "Invalid";
        QTest::newRow("negative") << qint64(-5) << "Invalid";
    }
    void SerialNumberText()
    {
        QFETCH(qint64, serial);
        QFETCH(QString, text);
        // The static function and the model's getter must agree, also for serials outside the
        // valid range.
        QCOMPARE(DeviceModel::FormatSerialNumberText(static_cast<qint32>(serial)), text);
        DeviceModel model(static_cast<qint32>(serial));
        QCOMPARE(model.GetSerialNumberText(), text);
    }

    void NumberFieldsAreUnsignedDecimalText()
    {
        // Signed arguments are shown as the unsigned number with the same 32 bits: -5 becomes
        // 4294967296 - 5 = 4294967291. The serial number in the JSON section follows the same
        // rule, so -2 reads 4294967294.
        DeviceModel model(-2);
        model.SetBatchId(-5);
        model.SetProductId(564);
        model.SetHardwareVersion(-1);
        model.SetBatchIndex(0);
        QCOMPARE(model.GetBatchId(), QStringLiteral("4294967291"));
        QCOMPARE(model.GetProductId(), QStringLiteral("564"));
        QCOMPARE(model.GetHardwareVersion(), QStringLiteral("4294967295"));
        QCOMPARE(model.GetBatchIndex(), QStringLiteral("0"));
        QJsonObject json;
        model.ToJson(json);
        QCOMPARE(json.value("serial_number").toString(), QStringLiteral("4294967294"));
    }

    // A date never set and a date of 0 both give 0 as number; only the text tells them apart,
    // empty for the first and 1970 for the second. The last row, 4000000000, is above 2147483647
    // and would turn negative if the seconds were handled as a signed 32-bit value.
    void JsonSection_data()
    {
        QTest::addColumn<bool>("setDate");
        QTest::addColumn<quint32>("date");
        QTest::addColumn<double>("dateUtc");
        QTest::addColumn<QString>("dateText");
        QTest::newRow("never set") << false << 0u << 0.0 << "";
        QTest::newRow("1970 is a real date") << true << 0u << 0.0 << "1970-01-01T00:00:00Z";
        QTest::newRow("a production date") << true << 1600000000u << 1600000000.0 << "2020-09-13T12:26:40Z";
        QTest::newRow("beyond 2038 (unsigned seconds)")
            << true << 4000000000u << 4000000000.0 << "2096-10-02T07:06:40Z";
    }
    void JsonSection()
    {
        QFETCH(bool, setDate);
        QFETCH(quint32, date);
        QFETCH(double, dateUtc);
        QFETCH(QString, dateText);

        DeviceModel model(0x6000001);
        model.SetBatchId(12);
        model.SetBatchIndex(3);
        model.SetProductId(561);
        model.SetHardwareVersion(4);
        model.SetFirmwareVersion(QStringLiteral("262"));
        if (setDate) {
            model.SetProductionDate(date);
        }
        QJsonObject json;
        model.ToJson(json);
        // The whole object is compared, so an extra or renamed key fails as well as a wrong value.
        // The numeric fields are written as decimal strings; only production_date_utc is a JSON
        // number.
        const QJsonObject expected {
            { "serial_number", "100663297" },
            { "serial_number_text", "CC-00001" },
            { "batch_id", "12" },
            { "batch_index", "3" },
            { "product_id", "561" },
            { "production_date_utc", dateUtc },
            { "production_date", dateText },
            { "hardware_version", "4" },
            { "firmware_version", "262" },
        };
        QCOMPARE(json, expected);
    }

    void InfoRowsAndDiagnosticHtml()
    {
        DeviceModel model(0x6000001);
        model.SetBatchId(12);
        model.SetProductId(561);
        model.SetProductionDate(0);
        model.SetHardwareVersion(4);
        model.SetFirmwareVersion(QStringLiteral("262"));
        // The lists start with one row to show that GetInfo appends and leaves earlier rows in
        // place. Label and value belong together by position, so both lists must grow by the same
        // number of rows.
        QStringList labels { QStringLiteral("Before") };
        QStringList values { QStringLiteral("x") };
        model.GetInfo(labels, values);
        QCOMPARE(labels,
            QStringList({ "Before", "Serial number", "Batch ID", "Product ID", "Production date",
                "Hardware Version", "Firmware Version" }));
        QCOMPARE(values,
            QStringList({ "x", "100663297", "12", "561",
                QDateTime::fromSecsSinceEpoch(0, Qt::UTC).toString(Qt::TextDate), "4", "262" }));

        // The two lists end up in one table row with two cells: labels, each with a colon, in the
        // first and values in the second, with line breaks between entries.
        QCOMPARE(model.GetDiagnosticHtml({ "A", "B" }, { "1", "2" }),
            QStringLiteral("<table><tr><td>A:<br>B:</td><td>1<br>2</td></tr></table>"));
    }

    void DebugStreamNamesTheDevice()
    {
        DeviceModel model(0x6000001);
        QString text;
        QDebug(&text) << &model;
        QVERIFY2(text.contains(QStringLiteral("100663297")) && text.contains(QStringLiteral("CC-00001")),
            qPrintable(text));
        text.clear();
        // The cast gives the null pointer a type, so the stream operator for models is chosen; it
        // has to print a text instead of reading through the pointer.
        QDebug(&text) << static_cast<const DeviceModel*>(nullptr);
        QVERIFY(text.contains(QStringLiteral("Model is empty")));
    }

    // Protocol code writes models on its worker thread while the GUI reads them.
    void WritesFromAWorkerThreadReachOneUpdate()
    {
        DeviceModel model(0x6000001);
        QSignalSpy updated(&model, &DeviceModelInterface::Updated);
        QCOMPARE(NextUpdate(updated), 1u);

        std::atomic<bool> done { false };
        QThread* worker = QThread::create([&model, &done] {
            for (int i = 0; i < 2000; ++i) {
                model.SetBatchId(i);
                model.SetFirmwareVersion(QString::number(i));
                model.TouchLastSeen();
            }
            done = true;
        });
        worker->start();
        // The model lives on this thread, whose event loop stands still while this loop polls. The
        // notice can therefore only go out once NextUpdate waits, and by then both codes are in
        // the mask however long the worker took.
        while (!done) {
            QJsonObject json;
            model.ToJson(json);
            (void)model.GetLastSeen();
        }
        worker->wait();
        delete worker;
        QCOMPARE(NextUpdate(updated),
            Bit(DeviceModelInterface::BATCH_ID) | Bit(DeviceModelInterface::FIRMWARE_VERSION));
        // The worker's last pass writes 1999, and no later write may be lost or overtaken.
        QCOMPARE(model.GetBatchId(), QStringLiteral("1999"));
    }

    void ModelMovedToAnotherThreadBatchesThere()
    {
#if defined(__SANITIZE_THREAD__)
        // The hand-over through Qt's event queue happens inside the uninstrumented library.
        QSKIP("ThreadSanitizer cannot see Qt's event-queue hand-over between threads");
#endif
        QThread thread;
        thread.start();
        auto* model = new DeviceModel(0x6000001);
        // The model is created here and moved before its first notice is due, so that notice must
        // already come from the other thread. Its batching has to move along with it.
        model->moveToThread(&thread);
        // Received on this thread, queued.
        QObject receiver;
        QList<unsigned> masks;
        std::mutex emittedMutex;
        QList<QThread*> emittedOn;
        connect(model, &DeviceModelInterface::Updated, &receiver,
            [&masks](unsigned What) { masks.append(What); });
        // A direct connection runs the lambda on whichever thread emits, which is what the test
        // wants to record. That is also why the list needs a mutex, while masks is only touched on
        // this thread.
        connect(
            model, &DeviceModelInterface::Updated, model,
            [&emittedOn, &emittedMutex] {
                std::lock_guard lock(emittedMutex);
                emittedOn.append(QThread::currentThread());
            },
            Qt::DirectConnection);
        QTRY_COMPARE_WITH_TIMEOUT(masks, QList<unsigned> { 1u }, WaitMs);
        model->SetBatchId(5);
        QTRY_COMPARE_WITH_TIMEOUT(
            masks, (QList<unsigned> { 1u, Bit(DeviceModelInterface::BATCH_ID) }), WaitMs);
        // The model must be deleted on the thread it lives on, while that thread still handles
        // events. The blocking call returns only after the deletion, so quitting next cannot leave
        // the model behind.
        QMetaObject::invokeMethod(
            model, [model] { delete model; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
        std::lock_guard lock(emittedMutex);
        // Both notices, the one for code 0 and the one for the batch, must have been emitted on
        // the model's thread.
        QCOMPARE(emittedOn, (QList<QThread*> { &thread, &thread }));
    }
};

QC_TEST_MAIN(TestDeviceModel)
#include "tst_devicemodel.moc"
