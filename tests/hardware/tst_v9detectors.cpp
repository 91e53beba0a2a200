#include "V9Rig.h"

#include "core/WaitMs.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QJsonArray>

namespace {
using State = V9DeviceBaseDetector::DeviceState_t;

QStringList HostLinesWithId(V9Emulator* emulator, const QString& id)
{
    QStringList result;
    for (const QString& line : emulator->HostLinesText()) {
        if (line.mid(2, 3) == id) {
            result.append(line);
        }
    }
    return result;
}

QStringList SectionRequests(const QString& id, int from, int to)
{
    QStringList lines;
    for (int section = from; section <= to; ++section) {
        lines.append(QStringLiteral("+C%1.00.%2").arg(id).arg(section, 2, 16, QLatin1Char('0')));
    }
    return lines;
}

// One Tarvo log record: 4 reserved bytes, seconds since 2000, then a transponder record.
QByteArray LogRecord(quint32 serial, quint32 secondsSince2000)
{
    QByteArray record(44, '\0');
    for (int i = 0; i < 4; ++i) {
        record[4 + i] = static_cast<char>((secondsSince2000 >> (8 * i)) & 0xFF);
        record[8 + i] = static_cast<char>((serial >> (8 * i)) & 0xFF);
    }
    record[8 + 28] = 2; // battery status "Draining"
    return record;
}

bool ConnectAndWalkTarvo(V9Rig& rig)
{
    return rig.PingUntil([&rig] { return rig.tarvo->GetState() == V9DeviceBaseDetector::OPERATION; });
}
}

class TestV9Detectors : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(UsbTestbed().IsActive()); }

    void tarvoConnectSequenceAndWalk()
    {
        V9Rig rig;
        V9Emulator* emulator = rig.Plug();
        emulator->Transponder().config.present = false;
        emulator->Tarvo().config.logRecords = { LogRecord(4711, 100), LogRecord(4712, 200) };
        QSignalSpy connected(rig.tarvo.get(), &V9DeviceBaseDetector::DeviceConnected);
        QSignalSpy operational(rig.tarvo.get(), &V9DeviceBaseDetector::DeviceOperational);
        QSignalSpy logReady(rig.tarvo.get(), &TarvoDetector::SignalSendingLogDiagnostics);

        // Bridge mode is already off on a fresh detector, so the greeting is the clock and the
        // version, with the 400 ms wait after the clock request that the reply cut short.
        QVERIFY(rig.link->Connect());
        QVERIFY(rig.link->GetConnectedFlag());
        QCOMPARE(emulator->HostLinesText(), (QStringList { "+C722.ea", "+C722.0c" }));
        QVERIFY(emulator->HostLines().at(1).atMs - emulator->HostLines().at(0).atMs >= 350);
        QVERIFY(rig.tarvoSpec.IsClockValid());
        QCOMPARE(rig.tarvoSpec.GetClock().toUTC(), QDateTime(QDate(2024, 3, 31), QTime(23, 59, 59), Qt::UTC));
        QCOMPARE(rig.tarvo->GetState(), V9DeviceBaseDetector::START_REQUESTING_DIAGNOSTIC);
        QCOMPARE(rig.tarvoSpec.GetFirmwareVersion(), QStringLiteral("321"));
        QCOMPARE(rig.tarvoSpec.GetHardwareVersion(), QStringLiteral("4"));
        QVERIFY(rig.link->SetDetected());
        QVERIFY(!rig.link->SetDetected());
        rig.tarvoPresent = true;

        emulator->ClearHostLines();
        rig.Ping();
        QTRY_COMPARE_WITH_TIMEOUT(logReady.count(), 1, 5000);
        QCOMPARE(connected.count(), 1);
        QCOMPARE(operational.count(), 1);
        QStringList expected = QStringList { "+C722.0c" } + SectionRequests("722", 0, 7)
            + QStringList { "+C722.ea", "+C722.f9.01", "+C722.f8.01" };
        for (int i = 0; i < 22; ++i) {
            expected.append("+C722.f9.00");
        }
        QCOMPARE(HostLinesWithId(emulator, "722"), expected);
        QVERIFY(emulator->MalformedLines().isEmpty());
        QCOMPARE(emulator->Tarvo().bridgeModes, QList<int> { 1 });
        QCOMPARE(rig.tarvoSpec.GetState(), 2);
        QCOMPARE(rig.tarvoSpec.GetSerialNumber(), 70001);
        QCOMPARE(rig.tarvoSpec.GetMicrocontrollerId(0), QStringLiteral("287454020"));
        QCOMPARE(rig.tarvoSpec.GetMicrocontrollerId(2), QStringLiteral("4294967295"));
        QVERIFY(rig.tarvoSpec.IsClockValid());

        // The frame posts the records; on success the Tarvo may clear them.
        QJsonArray records;
        rig.tarvoSpec.TakeDiagnostics(records);
        QCOMPARE(records.size(), 2);
        const int before = emulator->HostLineCount();
        rig.tarvo->OnFinishPostingLogDiagnostics();
        QVERIFY(emulator->WaitForHostLine("+C722.fb", 2000, before));
        QTRY_COMPARE(emulator->Tarvo().logPostedAcks, 1);
        QTRY_COMPARE(rig.tarvo->ExpectedReplyCount(), 0);

        // In service each tick is a version request, whose answer keeps contact.
        const int beforeTick = emulator->HostLineCount();
        rig.Ping();
        QVERIFY(emulator->WaitForHostLine("+C722.0c", 2000, beforeTick));
        QTRY_VERIFY(!rig.tarvo->IsContactTimerActive());
        QCOMPARE(rig.tarvo->GetState(), V9DeviceBaseDetector::OPERATION);
    }

    void tarvoClock_data()
    {
        QTest::addColumn<bool>("broken");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<int>("requests");
        QTest::newRow("valid") << false << false << 1;
        QTest::newRow("broken") << true << false << 1;
        QTest::newRow("silent: five requests, four waits") << false << true << 5;
    }
    void tarvoClock()
    {
        QFETCH(bool, broken);
        QFETCH(bool, silent);
        QFETCH(int, requests);
        V9Rig rig;
        V9Emulator* emulator = rig.Plug();
        emulator->Tarvo().config.clockBroken = broken;
        emulator->Tarvo().config.clockSilent = silent;
        QVERIFY(rig.link->Connect());
        const QStringList lines = emulator->HostLinesText();
        QCOMPARE(lines.count("+C722.ea"), requests);
        QCOMPARE(lines.last(), QStringLiteral("+C722.0c"));
        if (silent) {
            QVERIFY(rig.tarvoSpec.IsClockStateUnknown());
            QVERIFY(emulator->HostLines().at(4).atMs - emulator->HostLines().at(0).atMs >= 4 * 400 - 50);
        } else {
            QVERIFY(!rig.tarvoSpec.IsClockStateUnknown());
            QCOMPARE(rig.tarvoSpec.IsClockValid(), !broken);
        }
    }

    void connectTakesOnlyTheTarvoPort()
    {
        V9Rig rig;
        EmulatedSerialDevice* charger = rig.bed.AddSerialDevice(12);
        EmulatedSerialDevice* stranger = rig.bed.AddSerialDevice(10, QStringLiteral("Other Maker"));
        EmulatedSerialDevice* otherVendor
            = rig.bed.AddSerialDevice(10, EmulatedUsb::DefaultManufacturer(), 0x1234);
        QVERIFY(!rig.link->Connect());
        QVERIFY(!rig.link->IsOpen());
        V9Emulator* emulator = rig.Plug();
        QVERIFY(rig.link->Connect());
        QCOMPARE(rig.link->PortName(), emulator->Device()->PortName());
        QTest::qWait(50);
        QVERIFY(charger->HostBytes().isEmpty());
        QVERIFY(stranger->HostBytes().isEmpty());
        QVERIFY(otherVendor->HostBytes().isEmpty());
    }

    void transponderWalksToOperation()
    {
        V9Rig rig;
        V9Emulator* emulator = rig.Plug();
        QSignalSpy connected(rig.transponder.get(), &V9DeviceBaseDetector::DeviceConnected);
        QSignalSpy operational(rig.transponder.get(), &V9DeviceBaseDetector::DeviceOperational);
        QSignalSpy disconnected(rig.transponder.get(), &V9DeviceBaseDetector::DeviceDisconnected);
        // What was asked when each report came: section 6 already requested at the connected
        // report (section 5 stored), nothing beyond section 10 at the operational one.
        bool section6Asked = false;
        QString versionAtConnected;
        int expectedAtOperational = -1;
        connect(rig.transponder.get(), &V9DeviceBaseDetector::DeviceConnected, this, [&] {
            canpacket_t reply;
            reply.data[0] = 0x01;
            reply.data[1] = 6;
            section6Asked = rig.transponder->IsExpectedReply(&reply);
            versionAtConnected = rig.transponderSpec.GetFirmwareVersion();
        });
        connect(rig.transponder.get(), &V9DeviceBaseDetector::DeviceOperational, this,
            [&] { expectedAtOperational = rig.transponder->ExpectedReplyCount(); });

        QVERIFY(rig.PingUntil([&] { return operational.count() == 1; }));
        QCOMPARE(connected.count(), 1);
        QCOMPARE(disconnected.count(), 0);
        QVERIFY(section6Asked);
        QCOMPARE(versionAtConnected, QStringLiteral("262"));
        QCOMPARE(expectedAtOperational, 0);

        // Each request went out only after the reply to the previous one.
        QStringList expected;
        for (int section = 0; section <= 10; ++section) {
            expected.append(QStringLiteral("> +C707.00.%1").arg(section, 2, 16, QLatin1Char('0')));
            expected.append(QStringLiteral("< +R770.01.%1").arg(section, 2, 16, QLatin1Char('0')));
        }
        QStringList walk;
        for (const QString& line : emulator->Transcript()) {
            if (line.startsWith("> +C707") || line.startsWith("< +R770")) {
                walk.append(line.left(13));
            }
        }
        QCOMPARE(walk, expected);

        QCOMPARE(rig.transponderSpec.GetSerialNumber(), 4711);
        QCOMPARE(rig.transponderSpec.GetTransponderNumber(), QStringLiteral("1234567"));
        QCOMPARE(rig.transponderSpec.GetFirmwareVersion(), QStringLiteral("262"));
        QCOMPARE(rig.transponderSpec.GetHardwareVersion(), QStringLiteral("2"));
        QCOMPARE(rig.transponderSpec.GetStatusText(), QStringLiteral("Charging"));
        QCOMPARE(rig.transponderSpec.GetFuseState(), QStringLiteral("Protected"));
        QCOMPARE(rig.transponderSpec.GetBatteryTime(), 3600);
        QCOMPARE(rig.transponderSpec.GetState(), 2);

        // In service: one section 8 request per tick, nothing else.
        emulator->Transponder().config.batteryTimeSeconds = 1800;
        const QStringList before = HostLinesWithId(emulator, "707");
        rig.Ping();
        QTest::qWait(100);
        rig.Ping();
        QTRY_COMPARE(rig.transponderSpec.GetBatteryTime(), 1800);
        QTRY_COMPARE(HostLinesWithId(emulator, "707").mid(before.size()),
            (QStringList { "+C707.00.08", "+C707.00.08" }));
        QCOMPARE(operational.count(), 1);
        QCOMPARE(connected.count(), 1);
        QCOMPARE(disconnected.count(), 0);
        QCOMPARE(rig.transponder->GetState(), V9DeviceBaseDetector::OPERATION);
    }

    void absentTransponderIsAskedEveryTickWithoutTimeouts()
    {
        V9Rig rig;
        V9Emulator* emulator = rig.Plug();
        emulator->Transponder().config.present = false;
        QSignalSpy disconnected(rig.transponder.get(), &V9DeviceBaseDetector::DeviceDisconnected);
        QVERIFY(ConnectAndWalkTarvo(rig));
        const int before = HostLinesWithId(emulator, "707").size();
        for (int i = 0; i < 3; ++i) {
            rig.Ping();
            QTest::qWait(300); // longer than a contact timeout
        }
        QCOMPARE(HostLinesWithId(emulator, "707").mid(before),
            (QStringList { "+C707.00.00", "+C707.00.00", "+C707.00.00" }));
        QCOMPARE(disconnected.count(), 0);
        QCOMPARE(rig.transponder->GetState(), V9DeviceBaseDetector::NOT_FOUND);
    }

    // A reply that never comes ends the walk by the contact timer, even when another frame from
    // the device arrives in between.
    void lostReplyEndsTheWalk_data()
    {
        QTest::addColumn<bool>("announce");
        QTest::newRow("silence") << false;
        QTest::newRow("bootloader announcement meanwhile") << true;
    }
    void lostReplyEndsTheWalk()
    {
        QFETCH(bool, announce);
        V9Rig rig;
        V9Emulator* emulator = rig.Plug();
        emulator->Transponder().config.silentSections = { 3 };
        if (announce) {
            emulator->OnHostLine([emulator](const QByteArray& line) {
                if (line == "+C707.00.03") {
                    emulator->Transponder().AnnounceBootloader();
                }
            });
        }
        QSignalSpy disconnected(rig.transponder.get(), &V9DeviceBaseDetector::DeviceDisconnected);
        QVERIFY(ConnectAndWalkTarvo(rig));
        QVERIFY(rig.PingUntil([&] { return disconnected.count() > 0; }, 10, 100));
        QCOMPARE(disconnected.count(), 1);
        QCOMPARE(rig.transponder->GetState(), V9DeviceBaseDetector::NOT_FOUND);
        QCOMPARE(rig.transponder->ExpectedReplyCount(), 0);
        QVERIFY(rig.transponderSpec.GetBatchId().isEmpty()); // the model was reset
        if (announce) {
            // The link answered the bootloader itself.
            QVERIFY(emulator->HostLinesText().contains("+C702.e1.ff.ff.ff.ff.00"));
        }
        const int before = emulator->HostLineCount();
        rig.Ping();
        QVERIFY(emulator->WaitForHostLine("+C707.00.00", 2000, before));
    }

    // Requests a device leaves alone by design (the transponder never answers 0C, which a restarted
    // walk sends; a Tarvo may leave F9 alone) never turn the good replies that follow into a
    // disconnect.
    void unansweredByDesignKeepsContact()
    {
        V9Rig rig;
        V9Emulator* emulator = rig.Plug();
        emulator->LeaveUnanswered(
            [](const V9Frame& frame) { return frame.id == 0x722 && frame.At(0) == 0xF9; });
        QSignalSpy tarvoLost(rig.tarvo.get(), &V9DeviceBaseDetector::DeviceDisconnected);
        QSignalSpy transponderLost(rig.transponder.get(), &V9DeviceBaseDetector::DeviceDisconnected);
        QSignalSpy operational(rig.transponder.get(), &V9DeviceBaseDetector::DeviceOperational);
        QVERIFY(rig.PingUntil([&] {
            return operational.count() == 1 && rig.tarvo->GetState() == V9DeviceBaseDetector::OPERATION;
        }));
        QVERIFY(emulator->HostLinesText().contains("+C722.f9.01"));
        // A whole tick of the frame's second passes before the next keep-alive.
        QTest::qWait(1000);
        QCOMPARE(tarvoLost.count(), 0);

        // The restarted walk runs on its replies alone, with no tick in between.
        rig.transponder->RestartDiagnostics();
        QTRY_COMPARE_WITH_TIMEOUT(operational.count(), 2, 5000);
        QTest::qWait(1000);
        // A dozen ticks of keep-alives, each well past a contact timeout.
        for (int i = 0; i < 12; ++i) {
            rig.Ping();
            QTest::qWait(300);
        }
        QCOMPARE(tarvoLost.count(), 0);
        QCOMPARE(transponderLost.count(), 0);
        QCOMPARE(rig.tarvo->GetState(), V9DeviceBaseDetector::OPERATION);
        QCOMPARE(rig.transponder->GetState(), V9DeviceBaseDetector::OPERATION);
        // A late answer to the request left alone is still taken as expected.
        emulator->WriteRaw("+R722.fa.ff.00.00.00.00\n");
        QTest::qWait(100);
        QCOMPARE(tarvoLost.count(), 0);
    }

    // A reply lost in a walk ends in a disconnect within the contact time, also when another
    // request of the same step was answered (the Tarvo's walk asks for its version and section 0
    // together) or an older request is still left alone.
    void lostReplyAmongOthersEndsTheWalk_data()
    {
        QTest::addColumn<bool>("transponder");
        QTest::addRow("tarvo section 0 after its version") << false;
        QTest::addRow("transponder section 3 after a restart") << true;
    }
    void lostReplyAmongOthersEndsTheWalk()
    {
        QFETCH(bool, transponder);
        V9Rig rig;
        V9Emulator* emulator = rig.Plug();
        QSignalSpy operational(rig.transponder.get(), &V9DeviceBaseDetector::DeviceOperational);
        QVERIFY(rig.PingUntil([&] {
            return operational.count() == 1 && rig.tarvo->GetState() == V9DeviceBaseDetector::OPERATION;
        }));
        V9DeviceBaseDetector* detector = transponder
            ? static_cast<V9DeviceBaseDetector*>(rig.transponder.get())
            : static_cast<V9DeviceBaseDetector*>(rig.tarvo.get());
        const quint16 id = transponder ? 0x707 : 0x722;
        const int lost = transponder ? 3 : 0;
        QElapsedTimer sinceLost;
        emulator->LeaveUnanswered([&sinceLost, id, lost](const V9Frame& frame) {
            const bool drop = frame.id == id && frame.At(0) == 0x00 && frame.At(1) == lost;
            if (drop) {
                sinceLost.start();
            }
            return drop;
        });
        QSignalSpy disconnected(detector, &V9DeviceBaseDetector::DeviceDisconnected);
        qint64 lostFor = -1;
        connect(detector, &V9DeviceBaseDetector::DeviceDisconnected, this,
            [&] { lostFor = sinceLost.isValid() ? sinceLost.elapsed() : -1; });
        detector->StartDiagnostics();
        QVERIFY(disconnected.wait(5000));
        QCOMPARE(disconnected.count(), 1);
        QVERIFY2(lostFor >= 0 && lostFor < 2000, qPrintable(QString::number(lostFor)));
        QCOMPARE(detector->GetState(), V9DeviceBaseDetector::NOT_FOUND);
    }

    // Bytes that arrive while a handler of a reply waits in a nested event loop are still read.
    void repliesDuringNestedWaitAreParsed()
    {
        V9Rig rig;
        rig.Plug();
        connect(rig.transponder.get(), &V9DeviceBaseDetector::DeviceConnected, this, [] { WaitMs(100); });
        QSignalSpy operational(rig.transponder.get(), &V9DeviceBaseDetector::DeviceOperational);
        QSignalSpy disconnected(rig.transponder.get(), &V9DeviceBaseDetector::DeviceDisconnected);
        QVERIFY(rig.PingUntil([&] { return operational.count() == 1; }));
        QCOMPARE(disconnected.count(), 0);
    }

    void lossAndReplug()
    {
        V9Rig rig;
        V9Emulator* first = rig.Plug();
        QSignalSpy tarvoLost(rig.tarvo.get(), &V9DeviceBaseDetector::DeviceDisconnected);
        QSignalSpy transponderUp(rig.transponder.get(), &V9DeviceBaseDetector::DeviceOperational);
        QVERIFY(rig.PingUntil([&] {
            return transponderUp.count() == 1 && rig.tarvo->GetState() == V9DeviceBaseDetector::OPERATION;
        }));
        QCOMPARE(first->Tarvo().bridgeModes, QList<int> { 1 });

        first->Device()->Unplug();
        QVERIFY(rig.PingUntil([&] { return tarvoLost.count() > 0; }, 10, 100));
        QCOMPARE(tarvoLost.count(), 1);
        QVERIFY(!rig.link->IsOpen());
        QVERIFY(!rig.link->IsConnected());
        QCOMPARE(rig.tarvoSpec.GetState(), 0); // reported disconnected
        rig.Ping();
        QCOMPARE(rig.transponder->GetState(), V9DeviceBaseDetector::NOT_FOUND);
        QCOMPARE(tarvoLost.count(), 1); // reported once

        // Plugged in again: the clock is known from before, so the greeting is the bridge switch
        // back to off (it was semi) and the version; the walk reads the clock again.
        V9Emulator* second = rig.Plug();
        QVERIFY(rig.PingUntil([&] {
            return transponderUp.count() == 2 && rig.tarvo->GetState() == V9DeviceBaseDetector::OPERATION;
        }));
        const QStringList lines = HostLinesWithId(second, "722");
        QCOMPARE(lines.mid(0, 3), (QStringList { "+C722.f8.00", "+C722.0c", "+C722.0c" }));
        QVERIFY(lines.contains("+C722.ea"));
        QCOMPARE(second->Tarvo().bridgeModes, (QList<int> { 0, 1 }));
        QVERIFY(rig.tarvoSpec.IsClockValid());
    }

    // Frames for a detector that is already gone are dropped, and closing the link then skips the
    // bridge switch instead of reaching into freed memory.
    void linkOutlivesItsDetectors()
    {
        V9Rig rig;
        V9Emulator* emulator = rig.Plug();
        QVERIFY(ConnectAndWalkTarvo(rig));
        rig.transponder.reset();
        rig.tarvo.reset();
        emulator->WriteRaw("+R722.0d.41.01.04.00\n+R770.01.00.67.12.00.00\n");
        QTest::qWait(100);
        rig.link.reset();
    }

    void linkSwitchesBridgeOffWhenClosed()
    {
        V9Rig rig;
        V9Emulator* emulator = rig.Plug();
        QVERIFY(ConnectAndWalkTarvo(rig));
        QTRY_COMPARE(emulator->Tarvo().bridgeModes, QList<int> { 1 });
        rig.link->Disconnect();
        QVERIFY(!rig.link->IsOpen());
        QVERIFY(emulator->WaitForHostLine("+C722.f8.00", 2000));
        // Nothing more goes out while closed.
        const int before = emulator->HostLineCount();
        canpacket_t packet = rig.tarvo->GetRequestHeader();
        packet.len = 1;
        QVERIFY(!rig.link->SendPacket(&packet));
        QTest::qWait(50);
        QCOMPARE(emulator->HostLineCount(), before);
    }
};

QC_TEST_MAIN(TestV9Detectors)
#include "tst_v9detectors.moc"
