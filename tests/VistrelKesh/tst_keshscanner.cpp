/*
 * Drives the Kesh scanner end to end against an emulated transponder on a fake serial port and a
 * fake back end. Each test builds its own KeshRig, plugs in one or more emulators, and then checks
 * three sides: the bytes the emulator received, the values in the scanner's model, and the
 * captured log lines. Results arrive through the event loop, so tests wait on signals, commands or
 * polled conditions before they compare. Server time is the switch for clock checks: tests that
 * want a sync set it on the back office first.
 */
#include "KeshRig.h"

#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include "network/FakeDevices.h"

#include "VistrelKesh/KeshFrame.h"
#include "network/DiagnosticsUploader.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {
// In hex this is 0x060004D2; the frame compared below carries it low byte first, as D2040006, and
// the serial text shows only the offset, as CC-01234.
constexpr quint32 Serial = 0x6000000 + 1234;
constexpr qint64 ThreeHours = 3 * 3600;

// A body that is not JSON, or has no "logs" entry, gives an empty array instead of an error, so
// callers see the failure as a wrong size.
QJsonArray Logs(const RecordedRequest& request)
{
    return QJsonDocument::fromJson(request.body).object().value("logs").toArray();
}
}

class TestKeshScanner : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before each test. The serial type has to be known to Qt's meta-type system before a
    // QSignalSpy can store it as a signal argument.
    void init() { RegisterSerialNumberMetaTypes(); }

    void discoveryKeepsTheFirstStatusAndAsksForDiagnostics()
    {
        KeshRig rig;
        rig.Build();
        // The spy has to exist before Plug, or a quick discovery could be missed.
        QSignalSpy found(rig.scanner.get(), &DeviceScannerInterface::FoundNewDevice);
        // The transponder reports once, when plugged in, and does not answer the request.
        KeshEmulator::Config config;
        config.serial = Serial;
        config.answerDiagnostics = false;
        config.firmwareVersion = 0x0C;
        config.batteryRaw = 24;
        KeshEmulator* kesh = rig.Plug(config);
        QVERIFY(found.wait(10000));
        QCOMPARE(found.count(), 1);
        QCOMPARE(found.first().first().value<SerialNumber_t>(), Serial);
        QCOMPARE(rig.Model()->GetItemCount(), 1);

        QVERIFY(kesh->WaitForCommand(KeshEmulator::CommandDiagnostics));
        // Compared twice: here with the emulator's own frame builder, and then with fixed text, so
        // that an error in the builder cannot hide one in the scanner.
        QCOMPARE(kesh->Device()->HostBytes(), KeshEmulator::CommandFrame(65, Serial));
        // The literal is split after \x02 because a hex escape takes all hex digits that follow;
        // "\x02D36C" in one piece would be read as a single oversized character.
        QCOMPARE(kesh->Device()->HostBytes(),
            QByteArray("\x02"
                       "D36C0140028000650AD2040006"
                       "\x03"));
        QVERIFY(kesh->HostFrames().first().crcValid);

        VistrelKeshTransponderModelInterface* model = rig.TransponderModel(Serial);
        QVERIFY(model);
        // Raw version 0x0C is expected as decimal text "12", and raw battery 24 as 50 percent. All
        // the values come from the single status sent at plug-in.
        QTRY_COMPARE_WITH_TIMEOUT(model->GetFirmwareVersion(), QStringLiteral("12"), 5000);
        QCOMPARE(model->GetBatteryPercentage(), 50);
        QVERIFY(qAbs(model->GetRtc().secsTo(QDateTime::currentDateTimeUtc())) < 10);
        QCOMPARE(model->GetSerialNumberText(), QStringLiteral("CC-01234"));
    }

    void noClockCheckBeforeTheFirstServerTime()
    {
        KeshRig rig;
        rig.Build();
        LogCapture log;
        KeshEmulator* kesh = rig.Plug(Serial, -ThreeHours);
        QVERIFY(rig.WaitForTransponder(Serial));
        // Waits for the first skipped check, so that the later count of 1 shows that further
        // reports do not log it again.
        QTRY_VERIFY_WITH_TIMEOUT(log.Count("No server time yet, clock check of") == 1, 5000);
        kesh->SendStatus();
        kesh->config.driftSeconds -= 5; // a clock change, checked again
        kesh->SendStatus();
        QTRY_VERIFY_WITH_TIMEOUT(rig.TransponderModel(Serial)->GetRtc().secsTo(kesh->Clock()) < 2, 5000);
        QCOMPARE(kesh->CountCommands(KeshEmulator::CommandTimeSync), 0);
        QCOMPARE(log.Count("No server time yet, clock check of"), 1);

        // From here on a clock check has something to compare with, so the next changed report has
        // to lead to a sync command.
        rig.backOffice->SetServerTime(QDateTime::currentDateTimeUtc());
        kesh->config.driftSeconds -= 5;
        kesh->SendStatus();
        QVERIFY(kesh->WaitForCommand(KeshEmulator::CommandTimeSync));
        QCOMPARE(log.Count("Server time known, clock check of"), 1);
        // The received text has no STX and ETX, so the 26 characters between them are cut out of
        // the built frame.
        QCOMPARE(kesh->HostFrames().last().text, KeshEmulator::CommandFrame(66, Serial).mid(1, 26));
    }

    void driftingClockIsSetAtMostOncePerFiveSeconds()
    {
        KeshRig rig;
        rig.Build();
        LogCapture log;
        rig.backOffice->SetServerTime(QDateTime::currentDateTimeUtc());
        // The back end never answers, so the clock keeps drifting and reporting every second.
        rig.relay->answer = FakeKeshRelay::Answer::Acknowledge;
        KeshEmulator::Config config;
        config.serial = Serial;
        config.driftSeconds = -ThreeHours;
        config.statusIntervalMs = 500;
        KeshEmulator* kesh = rig.Plug(config);
        QVERIFY(kesh->WaitForCommand(KeshEmulator::CommandTimeSync, 1, 10000));
        // Started once the first sync command has been seen, so it never reads more than the time
        // since that command.
        QElapsedTimer sinceFirst;
        sinceFirst.start();
        // Further checks inside the five seconds only say that a sync is under way.
        QTRY_VERIFY_WITH_TIMEOUT(
            log.Count("RTC sync in progress wait until response", "kx.keshweb") >= 4, 10000);
        // Makes the count below meaningful: the four refused checks all fell inside the five
        // seconds, and still only one command had gone out.
        QVERIFY(sinceFirst.elapsed() < 5000);
        QCOMPARE(kesh->CountCommands(KeshEmulator::CommandTimeSync), 1);
        QVERIFY(kesh->WaitForCommand(KeshEmulator::CommandTimeSync, 2, 15000));
        QVERIFY(sinceFirst.elapsed() >= 5000);
        QCOMPARE(log.Count("Start time synchronization for", "kx.keshweb"), 2);
        QTRY_COMPARE_WITH_TIMEOUT(
            rig.relay->Count(), 2, 5000); // each request reached the back end through the relay
    }

    void unplugRemovesTheTransponderAndReplugMakesItNew()
    {
        KeshRig rig;
        rig.Build();
        // Needed before the plug-in, because without a server time no clock check is made and the
        // wait for RTCSynced would have nothing to wait for.
        rig.backOffice->SetServerTime(QDateTime::currentDateTimeUtc());
        KeshEmulator* kesh = rig.Plug(Serial);
        QVERIFY(rig.WaitForTransponder(Serial));
        QSignalSpy synced(rig.Controller(Serial), &VistrelKeshTransponderControllerInterface::RTCSynced);
        QVERIFY(synced.wait(5000));
        QSignalSpy removed(rig.Model(), &DeviceScannerModelInterface::RemovedLostDevice);

        kesh->Device()->Unplug();
        // Has the port monitor look at the ports right now, so that the missing port is noticed.
        rig.monitor->OnCheckComPorts();
        QVERIFY(removed.wait(10000));
        QCOMPARE(removed.first().first().value<SerialNumber_t>(), Serial);
        // Removal has to clear the controller, the model entry and the protocol lookup alike; a
        // leftover in one of them would leave a stale transponder under this serial.
        QVERIFY(!rig.Controller(Serial));
        QCOMPARE(rig.Model()->GetItemCount(), 0);
        QCOMPARE(rig.Scanner()->GetProtocolForSerialNumber(Serial), nullptr);

        // Back on another port: a new transponder whose first check passes again.
        KeshEmulator* again = rig.Plug(Serial);
        QVERIFY(rig.WaitForTransponder(Serial));
        // A new spy is needed because the first one watched a controller that was removed with the
        // unplugged transponder.
        QSignalSpy syncedAgain(rig.Controller(Serial), &VistrelKeshTransponderControllerInterface::RTCSynced);
        QVERIFY(syncedAgain.wait(5000));
        QVERIFY(again->WaitForCommand(KeshEmulator::CommandDiagnostics));
        QCOMPARE(rig.Model()->GetDeviceCount(), 1);
    }

    void brokenInputIsDroppedAndTheNextFrameRead()
    {
        KeshRig rig;
        rig.Build();
        LogCapture log;
        KeshEmulator* kesh = rig.Plug(Serial);
        QVERIFY(rig.WaitForTransponder(Serial));
        QVERIFY(kesh->WaitForCommand(KeshEmulator::CommandDiagnostics));
        VistrelKeshTransponderModelInterface* model = rig.TransponderModel(Serial);
        // Fixes the starting value, so that the later change to 12 can only come from the status
        // sent after the broken input.
        QTRY_COMPARE_WITH_TIMEOUT(model->GetBatteryPercentage(), 100, 5000);

        // The length is given because the data ends in a NUL, which a plain C string would lose: 1
        // + 1 + 7 + 1 + 1 = 11 bytes.
        kesh->config.noiseBeforeFrames = QByteArray("\x03\x01garbage\xff\x00", 11); // outside any frame
        kesh->SendOverlong(20000); // a start and no end
        kesh->WriteRaw("\x02"
                       "AAAA0107804000"
                       "28"
                       "\x03"); // another addressee
        kesh->WriteRaw("\x02"
                       "AAAA0102804000"
                       "99"
                       "\x03"); // another message type
        kesh->config.batteryRaw = 21;
        kesh->SendStatus();
        QTRY_COMPARE_WITH_TIMEOUT(model->GetBatteryPercentage(), 12, 5000);
        // One overlong frame makes one log line, however many reads its 20000 bytes arrive in.
        QCOMPARE(log.Count("Dropped a Kesh frame longer than"), 1);
        QCOMPARE(log.Count("Received a message which we can't handle, dropping the message"), 1);
        // Together with the next line this fixes the spacing of the message: one blank before the
        // payload, not two.
        QCOMPARE(log.Count("different message from Chip: Payload =  99"), 0);
        QCOMPARE(log.Count("different message from Chip: Payload = 99"), 1);
        QCOMPARE(rig.Model()->GetDeviceCount(), 1);
    }

    void aFrameForTheBackEndBeforeDiscoveryIsNotRelayed()
    {
        KeshRig rig;
        rig.Build();
        LogCapture log;
        KeshEmulator::Config config;
        config.serial = Serial;
        config.silent = true;
        KeshEmulator* kesh = rig.Plug(config);
        rig.Plug(Serial + 1); // announces itself; the first port stays unknown
        // Finding the second transponder proves that the scanner is running, while the first port
        // is still unidentified.
        QVERIFY(rig.WaitForTransponder(Serial + 1));
        kesh->config.silent = false;
        kesh->SendTimeRequest();
        QTRY_VERIFY_WITH_TIMEOUT(
            log.Count("Received a message which we can't handle, dropping the message") == 1, 5000);
        QCOMPARE(rig.relay->Count(), 0);
        // The time request alone must not create a transponder either.
        QVERIFY(!rig.Controller(Serial));
    }

    void reportReachesTheBackEndBesideAnotherFamilysRegistry()
    {
        KeshRig rig;
        rig.Build();
        // Another family (the timer cradle) has announced its scanner.
        FakeRegistry registry;
        // A device key that belongs to no Kesh transponder, used at the end to recognise this
        // registry in the full report.
        registry.AddDevice(77);
        FakeScanner other(&registry);
        rig.backOffice->OnDeviceScannerInterfaceDetected(&other);

        rig.Plug(Serial);
        QVERIFY(rig.backEnd.WaitForRequestsTo(QStringLiteral("diagnostics/"), 1, 15000));
        const QJsonArray logs = Logs(rig.backEnd.RequestsTo(QStringLiteral("diagnostics/")).first());
        QCOMPARE(logs.size(), 1);
        const QJsonObject tx = logs.first().toObject().value("tx").toObject();
        QVERIFY(!tx.isEmpty());
        QVERIFY(logs.first().toObject().contains("timestamp"));

        // The other family's registry is still the one a full report lists.
        rig.backEnd.ClearRequests();
        // Called directly to get the full report without waiting for a timer.
        rig.backOffice->GetDiagnosticsUploader()->OnTimeout();
        QVERIFY(rig.backEnd.WaitForRequestsTo(QStringLiteral("diagnostics/"), 1));
        const QJsonArray full = Logs(rig.backEnd.RequestsTo(QStringLiteral("diagnostics/")).first());
        QVERIFY(full.first().toObject().contains(KeyedDeviceModel::Key(77)));
    }
};

// The class has Q_OBJECT in a .cpp file, so the .moc include after this line is needed to supply
// its meta-object code.
QC_TEST_MAIN(TestKeshScanner)
#include "tst_keshscanner.moc"
