/*
 * Drives the Belmix and Corvane detectors against an emulated device and checks the text lines
 * exchanged, the signals raised and the values stored in the specifications. BoardRig builds the
 * detectors on one link and ticks them; time moves on through Ping or PingUntil, so a test sets up
 * the emulator, attaches its spies, and then pings until a condition holds. The free functions
 * produce the expected lines and filter the emulator's record for one board. Firmware tests first
 * bring the boards into service, then write the image files, and start the upgrade last.
 */
#include "V9Rig.h"

#include "hardware/BelmixDetector.h"
#include "hardware/CorvaneBLEDetector.h"
#include "hardware/CorvaneCCDetector.h"
#include "hardware/CorvaneDetector.h"
#include "hardware/V9FirmwareUpgrade.h"
#include "model/BelmixData.h"
#include "model/CorvaneBLEData.h"
#include "model/CorvaneCCData.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

namespace {

// Lowest byte first, as the boards send their section values: 81001 is 0x00013C69 and gives the
// bytes 69 3c 01 00.
QByteArray U32(quint32 value)
{
    QByteArray bytes;
    for (int i = 0; i < 4; ++i) {
        bytes.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    return bytes;
}

// The common dialect for an image of whole words on one bus: start with word 0, a word per
// requested block, the 4-byte end of image.
QStringList ExpectedFlashLines(const QString& requestId, int bus, const QByteArray& image)
{
    // Two hex digits with a leading zero, so bus 5 becomes "05", the form the emulator records.
    const QString busText = QStringLiteral("%1").arg(bus, 2, 16, QChar('0'));
    // Integer division drops a trailing partial word, so the image length has to be a multiple of
    // 4 for the expected lines to cover all of it.
    const int blocks = image.size() / 4;
    QStringList lines;
    for (int c = 0; c < blocks; ++c) {
        lines.append(QStringLiteral("+C%1.11.%2.00.%3.%4")
                         .arg(requestId)
                         .arg(c, 2, 16, QChar('0'))
                         .arg(busText, Hex(image.mid(4 * c, 4))));
    }
    // The closing line carries the block number after the last one and no data. A 16-byte image
    // has blocks 00 to 03, so it ends with number 04.
    lines.append(
        QStringLiteral("+C%1.11.%2.00.%3").arg(requestId).arg(blocks, 2, 16, QChar('0')).arg(busText));
    return lines;
}

// Keeps the order of sending and covers everything the emulator has recorded so far, so a test can
// compare the result with a complete expected flashing.
QStringList HostLinesStarting(V9Emulator* emulator, const QString& prefix)
{
    QStringList lines;
    for (const QString& line : emulator->HostLinesText()) {
        if (line.startsWith(prefix)) {
            lines.append(line);
        }
    }
    return lines;
}

// A board's walk from the first tick: the version request that finds it, then the walk's own
// version request and the sections one by one, each reply asking for the next.
QStringList ExpectedWalk(
    const QString& requestId, const QString& replyId, const QString& version, const QList<quint32>& values)
{
    // The version exchange appears twice on purpose: the request that finds the board and the
    // walk's own are the same text.
    QStringList lines { "> +C" + requestId + ".0c", "< +R" + replyId + "." + version,
        "> +C" + requestId + ".0c", "< +R" + replyId + "." + version };
    // The position in the list is the section number, so nine values stand for sections 00 to 08;
    // inserting one shifts all that follow.
    for (int section = 0; section < values.size(); ++section) {
        const QString number = QStringLiteral("%1").arg(section, 2, 16, QChar('0'));
        lines.append("> +C" + requestId + ".00." + number);
        lines.append("< +R" + replyId + ".01." + number + "." + Hex(U32(values.at(section))));
    }
    return lines;
}

// Both directions of one board's traffic, in the order the line carried them.
QStringList BoardTranscript(V9Emulator* emulator, const QString& requestId, const QString& replyId)
{
    QStringList lines;
    for (const QString& line : emulator->Transcript()) {
        // A board is asked under one identifier and answers under another, so one prefix per
        // direction is needed to keep other boards' traffic out.
        if (line.startsWith("> +C" + requestId) || line.startsWith("< +R" + replyId)) {
            lines.append(line);
        }
    }
    return lines;
}

// The V9 stack with the Belmix and the Corvane as the device frame holds them, ticked as the
// frame ticks them (the Belmix detector and the combined Corvane detector).
struct BoardRig {
    // Members are initialised in declaration order: the link inside v9 and the specifications must
    // exist before the detectors below take pointers to them.
    V9Rig v9;
    BelmixSpecification belmixSpec;
    CorvaneCCSpecification ccSpec;
    CorvaneBLESpecification bleSpec;
    std::unique_ptr<BelmixDetector> belmix = std::make_unique<BelmixDetector>(v9.link.get(), &belmixSpec);
    std::unique_ptr<CorvaneCCDetector> cc = std::make_unique<CorvaneCCDetector>(v9.link.get(), &ccSpec);
    std::unique_ptr<CorvaneBLEDetector> ble = std::make_unique<CorvaneBLEDetector>(v9.link.get(), &bleSpec);
    // Declared after cc and ble because it is built from their raw pointers; the two boards stay
    // owned by the rig.
    std::unique_ptr<CorvaneDetector> corvane = std::make_unique<CorvaneDetector>(cc.get(), ble.get());
    V9Emulator* emulator = nullptr;

    // One flag covers both Corvane boards. A test that wants only one of them changes the
    // emulator's config afterwards, before the first ping.
    BoardRig(bool belmixPresent, bool corvanePresent)
    {
        emulator = v9.Plug();
        // The transponder is left out so that its traffic does not mix with that of the boards
        // under test.
        emulator->Transponder().config.present = false;
        emulator->Belmix().config.present = belmixPresent;
        emulator->CorvaneCc().config.present = corvanePresent;
        emulator->CorvaneBle().config.present = corvanePresent;
        // A short reboot silence lets a flashed board come back within the pings a test allows; a
        // test that needs a longer one overrides it.
        emulator->CorvaneCc().config.rebootSilentMs = 300;
        emulator->CorvaneBle().config.rebootSilentMs = 300;
        emulator->Belmix().config.rebootSilentMs = 300;
    }
    // Plain member destruction would run in reverse order and take the link down after the
    // detectors. The explicit resets end the link while the detectors still exist, and then drop
    // the combined detector before the two boards it points to.
    ~BoardRig()
    {
        v9.link.reset();
        corvane.reset();
        ble.reset();
        cc.reset();
        belmix.reset();
    }

    // One tick of the frame. While the link is closed the call goes to the V9 rig alone and the
    // boards are not ticked, so the first pings of a test may go into opening the link.
    void Ping()
    {
        if (!v9.link->IsOpen()) {
            v9.Ping();
            return;
        }
        v9.tarvo->Tick();
        v9.transponder->Tick();
        belmix->Tick();
        // The CC and BLE detectors are not ticked here themselves; the combined detector is the
        // one entry point, which lets it hold the BLE board back until the CC board is ready.
        corvane->Tick();
    }

    // Returns whether the condition came true within maxPings, so callers wrap it in QVERIFY to
    // turn running out of pings into a failure.
    bool PingUntil(const std::function<bool()>& condition, int maxPings = 60, int tickMs = 100)
    {
        return PingRigUntil(*this, condition, maxPings, tickMs);
    }

    // Looks at the two boards and not at the combined detector, whose state can differ from theirs
    // during a firmware chain.
    bool CorvaneInService()
    {
        return PingUntil([this] {
            return cc->GetState() == V9DeviceBaseDetector::OPERATION
                && ble->GetState() == V9DeviceBaseDetector::OPERATION;
        });
    }
};
}

class TestV9BelmixCorvane : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this first and skips the test functions if it fails, so nothing runs without
    // the active testbed.
    void initTestCase() { QVERIFY(UsbTestbed().IsActive()); }

    void belmixWalksToItsPowerAdjust()
    {
        BoardRig rig(true, false);
        // The spies are attached before the first ping, since a signal raised earlier would not be
        // counted.
        QSignalSpy connected(rig.belmix.get(), &V9DeviceBaseDetector::DeviceConnected);
        QSignalSpy operational(rig.belmix.get(), &V9DeviceBaseDetector::DeviceOperational);
        QVERIFY(rig.PingUntil([&] { return operational.count() == 1; }));
        QCOMPARE(connected.count(), 1);

        const QStringList expected = ExpectedWalk("717", "771", "0d.69.00.03.00", // firmware 105, hardware 3
            { 81001, 21, 0x2B1, 1710000000, 5, 2 });
        // Compares just the opening of the transcript, because later ticks may add traffic after
        // the walk.
        QCOMPARE(BoardTranscript(rig.emulator, "717", "771").mid(0, expected.size()), expected);

        QCOMPARE(rig.belmixSpec.GetSerialNumber(), 81001);
        QCOMPARE(rig.belmixSpec.GetPowerAdjust(), QStringLiteral("0dBm"));
        QCOMPARE(rig.belmixSpec.GetState(), qint32(V9ConnectionHandler::STATE_CONNECTED));
    }

    void belmixFlashesAndComesBackWithTheNewVersion()
    {
        BoardRig rig(true, false);
        // Set before the flashing, so the emulated board reports 106 once it has rebooted.
        rig.emulator->Belmix().config.firmwareVersionAfterFlash = 106;
        QVERIFY(rig.PingUntil([&] { return rig.belmix->GetState() == V9DeviceBaseDetector::OPERATION; }));
        const QByteArray image = Image(16);
        WriteFirmwareFile("firmware_belmix.dat", image);
        QSignalSpy progress(rig.belmix.get(), &V9DeviceBaseDetector::UpdateProgressFirmwareUpgrade);
        QSignalSpy finished(
            rig.belmix->GetFirmwareUpgrade(), &FirmwareUpgradeInterface::FirmwareUpgradeFinished);
        QSignalSpy disconnected(rig.belmix.get(), &V9DeviceBaseDetector::DeviceDisconnected);

        emit rig.belmix->StartUpgradingFirmware(QStringLiteral("firmware_belmix.dat"));
        QVERIFY(rig.PingUntil([&] { return finished.count() == 1; }));
        QCOMPARE(HostLinesStarting(rig.emulator, "+C717.11"), ExpectedFlashLines("717", 1, image));
        // Spelled out by hand so that a mistake in ExpectedFlashLines cannot hide the same mistake
        // in the detector: block 00, bus 01, then the first four image bytes.
        QCOMPARE(HostLinesStarting(rig.emulator, "+C717.11").first(),
            QStringLiteral("+C717.11.00.00.01.00.01.02.03"));
        QCOMPARE(rig.emulator->Belmix().flash.image, image);
        QVERIFY(rig.emulator->Belmix().flash.complete);
        QList<int> percentages;
        for (const QList<QVariant>& args : progress) {
            percentages.append(args.at(0).toInt());
        }
        // Four blocks give steps of 25 percent, and no 100 is reported through this signal; the
        // end is told by FirmwareUpgradeFinished.
        QCOMPARE(percentages, (QList<int> { 25, 50, 75 }));

        // The rebooted Belmix goes silent, is lost, and is found again with its new firmware.
        QVERIFY(rig.PingUntil([&] {
            // The loss is required as well as the state, so that the wait cannot end on a service
            // state from before the reboot.
            return disconnected.count() == 1 && rig.belmix->GetState() == V9DeviceBaseDetector::OPERATION;
        }));
        QCOMPARE(rig.belmixSpec.GetFirmwareVersion(), QStringLiteral("106"));
    }

    void corvaneBoardsPairUp()
    {
        BoardRig rig(false, true);
        // One shared list instead of separate spies, because the order between different signals
        // is what gets checked.
        QStringList events;
        QObject::connect(
            rig.corvane.get(), &V9DeviceBaseDetector::DeviceConnected, [&] { events << "connected"; });
        QObject::connect(
            rig.corvane.get(), &V9DeviceBaseDetector::DeviceOperational, [&] { events << "operational"; });
        QObject::connect(
            rig.corvane.get(), &V9DeviceBaseDetector::DeviceDisconnected, [&] { events << "disconnected"; });
        QVERIFY(rig.PingUntil([&] { return events.contains("connected"); }));
        // Each board reports itself connected right before it enters service; the pair's
        // operational report comes first.
        QCOMPARE(events, (QStringList { "operational", "connected" }));

        // The CC board walks sections 0 to 5 before the BLE board hears anything at all.
        const QStringList transcript = rig.emulator->Transcript();
        const int ccDone = transcript.indexOf("< +R775.01.05.00.00.00.00");
        // A position above 0 also rules out the -1 that indexOf returns when the CC board never
        // answered section 5.
        QVERIFY(ccDone > 0);
        int firstBle = -1;
        for (int i = 0; i < transcript.size() && firstBle < 0; ++i) {
            if (transcript.at(i).startsWith("> +C767")) {
                firstBle = i;
            }
        }
        // Fails as well when the BLE board was never asked, since firstBle is then still -1.
        QVERIFY(firstBle > ccDone);
        const QStringList ccWalk = ExpectedWalk("757", "775", "0d.d2.00.01.00", // 210, 1
            { 92001, 31, 0x2C1, 1720000000, 6, 0 });
        QCOMPARE(BoardTranscript(rig.emulator, "757", "775").mid(0, ccWalk.size()), ccWalk);
        // Versions travel low byte first: 36.01 is 0x0136, which is 310. The list has nine values
        // against six for the CC board, the last three being the PIN and the address.
        const QStringList bleWalk = ExpectedWalk("767", "776", "0d.36.01.02.00", // 310, 2
            { 93001, 41, 0x2C2, 1730000000, 7, 3, 0x04030201, 0xDDCCBBAA, 0x0000FFEE });
        QCOMPARE(BoardTranscript(rig.emulator, "767", "776").mid(0, bleWalk.size()), bleWalk);

        QCOMPARE(rig.ccSpec.GetSerialNumber(), 92001);
        QCOMPARE(rig.ccSpec.GetFirmwareVersion(), QStringLiteral("210"));
        QCOMPARE(rig.bleSpec.GetSerialNumber(), 93001);
        QCOMPARE(rig.bleSpec.GetRfPower(), QStringLiteral("-8dBm"));
        QCOMPARE(rig.bleSpec.GetDefaultPin(), QStringLiteral("1234"));
        // The address spans two sections: 0xDDCCBBAA is sent as aa.bb.cc.dd and 0x0000FFEE as
        // ee.ff.00.00, of which the first two bytes complete it.
        QCOMPARE(rig.bleSpec.GetMacAddress(), QStringLiteral("AA:BB:CC:DD:EE:FF"));

        // Either board lost: the Corvane is lost as a whole and both boards start again.
        rig.emulator->CorvaneBle().config.silent = true;
        QVERIFY(rig.PingUntil([&] { return events.contains("disconnected"); }));
        QCOMPARE(rig.cc->GetState(), V9DeviceBaseDetector::NOT_FOUND);
        QCOMPARE(rig.ble->GetState(), V9DeviceBaseDetector::NOT_FOUND);
    }

    void bleBoardIsNotPolledWithoutTheCcBoard()
    {
        BoardRig rig(false, true);
        // The BLE board stays present, so its silence in the transcript shows that nobody asked
        // and not that nobody could answer.
        rig.emulator->CorvaneCc().config.present = false;
        QSignalSpy connected(rig.corvane.get(), &V9DeviceBaseDetector::DeviceConnected);
        for (int i = 0; i < 8; ++i) {
            rig.Ping();
            QTest::qWait(50);
        }
        // A lower bound instead of 8, because some of the pings can pass before the link is open.
        QVERIFY(rig.emulator->CountHostLines("+C757.0c") >= 3);
        QVERIFY(HostLinesStarting(rig.emulator, "+C767").isEmpty());
        QCOMPARE(connected.count(), 0);
    }

    void firmwareChain_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("ccFlashed");
        QTest::addColumn<bool>("bleFlashed");
        QTest::addColumn<bool>("waits");
        // Percentages expected from the combined detector. With two files the CC values 25, 50, 75
        // are halved to 12, 25, 37 with the fraction dropped, and the BLE values 33, 66 become 50
        // + 16 = 66 and 50 + 33 = 83.
        QTest::addColumn<QList<int>>("progress");
        const QString cc = CorvaneDetector::CcFirmwareFile;
        const QString bl = CorvaneDetector::BleFirmwareFile;
        // CC 16 bytes (25, 50, 75), BLE 12 bytes (33, 66); with two files each covers half.
        QTest::newRow("CC then BLE") << QStringList { cc, bl } << true << true << true
                                     << QList<int> { 12, 25, 37, 66, 83 };
        // A single file uses the whole range, so its percentages are not halved, and with no
        // second image there is no CC board to wait for.
        QTest::newRow("BLE alone") << QStringList { bl } << false << true << false << QList<int> { 33, 66 };
        QTest::newRow("CC alone") << QStringList { cc } << true << false << false
                                  << QList<int> { 25, 50, 75 };
    }
    void firmwareChain()
    {
        QFETCH(QStringList, files);
        QFETCH(bool, ccFlashed);
        QFETCH(bool, bleFlashed);
        QFETCH(bool, waits);
        QFETCH(QList<int>, progress);
        BoardRig rig(false, true);
        rig.emulator->CorvaneCc().config.firmwareVersionAfterFlash = 211;
        rig.emulator->CorvaneBle().config.firmwareVersionAfterFlash = 311;
        QVERIFY(rig.CorvaneInService());
        const QByteArray ccImage = Image(16, 0x10);
        const QByteArray bleImage = Image(12, 0x40);
        // Both images are written in each row, so the list given to SetFirmwareFiles decides what
        // is flashed and not which files exist.
        WriteFirmwareFile(CorvaneDetector::CcFirmwareFile, ccImage);
        WriteFirmwareFile(CorvaneDetector::BleFirmwareFile, bleImage);

        QSignalSpy disconnected(rig.corvane.get(), &V9DeviceBaseDetector::DeviceDisconnected);
        QSignalSpy percent(rig.corvane.get(), &CorvaneDetector::updateProgressFirmwareUpgrade);
        QSignalSpy canceled(rig.cc.get(), &V9DeviceBaseDetector::FirmwareUpgradeCanceled);
        bool waitedAtCcEnd = false;
        int disconnectsBeforeBle = -1;
        // The waiting state and the loss count have to be read at the moment a certain line is
        // sent; by the time PingUntil returns they have moved on.
        rig.emulator->OnHostLine([&](const QByteArray& line) {
            // The end of the CC image: 16 bytes are blocks 00 to 03, so the closing line has
            // number 04 on bus 05.
            if (line == "+C757.11.04.00.05") {
                waitedAtCcEnd = rig.corvane->IsWaitingForCC()
                    && rig.corvane->GetState() == V9DeviceBaseDetector::FINISH_FW_UPGRADE;
            }
            // The first BLE block. Without a BLE flashing disconnectsBeforeBle keeps its -1, and
            // the rows without a wait do not look at it.
            if (line.startsWith("+C767.11.00.00.06")) {
                disconnectsBeforeBle = disconnected.count();
            }
        });

        // Handing over the list is enough to start the chain; the pings that follow carry it from
        // one board to the next.
        rig.corvane->SetFirmwareFiles(files);
        auto done = [&] {
            return rig.emulator->CorvaneCc().flashCount == (ccFlashed ? 1 : 0)
                && rig.emulator->CorvaneBle().flashCount == (bleFlashed ? 1 : 0);
        };
        // More pings than the default, since the longest row flashes two boards with a reboot in
        // between.
        QVERIFY(rig.PingUntil(done, 80));

        QCOMPARE(HostLinesStarting(rig.emulator, "+C757.11"),
            ccFlashed ? ExpectedFlashLines("757", 5, ccImage) : QStringList());
        QCOMPARE(HostLinesStarting(rig.emulator, "+C767.11"),
            bleFlashed ? ExpectedFlashLines("767", 6, bleImage) : QStringList());
        QCOMPARE(waitedAtCcEnd, waits);
        if (waits) {
            // The CC board was lost while it rebooted, yet the Corvane stayed; the chain went on
            // with the rebooted board in service.
            QCOMPARE(disconnectsBeforeBle, 0);
            QCOMPARE(rig.ccSpec.GetFirmwareVersion(), QStringLiteral("211"));
            QCOMPARE(rig.corvane->GetState(), V9DeviceBaseDetector::OPERATION);
        }
        QVERIFY(!rig.corvane->IsWaitingForCC());
        QList<int> percentages;
        for (const QList<QVariant>& args : percent) {
            percentages.append(args.at(0).toInt());
        }
        QCOMPARE(percentages, progress);
        QCOMPARE(canceled.count(), 0);

        // The last board flashed reboots: now the Corvane is reported lost, and found again.
        QVERIFY(rig.PingUntil([&] { return disconnected.count() >= 1; }));
        // The combined loss resets both boards, so both must walk again before the versions can be
        // compared.
        QVERIFY(rig.CorvaneInService());
        QCOMPARE(
            rig.bleSpec.GetFirmwareVersion(), bleFlashed ? QStringLiteral("311") : QStringLiteral("310"));
    }

    void boardFlashedOutsideAChainReportsItsOwnProgress()
    {
        BoardRig rig(false, true);
        QVERIFY(rig.CorvaneInService());
        WriteFirmwareFile(CorvaneDetector::BleFirmwareFile, Image(8));
        QSignalSpy percent(rig.corvane.get(), &CorvaneDetector::updateProgressFirmwareUpgrade);
        // Started on the board itself, with no file list, yet the progress still comes out of the
        // combined detector. It must not be scaled to half: 8 bytes are 2 blocks, which gives a
        // single report of 50.
        emit rig.ble->StartUpgradingFirmware(CorvaneDetector::BleFirmwareFile);
        // No pings here: the flashing runs on the event loop, which this macro keeps turning for
        // up to 5 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(rig.emulator->CorvaneBle().flashCount, 1, 5000);
        QCOMPARE(percent.count(), 1);
        QCOMPARE(percent.at(0).at(0).toInt(), 50);
    }

    // A CC flashing that does not complete ends the chain; the Corvane is no longer held back
    // from being reported lost.
    void brokenChainReleasesTheCorvane_data()
    {
        QTest::addColumn<bool>("ccFileMissing");
        QTest::addColumn<int>("stopAfterBlock");
        QTest::newRow("CC stops requesting (cancel)") << false << 1;
        QTest::newRow("CC image missing (failure)") << true << -1;
    }
    void brokenChainReleasesTheCorvane()
    {
        QFETCH(bool, ccFileMissing);
        QFETCH(int, stopAfterBlock);
        BoardRig rig(false, true);
        rig.emulator->CorvaneCc().config.stopRequestingAfterBlock = stopAfterBlock;
        QVERIFY(rig.CorvaneInService());
        // Other tests write the same file into the application folder, and a leftover image would
        // let the row with the missing file flash after all.
        QFile::remove(QDir(TestEnvironment::AppFolder()).filePath(CorvaneDetector::CcFirmwareFile));
        if (!ccFileMissing) {
            WriteFirmwareFile(CorvaneDetector::CcFirmwareFile, Image(16));
        }
        // The BLE image is there in both rows, so the lack of BLE flash lines at the end shows a
        // dropped chain and not a missing file.
        WriteFirmwareFile(CorvaneDetector::BleFirmwareFile, Image(12));
        QSignalSpy disconnected(rig.corvane.get(), &V9DeviceBaseDetector::DeviceDisconnected);
        QSignalSpy connected(rig.corvane.get(), &V9DeviceBaseDetector::DeviceConnected);
        QSignalSpy canceled(rig.cc.get(), &V9DeviceBaseDetector::FirmwareUpgradeCanceled);

        rig.corvane->SetFirmwareFiles({ CorvaneDetector::CcFirmwareFile, CorvaneDetector::BleFirmwareFile });
        QVERIFY(rig.PingUntil([&] { return canceled.count() >= 1; }));
        // Checked again for exactly one, since the wait above would also accept a repeated cancel.
        QCOMPARE(canceled.count(), 1);
        QVERIFY(!rig.corvane->IsWaitingForCC());
        QVERIFY(rig.corvane->GetFirmwareFiles().isEmpty());
        if (ccFileMissing) {
            QVERIFY(HostLinesStarting(rig.emulator, "+C757.11").isEmpty());
        } else {
            // The flashing stopped with the board's silence, and that loss is reported.
            QCOMPARE(HostLinesStarting(rig.emulator, "+C757.11").size(), 2);
            QCOMPARE(disconnected.count(), 1);
            QVERIFY(rig.CorvaneInService());
            QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 5000);
        }
        // The chain does not go on with the BLE image.
        for (int i = 0; i < 5; ++i) {
            rig.Ping();
            QTest::qWait(50);
        }
        QVERIFY(HostLinesStarting(rig.emulator, "+C767.11").isEmpty());

        // A later loss of the Corvane is reported.
        const int before = disconnected.count();
        rig.emulator->CorvaneCc().config.silent = true;
        QVERIFY(rig.PingUntil([&] { return disconnected.count() == before + 1; }));
    }

    // A CC board that never comes back from its flashing ends the wait: the chain is dropped and
    // the Corvane is reported lost instead of being held in the panel for good.
    void ccBoardThatNeverReturnsEndsTheChain()
    {
        BoardRig rig(false, true);
        QVERIFY(rig.CorvaneInService());
        // Ten minutes is far longer than the test runs, so the board stays silent from its reboot
        // on. It is set after the boards are in service and before the flashing.
        rig.emulator->CorvaneCc().config.rebootSilentMs = 10 * 60 * 1000;
        WriteFirmwareFile(CorvaneDetector::CcFirmwareFile, Image(16));
        WriteFirmwareFile(CorvaneDetector::BleFirmwareFile, Image(12));
        QSignalSpy disconnected(rig.corvane.get(), &V9DeviceBaseDetector::DeviceDisconnected);
        // Watches the combined detector, which is the one that gives up here; the CC flashing
        // itself went through.
        QSignalSpy canceled(rig.corvane.get(), &V9DeviceBaseDetector::FirmwareUpgradeCanceled);

        rig.corvane->SetFirmwareFiles({ CorvaneDetector::CcFirmwareFile, CorvaneDetector::BleFirmwareFile });
        QVERIFY(rig.PingUntil([&] { return rig.emulator->CorvaneCc().flashCount == 1; }));
        QVERIFY(rig.corvane->IsWaitingForCC());
        // The limit is counted in ticks, so a tick of 20 ms instead of 100 shortens the real wait,
        // and 20 extra pings leave room beyond it.
        QVERIFY(
            rig.PingUntil([&] { return canceled.count() == 1; }, CorvaneDetector::CcReturnTicks + 20, 20));
        QVERIFY(!rig.corvane->IsWaitingForCC());
        QVERIFY(rig.corvane->GetFirmwareFiles().isEmpty());
        QCOMPARE(rig.corvane->GetState(), V9DeviceBaseDetector::NOT_FOUND);
        QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, 5000);
        QVERIFY(HostLinesStarting(rig.emulator, "+C767.11").isEmpty());
    }

    void unknownFileStopsTheChain()
    {
        BoardRig rig(false, true);
        QVERIFY(rig.CorvaneInService());
        // A name that matches neither board's file must not be taken for the nearest one: no board
        // is flashed and no wait begins.
        rig.corvane->SetFirmwareFiles({ QStringLiteral("Firmware_Corvane_CC.dat") });
        // A few more ticks give a wrongly started chain the chance to show itself before the
        // checks.
        for (int i = 0; i < 3; ++i) {
            rig.Ping();
            QTest::qWait(50);
        }
        QVERIFY(HostLinesStarting(rig.emulator, "+C757.11").isEmpty());
        QVERIFY(HostLinesStarting(rig.emulator, "+C767.11").isEmpty());
        QVERIFY(!rig.corvane->IsWaitingForCC());
    }
};

QC_TEST_MAIN(TestV9BelmixCorvane)
#include "tst_v9belmixcorvane.moc"
