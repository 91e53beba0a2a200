// Reply handling of the detectors on frames handed in directly (no link): the cases the emulated
// Tarvo does not produce on its own.
#include "hardware/BelmixDetector.h"
#include "hardware/TarvoDetector.h"
#include "hardware/TransponderDetector.h"
#include "model/BelmixData.h"
#include "model/TarvoData.h"
#include "model/TransponderData.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>

namespace {
// Counts warnings only, so the same text logged at another level does not add to the result.
int Warnings(const LogCapture& log, const QString& text)
{
    int count = 0;
    for (const LogCapture::Line& line : log.Lines()) {
        count += line.type == QtWarningMsg && line.message.contains(text) ? 1 : 0;
    }
    return count;
}

// Only the first len bytes of the packet are filled, so data must fit into packet.data and a
// reader has to go by len.
canpacket_t Frame(quint16 id, const QByteArray& data)
{
    canpacket_t packet;
    packet.id = id;
    packet.len = static_cast<quint16>(data.size());
    std::copy(data.cbegin(), data.cend(), packet.data);
    return packet;
}
}

// The detectors get a null link, so nothing is sent. A request still records which reply is
// expected, and the tests therefore make the request first and then hand the matching frame to
// ProcessResponseFromDevice.
class TestV9DetectorLogic : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tarvoLogChunks()
    {
        TarvoSpecification deviceModel;
        TarvoDetector tarvo(nullptr, &deviceModel);
        QSignalSpy ready(&tarvo, &TarvoDetector::SignalSendingLogDiagnostics);
        tarvo.RequestLogData(1);
        // The end marker without records: nothing to post.
        canpacket_t end = Frame(0x722, QByteArray::fromHex("faff00000000"));
        // Returns true although nothing is posted: the return value tells that the frame was
        // expected and handled, not that it brought data.
        QVERIFY(tarvo.ProcessResponseFromDevice(&end));
        QCOMPARE(ready.count(), 0);
        QCOMPARE(tarvo.ExpectedReplyCount(), 0); // and not acknowledged

        // One whole record, then the end: posted.
        tarvo.RequestLogData(1);
        // The second byte is the offset of the chunk: 0, 4 and so on to 40 makes 11 chunks of 4
        // bytes, 44 bytes for the record. One request is enough for all of them, as each chunk
        // renews the expectation.
        for (int chunk = 0; chunk <= 40; chunk += 4) {
            canpacket_t frame
                = Frame(0x722, QByteArray::fromHex("fa") + QByteArray(1, char(chunk)) + QByteArray(4, '\1'));
            QVERIFY(tarvo.ProcessResponseFromDevice(&frame));
            QCOMPARE(tarvo.ExpectedReplyCount(), 1); // each chunk asks for the next
        }
        QVERIFY(!deviceModel.IsDiagnosticsEmpty());
        // Meets the expectation left by the last chunk. It is the same frame as above, but with a
        // record stored it now leads to posting.
        QVERIFY(tarvo.ProcessResponseFromDevice(&end));
        QCOMPARE(ready.count(), 1);

        // The Tarvo says it cleared its log: so do we.
        tarvo.RequestLogData(1);
        // Differs from the end marker in its second byte, fe instead of ff.
        canpacket_t cleared = Frame(0x722, QByteArray::fromHex("fafe00000000"));
        QVERIFY(tarvo.ProcessResponseFromDevice(&cleared));
        QVERIFY(deviceModel.IsDiagnosticsEmpty());
    }

    void tarvoClockReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QDateTime>("clock");
        // After the leading eb come year, month, day, hour, minute and second, one byte each: 18
        // 03 1f 17 3b 3b is 24, 3, 31, 23, 59, 59, with the year counted from 2000.
        QTest::newRow("valid") << QByteArray::fromHex("eb18031f173b3b") << true
                               << QDateTime(QDate(2024, 3, 31), QTime(23, 59, 59), Qt::UTC);
        QTest::newRow("broken") << QByteArray::fromHex("ebffffffffffff") << false << QDateTime();
        // Well formed but impossible: 0d is month 13, 20 is day 32 and 19 is hour 25.
        QTest::newRow("no such date") << QByteArray::fromHex("eb180d20190000") << false << QDateTime();
    }
    void tarvoClockReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, valid);
        QFETCH(QDateTime, clock);
        TarvoSpecification deviceModel;
        TarvoDetector tarvo(nullptr, &deviceModel);
        tarvo.RequestRtc();
        canpacket_t frame = Frame(0x722, reply);
        QVERIFY(tarvo.ProcessResponseFromDevice(&frame));
        // Unknown and invalid are different states: a reply that holds no usable time still ends
        // the unknown state.
        QVERIFY(!deviceModel.IsClockStateUnknown());
        QCOMPARE(deviceModel.IsClockValid(), valid);
        if (valid) {
            // Converted to UTC so that the result does not depend on the time zone of the machine.
            QCOMPARE(deviceModel.GetClock().toUTC(), clock);
        }
    }

    void expectationsAreKeptOnceAndClearedTogether()
    {
        TransponderSpecification deviceModel(nullptr);
        TransponderDetector transponder(nullptr, &deviceModel);
        // Has to come before the requests. Qt Test also fails the function if the announced
        // message never appears, so this checks the warning too.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("AppendExpectedAnswer Not pushing duplicate"));
        transponder.RequestDiagnosticSection(2);
        transponder.RequestDiagnosticSection(2);
        QCOMPARE(transponder.ExpectedReplyCount(), 1);

        // Not asked for: ignored, nothing stored.
        canpacket_t unasked = Frame(0x770, QByteArray::fromHex("010539300000"));
        // Section 5 arrives while section 2 is awaited: the frame is refused with false and the
        // model stays empty.
        QVERIFY(!transponder.ProcessResponseFromDevice(&unasked));
        QVERIFY(deviceModel.GetFirmwareVersion().isEmpty());

        canpacket_t reply = Frame(0x770, QByteArray::fromHex("010231020000"));
        QVERIFY(transponder.ProcessResponseFromDevice(&reply));
        QCOMPARE(deviceModel.GetProductId(), QStringLiteral("CarBike"));
        canpacket_t next = Frame(0x770, QByteArray::fromHex("0103"));
        // Two bytes are enough here, so the match rests on the identifier and the leading bytes
        // and not on the values.
        QVERIFY(transponder.IsExpectedReply(&next)); // the next section was asked for
        // The expectation was used up by the first reply, so the same frame a second time would be
        // refused.
        QVERIFY(!transponder.IsExpectedReply(&reply));
    }

    // The frame asks an absent board for its version on every tick: one warning when that starts,
    // one line when the board answers, not a warning a second.
    void anUnansweredRequestRepeatedEveryTickIsLoggedAtItsStartAndEnd()
    {
        BelmixSpecification deviceModel;
        BelmixDetector belmix(nullptr, &deviceModel);
        LogCapture log;
        for (int tick = 0; tick < 5; ++tick) {
            belmix.Tick();
        }
        QCOMPARE(belmix.ExpectedReplyCount(), 1);
        // The first tick records the expectation and the other four find it there; these four
        // duplicates make one warning.
        QCOMPARE(Warnings(log, "AppendExpectedAnswer Not pushing duplicate"), 1);
        QCOMPARE(log.Count("AppendExpectedAnswer duplicates ended"), 0);

        canpacket_t version = Frame(0x771, QByteArray::fromHex("0d69000300"));
        QVERIFY(belmix.ProcessResponseFromDevice(&version));
        QCOMPARE(log.Count("AppendExpectedAnswer duplicates ended"), 1);

        // Asked twice again later: a new run, warned about again.
        log.Clear();
        belmix.RequestVersion();
        belmix.RequestVersion();
        QCOMPARE(Warnings(log, "AppendExpectedAnswer Not pushing duplicate"), 1);
    }

    void transponderSections_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<QString>("hardware");
        QTest::addColumn<QString>("battery");
        QTest::addColumn<QString>("fuse");
        QTest::addColumn<int>("seconds");
        // Values are low byte first: 02 00 is hardware 2, and 06 01 is 0x0106, firmware 262.
        QTest::newRow("versions") << QByteArray::fromHex("010502000601") << "262"
                                  << "2"
                                  << ""
                                  << "" << 0;
        QTest::newRow("battery and fuse") << QByteArray::fromHex("010701000200") << ""
                                          << ""
                                          << "Charging"
                                          << "Protected" << 0;
        // A value may be shorter than four bytes: 10 0e is 0x0e10, which is 3600 seconds.
        QTest::newRow("battery time, two bytes") << QByteArray::fromHex("0108100e") << ""
                                                 << ""
                                                 << ""
                                                 << "" << 3600;
        // The bytes 01 00 00 01 give 0x01000001, and the fifth byte ff must not change it.
        QTest::newRow("battery time, more than four bytes count four")
            << QByteArray::fromHex("010801000001ff") << ""
            << ""
            << ""
            << "" << 0x01000001;
    }
    void transponderSections()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, firmware);
        QFETCH(QString, hardware);
        QFETCH(QString, battery);
        QFETCH(QString, fuse);
        QFETCH(int, seconds);
        TransponderSpecification deviceModel(nullptr);
        TransponderDetector transponder(nullptr, &deviceModel);
        // The second byte of the reply is its section number, so requesting that section makes the
        // frame an expected one.
        transponder.RequestDiagnosticSection(reply.at(1));
        canpacket_t frame = Frame(0x770, reply);
        QVERIFY(transponder.ProcessResponseFromDevice(&frame));
        // All five fields are compared in each row, so a section that writes into a field of
        // another one is noticed as well.
        QCOMPARE(deviceModel.GetFirmwareVersion(), firmware);
        QCOMPARE(deviceModel.GetHardwareVersion(), hardware);
        QCOMPARE(deviceModel.GetStatusText(), battery);
        QCOMPARE(deviceModel.GetFuseState(), fuse);
        QCOMPARE(deviceModel.GetBatteryTime(), seconds);
    }

    void transponderVersionReplyIsStoredWithACriticalLine()
    {
        TransponderSpecification deviceModel(nullptr);
        TransponderDetector transponder(nullptr, &deviceModel);
        transponder.RequestVersion();
        // The text has to match exactly, including the leading space.
        QTest::ignoreMessage(QtCriticalMsg, " Transponder shouldn't respond on this message");
        canpacket_t frame = Frame(0x770, QByteArray::fromHex("0d06010200"));
        QVERIFY(transponder.ProcessResponseFromDevice(&frame));
        // The critical line does not stop the handling: 06 01 is stored as 262, and the detector
        // goes on to the diagnostic sections.
        QCOMPARE(deviceModel.GetFirmwareVersion(), QStringLiteral("262"));
        QCOMPARE(transponder.GetState(), V9DeviceBaseDetector::START_REQUESTING_DIAGNOSTIC);
    }

    void setStateToTheSameStateIsSilent()
    {
        TarvoSpecification deviceModel;
        TarvoDetector tarvo(nullptr, &deviceModel);
        QSignalSpy operational(&tarvo, &V9DeviceBaseDetector::DeviceOperational);
        tarvo.SetState(V9DeviceBaseDetector::OPERATION);
        // The second call changes nothing, so it must not raise DeviceOperational again; listeners
        // would otherwise take it for a new entry into service.
        tarvo.SetState(V9DeviceBaseDetector::OPERATION);
        QCOMPARE(operational.count(), 1);
    }
};

QC_TEST_MAIN(TestV9DetectorLogic)
#include "tst_v9detectorlogic.moc"
