/*
 * Pins down the Kesh wire format and the transponder model without a device or network. Bytes are
 * first split into frames at STX and ETX, and the text between them is hexadecimal: a CRC, header
 * fields and a payload. The tests follow that path from building commands and splitting bytes to
 * checking relay frames, finding the addressee and reading a serial number from a status message.
 * The last ones feed raw battery and status values to the model and read back what it makes of
 * them.
 */
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include "VistrelKesh/KeshFrame.h"
#include "VistrelKesh/VistrelKeshProtocolBase.h"
#include "VistrelKesh/VistrelKeshTransponderDiscoveryProtocol.h"
#include "VistrelKesh/VistrelKeshTransponderModel.h"

#include <QSignalSpy>

namespace {
// Adds the frame marks only, with no CRC, since splitting bytes into frames does not look at the
// content.
QByteArray Framed(const QByteArray& text) { return KeshFrame::Stx + text + KeshFrame::Etx; }

// Passes the bytes one at a time to a new receiver, as a serial port might deliver them, and
// returns the frames it hands on, without STX and ETX.
QList<QByteArray> Feed(const QByteArray& bytes)
{
    VistrelKeshProtocolBase base;
    QList<QByteArray> frames;
    QObject::connect(&base, &VistrelKeshProtocolBaseInterface::ProcessReceivedMessage,
        [&frames](const QByteArray& frame) { frames.append(frame); });
    for (const char c : bytes) {
        base.ReceiveByte(static_cast<quint8>(c));
    }
    return frames;
}
}

class TestKeshProtocol : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The CRC runs over the bytes that the hexadecimal pairs stand for, not over the characters.
    // Its low byte comes first in the text, so 0xFEE8 becomes E8FE.
    void crcIsTheUmtsCrcWrittenLowByteFirst()
    {
        // The published check value 0xFEE8 over the ASCII digits 1 to 9, taken here as pairs.
        QCOMPARE(CalculateKeshCrc("313233343536373839"), QByteArray("E8FE"));
        QCOMPARE(CalculateKeshCrc("0140028000650A01000000"), QByteArray("B090"));
        // A last odd character is not part of the CRC; lower case reads like upper case.
        QCOMPARE(CalculateKeshCrc("0140028000650A010000005"), QByteArray("B090"));
        QCOMPARE(CalculateKeshCrc("0140028000650a01000000"), QByteArray("B090"));
        LogCapture log;
        // ZZ is not a hexadecimal pair; the fault has to show up as exactly one log line.
        CalculateKeshCrc("01ZZ");
        QCOMPARE(log.Count("Failed to calculate the CRC for the message", "kx.vistrel.kesh.scanner"), 1);
    }

    void commandsAreWrittenByteExact()
    {
        // STX, four characters of CRC, 22 characters of body and ETX. The command number appears
        // as its decimal digits, and the serial number ends the body with its lowest byte first.
        QCOMPARE(BuildKeshMessage(65, 1),
            QByteArray("\x02"
                       "B0900140028000650A01000000"
                       "\x03"));
        // 258 is 0x00000102, so its bytes from low to high are 02 01 00 00.
        QCOMPARE(KeshSerialText(258), QByteArray("02010000"));
        // 1234 is 0x4D2, so the sum is 0x060004D3.
        QCOMPARE(KeshSerialText(0x6000001 + 1234), QByteArray("D3040006"));
        const QByteArray sync = BuildKeshMessage(66, 0x12345678);
        // The body starts after STX and the CRC, at index 5; the CRC covers just these 22
        // characters.
        QCOMPARE(sync.mid(5, 22), QByteArray("0140028000660A78563412"));
        QCOMPARE(sync.mid(1, 4), CalculateKeshCrc(sync.mid(5, 22)));
    }

    void framingHandsOnCompleteFramesOnly_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<QByteArray>>("frames");
        QTest::newRow("one") << Framed("AB") << QList<QByteArray> { "AB" };
        QTest::newRow("two in one write") << Framed("AB") + Framed("CD") << QList<QByteArray> { "AB", "CD" };
        // A new STX discards what was collected so far, and a doubled one simply starts again, so
        // only CD comes out.
        QTest::newRow("restart") << QByteArray("\x02"
                                               "AB"
                                               "\x02\x02"
                                               "CD"
                                               "\x03")
                                 << QList<QByteArray> { "CD" };
        // An ETX without an STX before it ends nothing.
        QTest::newRow("noise before") << QByteArray("xyz\x03") + Framed("AB") << QList<QByteArray> { "AB" };
        // Bytes after an ETX are not glued to the finished frame and sent again with it.
        QTest::newRow("noise between") << Framed("AB") + QByteArray("junk\x03") << QList<QByteArray> { "AB" };
        QTest::newRow("unfinished") << QByteArray("\x02"
                                                  "AB")
                                    << QList<QByteArray> {};
        // The limit counts the text between the marks, and a text of exactly that length is still
        // accepted.
        const QByteArray longest(VistrelKeshProtocolBase::MaxFrameLength, '7');
        QTest::newRow("longest fits") << Framed(longest) << QList<QByteArray> { longest };
        // One character more loses the whole frame, but the receiver must be ready again at the
        // next STX.
        QTest::newRow("overlong dropped, next frame read")
            << Framed(longest + "7") + Framed("AB") << QList<QByteArray> { "AB" };
    }

    void framingHandsOnCompleteFramesOnly()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<QByteArray>, frames);
        QCOMPARE(Feed(bytes), frames);
    }

    void overlongInputIsLoggedOncePerRun()
    {
        LogCapture log;
        // The long run of characters goes far over the limit, yet gives one line when the frame is
        // dropped and one when reading resumes, not one per byte.
        QCOMPARE(Feed(QByteArray(1, KeshFrame::Stx) + QByteArray(5000, 'A') + Framed("AB")),
            QList<QByteArray> { "AB" });
        QCOMPARE(log.Count("Dropped a Kesh frame longer than"), 1);
        QCOMPARE(log.Count("Kesh frames read again from the next frame start"), 1);
    }

    void relayFramesAreCheckedForTheirTransponder_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("fault");
        // Addressed to 258, the serial number the test asks for in each row.
        const QByteArray good = BuildKeshMessage(67, 258, "00112233");
        QTest::newRow("valid") << good << QString();
        QTest::newRow("lower case") << good.toLower() << QString();
        // This frame has a correct CRC of its own, so only the addressee can be at fault.
        QTest::newRow("other transponder")
            << BuildKeshMessage(67, 259, "00112233") << "addressed to another transponder";
        QByteArray badCrc = good;
        // Index 2 is the second digit of the CRC, after STX at 0. It is replaced by a digit that
        // is certain to differ.
        badCrc[2] = badCrc[2] == '0' ? '1' : '0';
        QTest::newRow("crc") << badCrc << "CRC mismatch";
        QTest::newRow("no stx") << good.mid(1) << "not framed by STX and ETX";
        QTest::newRow("no etx") << good.chopped(1) << "not framed by STX and ETX";
        // The whole starts with STX and ends with ETX, so it passes as framed; the marks in the
        // middle are what is not hexadecimal.
        QTest::newRow("two frames") << good + good << "not hexadecimal text";
        QTest::newRow("empty") << QByteArray() << "not framed by STX and ETX";
        QTest::newRow("short") << Framed("B090014002") << "wrong length";
        QByteArray text = good;
        // Two characters keep the number of digits even, so the G is what must be noticed.
        text.insert(10, "G0");
        QTest::newRow("not hex") << text << "not hexadecimal text";
    }

    void relayFramesAreCheckedForTheirTransponder()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, fault);
        QCOMPARE(KeshFrameFaultFor(bytes, 258), fault);
    }

    void addresseeAndPayload()
    {
        // The pair at index 6 names the addressee: 02 is the application and 01 the back end. AAAA
        // takes the place of the CRC, which these functions do not check.
        QVERIFY(IsMessageForApplication("AAAA0102"));
        QVERIFY(!IsMessageForBackEnd("AAAA0102"));
        QVERIFY(IsMessageForBackEnd("AAAA0101"));
        QVERIFY(!IsMessageForApplication("AAAA0103"));
        // Too short to hold an addressee, which must give false and not a read past the end.
        QVERIFY(!IsMessageForApplication("AAAA01"));
        // The payload begins after the first 14 characters.
        QCOMPARE(GetKeshPayload("AAAA0102804000"
                                "28FF"),
            QByteArray("28FF"));
    }

    void discoveryWaitsForAWholeStatusMessage_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<quint32>("serial");
        const QByteArray header = "AAAA0102804000";
        const QByteArray status = "280C"
                                  "D2040006"
                                  "00000000"
                                  "A5A5A5A5"
                                  "1C"
                                  "0000";
        // D2040006 read from the low byte up is 0x060004D2. In this table a serial number of 0
        // means that nothing may be detected.
        QTest::newRow("whole") << header + status << quint32(0x60004D2);
        QTest::newRow("upper and lower case") << header + status.toLower() << quint32(0x60004D2);
        // Twenty characters already contain the full serial number, but the message is cut off and
        // must not count.
        QTest::newRow("short") << header + status.left(20) << quint32(0);
        QTest::newRow("broken serial") << header + "280CD20400Z6" + status.mid(12) << quint32(0);
        QTest::newRow("for the back end") << QByteArray("AAAA0101804000") + status << quint32(0);
        // Only the first payload byte differs, 29 in place of 28, so this is not a status message.
        QTest::newRow("other type") << header + "29" + status.mid(2) << quint32(0);
    }

    void discoveryWaitsForAWholeStatusMessage()
    {
        QFETCH(QByteArray, frame);
        QFETCH(quint32, serial);
        VistrelKeshTransponderDiscoveryProtocol discovery;
        QSignalSpy detected(&discovery, &VistrelKeshTransponderDiscoveryProtocol::TransponderDetected);
        discovery.ProcessReceivedMessage(frame);
        QCOMPARE(detected.count(), serial ? 1 : 0);
        if (serial) {
            QCOMPARE(detected.first().first().value<SerialNumber_t>(), serial);
            // The frame is kept as received, including its case, so that it can be used again
            // after the detection.
            QCOMPARE(discovery.DetectionFrame(), frame);
        }
    }

    void batteryAndStatus_data()
    {
        QTest::addColumn<int>("raw");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("percentage");
        QTest::addColumn<bool>("low");
        QTest::addColumn<int>("code");
        // The percentage is 12.5 for each step above 20, rounded down: 21 gives 12 and 27 gives
        // 87. Values outside 20 to 28 are held at 0 or 100.
        QTest::newRow("20") << 20 << 0 << 0 << true << 0;
        QTest::newRow("21") << 21 << 0 << 12 << true << 0;
        QTest::newRow("24") << 24 << 0 << 50 << false << 0;
        // The 25 in the name is the percentage, from (22 - 20) * 12.5; at 12 percent the battery
        // is still low.
        QTest::newRow("25 is not low") << 22 << 0 << 25 << false << 0;
        QTest::newRow("27") << 27 << 0 << 87 << false << 0;
        QTest::newRow("28") << 28 << 0 << 100 << false << 0;
        // The code sits in the bits from 2 up: 0x14 shifted right by 2 is 5.
        QTest::newRow("200") << 200 << 0x14 << 100 << false << 5;
        QTest::newRow("0") << 0 << 0 << 0 << true << 0;
        // Bit 0x20 marks the battery as low whatever its level.
        QTest::newRow("low bit at full") << 28 << 0x20 << 100 << true << 0;
        // 0x1C shifted right by 2 is 7, which is brought down to 5.
        QTest::newRow("codes 6 and 7 read as 5") << 28 << 0x1C << 100 << false << 5;
        QTest::newRow("code 3") << 28 << 0x0C << 100 << false << 3;
    }

    void batteryAndStatus()
    {
        QFETCH(int, raw);
        QFETCH(int, status);
        QFETCH(int, percentage);
        QFETCH(bool, low);
        QFETCH(int, code);
        VistrelKeshTransponderModel model(0x6000001);
        model.SetBatteryLevel(static_cast<quint8>(raw));
        model.SetStatus(static_cast<quint16>(status));
        QCOMPARE(model.GetBatteryPercentage(), percentage);
        QCOMPARE(model.IsBatteryLow(), low);
        QCOMPARE(model.GetStatusCode(), code);
    }

    void newModelAndItsReport()
    {
        VistrelKeshTransponderModel model(0x6000001);
        // -1 means that no level has been received yet. Until then the battery counts as low and
        // the status code is 5.
        QCOMPARE(model.GetBatteryPercentage(), -1);
        QVERIFY(model.IsBatteryLow());
        QCOMPARE(model.GetStatusCode(), 5);
        QVERIFY(model.IsStatusBitClear());
        model.SetStatus(1);
        QVERIFY(model.IsStatusBitSet());

        QSignalSpy updated(&model, &DeviceModelInterface::Updated);
        model.SetBatteryLevel(24);
        model.SetBatteryLevel(24); // unchanged: nothing more to tell
        // The signal does not come from within the setter but later, through the event loop, so
        // several changes can share one report.
        QVERIFY(updated.wait(5000));
        QCOMPARE(updated.count(), 1);
        // Bits 12 and 13 must both be set; the mask lets other bits through, as the status was
        // changed just before.
        QCOMPARE(updated.first().first().toUInt() & (1u << 12 | 1u << 13), 1u << 12 | 1u << 13);

        QJsonObject json;
        model.ToJson(json);
        QCOMPARE(json.keys(), QStringList { "tx" });
        QVERIFY(json.value("tx").toObject().contains("rtc"));

        // Back to the values of a new model, not to zero, which would read as an empty battery.
        model.Reset();
        QCOMPARE(model.GetBatteryPercentage(), -1);
        QCOMPARE(model.GetStatusCode(), 5);
    }
};

QC_TEST_MAIN(TestKeshProtocol)
#include "tst_keshprotocol.moc"
