/*
 * Checks how a transponder model turns raw numbers, set one by one or read from a byte record,
 * into texts, JSON, HTML and signals. Table tests come in pairs: the slot ending in _data fills
 * columns and rows, and its partner runs once per row with a fresh model. Most models are built
 * without a firmware target; the update test passes a fake one that notes which version it was
 * asked about. Signals for a changed number or battery time are counted right after the setter,
 * while Updated needs the event loop to run and is waited for.
 */
#include "support/TestEnvironment.h"

#include "model/FirmwareTargetInterface.h"
#include "model/TransponderData.h"

#include <QJsonObject>
#include <QSignalSpy>

namespace {
// The download target's rule, with the server's answer given.
class ServerVersion : public FirmwareTargetInterface {
public:
    explicit ServerVersion(const QString& version)
        : m_version(version)
    {
    }
    // An empty server version or a version of 0 gives no difference. Otherwise the server's text
    // is compared with the decimal text of the number, so "262" matches 262 while "0262" would
    // not.
    bool IsDifferentFrom(quint16 version) const override
    {
        // Noted before the rule runs, so a test also sees the questions that are answered with
        // false.
        asked.append(version);
        return !m_version.isEmpty() && version != 0 && m_version != QString::number(version);
    }
    // Mutable because the interface makes the question const, yet the fake has to note it.
    mutable QList<quint16> asked;

private:
    QString m_version;
};

// A null pointer with a type, so a call plainly means the constructor that takes a target and not
// the one that takes a byte record.
FirmwareTargetInterface* const NoTarget = nullptr;
}

class TestTransponderSpecification : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // An id without a name shows as its decimal number, as 600 does, and an id never set shows as
    // 0. Ids 564 and 568 have different product names but share a type name and count as karts. An
    // empty kind means that none of the three kind checks may answer true.
    void ProductKinds_data()
    {
        QTest::addColumn<bool>("set");
        QTest::addColumn<qint32>("productId");
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("typeName");
        QTest::addColumn<QString>("kind");
        QTest::newRow("car/bike") << true << 561 << "CarBike"
                                  << "V9 Car/Bike Transponder"
                                  << "carbike";
        QTest::newRow("personal kart") << true << 564 << "Personal Kart"
                                       << "V9 Kart Transponder"
                                       << "kart";
        QTest::newRow("mx") << true << 566 << "MX"
                            << "V9 MX Transponder"
                            << "mx";
        QTest::newRow("rental kart") << true << 568 << "Rental Kart"
                                     << "V9 Kart Transponder"
                                     << "kart";
        QTest::newRow("other") << true << 600 << "600"
                               << "V9 Transponder"
                               << "";
        QTest::newRow("never set") << false << 0 << "0"
                                   << "V9 Transponder"
                                   << "";
    }
    void ProductKinds()
    {
        QFETCH(bool, set);
        QFETCH(qint32, productId);
        QFETCH(QString, product);
        QFETCH(QString, typeName);
        QFETCH(QString, kind);
        TransponderSpecification transponder(NoTarget);
        // The last row skips the setter, so it reads the defaults of a new model and not an id of
        // 0 that was set.
        if (set) {
            transponder.SetProductId(productId);
        }
        QCOMPARE(transponder.GetProductId(), product);
        QCOMPARE(transponder.GetTypeName(), typeName);
        // Comparing with the row's kind checks both ways: for 561 car/bike must be true, and kart
        // and MX must be false.
        QCOMPARE(transponder.IsCarBike(), kind == "carbike");
        QCOMPARE(transponder.IsKart(), kind == "kart");
        QCOMPARE(transponder.IsMX(), kind == "mx");
        // The free function has to give the same text as the model for the same id.
        if (set) {
            QCOMPARE(TransponderProductText(productId), product);
        }
    }

    // The named values are not a plain run: 3 has no name although 2 and 4 do, and 8 has one
    // again. The values without a name read Unknown and not an empty text, unlike the battery
    // table.
    void FuseStates_data()
    {
        QTest::addColumn<quint32>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0u << "Virgin";
        QTest::newRow("1") << 1u << "Open";
        QTest::newRow("2") << 2u << "Protected";
        QTest::newRow("3") << 3u << "Unknown";
        QTest::newRow("4") << 4u << "Killed";
        QTest::newRow("8") << 8u << "Boot";
        QTest::newRow("255") << 255u << "Unknown";
    }
    void FuseStates()
    {
        QFETCH(quint32, value);
        QFETCH(QString, text);
        TransponderSpecification transponder(NoTarget);
        transponder.SetFuseState(value);
        QCOMPARE(transponder.GetFuseState(), text);
    }

    // Indexes 0 to 3 have a text, and 4, the first past them, gives an empty one. In the last row
    // the cast in the test keeps the low byte of 0x102, which is 2.
    void BatteryStates_data()
    {
        QTest::addColumn<quint32>("index");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0u << "Full";
        QTest::newRow("1") << 1u << "Charging";
        QTest::newRow("2") << 2u << "Draining";
        QTest::newRow("3") << 3u << "Empty";
        QTest::newRow("4") << 4u << "";
        QTest::newRow("taken as 8 bits") << 0x102u << "Draining";
    }
    void BatteryStates()
    {
        QFETCH(quint32, index);
        QFETCH(QString, text);
        TransponderSpecification transponder(NoTarget);
        // Starting from Full lets the row for 4 prove that an index without a text clears the
        // earlier one instead of leaving it.
        transponder.SetStatusText(0);
        transponder.SetStatusText(static_cast<quint8>(index));
        QCOMPARE(transponder.GetStatusText(), text);
    }

    void TransponderNumberNamesTheTransponder()
    {
        TransponderSpecification transponder(NoTarget);
        QSignalSpy label(&transponder, &TransponderSpecification::TransponderLabelCreated);
        QSignalSpy updated(&transponder, &DeviceModelInterface::Updated);
        // A new model posts an update of its own. It is waited for and cleared so that the update
        // read below belongs to the number.
        QVERIFY(updated.wait(5000));
        updated.clear();

        transponder.SetTransponderNumber(1234567);
        // Repeating the number must not emit the label signal again, hence a count of 1 after two
        // calls.
        transponder.SetTransponderNumber(1234567);
        QCOMPARE(label.count(), 1);
        QCOMPARE(transponder.GetTransponderNumber(), QStringLiteral("1234567"));
        // The serial number text follows the transponder number, though no serial number was set
        // here.
        QCOMPARE(transponder.GetSerialNumberText(), QStringLiteral("1234567"));
        QVERIFY(updated.wait(5000));
        QCOMPARE(updated.takeFirst().at(0).toUInt(), 1u);

        // The number is shown as unsigned 32 bits, so -1 reads as 4294967296 - 1.
        transponder.SetTransponderNumber(-1);
        QCOMPARE(label.count(), 2);
        QCOMPARE(transponder.GetSerialNumberText(), QStringLiteral("4294967295"));
    }

    void BatteryTimeChangesAreAnnounced()
    {
        TransponderSpecification transponder(NoTarget);
        QSignalSpy battery(&transponder, &TransponderSpecification::BatteryInfoReceived);
        transponder.SetBatteryTime(3600);
        // The second 3600 changes nothing and stays silent. Going back to 0 is a change like any
        // other and gives the second signal.
        transponder.SetBatteryTime(3600);
        QCOMPARE(battery.count(), 1);
        QCOMPARE(transponder.GetBatteryTime(), 3600);
        transponder.SetBatteryTime(0);
        QCOMPARE(battery.count(), 2);
    }

    // The limit lies between 4 and 5, and the comparison is by number: as text, 262 would sort
    // before 5 and fail. An empty version counts as too old.
    void MinimumFirmwareForBattery_data()
    {
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<bool>("enough");
        QTest::newRow("4") << "4" << false;
        QTest::newRow("5") << "5" << true;
        QTest::newRow("262") << "262" << true;
        QTest::newRow("empty") << "" << false;
    }
    void MinimumFirmwareForBattery()
    {
        QFETCH(QString, firmware);
        QFETCH(bool, enough);
        TransponderSpecification transponder(NoTarget);
        transponder.SetFirmwareVersion(firmware);
        QCOMPARE(transponder.HasMinimumFirmware(), enough);
    }

    // The asked column holds the 16-bit number that must reach the target, which shows how the
    // text is converted. Empty text arrives as 0, which the fake answers with false.
    void FirmwareUpdate_data()
    {
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<bool>("update");
        QTest::addColumn<quint16>("asked");
        QTest::newRow("same") << "262" << false << quint16(262);
        QTest::newRow("older") << "261" << true << quint16(261);
        QTest::newRow("unknown") << "" << false << quint16(0);
        // 65798 cut to 16 bits is 262, the server's version.
        QTest::newRow("cut to 16 bits") << "65798" << false << quint16(262);
    }
    void FirmwareUpdate()
    {
        QFETCH(QString, firmware);
        QFETCH(bool, update);
        QFETCH(quint16, asked);
        // Declared before the model that points to it, so it is destroyed after the model.
        ServerVersion server(QStringLiteral("262"));
        TransponderSpecification transponder(&server);
        transponder.SetFirmwareVersion(firmware);
        QCOMPARE(transponder.IsFirmwareUpdateAvailable(), update);
        // A list with one entry also proves that the target is asked exactly once.
        QCOMPARE(server.asked, QList<quint16> { asked });

        // Version 1 would differ from the fake's 262, but with no target to ask the answer is no.
        TransponderSpecification withoutTarget(NoTarget);
        withoutTarget.SetFirmwareVersion(QStringLiteral("1"));
        QVERIFY(!withoutTarget.IsFirmwareUpdateAvailable());
    }

    void SectionTx()
    {
        TransponderSpecification transponder(NoTarget);
        transponder.SetSerialNumber(0x6000001);
        transponder.SetProductId(566);
        transponder.SetTransponderNumber(42);
        transponder.SetStatusText(1);
        transponder.SetFuseState(2);
        transponder.SetRtcDays(5);
        QJsonObject json;
        // Values alone do not bring out the section: until state 2 is reported, ToJson must leave
        // the object as it was.
        transponder.ToJson(json);
        QVERIFY(json.isEmpty());

        transponder.ReportState(2);
        transponder.ToJson(json);
        // The whole object is compared, so a key too many fails as well; the clock set by
        // SetRtcDays must therefore not appear. Values never set come out as empty texts, or as 0
        // for the production seconds. 0x6000001 is 100663297 in decimal.
        const QJsonObject expected {
            { "serial_number", "100663297" },
            { "serial_number_text", "42" },
            { "batch_id", "" },
            { "batch_index", "" },
            { "product_id", "MX" },
            { "production_date_utc", 0.0 },
            { "production_date", "" },
            { "hardware_version", "" },
            { "firmware_version", "" },
            { "battery_status", "Charging" },
            { "fuse_state", "Protected" },
            { "transponder_number", "42" },
        };
        QCOMPARE(json, QJsonObject({ { "tx", expected } }));
    }

    void RecordConstructor()
    {
        QByteArray record(TransponderSpecification::RecordSize, '\0');
        // Fields are little-endian: the last two bytes, 0x06 and 0x01, make 0x0106 = 262. The
        // array covers offsets 0 to 23, and the rest of the record stays zero.
        const uchar bytes[] = { 0x01, 0x00, 0x00, 0x06, // serial 0x6000001
            0xFB, 0xFF, 0xFF, 0xFF, // batch id -5
            0x31, 0x02, 0x00, 0x00, // product 561
            0x00, 0xF1, 0x53, 0x5F, // 1599336704
            0x87, 0xD6, 0x12, 0x00, // number 1234567
            0x04, 0x00, // hardware 4
            0x06, 0x01 }; // firmware 262
        memcpy(record.data(), bytes, sizeof(bytes));
        // The battery index sits apart from the other fields, at offset 28.
        record[28] = 3;
        TransponderSpecification transponder(record);
        // A whole record puts the model in state 2 without a ReportState call.
        QCOMPARE(transponder.GetState(), 2);
        QCOMPARE(transponder.GetSerialNumber(), 0x6000001);
        // The batch id is shown as unsigned too: 4294967296 - 5 = 4294967291.
        QCOMPARE(transponder.GetBatchId(), QStringLiteral("4294967291"));
        QCOMPARE(transponder.GetProductId(), QStringLiteral("CarBike"));
        QCOMPARE(transponder.GetProductionDate(), QDateTime::fromSecsSinceEpoch(1599336704, Qt::UTC));
        QCOMPARE(transponder.GetTransponderNumber(), QStringLiteral("1234567"));
        QCOMPARE(transponder.GetHardwareVersion(), QStringLiteral("4"));
        QCOMPARE(transponder.GetFirmwareVersion(), QStringLiteral("262"));
        QCOMPARE(transponder.GetStatusText(), QStringLiteral("Empty"));
        QVERIFY(!transponder.IsFirmwareUpdateAvailable());

        // A short record is refused rather than read beyond its end.
        TransponderSpecification shortRecord(record.left(20));
        QCOMPARE(shortRecord.GetSerialNumber(), 0);
        QCOMPARE(shortRecord.GetState(), 0);
    }

    void InfoPageAndReset()
    {
        TransponderSpecification transponder(NoTarget);
        transponder.SetSerialNumber(9);
        QVERIFY(transponder.GetInfoHtml().isEmpty());
        transponder.SetHardwareVersion(2);
        transponder.SetTransponderNumber(77);
        transponder.SetStatusText(0);
        transponder.SetFuseState(8);
        const QString html = transponder.GetInfoHtml();
        // The firmware version was never set, yet the page is built and keeps its label.
        QVERIFY2(html.contains("Firmware Version:<br>Transponder number:<br>Battery:<br>Fuse:</td>"),
            qPrintable(html));
        // The values stand in the last cell in the same order as the labels in the cell before, so
        // a new row needs its label and its value at matching places.
        QVERIFY2(html.endsWith("<br>77<br>Full<br>Boot</td></tr></table>"), qPrintable(html));

        // Battery time and eligibility leave their defaults first, so the checks below show that
        // Reset clears them.
        transponder.SetBatteryTime(100);
        transponder.MarkEligible();
        transponder.Reset();
        QCOMPARE(transponder.GetBatteryTime(), 0);
        QVERIFY(transponder.GetStatusText().isEmpty());
        QVERIFY(transponder.GetFuseState().isEmpty());
        QVERIFY(transponder.GetTransponderNumber().isEmpty());
        QVERIFY(!transponder.IsEligible());
    }
};

// The class with Q_OBJECT lives in a .cpp file, so the moc output has to be included after it;
// without that the program does not link.
QC_TEST_MAIN(TestTransponderSpecification)
#include "tst_transponderdata.moc"
