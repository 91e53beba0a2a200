/*
 * Checks the models of the V9 devices: what their setters make of raw values, when they write
 * their JSON section, and how the Tarvo collects log records. A model writes its section while its
 * state is connected; in the other states it leaves the object empty. The Corvane model combines
 * two part models, so its tests change the parts and read the whole. Log records are built as
 * bytes by the helpers and fed in chunks of four. Each must be processed before the next is
 * placed, because the offsets start again at 0.
 */
#include "support/TestEnvironment.h"

#include "model/BelmixData.h"
#include "model/CorvaneBLEData.h"
#include "model/CorvaneCCData.h"
#include "model/CorvaneData.h"
#include "model/TarvoData.h"
#include "model/TransponderData.h"

#include "ModelTestHelpers.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtEndian>

#include <functional>
#include <memory>

namespace {
// Writes the value low byte first, whatever the machine's own order. There is no size check: the
// array must already reach offset + sizeof(T). Callers name T because a plain 3 would be taken as
// int and write four bytes where the field has two.
template <typename T> void Put(QByteArray& bytes, int offset, T value)
{
    qToLittleEndian<T>(value, bytes.data() + offset);
}

// A transponder record as the Tarvo's log holds it.
QByteArray TransponderRecord(quint32 serial, qint32 productId, qint32 number, quint8 battery)
{
    // Zero-filled, so the bytes not set below, such as 24 to 27, are known. Batch id, date,
    // hardware and firmware are fixed and turn up again in the JSON that TarvoLogRecords expects.
    QByteArray record(TransponderSpecification::RecordSize, '\0');
    Put<quint32>(record, 0, serial);
    Put<qint32>(record, 4, 77);
    Put<qint32>(record, 8, productId);
    Put<quint32>(record, 12, 1600000000u);
    Put<qint32>(record, 16, number);
    Put<quint16>(record, 20, 3);
    Put<quint16>(record, 22, 262);
    record[28] = static_cast<char>(battery);
    return record;
}

QByteArray LogRecord(quint32 secondsSince2000, const QByteArray& transponder)
{
    // An eight-byte header comes before the transponder: its first four bytes stay zero, and the
    // seconds follow at offset 4.
    QByteArray record(8, '\0');
    Put<quint32>(record, 4, secondsSince2000);
    return record + transponder;
}

// Offsets count from the start of the current record, so every call begins at 0. If the size is
// not a multiple of 4, mid cuts the last chunk short and its real size is passed on.
void AppendInChunks(TarvoSpecification& tarvo, const QByteArray& bytes)
{
    for (int offset = 0; offset < bytes.size(); offset += 4) {
        const QByteArray chunk = bytes.mid(offset, 4);
        tarvo.PlaceDiagnosticsBytes(offset, chunk.constData(), chunk.size());
    }
}
}

class TestV9Specifications : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The kind picks the class to build, and the section is the one key its JSON may hold. Two
    // keys do not follow the device's name: the tarvo writes under "key" and the transponder under
    // "tx".
    void SectionOnlyWhileConnected_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("section");
        for (const auto& [kind, section] :
            { std::pair { "tarvo", "key" }, { "belmix", "belmix" }, { "corvane cc", "corvane_cc" },
                { "corvane ble", "corvane_ble" }, { "transponder", "tx" } }) {
            QTest::newRow(kind) << QString::fromLatin1(kind) << QString::fromLatin1(section);
        }
    }
    void SectionOnlyWhileConnected()
    {
        QFETCH(QString, kind);
        QFETCH(QString, section);
        // One object is reached through two base classes. The unique_ptr owns it; connection is a
        // second view of the same object and must not be deleted.
        std::unique_ptr<DeviceModel> model;
        V9ConnectionHandler* connection = nullptr;
        if (kind == "tarvo") {
            auto* tarvo = new TarvoSpecification;
            connection = tarvo;
            model.reset(tarvo);
        } else if (kind == "belmix") {
            auto* belmix = new BelmixSpecification;
            connection = belmix;
            model.reset(belmix);
        } else if (kind == "corvane cc") {
            auto* cc = new CorvaneCCSpecification;
            connection = cc;
            model.reset(cc);
        } else if (kind == "corvane ble") {
            auto* ble = new CorvaneBLESpecification;
            connection = ble;
            model.reset(ble);
        } else {
            auto* transponder = new TransponderSpecification(static_cast<FirmwareTargetInterface*>(nullptr));
            connection = transponder;
            model.reset(transponder);
        }
        model->SetFirmwareVersion(QStringLiteral("12"));

        // Both states short of connected are tried. The firmware version set above shows that
        // holding data is not enough to get a section.
        for (qint32 state : { 0, 1 }) {
            connection->SetState(state);
            QJsonObject json;
            model->ToJson(json);
            QVERIFY2(json.isEmpty(), qPrintable(QString::number(state)));
        }
        connection->ReportState(V9ConnectionHandler::STATE_CONNECTED);
        QJsonObject json;
        model->ToJson(json);
        // Comparing the full list of keys makes a stray second section fail as well.
        QCOMPARE(json.keys(), QStringList { section });
        QCOMPARE(json.value(section).toObject().value("firmware_version").toString(), QStringLiteral("12"));

        // Disconnecting hides the section again, though the values were not reset.
        connection->ReportState(V9ConnectionHandler::STATE_DISCONNECTED);
        QJsonObject afterDisconnect;
        model->ToJson(afterDisconnect);
        QVERIFY(afterDisconnect.isEmpty());
    }

    // What a report does depends on the state before it. From 0, a 2 gives state 2 and a log line,
    // and a second 2 logs nothing more. A 1 after that logs the disconnect and leaves state 0, not
    // 1; a further 1 then gives state 1 without a second disconnect line. A 0 leads back to state
    // 0 with a line of its own.
    void ReportedStatesAreLoggedOnce()
    {
        BelmixSpecification belmix;
        // Serial number and firmware version must be set before the report, since the connect line
        // quotes them.
        belmix.SetSerialNumber(123);
        belmix.SetFirmwareVersion(QStringLiteral("7"));
        LogCapture log;
        belmix.ReportState(2);
        QCOMPARE(belmix.GetState(), 2);
        QVERIFY(log.Contains(QStringLiteral("kx.device.belmix: Connected serial number: 123")));
        QVERIFY(log.Contains(QStringLiteral("firmware version: \"7\"")));
        belmix.ReportState(2);
        QCOMPARE(log.Count(QStringLiteral("Connected serial number:")), 1);

        belmix.ReportState(1);
        QCOMPARE(belmix.GetState(), 0);
        QCOMPARE(log.Count(QStringLiteral("Disconnected serial number: 123")), 1);
        belmix.ReportState(1);
        QCOMPARE(belmix.GetState(), 1);
        QCOMPARE(log.Count(QStringLiteral("Disconnected serial number:")), 1);

        belmix.ReportState(0);
        QVERIFY(log.Contains(QStringLiteral("Set state to uninitialized")));
        QCOMPARE(belmix.GetState(), 0);
    }

    // The whole is 2 if both parts are 2. In the other rows it is 1, even when both parts are 0. A
    // section depends on its own part alone, so a half-connected Corvane still writes one.
    // QJsonObject sorts its keys, hence ble before cc.
    void CorvaneIsConnectedWhenBothBoardsAre_data()
    {
        QTest::addColumn<qint32>("cc");
        QTest::addColumn<qint32>("ble");
        QTest::addColumn<qint32>("state");
        QTest::addColumn<QStringList>("sections");
        QTest::newRow("both connected") << 2 << 2 << 2 << QStringList { "corvane_ble", "corvane_cc" };
        QTest::newRow("cc only") << 2 << 0 << 1 << QStringList { "corvane_cc" };
        QTest::newRow("ble only") << 1 << 2 << 1 << QStringList { "corvane_ble" };
        QTest::newRow("none") << 0 << 0 << 1 << QStringList {};
    }
    void CorvaneIsConnectedWhenBothBoardsAre()
    {
        QFETCH(qint32, cc);
        QFETCH(qint32, ble);
        QFETCH(qint32, state);
        QFETCH(QStringList, sections);
        CorvaneCCSpecification ccPart;
        CorvaneBLESpecification blePart;
        // The whole works on the parts through pointers, so they are declared first and outlive
        // it.
        CorvaneSpecification corvane(&ccPart, &blePart);
        ccPart.SetState(cc);
        blePart.SetState(ble);
        ccPart.SetFirmwareVersion(QStringLiteral("1.1"));
        blePart.SetFirmwareVersion(QStringLiteral("2.2"));
        QCOMPARE(corvane.GetState(), state);
        QJsonObject json;
        corvane.ToJson(json);
        QCOMPARE(json.keys(), sections);
        QCOMPARE(corvane.GetCcFirmwareVersion(), QStringLiteral("1.1"));
        QCOMPARE(corvane.GetBleFirmwareVersion(), QStringLiteral("2.2"));
        // A reset of the whole has to reach both parts.
        corvane.Reset();
        QVERIFY(ccPart.GetFirmwareVersion().isEmpty() && blePart.GetFirmwareVersion().isEmpty());
    }

    // The rf texts rise by 4 from -20 and the adjust texts by 2 from -4, so index 3 gives -8dBm
    // and +2dBm. With all bits set, the rf power reads "Not set" and does not warn, while the
    // power adjust treats the same value as out of range.
    void PowerTables_data()
    {
        QTest::addColumn<bool>("ble");
        QTest::addColumn<quint32>("index");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("warns");
        const char* const rf[] = { "-20dBm", "-16dBm", "-12dBm", "-8dBm", "-4dBm" };
        const char* const adjust[] = { "-4dBm", "-2dBm", "0dBm", "+2dBm", "+4dBm" };
        for (quint32 i = 0; i < 5; ++i) {
            QTest::addRow("rf %u", i) << true << i << rf[i] << false;
            QTest::addRow("adjust %u", i) << false << i << adjust[i] << false;
        }
        QTest::newRow("rf not set") << true << 0xFFFFFFFFu << "Not set" << false;
        QTest::newRow("rf beyond") << true << 5u << "" << true;
        QTest::newRow("adjust beyond") << false << 5u << "" << true;
        QTest::newRow("adjust all bits") << false << 0xFFFFFFFFu << "" << true;
    }
    void PowerTables()
    {
        QFETCH(bool, ble);
        QFETCH(quint32, index);
        QFETCH(QString, text);
        QFETCH(bool, warns);
        LogCapture log;
        QString result;
        if (ble) {
            CorvaneBLESpecification deviceModel;
            // Index 0 first puts a text in place, so the row past the table shows that the old
            // text is cleared and not kept.
            deviceModel.SetRfPower(0);
            deviceModel.SetRfPower(index);
            result = deviceModel.GetRfPower();
            // Checked in both directions: a row with a valid index fails if the warning appears.
            QCOMPARE(
                log.Contains(QStringLiteral("kx.device.corvane.ble: Received power which is out of range")),
                warns);
        } else {
            BelmixSpecification deviceModel;
            deviceModel.SetPowerAdjust(0);
            deviceModel.SetPowerAdjust(index);
            result = deviceModel.GetPowerAdjust();
            QCOMPARE(
                log.Contains(QStringLiteral("kx.device.belmix: Received power adjust which is out of range")),
                warns);
        }
        QCOMPARE(result, text);
    }

    // Address and pin are both read low byte first: 0x44332211 gives 11:22:33:44, and 0x6655 adds
    // 55:66. The pin joins its four bytes as decimal numbers without separator or padding, so
    // 0x0000640A is 10, 100, 0 and 0 and reads 1010000.
    void CorvaneBleSection_data()
    {
        QTest::addColumn<quint32>("high");
        QTest::addColumn<quint32>("low");
        QTest::addColumn<quint32>("pin");
        QTest::addColumn<QString>("mac");
        QTest::addColumn<QString>("pinText");
        QTest::newRow("example") << 0x44332211u << 0x00006655u << 0x04030201u << "11:22:33:44:55:66"
                                 << "1234";
        QTest::newRow("no leading zeros") << 10u << 0u << 0x0000640Au << "A:0:0:0:0:0"
                                          << "1010000";
        // From 0xABCD0F0E just the bytes 0x0E and 0x0F are used, printed as E and F.
        QTest::newRow("upper bytes of low ignored")
            << 0xFFFFFFFFu << 0xABCD0F0Eu << 0xFFFFFFFFu << "FF:FF:FF:FF:E:F"
            << "255255255255";
    }
    void CorvaneBleSection()
    {
        QFETCH(quint32, high);
        QFETCH(quint32, low);
        QFETCH(quint32, pin);
        QFETCH(QString, mac);
        QFETCH(QString, pinText);
        CorvaneBLESpecification ble;
        ble.SetMacHigh(high);
        ble.SetMacLow(low);
        ble.SetDefaultPin(pin);
        ble.SetRfPower(2);
        ble.ReportState(2);
        QJsonObject json;
        ble.ToJson(json);
        const QJsonObject section = json.value("corvane_ble").toObject();
        QCOMPARE(section.value("mac_address").toString(), mac);
        QCOMPARE(section.value("default_pincode").toString(), pinText);
        QCOMPARE(section.value("rf_power").toString(), QStringLiteral("-12dBm"));
        // The count catches keys that are not checked by name, so it has to change along with the
        // section.
        QCOMPARE(section.size(), 12);

        ble.Reset();
        // After Reset the address still has six parts, each 0, while pin and power turn into empty
        // texts.
        QCOMPARE(ble.GetMacAddress(), QStringLiteral("0:0:0:0:0:0"));
        QVERIFY(ble.GetDefaultPin().isEmpty() && ble.GetRfPower().isEmpty());
    }

    void BelmixSection()
    {
        BelmixSpecification belmix;
        belmix.SetPowerAdjust(3);
        belmix.SetSerialNumber(123);
        belmix.ReportState(2);
        QJsonObject json;
        belmix.ToJson(json);
        const QJsonObject section = json.value("belmix").toObject();
        QCOMPARE(section.value("power_adjust").toString(), QStringLiteral("+2dBm"));
        QCOMPARE(section.value("serial_number").toString(), QStringLiteral("123"));
        // The readable text is the serial number itself here, whereas a transponder shows its
        // transponder number.
        QCOMPARE(section.value("serial_number_text").toString(), QStringLiteral("123"));
        belmix.Reset();
        QVERIFY(belmix.GetPowerAdjust().isEmpty());
    }

    void SerialNumberOverride()
    {
        CorvaneCCSpecification cc;
        // While nothing is set, the number reads 0 and the text says Invalid.
        QCOMPARE(cc.GetSerialNumberText(), QStringLiteral("Invalid"));
        QCOMPARE(cc.GetSerialNumber(), 0);
        cc.SetSerialNumber(123);
        QCOMPARE(cc.GetSerialNumber(), 123);
        QCOMPARE(cc.GetSerialNumberText(), QStringLiteral("123"));
        // The number is given as signed but shown as unsigned 32 bits, so -1 becomes 4294967295,
        // in the JSON too.
        cc.SetSerialNumber(-1);
        QCOMPARE(cc.GetSerialNumberText(), QStringLiteral("4294967295"));
        cc.ReportState(2);
        QJsonObject json;
        cc.ToJson(json);
        QCOMPARE(json.value("corvane_cc").toObject().value("serial_number").toString(),
            QStringLiteral("4294967295"));
        QCOMPARE(json.value("corvane_cc").toObject().size(), 9);
    }

    void TarvoSection()
    {
        TarvoSpecification tarvo;
        tarvo.SetMicrocontrollerId(0, -1);
        tarvo.SetMicrocontrollerId(1, 0x1234ABCD);
        tarvo.SetMicrocontrollerId(2, 7);
        // Ids 0 to 2 are the ones the section shows. Index 3 lies past them, and the call must
        // neither disturb the others nor add a key.
        tarvo.SetMicrocontrollerId(3, 99);
        tarvo.UpdateClock(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC));
        tarvo.ReportState(2);
        QJsonObject json;
        tarvo.ToJson(json);
        const QJsonObject section = json.value("key").toObject();
        QCOMPARE(section.value("microcontroller_ID0").toString(), QStringLiteral("4294967295"));
        // This is 0x1234ABCD in decimal; the info page writes the ids in hexadecimal instead.
        QCOMPARE(section.value("microcontroller_ID1").toString(), QStringLiteral("305441741"));
        QCOMPARE(section.value("microcontroller_ID2").toString(), QStringLiteral("7"));
        // Milliseconds since 1970, held as text: 1714979289 seconds times 1000.
        QCOMPARE(section.value("clock_time").toString(), QStringLiteral("1714979289000"));
        QCOMPARE(section.size(), 13);
    }

    // An earlier time does not turn the clock back. The trace is 12:00:00, then 12:00:01 when the
    // same time comes again, still 12:00:01 after a report of 11:59:00, and 12:00:30 when that
    // later time arrives.
    void TarvoClock()
    {
        TarvoSpecification tarvo;
        QVERIFY(tarvo.IsClockStateUnknown());
        QVERIFY(!tarvo.IsClockValid());
        const QDateTime clock(QDate(2024, 1, 1), QTime(12, 0, 0), Qt::UTC);
        tarvo.UpdateClock(clock);
        QCOMPARE(tarvo.GetClock(), clock);
        tarvo.UpdateClock(clock);
        QCOMPARE(tarvo.GetClock(), clock.addSecs(1));
        tarvo.UpdateClock(clock.addSecs(-60));
        QCOMPARE(tarvo.GetClock(), clock.addSecs(1));
        tarvo.UpdateClock(clock.addSecs(30));
        QCOMPARE(tarvo.GetClock(), clock.addSecs(30));
        // A reply with a date that does not exist leaves the clock alone.
        tarvo.UpdateClock(QDateTime(QDate(2024, 2, 30), QTime(0, 0), Qt::UTC));
        QCOMPARE(tarvo.GetClock(), clock.addSecs(30));

        tarvo.SetClockValid(false);
        // Validity has three states: it is unknown until told, and being told false is not the
        // same as unknown.
        QVERIFY(!tarvo.IsClockValid() && !tarvo.IsClockStateUnknown());
        tarvo.SetClockValid(true);
        QVERIFY(tarvo.IsClockValid());
        tarvo.Reset();
        QVERIFY(tarvo.IsClockStateUnknown());
        // Built without Qt::UTC, so this is midnight in local time. The seconds depend on the
        // machine's time zone, and the expected value has to be built the same way.
        QCOMPARE(tarvo.GetClock().toSecsSinceEpoch(),
            QDateTime(QDate(1970, 1, 1), QTime(0, 0)).toSecsSinceEpoch());
        QVERIFY(tarvo.GetMicrocontrollerId(0).isEmpty());
    }

    void TarvoInfoPage()
    {
        TarvoSpecification tarvo;
        QVERIFY(!tarvo.HasVersions());
        tarvo.SetHardwareVersion(2);
        tarvo.SetFirmwareVersion(QStringLiteral("31"));
        QVERIFY(tarvo.HasVersions());
        tarvo.SetBatchIndex(9);
        tarvo.SetMicrocontrollerId(0, -1);
        tarvo.SetMicrocontrollerId(1, 0xAB);
        tarvo.UpdateClock(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC));
        QString html = tarvo.GetInfoHtml();
        QVERIFY2(html.startsWith("<table><tr><td>Serial number:<br>"), qPrintable(html));
        QVERIFY(html.contains(
            "Batch index:<br>Unique Device ID (0):<br>Unique Device ID (1):<br>Unique Device ID "
            "(2):<br>Time:</td>"));
        // The id of -1 shows as eight F digits, 0xAB is not padded, and the third id, never set,
        // reads 0x0. The time reads "clock defect" although a time was stored, because the clock
        // has not been marked valid.
        QVERIFY2(html.contains("<br>9<br>0xFFFFFFFF<br>0xAB<br>0x0<br>clock defect</td>"), qPrintable(html));
        tarvo.SetClockValid(true);
        html = tarvo.GetInfoHtml();
        // Once the clock is valid the time appears to the minute; the 9 seconds are left out.
        QVERIFY2(html.contains("<br>0x0<br>2024-05-06 07:08 (UTC)</td>"), qPrintable(html));
    }

    void TarvoLogRecords()
    {
        TarvoSpecification tarvo;
        tarvo.SetSerialNumber(555);
        tarvo.ReportState(2);
        QVERIFY(tarvo.IsDiagnosticsEmpty());

        // One day after the start of 2000 is 946684800 + 86400 = 946771200 seconds since 1970,
        // expected below in milliseconds.
        AppendInChunks(tarvo, LogRecord(86400, TransponderRecord(0x6000001, 564, 1234567, 2)));
        tarvo.ProcessDiagnosticsRecord();
        // Odd values do not cause the record to be dropped: product 999 keeps its number, -1 turns
        // into 4294967295 and battery index 9 gives an empty text.
        AppendInChunks(tarvo, LogRecord(0, TransponderRecord(42, 999, -1, 9)));
        tarvo.ProcessDiagnosticsRecord();
        QVERIFY(!tarvo.IsDiagnosticsEmpty());

        QJsonArray records;
        // Taking the records fills the array and empties the model, so they are handed out once.
        tarvo.TakeDiagnostics(records);
        QVERIFY(tarvo.IsDiagnosticsEmpty());
        QCOMPARE(records.size(), 2);

        const QJsonObject first = records.at(0).toObject();
        // The "key" section holds the Tarvo's own data, serial number 555 included, and is there
        // because the Tarvo was reported connected.
        QCOMPARE(first.keys(), QStringList({ "key", "timestamp", "tx" }));
        QCOMPARE(first.value("timestamp").toString(), QStringLiteral("946771200000"));
        QCOMPARE(first.value("key").toObject().value("serial_number").toString(), QStringLiteral("555"));
        const QJsonObject tx = first.value("tx").toObject();
        // A fuse state of 0 would read Virgin, so the empty text shows that the record does not
        // supply one.
        const QJsonObject expectedTx {
            { "serial_number", "100663297" },
            { "serial_number_text", "1234567" },
            { "batch_id", "77" },
            { "batch_index", "" },
            { "product_id", "Personal Kart" },
            { "production_date_utc", 1600000000.0 },
            { "production_date", "2020-09-13T12:26:40Z" },
            { "hardware_version", "3" },
            { "firmware_version", "262" },
            { "battery_status", "Draining" },
            { "fuse_state", "" },
            { "transponder_number", "1234567" },
        };
        QCOMPARE(tx, expectedTx);

        const QJsonObject second = records.at(1).toObject().value("tx").toObject();
        QCOMPARE(records.at(1).toObject().value("timestamp").toString(), QStringLiteral("946684800000"));
        QCOMPARE(second.value("transponder_number").toString(), QStringLiteral("4294967295"));
        QCOMPARE(second.value("product_id").toString(), QStringLiteral("999"));
        QCOMPARE(second.value("battery_status").toString(), QString());
    }

    // The Tarvo never reports a connection here. Its record is kept all the same, and the "tx"
    // section appears without the "key" section beside it.
    void LogRecordsWithoutTheTarvosSectionWhileDisconnected()
    {
        TarvoSpecification tarvo;
        AppendInChunks(tarvo, LogRecord(1, TransponderRecord(1, 561, 5, 0)));
        tarvo.ProcessDiagnosticsRecord();
        QJsonArray records;
        tarvo.TakeDiagnostics(records);
        QCOMPARE(records.at(0).toObject().keys(), QStringList({ "timestamp", "tx" }));
    }

    void IncompleteLogRecordIsDropped()
    {
        TarvoSpecification tarvo;
        tarvo.ReportState(2);
        const QByteArray record = LogRecord(1, TransponderRecord(1, 561, 5, 0));
        // 40 bytes are the 8-byte header and 32 bytes of the transponder record, whose end is cut
        // off.
        AppendInChunks(tarvo, record.left(40));
        LogCapture log;
        tarvo.ProcessDiagnosticsRecord();
        QVERIFY(tarvo.IsDiagnosticsEmpty());
        QVERIFY(
            log.Contains(QStringLiteral("kx.device.tarvo: Dropped an incomplete log record of 40 bytes")));

        // The buffer starts afresh, so the next whole record is read correctly.
        AppendInChunks(tarvo, record);
        tarvo.ProcessDiagnosticsRecord();
        QVERIFY(!tarvo.IsDiagnosticsEmpty());
        // ClearDiagnostics discards the kept records without handing them out, unlike
        // TakeDiagnostics.
        tarvo.ClearDiagnostics();
        QVERIFY(tarvo.IsDiagnosticsEmpty());
    }
};

QC_TEST_MAIN(TestV9Specifications)
#include "tst_v9devicedata.moc"
