/*
 * Checks the transponder model, its protocol and the cradle model's bookkeeping without a cradle.
 * Hand-built replies go into the protocol, the decoded values are read back from the model, and
 * follow-up requests are caught by a recording scanner. A message is one command byte, four serial
 * number bytes and the payload, so a part number sits at index 5. The in-memory settings are
 * shared by all tests, so a test that changes one has to undo it.
 */
#include "support/TestEnvironment.h"

#include "VistrelTimer/VistrelTimerCradleModel.h"
#include "VistrelTimer/VistrelTimerFactory.h"
#include "VistrelTimer/VistrelTimerTransponderController.h"
#include "VistrelTimer/VistrelTimerTransponderDeviceProperties.h"
#include "VistrelTimer/VistrelTimerTransponderModel.h"
#include "VistrelTimer/VistrelTimerTransponderProtocol.h"
#include "model/DeviceMapEntry.h"
#include "model/DeviceScannerInterface.h"
#include "network/MemorySettings.h"

#include <QJsonObject>
#include <QSignalSpy>

namespace {
// Not zero, because tagging a message for serial number 0 logs a warning.
constexpr SerialNumber_t Serial = 0x00c0ffee;

// Takes ints so that values above 127, such as 0xB9, can be listed without a narrowing error.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (const int value : values) {
        bytes.append(char(value));
    }
    return bytes;
}

// Command and serial number, then the given bytes.
QByteArray Reply(int command, const QByteArray& payload = {})
{
    // Requests and replies start alike, so the tests build expected requests with this as well.
    return VistrelTimerTransponderProtocol::MakeTimerCommand(quint8(command), Serial) + payload;
}

// Records the tagged requests a transponder protocol hands to its scanner.
class RecordingScanner : public DeviceScannerInterface {
public:
    RecordingScanner()
        : DeviceScannerInterface(nullptr, nullptr, nullptr)
    {
    }
    void Scan() override { }
    DeviceScannerModelInterface* GetDeviceScannerModel() override { return nullptr; }
    // Keeps requests in the order sent and answers none, so a test sees only what its own step
    // triggered.
    void OnSendMessage(QByteArray Message) override { sent.append(Message); }
    QList<QByteArray> sent;
};

// Spelled out by hand rather than with AddRoutingTag, so the format is checked independently:
// decimal serial number, "TN", raw request, here starting with 12648430TN.
QByteArray Tagged(const QByteArray& request) { return QByteArray::number(Serial) + "TN" + request; }
}

class TestVistrelTimerTransponder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        RegisterSerialNumberMetaTypes();
        settings = MemorySettings::Install();
    }

    void announcesEachChangeOnceAndTheCoilsNever()
    {
        VistrelTimerTransponderModel model(Serial);
        QSignalSpy notices(&model, &DeviceModelInterface::RestartUpdateNotificationTimer);
        QSignalSpy updated(&model, &DeviceModelInterface::Updated);
        notices.clear();
        model.SetTemperatureHigh(5);
        model.SetTemperatureHigh(5);
        model.SetHardFaultPc(1);
        model.SetHardFaultLr(2);
        model.SetCoil(9, 0);
        model.SetCoil(9, 0);
        // Six setter calls give three notices: the repeated temperature changes nothing, and coil
        // values are stored without a notice.
        QCOMPARE(notices.count(), 3);
        // A notice carries a bit number, not a mask. The two hard fault values share bit 19.
        QCOMPARE(notices[0][0].toUInt(), 23u);
        QCOMPARE(notices[1][0].toUInt(), 19u);
        QCOMPARE(notices[2][0].toUInt(), 19u);
        QCOMPARE(model.GetCoil(0), 9);
        // Coils are numbered 0 to 2. Reading outside that range gives 0, while writing outside it
        // logs a warning.
        QCOMPARE(model.GetCoil(3), 0);
        QCOMPARE(model.GetCoil(-1), 0);
        // The expected message has to be registered before the call that logs it, and the test
        // fails if it never comes.
        QTest::ignoreMessage(QtWarningMsg, "Invalid coil index: 3");
        model.SetCoil(4, 3);
        QVERIFY(updated.wait(3000));
        // The burst of changes is gathered into one update whose mask has bit n set for notice n.
        // Bits 19 and 23 together are 0x880000; other bits may be set too.
        QCOMPARE(updated.count(), 1);
        const unsigned mask = updated[0][0].toUInt();
        QVERIFY(mask & (1u << 19));
        QVERIFY(mask & (1u << 23));
    }

    void postsEveryReadingInItsDiagnosticsSection()
    {
        VistrelTimerTransponderModel model(Serial);
        QJsonObject section;
        model.ToJson(section);
        const QJsonObject tx = section.value("tx").toObject();
        for (const char* key : { "battery_status", "total_hits", "total_wake_ups", "watchdog_resets",
                 "error_flags", "coil_1", "coil_2", "coil_3", "debug_counter", "hard_fault_pc",
                 "hard_fault_lr", "rtc_alarms", "as_wake_ups", "temperature_low", "temperature_high",
                 "temperature_current", "runmode_switches" }) {
            QVERIFY2(tx.contains(key), key);
            // The default of -1 tells a value that is missing or not a number from a real zero.
            QCOMPARE(tx.value(key).toInt(-1), 0);
        }
        QCOMPARE(tx.value("read_out_protected"), QJsonValue(false));
        QCOMPARE(tx.value("secret_crc").toString(), QString("0x0000"));
        model.SetSecretCrc(0xAF);
        model.SetTemperatureLow(-12);
        model.SetHardFaultPc(0xF0000001);
        model.ToJson(section);
        // The CRC is posted as text, padded to four hex digits.
        QCOMPARE(section.value("tx").toObject().value("secret_crc").toString(), QString("0x00AF"));
        QCOMPARE(section.value("tx").toObject().value("temperature_low").toInt(), -12);
        // The address is posted as a signed 32-bit number, here -268435455. As the unsigned
        // 4026531841 it would not fit an int, and toInt would return 0.
        QCOMPARE(section.value("tx").toObject().value("hard_fault_pc").toInt(), qint32(0xF0000001));
    }

    void tellsLowBatteriesAndEligibleTransponders()
    {
        VistrelTimerTransponderModel model(Serial);
        // Pins the limit from both sides: 39 is low, 40 is not.
        model.SetBatteryStatus(39);
        QVERIFY(VistrelTimerTransponderModel::IsBatteryLow(&model));
        model.SetBatteryStatus(40);
        QVERIFY(!VistrelTimerTransponderModel::IsBatteryLow(&model));
        VistrelTimerFactory factory(nullptr);
        VistrelTimerCradleModel cradle(&factory);
        // The check accepts any device model and has to answer no for one that is not a
        // transponder.
        QVERIFY(!VistrelTimerTransponderModel::IsBatteryLow(&cradle));
        QVERIFY(!VistrelTimerTransponderModel::IsEligibleTransponder(&model));
        // An empty map entry must be refused, not followed.
        QVERIFY(!VistrelTimerTransponderModel::EligibleDeviceFilter(DeviceMapEntry {}));
        // Every transponder the cradle hears is made eligible.
        cradle.GetOrCreateTransponderController(Serial, false);
        bool visited = false;
        // The visitor runs only for an entry that the filter lets through, so the flag shows that
        // the new transponder is eligible.
        cradle.ForDevice(
            Serial, [&visited](DeviceMapEntry&, void*) { visited = true; },
            &VistrelTimerTransponderModel::EligibleDeviceFilter, nullptr);
        QVERIFY(visited);
    }

    void decodesReplies()
    {
        VistrelTimerTransponderModel model(Serial);
        // There is no scanner here, so the replies must not lead to a follow-up request. That is
        // why product part 1 is used below: part 0 would ask for part 1.
        VistrelTimerTransponderProtocol protocol(nullptr, &model, nullptr);
        // The minor version comes before the major one, so 3, 2 reads as 2.3.
        protocol.ProcessReply({ Reply(4, Bytes({ 0x03, 0x02, 0x05, 0x00, 0x01 })), false });
        QCOMPARE(model.GetFirmwareVersion(), QString("2.3"));
        QCOMPARE(model.GetHardwareVersion(), QString("5"));
        QVERIFY(model.GetReadOutProtected());
        // 0x2A is 5 * 8 + 2, in line with coil value 5 and major version 2. 0xB9 gives battery
        // 0x39, so its top bit is not part of the level.
        protocol.ProcessReply({ Reply(1, Bytes({ 7, 0x2A, 0, 0, 0, 0, 0, 0, 0xB9 })), false });
        QCOMPARE(model.GetFirmwareVersion(), QString("2.7"));
        QCOMPARE(model.GetCoil(0), 5);
        QCOMPARE(model.GetBatteryStatus(), 0x39);
        // The year counts from 2000, the month from 1, and the time is UTC. The leap day shows
        // that the date is checked against its own year.
        protocol.ProcessReply({ Reply(8, Bytes({ 24, 2, 29, 13, 5, 0 })), false });
        QCOMPARE(model.GetRtc(), QDateTime(QDate(2024, 2, 29), QTime(13, 5, 0), Qt::UTC));
        // Low byte first: AF 00 becomes 0x00AF.
        protocol.ProcessReply({ Reply(14, Bytes({ 0xAF, 0x00 })), false });
        QCOMPARE(model.GetSecretCrcText(), QString("0x00AF"));
        // After the part number and product id, the last four bytes are the date in seconds, low
        // byte first: 0x64BF9280 is 1690276480.
        protocol.ProcessReply({ Reply(5, Bytes({ 1, 33, 0, 0, 0, 0x80, 0x92, 0xbf, 0x64 })), false });
        QCOMPARE(model.GetProductId(), QString("33"));
        QCOMPARE(model.GetProductionDate().toSecsSinceEpoch(), 1690276480);

        // Too short for what it carries: dropped, the model keeps what it had.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Dropping short reply"));
        // One byte where five are needed. Had it been read in part, the minor version would have
        // become 9.
        protocol.ProcessReply({ Reply(4, Bytes({ 0x09 })), false });
        QCOMPARE(model.GetFirmwareVersion(), QString("2.7"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Dropping invalid clock reply"));
        // Month 13, day 40, hour 25 and minute 61 cannot form a time, so the earlier clock value
        // stays whole.
        protocol.ProcessReply({ Reply(8, Bytes({ 24, 13, 40, 25, 61, 0 })), false });
        QCOMPARE(model.GetRtc(), QDateTime(QDate(2024, 2, 29), QTime(13, 5, 0), Qt::UTC));
    }

    void asksForWhatComesNext_data()
    {
        // Each row gives a message, whether it came back as failed, and the untagged requests that
        // must follow.
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QList<QByteArray>>("requests");
        const QByteArray eight(8, '\0');
        QTest::newRow("product part 0")
            << Reply(5, Bytes({ 0 }) + eight) << false << QList<QByteArray> { Reply(5, Bytes({ 1 })) };
        QTest::newRow("product part 1") << Reply(5, Bytes({ 1 }) + eight) << false << QList<QByteArray> {};
        QTest::newRow("diagnostics part 0")
            << Reply(10, Bytes({ 0 }) + eight) << false << QList<QByteArray> { Reply(10, Bytes({ 1 })) };
        // A good diagnostics part asks for the next one until part 4, which ends the chain and
        // carries seven bytes instead of eight.
        QTest::newRow("diagnostics part 3")
            << Reply(10, Bytes({ 3 }) + eight) << false << QList<QByteArray> { Reply(10, Bytes({ 4 })) };
        QTest::newRow("diagnostics part 4")
            << Reply(10, Bytes({ 4 }) + QByteArray(7, '\0')) << false << QList<QByteArray> {};
        // An unknown part in a good reply starts the diagnostics over at part 0; in a failed one
        // it is given up.
        QTest::newRow("diagnostics part 7")
            << Reply(10, Bytes({ 7 })) << false << QList<QByteArray> { Reply(10, Bytes({ 0 })) };
        // A failed diagnostics part is asked for again by itself, without going back to part 0.
        QTest::newRow("failed part 2")
            << Reply(10, Bytes({ 2 })) << true << QList<QByteArray> { Reply(10, Bytes({ 2 })) };
        QTest::newRow("failed part 7") << Reply(10, Bytes({ 7 })) << true << QList<QByteArray> {};
        QTest::newRow("failed version") << Reply(4) << true << QList<QByteArray> { Reply(4) };
        // Unlike diagnostics, a failed product part goes back to the bare command, the same
        // request that a new transponder gets.
        QTest::newRow("failed product part 1")
            << Reply(5, Bytes({ 1 })) << true << QList<QByteArray> { Reply(5) };
        QTest::newRow("failed clock") << Reply(8) << true << QList<QByteArray> { Reply(8) };
        QTest::newRow("failed CRC") << Reply(14) << true << QList<QByteArray> { Reply(14) };
        // Failure alone does not cause a retry; this command is simply dropped.
        QTest::newRow("failed command 11") << Reply(11) << true << QList<QByteArray> {};
    }

    void asksForWhatComesNext()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, failed);
        QFETCH(QList<QByteArray>, requests);
        RecordingScanner scanner;
        VistrelTimerTransponderModel model(Serial);
        VistrelTimerTransponderProtocol protocol(&scanner, &model, nullptr);
        // The size check matters because rows without a payload are only five bytes long, and
        // at(5) would be out of range. The two warnings differ in their first letter, depending on
        // the path.
        if (failed && reply.size() > 5 && reply.at(5) == 7) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("invalid DIAGNOSTIC_PART: 7"));
        } else if (!failed && reply.size() > 5 && reply.at(0) == 10 && reply.at(5) == 7) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Invalid DIAGNOSTIC_PART: 7"));
        }
        protocol.ProcessReply({ reply, failed });
        QList<QByteArray> expected;
        for (const QByteArray& request : requests) {
            expected.append(Tagged(request));
        }
        QCOMPARE(scanner.sent, expected);
        // Only a real reply is a sign of life.
        QCOMPARE(model.GetLastSeen().toSecsSinceEpoch() > 0, !failed);
    }

    void aNewTransponderAsksForEverythingOutsideProductionMode_data()
    {
        QTest::addColumn<bool>("production");
        QTest::newRow("normal") << false;
        QTest::newRow("production") << true;
    }

    void aNewTransponderAsksForEverythingOutsideProductionMode()
    {
        QFETCH(bool, production);
        settings->SetValue(QStringLiteral("productManagerConnectorEnabled"), production);
        RecordingScanner scanner;
        VistrelTimerFactory factory(nullptr);
        std::unique_ptr<DeviceControllerInterface> controller(
            factory.CreateTransponderController(&scanner, Serial, false));
        // Removed before the first comparison, since a failing one returns at once and would leave
        // production mode on for later tests.
        settings->Remove(QStringLiteral("productManagerConnectorEnabled"));
        // The order counts too: clock, diagnostics from part 0, product, version, CRC.
        const QList<QByteArray> all { Tagged(Reply(8)), Tagged(Reply(10, Bytes({ 0 }))), Tagged(Reply(5)),
            Tagged(Reply(4)), Tagged(Reply(14)) };
        QCOMPARE(scanner.sent, production ? QList<QByteArray> {} : all);
        auto* model = qobject_cast<TransponderModelInterface*>(controller->GetModel());
        // Production mode holds back the requests, not the eligibility.
        QVERIFY(model && model->IsEligible());
    }

    void splitsOnlyTheRoutingTagInFront()
    {
        SerialNumber_t serial = 0;
        QByteArray request;
        // The request itself contains "TN" (0x54, 0x4e) twice, so only the tag after the leading
        // digits may be cut off.
        const QByteArray binary = Bytes({ 10, 0x54, 0x4e, 0, 0, 0x54, 0x4e });
        QVERIFY(VistrelTimerTransponderProtocol::SplitRoutingTag("20052TN" + binary, serial, request));
        QCOMPARE(serial, SerialNumber_t(20052));
        QCOMPARE(request, binary);
        // Without digits in front there is no tag, even though "TN" follows the first byte.
        QVERIFY(!VistrelTimerTransponderProtocol::SplitRoutingTag(binary, serial, request));
        // The number is too large for a four-byte serial number, which ends at 4294967295.
        QVERIFY(!VistrelTimerTransponderProtocol::SplitRoutingTag("99999999999TN", serial, request));
        QTest::ignoreMessage(QtWarningMsg, "Pushing message onto queue for a chip with id 0.");
        // Serial number 0 is only warned about; the message is still tagged.
        QCOMPARE(VistrelTimerTransponderProtocol::AddRoutingTag("x", 0), QByteArray("0TNx"));
    }

    void keepsThePollBookkeepingOfTheCradle()
    {
        VistrelTimerFactory factory(nullptr);
        VistrelTimerCradleModel cradle(&factory);
        // Added out of order, so the ascending order below has to come from the model.
        for (const SerialNumber_t serial : { 70u, 10u, 50u, 20u, 60u, 30u, 40u }) {
            cradle.GetOrCreateTransponderController(serial, false);
        }
        // Asking again for a known serial number returns the existing controller and leaves the
        // count at 7.
        QCOMPARE(cradle.GetOrCreateTransponderController(10, false), cradle.GetTransponderController(10));
        QCOMPARE(cradle.GetDeviceCount(), 7);
        std::array<SerialNumber_t, 5> serials {};
        // Taking transponders also marks them as polled, so the next call goes on with 60 and 70.
        cradle.TakeUnpolledTransponders(serials, 5);
        QCOMPARE(serials, (std::array<SerialNumber_t, 5> { 10, 20, 30, 40, 50 }));
        QVERIFY(!cradle.AllTranspondersPolled());
        // Emptied so that the zeros expected below cannot be hidden by serial numbers from the
        // first call.
        serials = {};
        cradle.TakeUnpolledTransponders(serials, 5);
        QCOMPARE(serials, (std::array<SerialNumber_t, 5> { 60, 70, 0, 0, 0 }));
        QVERIFY(cradle.AllTranspondersPolled());
        cradle.ClearPolledFlags();
        QVERIFY(!cradle.AllTranspondersPolled());

        QSignalSpy removed(&cradle, &DeviceScannerModelInterface::RemovedLostDevices);
        // 11 was never added. The signal still passes on the whole set as given, while the count
        // drops by one.
        cradle.RemoveLostDevices({ 10, 11 });
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed[0][0].value<std::set<SerialNumber_t>>(), (std::set<SerialNumber_t> { 10, 11 }));
        QCOMPARE(cradle.GetDeviceCount(), 6);
        // A holder keeps a lost transponder's controller alive until it lets go.
        std::shared_ptr<DeviceControllerInterface> held = cradle.ShareTransponderController(20);
        QPointer<DeviceControllerInterface> watched = held.get();
        cradle.RemoveLostDevice(20);
        // Deletions put off with deleteLater are forced through here, so the controller's survival
        // is owed to the held pointer and not to a pending event.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!watched.isNull());
        held.reset();
        // Deletion may wait for the event loop after the last holder lets go, so this retries
        // instead of checking once.
        QTRY_VERIFY(watched.isNull());
    }

private:
    MemorySettings* settings = nullptr;
};

QC_TEST_MAIN(TestVistrelTimerTransponder)
#include "tst_vistreltimertransponder.moc"
