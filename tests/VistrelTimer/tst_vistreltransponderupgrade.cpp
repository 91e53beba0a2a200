/*
 * Runs firmware uploads to two transponders against an emulated USB cradle and checks what went
 * over the wire. Each upload case builds an UpgradeBench, calls Ready() to wait for the
 * transponders and attach the signal spies, then Start() to write an image and begin the run.
 * Start() hands back a position in the cradle's frame log, from which Blocks() decodes the blocks
 * sent since. The emulator's transponderRule decides how each block is answered, while its
 * transponderFlash records what arrived. The last two cases need no bench and check reply matching
 * and the progress arithmetic directly.
 */
#include "support/LogCapture.h"
#include "support/EmulatedUsb.h"
#include "support/VistrelCradleEmulatorUploads.h"

#include "VistrelTimer/CradleRig.h"
#include "VistrelTimer/TransmitMessage.h"
#include "VistrelTimer/VistrelCradleProtocol.h"
#include "VistrelTimer/VistrelTimerTransponderProtocol.h"
#include "VistrelTimer/VistrelTransponderUpgrade.h"
#include "core/File.h"
#include "model/DeviceModelInterface.h"
#include "network/MemorySettings.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
constexpr quint32 Low = 0x80;
constexpr quint32 High = 0x100;

// One decoded upload block. The equality operator covers serial, index and data, so a whole upload
// can be compared as one list, order included.
struct Block {
    quint32 serial;
    int index;
    QByteArray data;
    bool operator==(const Block& other) const
    {
        return serial == other.serial && index == other.index && data == other.data;
    }
};

// Keeps the requests whose first byte is 3 and whose payload reaches past the two index bytes at
// offsets 5 and 6. The index is little endian: bytes 01 00 give 1, and FF FF gives 0xFFFF, the
// closing block. A payload of exactly 7 bytes is kept and yields empty data, which is how the
// empty block shows up.
QList<Block> Blocks(const QList<CradleHostFrame>& frames)
{
    QList<Block> blocks;
    for (const CradleHostFrame& frame : frames) {
        const QByteArray payload = frame.Payload();
        if (frame.IsRequest() && frame.FirstByte() == 3 && payload.size() >= 7) {
            // The quint8 casts matter: a plain char of 0xFF may be negative and would spoil the
            // combined index.
            blocks.append({ frame.Serials().value(0), quint8(payload.at(5)) | (quint8(payload.at(6)) << 8),
                payload.mid(7) });
        }
    }
    return blocks;
}

// Serves as a clock for scanning: a growing count shows that the cradle is still being driven,
// without relying on a fixed sleep.
int CountSwitches(const QList<CradleHostFrame>& frames)
{
    int count = 0;
    for (const CradleHostFrame& frame : frames) {
        count += frame.IsSwitch() ? 1 : 0;
    }
    return count;
}

// The factor 53 is odd, so the values repeat only after 256 bytes: 7, 60, 113 and so on. The
// 16-byte blocks of the images used here therefore all differ, and a swapped or doubled block
// changes the result.
QByteArray Image(int size)
{
    QByteArray image;
    for (int i = 0; i < size; ++i) {
        image.append(char((i * 53 + 7) & 0xff));
    }
    return image;
}

// The blocks of one transponder's upload in order: the data, the empty block, the closing one.
QList<Block> ExpectedBlocks(quint32 serial, const QByteArray& image)
{
    QList<Block> blocks;
    // Size is expected to be a multiple of 16, as a remainder would be dropped here. An image of
    // 32 bytes gives data blocks 0 and 1, an empty block 2 and the closing block.
    const int count = int(image.size() / 16);
    for (int i = 0; i < count; ++i) {
        blocks.append({ serial, i, image.mid(i * 16, 16) });
    }
    blocks.append({ serial, count, QByteArray() });
    // The closing block carries the first 16 bytes of the image once more under index 0xFFFF.
    blocks.append({ serial, 0xFFFF, image.left(16) });
    return blocks;
}

// Two outdated transponders (firmware 2.7) around a scanning cradle, and the upgrade controller.
struct UpgradeBench {
    UpgradeBench()
        : cradle(bed.AddSerialDevice(VistrelCradleEmulator::ProductId))
    {
        // High goes in before Low, so uploads in ascending order cannot simply follow the order of
        // adding.
        cradle.AddTransponders(1, High);
        cradle.AddTransponders(1, Low);
    }
    // Returns false if the two transponders are not both known with version 2.7 within 15 seconds.
    // The controller is created only after that, so it starts with a complete model. Call it
    // before Start(), Result() or FirmwareMode(), which use the pointers set here.
    bool Ready()
    {
        rig = std::make_unique<CradleRig>();
        const bool known = QTest::qWaitFor(
            [this] {
                // HasTransponder() is asked first so that GetDeviceModel() is called only for a
                // serial the model already holds.
                for (const quint32 serial : { Low, High }) {
                    DeviceModelInterface* model = rig->Model()->HasTransponder(serial)
                        ? rig->Model()->GetDeviceModel(serial)
                        : nullptr;
                    if (!model || model->GetFirmwareVersion() != QLatin1String("2.7")) {
                        return false;
                    }
                }
                return true;
            },
            15000);
        if (!known) {
            return false;
        }
        upgrade = std::make_unique<VistrelTimerFirmwareUpgradeController>(rig->controller);
        completed
            = std::make_unique<QSignalSpy>(upgrade.get(), &VistrelTimerFirmwareUpgradeController::Completed);
        found = std::make_unique<QSignalSpy>(
            upgrade.get(), &VistrelTimerFirmwareUpgradeControllerInterface::FoundOutdatedVistrels);
        progress = std::make_unique<QSignalSpy>(
            upgrade.get(), &VistrelTimerFirmwareUpgradeControllerInterface::UpdateProgress);
        // Comes after the spies are attached: the outdated transponders are announced in response,
        // and the first case reads that count straight after Ready() without waiting.
        upgrade->SetLatestAvailableFirmwareVersion(QStringLiteral("2.8"));
        return true;
    }
    // Writes the image to disk and starts the run, returning the number of frames logged before
    // it. Pass that number to FramesSince() to leave out the earlier scanning traffic.
    int Start(const QByteArray& image)
    {
        const QString path = dir.filePath(QStringLiteral("transponder.bin"));
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(image);
        // Closing flushes the buffered bytes, so the upgrade reads the full image from the path.
        out.close();
        const int mark = int(cradle.Frames().size());
        // This object is gone when Start() returns, while the upload goes on. The controller has
        // to take what it needs from the file during StartUpgrade().
        File file(path);
        upgrade->StartUpgrade(&file);
        return mark;
    }
    bool FirmwareMode() const { return rig->controller->IsTransponderFirmwareModeActive(); }
    // The arguments of the first Completed signal, or an empty list before it, which equals no
    // pair from Counts(). Not usable once the completed spy has been reset.
    QList<QVariant> Result() const { return completed->isEmpty() ? QList<QVariant>() : completed->first(); }

    // Declaration order matters: the cradle is built from the bed, and destruction runs backwards,
    // so the spies go first, then the upgrade controller, then the rig it was given, and the bed
    // last.
    UsbTestbed bed;
    VistrelCradleUploadEmulator cradle;
    QTemporaryDir dir;
    std::unique_ptr<CradleRig> rig;
    std::unique_ptr<VistrelTimerFirmwareUpgradeController> upgrade;
    std::unique_ptr<QSignalSpy> completed;
    std::unique_ptr<QSignalSpy> found;
    std::unique_ptr<QSignalSpy> progress;
};

// The expected arguments of Completed, wrapped as uint in the order succeeded, failed.
QList<QVariant> Counts(uint succeeded, uint failed)
{
    return { QVariant::fromValue(succeeded), QVariant::fromValue(failed) };
}
}

class TestVistrelTransponderUpgrade : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Runs once ahead of all cases, so every bench is built with the meta types registered and
        // the settings object installed.
        RegisterSerialNumberMetaTypes();
        settings = MemorySettings::Install();
    }

    void upgradesOneAtATimeLowestFirstByteExact()
    {
        UpgradeBench bench;
        QVERIFY(bench.bed.IsActive());
        QVERIFY(bench.Ready());
        QCOMPARE(bench.found->size(), 1);
        // A single announcement carries the number of outdated transponders, not one signal for
        // each.
        QCOMPARE(bench.found->first().at(0).toInt(), 2);
        QVERIFY(!bench.FirmwareMode());

        const QByteArray image = Image(32);
        const int mark = bench.Start(image);
        // The first block is the proof that the run is under way; only then is the firmware mode
        // expected to be on.
        QTRY_VERIFY_WITH_TIMEOUT(!Blocks(bench.cradle.FramesSince(mark)).isEmpty(), 10000);
        QVERIFY(bench.FirmwareMode());
        QTRY_COMPARE_WITH_TIMEOUT(bench.completed->size(), 1, 30000);
        QCOMPARE(bench.Result(), Counts(2, 0));
        QVERIFY(!bench.FirmwareMode());

        // All four blocks of Low stand before the first of High, which shows that the uploads do
        // not overlap.
        QCOMPARE(
            Blocks(bench.cradle.FramesSince(mark)), ExpectedBlocks(Low, image) + ExpectedBlocks(High, image));
        for (const quint32 serial : { Low, High }) {
            const FlashedImage& flash = bench.cradle.transponderFlash[serial];
            QCOMPARE(flash.image, image);
            QVERIFY(flash.complete);
            QCOMPARE(flash.errors, QStringList());
        }
        QList<int> overall;
        for (const QList<QVariant>& call : *bench.progress) {
            overall.append(call.at(0).value<quint8>());
        }
        // Each transponder reports 50 and 100 percent for its two data blocks, and each counts for
        // half: 25, 50, then 50 + 25 = 75 and 100. The empty and closing blocks add no step.
        QCOMPARE(overall, (QList<int> { 25, 50, 75, 100 }));
    }

    void retriesLostAnswersAndIgnoresRepeatedOnes()
    {
        UpgradeBench bench;
        QVERIFY(bench.bed.IsActive());
        int drops = 0;
        bench.cradle.transponderRule = [&drops](quint32 serial, int index) {
            // The counter moves only when the serial and index match, so just the first arrival of
            // block 1 at Low is dropped and its resend is accepted.
            if (serial == Low && index == 1 && drops++ == 0) {
                return BlockAction::Drop;
            }
            return index == 2 ? BlockAction::Repeat : BlockAction::Accept;
        };
        QVERIFY(bench.Ready());
        // 48 bytes make data blocks 0 to 2, so the repeated answer at index 2 falls on the last
        // data block, with the empty block 3 still to come.
        const QByteArray image = Image(48);
        bench.Start(image);
        QTRY_COMPARE_WITH_TIMEOUT(bench.completed->size(), 1, 30000);
        QCOMPARE(bench.Result(), Counts(2, 0));
        // Block 1 of the first one again after its lost answer; a repeated answer sends nothing twice.
        QCOMPARE(bench.cradle.transponderFlash[Low].order, (QList<int> { 0, 1, 1, 2, 3, 0xFFFF }));
        QCOMPARE(bench.cradle.transponderFlash[High].order, (QList<int> { 0, 1, 2, 3, 0xFFFF }));
        for (const quint32 serial : { Low, High }) {
            // The recorded order lists block 1 twice, yet its bytes may stand in the image only
            // once.
            QCOMPARE(bench.cradle.transponderFlash[serial].image, image);
            QCOMPARE(bench.cradle.transponderFlash[serial].errors, QStringList());
        }
    }

    void givesUpAfterTheThirdFailureInARow()
    {
        UpgradeBench bench;
        QVERIFY(bench.bed.IsActive());
        bench.cradle.transponderRule = [](quint32 serial, int index) {
            return serial == Low && index == 1 ? BlockAction::Refuse : BlockAction::Accept;
        };
        QVERIFY(bench.Ready());
        const QByteArray image = Image(32);
        const int mark = bench.Start(image);
        QTRY_COMPARE_WITH_TIMEOUT(bench.completed->size(), 1, 30000);
        // The failure of Low counts against Low alone; the run goes on and High succeeds.
        QCOMPARE(bench.Result(), Counts(1, 1));
        QVERIFY(!bench.FirmwareMode());
        // Three sends of block 1 and then neither the empty nor the closing block: a given-up
        // transponder gets nothing more.
        QCOMPARE(bench.cradle.transponderFlash[Low].order, (QList<int> { 0, 1, 1, 1 }));
        // The sends of the refused block 500 ms apart, then the next transponder.
        QList<qint64> sent;
        // Frames are decoded one by one because a Block has no time stamp; the time has to come
        // from the frame it was found in.
        for (const CradleHostFrame& frame : bench.cradle.FramesSince(mark)) {
            const QList<Block> one = Blocks({ frame });
            if (!one.isEmpty() && one.first().serial == Low && one.first().index == 1) {
                sent.append(frame.atMs);
            }
        }
        QCOMPARE(sent.size(), 3);
        // Only a lower bound is checked, so a slow machine cannot make this fail.
        QVERIFY(sent[1] - sent[0] >= 500 && sent[2] - sent[1] >= 500);
        QCOMPARE(bench.cradle.transponderFlash[High].image, image);
    }

    void refusesAFileItCannotUse_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("image");
        QTest::newRow("no file") << false << QByteArray();
        // One byte more than a whole block, so the size is no multiple of 16.
        QTest::newRow("17 bytes") << true << Image(17);
    }

    void refusesAFileItCannotUse()
    {
        QFETCH(bool, exists);
        QFETCH(QByteArray, image);
        UpgradeBench bench;
        QVERIFY(bench.bed.IsActive());
        QVERIFY(bench.Ready());
        QSignalSpy failed(bench.upgrade.get(), &VistrelTimerFirmwareUpgradeControllerInterface::Failed);
        int mark = 0;
        if (exists) {
            mark = bench.Start(image);
        } else {
            mark = int(bench.cradle.Frames().size());
            File file(bench.dir.filePath(QStringLiteral("missing.bin")));
            bench.upgrade->StartUpgrade(&file);
            // Checked without waiting: for a missing file, Failed is emitted before StartUpgrade()
            // returns.
            QCOMPARE(failed.size(), 1);
        }
        QTRY_COMPARE_WITH_TIMEOUT(bench.completed->size(), 1, 10000);
        // Both transponders count as failed although no block was sent to either.
        QCOMPARE(bench.Result(), Counts(0, 2));
        QVERIFY(!bench.FirmwareMode());
        QCOMPARE(Blocks(bench.cradle.FramesSince(mark)).size(), 0);
    }

    void endsTheModeWhenCancelledOrDeletedMidway_data()
    {
        QTest::addColumn<bool>("deleteIt");
        QTest::newRow("cancel") << false;
        QTest::newRow("controller deleted") << true;
    }

    void endsTheModeWhenCancelledOrDeletedMidway()
    {
        QFETCH(bool, deleteIt);
        UpgradeBench bench;
        QVERIFY(bench.bed.IsActive());
        // Block 1 is never answered: the upload would go on retrying it.
        bench.cradle.transponderRule
            = [](quint32, int index) { return index == 1 ? BlockAction::Refuse : BlockAction::Accept; };
        QVERIFY(bench.Ready());
        {
            // Cancel on the prompt, before any run: nothing to stop, nothing to warn about.
            LogCapture log;
            bench.upgrade->OnCancel();
            QCOMPARE(log.Count(QStringLiteral("not found for canceling")), 0);
        }
        const int mark = bench.Start(Image(64));
        QTRY_VERIFY_WITH_TIMEOUT(bench.cradle.transponderFlash[Low].order.contains(1), 10000);
        QVERIFY(bench.FirmwareMode());
        if (deleteIt) {
            // The spy on the controller is dropped along with it, which is why the check on
            // completed at the end is limited to the cancel case.
            bench.completed.reset();
            bench.upgrade.reset();
        } else {
            bench.upgrade->OnCancel();
        }
        // No event loop runs in between, so the mode must end within OnCancel() or the destructor
        // itself.
        QVERIFY(!bench.FirmwareMode());
        const int cancelledAt = int(bench.cradle.Frames().size());
        // Two scan cycles later (past the 500 ms retry), nothing more was sent to flash.
        QTRY_VERIFY_WITH_TIMEOUT(CountSwitches(bench.cradle.FramesSince(cancelledAt)) >= 2, 15000);
        // One block is tolerated because it may have been on its way already when the run was
        // cancelled.
        QVERIFY(Blocks(bench.cradle.FramesSince(cancelledAt)).size() <= 1);
        QVERIFY(Blocks(bench.cradle.FramesSince(mark)).size() <= 3);
        if (!deleteIt) {
            // A cancelled run ends silently, without a Completed signal.
            QCOMPARE(bench.completed->size(), 0);
        }
    }

    void aCradleLostMidwayFailsTheRunAndScanningComesBack()
    {
        UpgradeBench bench;
        QVERIFY(bench.bed.IsActive());
        bench.cradle.transponderRule
            = [](quint32, int index) { return index == 1 ? BlockAction::Refuse : BlockAction::Accept; };
        QVERIFY(bench.Ready());
        bench.Start(Image(64));
        QTRY_VERIFY_WITH_TIMEOUT(bench.cradle.transponderFlash[Low].order.contains(1), 10000);
        bench.cradle.Unplug();
        QTRY_COMPARE_WITH_TIMEOUT(bench.completed->size(), 1, 15000);
        // Low was cut off midway and High never began, and both are reported as failed.
        QCOMPARE(bench.Result(), Counts(0, 2));
        QVERIFY(!bench.FirmwareMode());

        bench.cradle.Replug(bench.bed);
        // The count includes the first connection, so 2 means that the replugged cradle was
        // connected again.
        QTRY_COMPARE_WITH_TIMEOUT(bench.rig->listener->connected, 2, 10000);
        const int back = int(bench.cradle.Frames().size());
        QTRY_VERIFY_WITH_TIMEOUT(CountSwitches(bench.cradle.FramesSince(back)) >= 2, 10000);
        QVERIFY(!bench.FirmwareMode());
    }

    // Feeds a message the acknowledgements of one exchange and varies only the command in the
    // reply. The serial matches in every case, so a false result can come only from the command: a
    // 3 answered by 1 or 4 stays unanswered.
    void aRequestIsAnsweredOnlyByTheReplyToItsCommand()
    {
        const struct {
            quint8 request, reply;
            bool answered;
        } cases[] = { { 3, 1, false }, { 3, 4, false }, { 3, 3, true }, { 4, 1, false }, { 4, 4, true } };
        for (const auto& c : cases) {
            QByteArray payload = VistrelTimerTransponderProtocol::MakeTimerCommand(c.request, Low);
            if (c.request == 3) {
                // Index 1 in little endian and 16 data bytes complete the layout that Blocks()
                // reads.
                payload += QByteArray::fromHex("0100") + Image(16);
            }
            const QByteArray frame = VistrelCradleProtocol::EncodeHexLine("+B", payload);
            TransponderMessage message(frame, Low);
            message.Acknowledge({ Acknowledgement::QUEUED, 'B', 0 });
            message.Acknowledge({ Acknowledgement::TRANSMITTED, 'D', 0 });
            message.Acknowledge({ Acknowledgement::RESPONSE, 'R', Low, c.reply });
            QCOMPARE(message.Wait(frame), c.answered);
        }
    }

    void overallProgressIsCountedInEightBits()
    {
        const struct {
            // The expected values fit shares that are rounded down before they are added. With
            // three transponders, 50 percent of the first gives 50 / 3 = 16, and the last one at
            // 100 gives 66 + 33 = 99 rather than 100. Nothing done and nothing remaining must give
            // 0 instead of dividing by zero.
            quint8 percentage, done, remaining, overall;
        } cases[]
            = { { 50, 0, 3, 16 }, { 0, 1, 2, 33 }, { 100, 2, 1, 99 }, { 100, 1, 1, 100 }, { 0, 0, 0, 0 } };
        for (const auto& c : cases) {
            QCOMPARE(
                VistrelTimerFirmwareUpgradeController::OverallProgress(c.percentage, c.done, c.remaining),
                c.overall);
        }
    }

private:
    MemorySettings* settings = nullptr;
};

QTEST_GUILESS_MAIN(TestVistrelTransponderUpgrade)
#include "tst_vistreltransponderupgrade.moc"
