/*
 * Tests the path of a frame from the transponder through the relay to the back end, and of the
 * answer back to the serial port. The emulator or a directly emitted SendMessageToBackEnd starts
 * the trip, a fake relay records the form posts and answers as each test configures it, and the
 * emulator's received bytes show what was let through. Only a well-formed frame for the same
 * transponder may get there; other answers have to end in a log line. Relay behaviour is set
 * before the request that it should affect.
 */
#include "KeshRig.h"

#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include "VistrelKesh/KeshWebController.h"

namespace {
constexpr quint32 Serial = 0x6000000 + 4321;
}

class TestKeshWebRelay : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { RegisterSerialNumberMetaTypes(); }

    void driftingClockIsSetThroughTheRelay()
    {
        KeshRig rig;
        rig.Build();
        // One instant serves the back office and the relay, so that the exact bytes of the
        // set-clock frame can be worked out below.
        const QDateTime serverTime = QDateTime::currentDateTimeUtc();
        rig.backOffice->SetServerTime(serverTime);
        rig.relay->serverTime = serverTime;
        KeshEmulator* kesh = rig.Plug(Serial, -3 * 3600);
        QVERIFY(rig.WaitForTransponder(Serial));
        // Placed once the controller exists, which is only after discovery; the count of 1 then
        // shows that the whole exchange is reported once.
        QSignalSpy synced(rig.Controller(Serial), &VistrelKeshTransponderControllerInterface::RTCSynced);

        QVERIFY(kesh->WaitForCommand(KeshEmulator::CommandTimeSync));
        QVERIFY(kesh->WaitForCommand(KeshEmulator::CommandSetClock));
        QVERIFY(synced.wait(10000));
        QCOMPARE(synced.count(), 1);

        // What went to the back end: the transponder's own frame, as a form.
        const RecordedRequest post = rig.backEnd.RequestsTo(FakeKeshRelay::Path).first();
        QCOMPARE(post.method, QByteArray("POST"));
        QCOMPARE(post.Header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        QVERIFY(post.body.startsWith("data="));
        QCOMPARE(rig.relay->Frames().size(), 1);
        QVERIFY(rig.relay->Frames().first().startsWith("\x02"));
        // Skips STX and the four characters after it. In a frame to the transponder the same place
        // holds 0140, as in D36C0140.
        QCOMPARE(rig.relay->Frames().first().mid(5, 4), QByteArray("0101"));
        // What came back: the relay's frame, byte for byte, and the clock it carried.
        const QByteArray setClock = KeshEmulator::CommandFrame(KeshEmulator::CommandSetClock, Serial,
            KeshEmulator::SecondsText(static_cast<quint32>(serverTime.toSecsSinceEpoch())));
        // A search instead of an equality check, because the diagnostics and time sync commands
        // are in the same byte record.
        QVERIFY(kesh->Device()->HostBytes().contains(setClock));
        QCOMPARE(kesh->ClockSettings().size(), 1);
        QCOMPARE(kesh->ClockSettings().first().toSecsSinceEpoch(), serverTime.toSecsSinceEpoch());
        // The transponder's clock runs on after it was set while serverTime stays fixed, so up to
        // a minute of difference is allowed.
        QVERIFY(qAbs(rig.TransponderModel(Serial)->GetRtc().secsTo(serverTime)) < 60);
        QVERIFY(kesh->Noise().isEmpty());
    }

    void answersOtherThanAFrameForTheTransponderNeverReachIt_data()
    {
        // The enum travels as an int, which QTest can store without a registered meta type. The
        // rawData column has content only where a row sends its own raw text.
        QTest::addColumn<int>("answer");
        QTest::addColumn<QByteArray>("rawData");
        QTest::addColumn<QString>("logged");
        using A = FakeKeshRelay::Answer;
        QTest::newRow("acknowledged") << int(A::Acknowledge) << QByteArray() << "Received acknowledgment: 1";
        QTest::newRow("not acknowledged") << int(A::Rejected) << QByteArray() << "Received acknowledgment: 0";
        QTest::newRow("unsupported type")
            << int(A::Unsupported) << QByteArray() << "Unprocessed xmlMessageType = 7";
        QTest::newRow("json") << int(A::NotXml) << QByteArray()
                              << "Received not supported response from KeshWeb";
        QTest::newRow("nested message")
            << int(A::OtherTopElement) << QByteArray() << "Received not supported response from KeshWeb";
        QTest::newRow("server error") << int(A::ServerError) << QByteArray() << "Received error";
        QTest::newRow("other transponder")
            << int(A::ForOtherTransponder) << QByteArray() << "addressed to another transponder";
        QTest::newRow("bad crc") << int(A::BadCrc) << QByteArray() << "CRC mismatch";
        QTest::newRow("unframed") << int(A::Unframed) << QByteArray() << "not framed by STX and ETX";
        // The star is outside the base64 alphabet, so this has to fail at decoding, before framing
        // is looked at.
        QTest::newRow("not base64") << int(A::RawData) << QByteArray("A*B=") << "not base64";
        // Empty text is valid base64 for zero bytes, so it passes decoding and is refused for its
        // missing STX and ETX.
        QTest::newRow("empty rawdata") << int(A::RawData) << QByteArray() << "not framed by STX and ETX";
        // Decodes to the two bytes 02 03, which pass the framing check with nothing in between and
        // so have to be caught by the length check.
        QTest::newRow("bare STX and ETX") << int(A::RawData) << QByteArray("AgM=") << "wrong length";
    }

    void answersOtherThanAFrameForTheTransponderNeverReachIt()
    {
        QFETCH(int, answer);
        QFETCH(QByteArray, rawData);
        QFETCH(QString, logged);
        KeshRig rig;
        rig.Build();
        rig.relay->answer = static_cast<FakeKeshRelay::Answer>(answer);
        rig.relay->rawData = rawData;
        LogCapture log;
        // No server time: no clock check, so only the frame sent below goes to the back end.
        KeshEmulator* kesh = rig.Plug(Serial);
        QVERIFY(rig.WaitForTransponder(Serial));
        QVERIFY(kesh->WaitForCommand(KeshEmulator::CommandDiagnostics));
        // Taken only after the diagnostics command has arrived; a snapshot made earlier would
        // differ at the end for that reason alone.
        const QByteArray before = kesh->Device()->HostBytes();

        kesh->SendTimeRequest();
        QTRY_VERIFY_WITH_TIMEOUT(log.Count(logged, "kx.keshweb") >= 1, 10000);
        // Polls for a line that reports the response itself, since the expected text may be logged
        // at a different moment.
        QTRY_VERIFY_WITH_TIMEOUT(log.Count("Received response from KeshWeb")
                    + log.Count("Received not supported") + log.Count("Received error")
                >= 1,
            5000);
        // A refused answer must not make the controller post the same frame again.
        QCOMPARE(rig.relay->Count(), 1);
        // Nothing from the back end reached the transponder.
        kesh->SendStatus();
        QVERIFY(kesh->WaitForCommand(KeshEmulator::CommandDiagnostics, 1));
        QCOMPARE(kesh->Device()->HostBytes(), before);
    }

    void formValueIsEncoded()
    {
        KeshRig rig;
        rig.Build();
        rig.relay->answer = FakeKeshRelay::Answer::Acknowledge;
        rig.Plug(Serial);
        QVERIFY(rig.WaitForTransponder(Serial));
        // Bytes whose base64 is "Avvvvv8D": "/" and, shifted, "+" too.
        const QByteArray frame("\x02\xfb\xef\xbe\xff\x03", 6);
        // Five bytes are not a multiple of three, so their base64 ends in padding, and the "=" has
        // to be percent-encoded in the form.
        const QByteArray other("\x02\xfb\xef\xbe\x03", 5); // "Avvvvg==": "+" needs no shift
        // Qt signals are public, so the test emits this one itself and gets bytes into the form
        // that the emulator would not send.
        Q_EMIT rig.Controller(Serial)->SendMessageToBackEnd(frame);
        Q_EMIT rig.Controller(Serial)->SendMessageToBackEnd(other);
        QTRY_COMPARE_WITH_TIMEOUT(rig.relay->Frames().size(), 2, 10000);
        // Looked up by content, so the test does not depend on the order in which the two posts
        // arrive.
        QVERIFY(rig.relay->Frames().contains(frame));
        QVERIFY(rig.relay->Frames().contains(other));
        QCOMPARE(rig.relay->UndecodableBodies(), 0);
        for (const RecordedRequest& post : rig.backEnd.RequestsTo(FakeKeshRelay::Path)) {
            // Position 5 is just after "data=", whose own "=" is allowed. In a form value a bare
            // "+" would be read as a blank.
            QVERIFY(!post.body.mid(5).contains('+'));
            QVERIFY(!post.body.mid(5).contains('='));
        }
    }

    void relayAddressMustBeTlsOrLoopback_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << "https://kesh.quelix.example/relay" << true;
        QTest::newRow("loopback http") << "http://127.0.0.1:9/kesh" << true;
        QTest::newRow("localhost http") << "http://localhost:9/kesh" << true;
        QTest::newRow("remote http") << "http://kesh.quelix.example/relay" << false;
        // The host is loopback but the scheme is neither http nor https, so a local address alone
        // is not enough.
        QTest::newRow("other scheme") << "ftp://127.0.0.1/kesh" << false;
        // Without a scheme this is a relative path, which leaves no host to judge.
        QTest::newRow("no host") << "kesh/relay" << false;
    }

    void relayAddressMustBeTlsOrLoopback()
    {
        QFETCH(QString, address);
        QFETCH(bool, allowed);
        KeshRig rig;
        rig.Build();
        rig.Plug(Serial);
        QVERIFY(rig.WaitForTransponder(Serial));
        // Changed after the rig has built its own relay controller and before the second one is
        // made, so the new address is there for the one under test.
        rig.settings->SetValue(QStringLiteral("keshWeb"), address);
        LogCapture log;
        KeshWebController relay(NetworkManagerInterface::Instance(), rig.Model());
        // Read straight after construction, so the refusal has to be logged by the constructor and
        // not by the first message.
        QCOMPARE(log.Count("refused: only https, or http to a loopback host", "kx.keshweb"), allowed ? 0 : 1);
        // Allowed addresses are not used for sending, so the test makes no requests to them.
        if (!allowed) {
            QObject::connect(rig.Controller(Serial),
                &VistrelKeshTransponderControllerInterface::SendMessageToBackEnd, &relay,
                &KeshWebController::OnSendMessageToBackEnd);
            // Cuts off the rig's own relay controller. Otherwise it would post the same frame and
            // the count of 0 below would fail.
            QObject::disconnect(rig.Controller(Serial),
                &VistrelKeshTransponderControllerInterface::SendMessageToBackEnd,
                rig.Scanner()->GetKeshWebController(), nullptr);
            Q_EMIT rig.Controller(Serial)->SendMessageToBackEnd("\x02\x03");
            QCOMPARE(log.Count("no usable relay address", "kx.keshweb"), 1); // dropped before any request
            QCOMPARE(rig.relay->Count(), 0);
        }
    }

    void answerForAnUnpluggedTransponderIsDropped()
    {
        KeshRig rig;
        rig.Build();
        // Leaves 1.5 seconds between request and answer. The transponder has to be unplugged and
        // removed within that time for the answer to come too late.
        rig.relay->delayMs = 1500;
        LogCapture log;
        KeshEmulator* kesh = rig.Plug(Serial);
        QVERIFY(rig.WaitForTransponder(Serial));
        QSignalSpy removed(rig.Model(), &DeviceScannerModelInterface::RemovedLostDevice);
        kesh->SendTimeRequest();
        // The request has to be at the relay before the unplugging, or there would be no answer to
        // drop.
        QTRY_COMPARE_WITH_TIMEOUT(rig.relay->Count(), 1, 10000);
        kesh->Device()->Unplug();
        rig.monitor->OnCheckComPorts();
        QVERIFY(removed.wait(10000));
        QTRY_VERIFY_WITH_TIMEOUT(
            log.Count("Received a response but could not forward the message to the controller") == 1, 10000);
    }
};

QC_TEST_MAIN(TestKeshWebRelay)
#include "tst_keshwebrelay.moc"
