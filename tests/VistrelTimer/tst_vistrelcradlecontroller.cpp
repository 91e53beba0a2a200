#include "support/EmulatedUsb.h"
#include "support/TestEnvironment.h"
#include "support/VistrelCradleEmulator.h"

#include "VistrelTimer/CradleRig.h"
#include "VistrelTimer/VistrelTimerTransponderModel.h"
#include "network/MemorySettings.h"

#include <QTimer>

namespace {
const QByteArray SwitchHex = QByteArray("SWITCH!").toHex();
// The zeros are already hex digits and are appended as they are; only the text between them goes
// through toHex.
const QByteArray DiscoveryHex = QByteArray("0000000000") + QByteArray("Accio Vistrel Pro").toHex() + "0000";

QList<QByteArray> Lines(const QList<CradleHostFrame>& frames)
{
    QList<QByteArray> lines;
    for (const CradleHostFrame& frame : frames) {
        lines.append(frame.line);
    }
    return lines;
}

// The complete scan cycles among the frames: each from a switch to the frame before the next one.
QList<QList<CradleHostFrame>> Cycles(const QList<CradleHostFrame>& frames)
{
    QList<QList<CradleHostFrame>> cycles;
    QList<CradleHostFrame> current;
    bool started = false;
    for (const CradleHostFrame& frame : frames) {
        if (frame.IsSwitch()) {
            // A cycle is stored only when the next switch arrives, so frames before the first
            // switch and an unfinished last cycle are left out. The switches and discoveries b B a
            // A b give two cycles, b B and a A.
            if (started) {
                cycles.append(current);
            }
            started = true;
            current.clear();
        }
        // Requests are left out, so the size of a cycle counts scan frames alone.
        if (started && (frame.IsSwitch() || frame.IsDiscovery() || frame.IsPoll())) {
            current.append(frame);
        }
    }
    return cycles;
}

QList<quint32> PolledSerials(const QList<CradleHostFrame>& cycle)
{
    QList<quint32> serials;
    for (const CradleHostFrame& frame : cycle) {
        if (frame.IsPoll()) {
            for (const quint32 serial : frame.Serials()) {
                // A poll has a fixed number of serial slots and fills the unused ones with zero.
                // Order and duplicates are kept, so callers can check both.
                if (serial != 0) {
                    serials.append(serial);
                }
            }
        }
    }
    return serials;
}

// The request frames to one transponder as (command, first argument) pairs, in order.
QList<QPair<int, int>> Requests(const QList<CradleHostFrame>& frames, quint32 serial)
{
    QList<QPair<int, int>> requests;
    for (const CradleHostFrame& frame : frames) {
        // Matches only frames addressed to this one serial and no other.
        if (frame.IsRequest() && frame.Serials() == QList<quint32> { serial }) {
            const QByteArray payload = frame.Payload();
            // The casts keep bytes from 128 upwards positive where char is signed. A frame without
            // an argument gives -1, which no real byte can equal.
            requests.append({ quint8(payload.at(0)), payload.size() > 5 ? quint8(payload.at(5)) : -1 });
        }
    }
    return requests;
}

// Gives null as long as the model does not know the serial, so wait for the transponder to be
// found or test the result before using it.
VistrelTimerTransponderModelInterface* TimerModel(CradleRig& rig, quint32 serial)
{
    return qobject_cast<VistrelTimerTransponderModelInterface*>(rig.Model()->GetDeviceModel(serial));
}

int CountSwitches(const VistrelCradleEmulator& cradle)
{
    // Each cycle opens with one switch, sent as either a or b, so the sum is the number of cycles
    // started so far.
    return cradle.CountFrames('a') + cradle.CountFrames('b');
}
}

// Each test holds its testbed, emulator and rig as locals. They are destroyed in reverse order, so
// a rig declared last stops the controller while the emulated port still exists.
class TestVistrelCradleController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        RegisterSerialNumberMetaTypes();
        settings = MemorySettings::Install();
    }

    void cleanup()
    {
        // The settings object outlives the single test. Without this, a lost-device time of 1500
        // ms set by one test would still apply to those that follow.
        for (const char* key : { "vistreltimer/lostDevice", "vistreltimer/lostDeviceBuffer",
                 "vistreltimer/collectResponse", "productManagerConnectorEnabled" }) {
            settings->Remove(QString::fromLatin1(key));
        }
    }

    void connectsAndRunsTheFirstCyclesByteExact()
    {
        UsbTestbed bed;
        QVERIFY(bed.IsActive());
        VistrelCradleEmulator cradle(bed.AddSerialDevice(VistrelCradleEmulator::ProductId));
        bed.AddSerialDevice(2); // a Kesh port is not the cradle
        CradleRig rig;
        QTRY_COMPARE_WITH_TIMEOUT(rig.listener->connected, 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(cradle.Frames().size() >= 7, 5000);
        const QList<CradleHostFrame> frames = cradle.Frames();
        // Without transponders a cycle is just a switch and a discovery. The seven frames are the
        // two identification frames, a full cycle on b, a full cycle on a, and the switch that
        // opens the third.
        QCOMPARE(Lines(frames.mid(0, 7)),
            (QList<QByteArray> { "+I", "+V", "+b" + SwitchHex, "+B" + DiscoveryHex, "+a" + SwitchHex,
                "+A" + DiscoveryHex, "+b" + SwitchHex }));
        // Each scan frame after the previous one's collect delay; the next cycle after that and the
        // scan interval.
        QVERIFY2(frames[2].atMs > frames[1].atMs, "the switch after the version answer");
        QVERIFY(frames[3].atMs - frames[2].atMs >= 34);
        // This gap spans a cycle border, so it holds the collect delay and the scan interval: at
        // least 34 + 95 = 129 ms.
        QVERIFY(frames[4].atMs - frames[3].atMs >= 34 + 95);
        QCOMPARE(rig.Model()->GetFirmwareVersion(), QString("1.2"));
        QCOMPARE(rig.Model()->GetHardwareVersion(), QString("3"));
        QCOMPARE(rig.Model()->GetBatchId(), QString("1234"));
        // The list must be exactly one zero. Reporting an unchanged count again after each empty
        // cycle would make it longer and fail here.
        QTRY_COMPARE_WITH_TIMEOUT(rig.listener->counts, QList<int> { 0 }, 5000);
        QCOMPARE(rig.listener->cradleLost, 0);
    }

    void reportsAMissingCradleOnceAndOpensItWhenPlugged()
    {
        UsbTestbed bed;
        QVERIFY(bed.IsActive());
        CradleRig rig;
        QTRY_COMPARE_WITH_TIMEOUT(rig.listener->cradleLost, 1, 5000);
        // Further failed attempts must stay silent, so the count of lost reports is still one
        // afterwards.
        QTest::qWait(1100); // two more attempts
        QCOMPARE(rig.listener->cradleLost, 1);
        QCOMPARE(rig.listener->connected, 0);
        // Plugged in only now, with the rig already running, so it is a later attempt that has to
        // find and open the port.
        VistrelCradleEmulator cradle(bed.AddSerialDevice(VistrelCradleEmulator::ProductId));
        QTRY_COMPARE_WITH_TIMEOUT(rig.listener->connected, 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(CountSwitches(cradle) >= 1, 5000);
        QCOMPARE(Lines(cradle.Frames().mid(0, 2)), (QList<QByteArray> { "+I", "+V" }));
    }

    void keepsScanningACradleThatNeverAnswers()
    {
        UsbTestbed bed;
        QVERIFY(bed.IsActive());
        VistrelCradleEmulator cradle(bed.AddSerialDevice(VistrelCradleEmulator::ProductId));
        // Set before the rig is created, or the first frames could still be answered.
        cradle.config.silent = true;
        CradleRig rig;
        // A second switch means that both identification frames and a whole cycle were given up
        // without stopping the scan.
        QTRY_VERIFY_WITH_TIMEOUT(CountSwitches(cradle) >= 2, 10000);
        const QList<CradleHostFrame> frames = cradle.Frames();
        // Every frame is given up after its first 75 ms step before the next goes out.
        for (int i = 1; i < frames.size(); ++i) {
            // The limit is 65 and not 75 to leave 10 ms for timer inaccuracy.
            QVERIFY2(frames[i].atMs - frames[i - 1].atMs >= 65,
                qPrintable(QStringLiteral("%1: %2 ms").arg(i).arg(frames[i].atMs - frames[i - 1].atMs)));
        }
        QCOMPARE(rig.Model()->GetDeviceCount(), 0);
        // End gives the time the shutdown took; a negative result counts as a failure.
        QVERIFY(rig.End() >= 0);
    }

    void sendsOneFrameAtATimeWhenAcknowledgementsComeLate()
    {
        UsbTestbed bed;
        QVERIFY(bed.IsActive());
        VistrelCradleEmulator cradle(bed.AddSerialDevice(VistrelCradleEmulator::ProductId));
        // Seven transponders need two polls per cycle, as one poll holds five, so the test also
        // covers a poll that directly follows another.
        cradle.AddTransponders(7, 500);
        cradle.config.ackRule = [](const CradleHostFrame&) {
            CradleAckPlan plan;
            plan.delayMs = 45;
            return plan;
        };
        CradleRig rig;
        QTRY_COMPARE_WITH_TIMEOUT(rig.listener->found.size(), 7, 10000);
        const int mark = cradle.Frames().size();
        // Thirty more frames bring in several cycles with the transponders already known, beyond
        // the frames sent while finding them.
        QTRY_VERIFY_WITH_TIMEOUT(cradle.Frames().size() >= mark + 30, 20000);
        const QList<CradleHostFrame> frames = cradle.Frames();
        for (int i = 1; i < frames.size(); ++i) {
            if (frames[i - 1].line.size() > 2) { // an air frame: the next waits for its late confirmation
                QVERIFY2(frames[i].atMs - frames[i - 1].atMs >= 44,
                    qPrintable(QStringLiteral("%1 after %2: %3 ms")
                                   .arg(QString(frames[i].line), QString(frames[i - 1].line))
                                   .arg(frames[i].atMs - frames[i - 1].atMs)));
            }
        }
        // A late confirmation must not be taken for a transponder that stopped answering.
        QVERIFY(rig.listener->lost.isEmpty());
    }

    void readsANewTransponderThroughItsRequestChain_data()
    {
        QTest::addColumn<bool>("together");
        QTest::newRow("confirmations one by one") << false;
        // In this row the confirmations and the reply arrive as one block of data, which the
        // receiver has to split itself.
        QTest::newRow("confirmations and reply in one write") << true;
    }

    void readsANewTransponderThroughItsRequestChain()
    {
        QFETCH(bool, together);
        UsbTestbed bed;
        QVERIFY(bed.IsActive());
        VistrelCradleEmulator cradle(bed.AddSerialDevice(VistrelCradleEmulator::ProductId));
        const quint32 serial = 0x00abcdef;
        cradle.AddTransponders(1, serial);
        // Absent before the rig starts, so that a later cycle finds it as new while scanning is
        // already under way.
        cradle.Transponder(serial).present = false;
        cradle.config.ackRule = [together](const CradleHostFrame&) {
            CradleAckPlan plan;
            plan.together = together;
            return plan;
        };
        CradleRig rig;
        // The second switch shows that one full cycle has passed without the transponder.
        QTRY_VERIFY_WITH_TIMEOUT(CountSwitches(cradle) >= 2, 5000);
        cradle.Transponder(serial).present = true; // it comes into range
        QTRY_COMPARE_WITH_TIMEOUT(rig.listener->found, QList<SerialNumber_t> { serial }, 5000);
        // The null test comes first, since the model may not have the transponder yet. The values
        // come from several replies, and waiting for them keeps the getters below from being read
        // while the chain is still running.
        QTRY_VERIFY_WITH_TIMEOUT(TimerModel(rig, serial)
                && TimerModel(rig, serial)->GetTemperatureCurrent() == 21
                && TimerModel(rig, serial)->GetProductId() == QString("33")
                && TimerModel(rig, serial)->GetSecretCrcText() == "0x00AF",
            15000);

        // Everything at once, then each reply asks for the next part; nothing needed asking twice.
        const QList<QPair<int, int>> requests = Requests(cradle.Frames(), serial);
        // The opening block goes out in a fixed order: command 8, command 10 for part 0, then 5, 4
        // and 14. A value of -1 stands for a request without an argument.
        QCOMPARE(requests.mid(0, 5),
            (QList<QPair<int, int>> { { 8, -1 }, { 10, 0 }, { 5, -1 }, { 4, -1 }, { 14, -1 } }));
        // Five opening requests and five follow-ups. An eleventh would mean that something was
        // asked twice.
        QCOMPARE(requests.size(), 10);
        for (const auto& expected :
            QList<QPair<int, int>> { { 10, 1 }, { 10, 2 }, { 10, 3 }, { 10, 4 }, { 5, 1 } }) {
            // Follow-ups are counted and not compared in order, because their order depends on
            // which reply comes first.
            QCOMPARE(requests.count(expected), 1);
        }
        // Requests go out only between cycles: after one, the next scan frame is a switch.
        const QList<CradleHostFrame> frames = cradle.Frames();
        for (int i = 0; i < frames.size(); ++i) {
            if (!frames[i].IsRequest()) {
                continue;
            }
            // Looks past further requests to the next scan frame, which must be a switch. A
            // discovery or poll there would mean that the request was sent inside a cycle.
            // Requests with no scan frame after them yet are not judged.
            for (int k = i + 1; k < frames.size(); ++k) {
                if (frames[k].IsSwitch() || frames[k].IsDiscovery() || frames[k].IsPoll()) {
                    QVERIFY2(frames[k].IsSwitch(), frames[k].line.constData());
                    break;
                }
            }
        }

        VistrelTimerTransponderModelInterface* model = TimerModel(rig, serial);
        QCOMPARE(model->GetFirmwareVersion(), QString("2.7"));
        QCOMPARE(model->GetHardwareVersion(), QString("5"));
        QVERIFY(model->GetReadOutProtected());
        QCOMPARE(model->GetBatteryStatus(), 87);
        QCOMPARE(model->GetRtc(), QDateTime(QDate(2024, 2, 29), QTime(13, 5, 0), Qt::UTC));
        QCOMPARE(model->GetBatchIndex(), QString("11"));
        QCOMPARE(model->GetBatchId(), QString("22"));
        // Compared as seconds since the epoch, so the time zone of the returned date does not
        // matter.
        QCOMPARE(model->GetProductionDate().toSecsSinceEpoch(), 1700000000);
        QCOMPARE(model->GetTotalHits(), 1000u);
        QCOMPARE(model->GetTotalWakeUps(), 2000u);
        QCOMPARE(model->GetWatchdogResets(), quint16(3));
        QCOMPARE(model->GetErrorFlags(), quint16(0x10));
        QCOMPARE(model->GetCoil(2), 7);
        QCOMPARE(model->GetDebugCounter(), quint8(9));
        QCOMPARE(model->GetHardFaultPc(), 0x08001234u);
        QCOMPARE(model->GetHardFaultLr(), 0x08005678u);
        QCOMPARE(model->GetRtcAlarms(), 44u);
        QCOMPARE(model->GetAsWakeUps(), 55u);
        QCOMPARE(model->GetTemperatureLow(), qint8(-12));
        QCOMPARE(model->GetTemperatureHigh(), qint8(41));
        QCOMPARE(model->GetRunmodeSwitches(), 66u);
    }

    void repeatsWhatTheCradleDidNotConfirm()
    {
        UsbTestbed bed;
        QVERIFY(bed.IsActive());
        VistrelCradleEmulator cradle(bed.AddSerialDevice(VistrelCradleEmulator::ProductId));
        const quint32 serial = 4242;
        cradle.AddTransponders(1, serial);
        // Both counters are declared before the rig, so they still exist while it shuts down and
        // the rule may be called.
        int droppedClock = 0;
        int droppedPoll = 0;
        cradle.config.ackRule = [&](const CradleHostFrame& frame) {
            CradleAckPlan plan;
            // The counter comes last in the condition and therefore grows only for requests with
            // command 8. The first one sees 0 and loses its queued confirmation; the repeat sees 1
            // and gets the normal plan.
            if (frame.IsRequest() && frame.FirstByte() == 8 && droppedClock++ == 0) {
                plan.queued = false; // the transponder still hears it and answers
            }
            // In the same way only the first poll goes without its transmitted confirmation.
            if (frame.IsPoll() && droppedPoll++ == 0) {
                plan.transmitted = false;
            }
            return plan;
        };
        CradleRig rig;
        // Command 8 seen twice is the original and one repeat. Command 14, the last of the opening
        // block, is expected once, so a missing confirmation repeats that one request and not the
        // whole block.
        QTRY_VERIFY_WITH_TIMEOUT(
            cradle.RequestsSeen(serial, 8) == 2 && cradle.RequestsSeen(serial, 14) == 1, 15000);
        QCOMPARE(droppedPoll >= 1, true);
        // The scan went on after the unconfirmed poll.
        const int switches = CountSwitches(cradle);
        // Counted from now, so two more switches prove at least one full cycle after the missing
        // confirmations.
        QTRY_VERIFY_WITH_TIMEOUT(CountSwitches(cradle) >= switches + 2, 5000);
        QVERIFY(TimerModel(rig, serial)->GetRtc().isValid());
        // Command 4 was confirmed and must not be repeated.
        QCOMPARE(cradle.RequestsSeen(serial, 4), 1);
        QVERIFY(rig.listener->lost.isEmpty());
    }

    void pollsASerialNumberThatContainsTN()
    {
        UsbTestbed bed;
        QVERIFY(bed.IsActive());
        VistrelCradleEmulator cradle(bed.AddSerialDevice(VistrelCradleEmulator::ProductId));
        const quint32 serial = 0x00014e54; // little-endian bytes 54 4e: "TN"
        cradle.AddTransponders(1, serial);
        CradleRig rig;
        QTRY_COMPARE_WITH_TIMEOUT(rig.listener->found, QList<SerialNumber_t> { serial }, 5000);
        const int switches = CountSwitches(cradle);
        QTRY_VERIFY_WITH_TIMEOUT(CountSwitches(cradle) >= switches + 4, 10000);
        const QList<QList<CradleHostFrame>> cycles = Cycles(cradle.Frames());
        QVERIFY(cycles.size() >= 4);
        // The first cycle is left out, because the transponder may only be discovered during it.
        // From then on each cycle must poll it once and nothing else.
        for (const auto& cycle : cycles.mid(1)) {
            QCOMPARE(PolledSerials(cycle), QList<quint32> { serial });
        }
        QVERIFY(cradle.Frames().last().line.size() > 0);
        bool sawPoll = false;
        for (const CradleHostFrame& frame : cradle.Frames()) {
            if (frame.IsPoll()) {
                // The first two characters are cut off as they can differ between polls. The rest
                // is 02, the serial with its lowest byte first, so 0x00014e54 becomes 544e0100,
                // and four empty slots of eight zeros each.
                QCOMPARE(frame.line.mid(2), QByteArray("02544e0100") + QByteArray(32, '0'));
                sawPoll = true;
            }
        }
        // Keeps the loop above from passing when there was no poll to compare.
        QVERIFY(sawPoll);
        QVERIFY(rig.listener->lost.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(cradle.RequestsSeen(serial, 14) == 1, 10000);
    }

    void losesASilentTransponderAfterTheLostDeviceTimeAndFindsItAgain()
    {
        // Set before the rig is created, so the controller runs with the short times from its
        // start.
        settings->SetValue(QStringLiteral("vistreltimer/lostDevice"), 1500);
        settings->SetValue(QStringLiteral("vistreltimer/lostDeviceBuffer"), 300);
        UsbTestbed bed;
        QVERIFY(bed.IsActive());
        VistrelCradleEmulator cradle(bed.AddSerialDevice(VistrelCradleEmulator::ProductId));
        cradle.AddTransponders(2, 70);
        CradleRig rig;
        QTRY_COMPARE_WITH_TIMEOUT(rig.listener->found.size(), 2, 5000);
        QElapsedTimer silent;
        silent.start();
        cradle.Transponder(71).present = false;
        QTRY_COMPARE_WITH_TIMEOUT(rig.listener->lost.size(), 1, 5000);
        // The last answer may have come a little before the clock was started, so the measured
        // silence can be shorter than the 1500 ms set. The limit allows 200 ms for that.
        QVERIFY2(silent.elapsed() >= 1300, qPrintable(QString::number(silent.elapsed())));
        QCOMPARE(rig.listener->lost.first(), std::set<SerialNumber_t> { 71 });
        // The loss is announced both as a set and for the single serial, and each must name 71
        // alone; 70 keeps answering.
        QCOMPARE(rig.listener->lostOne, QList<SerialNumber_t> { 71 });
        QTRY_COMPARE_WITH_TIMEOUT(rig.Model()->GetDeviceCount(), 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.listener->counts.last(), 1, 5000);
        cradle.Transponder(71).present = true;
        // The list of found transponders only grows: two at the start, and 71 a second time as its
        // third entry.
        QTRY_COMPARE_WITH_TIMEOUT(rig.listener->found.size(), 3, 5000);
        QCOMPARE(rig.listener->found.last(), SerialNumber_t(71));
        QTRY_COMPARE_WITH_TIMEOUT(rig.listener->counts.last(), 2, 5000);
        QCOMPARE(rig.listener->lost.size(), 1);
    }

    void scansManyTranspondersInAscendingOrder_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("collectMs");
        QTest::newRow("100") << 100 << 35;
        // The emulated air answers at once; a shorter collect delay keeps the cycle well inside the
        // lost-device time on slow sanitizer builds.
        QTest::newRow("500") << 500 << 10;
    }

    void scansManyTranspondersInAscendingOrder()
    {
        QFETCH(int, count);
        QFETCH(int, collectMs);
        settings->SetValue(QStringLiteral("vistreltimer/collectResponse"), collectMs);
        UsbTestbed bed;
        QVERIFY(bed.IsActive());
        VistrelCradleEmulator cradle(bed.AddSerialDevice(VistrelCradleEmulator::ProductId));
        const quint32 first = 0x00100000;
        cradle.AddTransponders(count, first);
        CradleRig rig;
        QTRY_COMPARE_WITH_TIMEOUT(rig.listener->found.size(), count, 30000);
        const int switches = CountSwitches(cradle);
        // Four more switches complete the three cycles that began after all transponders were
        // found. The cycle running at the time of the count is not among them, and the check below
        // takes exactly the last three.
        QTRY_VERIFY_WITH_TIMEOUT(CountSwitches(cradle) >= switches + 4, 60000);
        QList<quint32> expected;
        for (int i = 0; i < count; ++i) {
            expected.append(first + quint32(i));
        }
        const QList<QList<CradleHostFrame>> cycles = Cycles(cradle.Frames());
        for (const auto& cycle : cycles.mid(cycles.size() - 3)) {
            // Comparing whole lists rules out gaps, duplicates and a wrong order at once.
            QCOMPARE(PolledSerials(cycle), expected);
            // A switch, a discovery and one poll for each five transponders, rounded up: 100 give
            // 2 + 20 = 22 frames, 500 give 2 + 100 = 102.
            QCOMPARE(cycle.size(), 2 + (count + 4) / 5);
        }
        QVERIFY(rig.listener->lost.isEmpty());
        QCOMPARE(rig.Model()->GetDeviceCount(), count);
        QCOMPARE(rig.listener->counts.last(), count);
        QVERIFY(rig.End() >= 0);
    }

    void losesEverythingWhenUnpluggedMidCycleAndStartsAfreshWhenReplugged()
    {
        UsbTestbed bed;
        QVERIFY(bed.IsActive());
        VistrelCradleEmulator cradle(bed.AddSerialDevice(VistrelCradleEmulator::ProductId));
        cradle.AddTransponders(3, 900);
        CradleRig rig;
        QTRY_COMPARE_WITH_TIMEOUT(rig.listener->found.size(), 3, 5000);
        bool unplugged = false;
        cradle.config.ackRule = [&](const CradleHostFrame& frame) {
            CradleAckPlan plan;
            // The flag limits this to one poll. Its transmitted confirmation is withheld, so the
            // controller is still waiting for it when the port disappears.
            if (frame.IsPoll() && !unplugged) {
                unplugged = true;
                plan.transmitted = false;
                // Put off to the event loop, because this rule is called while the emulator is
                // still handling the frame, and the port should not vanish underneath it.
                QTimer::singleShot(0, &cradle, [&cradle] { cradle.Unplug(); });
            }
            return plan;
        };
        QTRY_COMPARE_WITH_TIMEOUT(rig.listener->cradleLost, 1, 5000);
        // The three transponders are reported lost in one set, not one by one.
        QCOMPARE(rig.listener->lost.size(), 1);
        QCOMPARE(rig.listener->lost.first(), (std::set<SerialNumber_t> { 900, 901, 902 }));
        QCOMPARE(rig.Model()->GetDeviceCount(), 0);

        cradle.config.ackRule = {};
        const int mark = cradle.Frames().size();
        cradle.Replug(bed);
        QTRY_COMPARE_WITH_TIMEOUT(rig.listener->connected, 2, 5000);
        // Three found before the unplugging and the same three found again, since the model was
        // emptied in between.
        QTRY_COMPARE_WITH_TIMEOUT(rig.listener->found.size(), 6, 5000);
        const QList<CradleHostFrame> after = cradle.FramesSince(mark);
        QCOMPARE(Lines(after.mid(0, 3)), (QList<QByteArray> { "+I", "+V", after[2].line }));
        QVERIFY(after[2].IsSwitch());
        QCOMPARE(rig.listener->cradleLost, 1);
    }

    void holdsScanningForACradleUploadAndResumesOnce()
    {
        UsbTestbed bed;
        QVERIFY(bed.IsActive());
        VistrelCradleEmulator cradle(bed.AddSerialDevice(VistrelCradleEmulator::ProductId));
        cradle.AddTransponders(2, 30);
        CradleRig rig;
        QTRY_COMPARE_WITH_TIMEOUT(rig.listener->found.size(), 2, 5000);
        QMetaObject::invokeMethod(rig.controller, "OnPauseScanning", Qt::QueuedConnection);
        // Gives the queued pause time to arrive and a running cycle time to end. Only after that
        // must the number of switches stand still.
        QTest::qWait(400);
        const int held = CountSwitches(cradle);
        QTest::qWait(600);
        QCOMPARE(CountSwitches(cradle), held);
        // A second restore, and one without a pause, start no second scan chain (a debug build
        // asserts that there is only one).
        for (int i = 0; i < 3; ++i) {
            // The first call ends the pause; the other two find scanning already running.
            QMetaObject::invokeMethod(rig.controller, "OnRestoreScanning", Qt::QueuedConnection);
        }
        QTRY_VERIFY_WITH_TIMEOUT(CountSwitches(cradle) >= held + 3, 5000);

        // Lost while held: after the cradle is back, scanning runs again.
        QMetaObject::invokeMethod(rig.controller, "OnPauseScanning", Qt::QueuedConnection);
        cradle.Unplug();
        QTRY_COMPARE_WITH_TIMEOUT(rig.listener->cradleLost, 1, 5000);
        // Taken after the loss was reported, so the switches awaited below come from the replugged
        // cradle. No restore is sent here: connecting again is enough to end the hold.
        const int mark = CountSwitches(cradle);
        cradle.Replug(bed);
        QTRY_VERIFY_WITH_TIMEOUT(CountSwitches(cradle) >= mark + 2, 5000);
    }

    void timesTheNextCycleByTheQueuedRequestsAndTheLostDeviceTime()
    {
        settings->SetValue(QStringLiteral("vistreltimer/lostDevice"), 3000);
        settings->SetValue(QStringLiteral("vistreltimer/lostDeviceBuffer"), 300);
        UsbTestbed bed;
        QVERIFY(bed.IsActive());
        VistrelCradleEmulator cradle(bed.AddSerialDevice(VistrelCradleEmulator::ProductId));
        const quint32 serial = 321;
        cradle.AddTransponders(1, serial);
        // Kept away at first, so that its discovery falls into a normal cycle and not into the
        // start of the connection.
        cradle.Transponder(serial).present = false;
        CradleRig rig;
        QTRY_VERIFY_WITH_TIMEOUT(CountSwitches(cradle) >= 2, 5000);
        cradle.Transponder(serial).present = true;
        QTRY_COMPARE_WITH_TIMEOUT(rig.listener->found.size(), 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(cradle.RequestsSeen(serial, 14) == 1, 5000);
        // The cycle that found it ended with its five requests queued: 150 + 5 x 100 ms before the
        // next, well inside the 3000 - 300 ms the transponder allows.
        auto gapAfterFirstPoll = [&cradle](int from) -> qint64 {
            // Measures from the first poll after the given frame to the next switch, passing over
            // further polls and requests. It gives -1 until both exist, so the callers can wait
            // for a value above zero.
            const QList<CradleHostFrame> frames = cradle.FramesSince(from);
            for (int i = 0; i < frames.size(); ++i) {
                if (!frames[i].IsPoll()) {
                    continue;
                }
                for (int k = i + 1; k < frames.size(); ++k) {
                    if (frames[k].IsSwitch()) {
                        return frames[k].atMs - frames[i].atMs;
                    }
                }
                return -1;
            }
            return -1;
        };
        QTRY_VERIFY_WITH_TIMEOUT(gapAfterFirstPoll(0) > 0, 5000);
        const qint64 withRequests = gapAfterFirstPoll(0);
        // The expected pause is 150 + 500 = 650 ms, and 600 leaves a little room. The upper limit
        // shows that the cycle did not wait the whole 2700 ms that the settings allow.
        QVERIFY2(withRequests >= 600 && withRequests < 2000, qPrintable(QString::number(withRequests)));

        // While transponders are upgraded every cycle waits the whole allowed time.
        rig.controller->ActivateTransponderFirmwareMode();
        // Taken after the mode is switched on, so that only polls sent from here on are measured.
        const int mark = cradle.Frames().size();
        QTRY_VERIFY_WITH_TIMEOUT(gapAfterFirstPoll(mark) > 0, 10000);
        const qint64 firmwareMode = gapAfterFirstPoll(mark);
        // The allowed time is 3000 - 300 = 2700 ms. It does not have to start exactly at the poll,
        // so the limit is 400 ms lower.
        QVERIFY2(firmwareMode >= 2300, qPrintable(QString::number(firmwareMode)));
        rig.controller->DeactivateTransponderFirmwareMode();
        // Even the longest wait ends before the 3000 ms are over, so the transponder must not be
        // lost.
        QVERIFY(rig.listener->lost.isEmpty());
    }

    void shutsDownInTheMiddleOfACycleWithinBoundedTime()
    {
        UsbTestbed bed;
        QVERIFY(bed.IsActive());
        VistrelCradleEmulator cradle(bed.AddSerialDevice(VistrelCradleEmulator::ProductId));
        // Twenty transponders take four polls per cycle, so after the first poll there is still
        // work left when the shutdown begins.
        cradle.AddTransponders(20, 1);
        CradleRig rig;
        QTRY_COMPARE_WITH_TIMEOUT(rig.listener->found.size(), 20, 10000);
        bool stopping = false;
        cradle.config.ackRule = [&](const CradleHostFrame& frame) {
            CradleAckPlan plan;
            plan.delayMs = 60;
            // Once set, it stays set, so the wait below cannot miss a poll when a later frame of
            // another kind follows. The 60 ms delay makes it likely that a confirmation is still
            // outstanding when End is called.
            stopping = stopping || frame.IsPoll();
            return plan;
        };
        QTRY_VERIFY_WITH_TIMEOUT(stopping, 5000);
        const qint64 took = rig.End();
        QVERIFY2(took >= 0 && took < 3000, qPrintable(QString::number(took)));
    }

private:
    // Set in initTestCase before the first test runs; cleanup and the tests use it without
    // checking for null.
    MemorySettings* settings = nullptr;
};

QC_TEST_MAIN(TestVistrelCradleController)
#include "tst_vistrelcradlecontroller.moc"
