/*
 * Runs cradle firmware upgrades from a file against an emulated USB cradle and checks the frames
 * the cradle received. UpgradeBench joins the emulator, a scanning controller and the upgrade
 * controller; a test sets the cradle's block rule, calls Ready, then Start, and waits on the
 * signal spies. Frames are compared from a mark in the cradle's record, so earlier scanning does
 * not count. The tests also look for scan switches, because scanning has to pause while blocks are
 * sent and come back after success, refusal, cancel or a lost cradle.
 */
#include "support/EmulatedUsb.h"
#include "support/VistrelCradleEmulatorUploads.h"

#include "VistrelTimer/CradleRig.h"
#include "VistrelTimer/VistrelCradleUpgrade.h"
#include "core/File.h"
#include "network/MemorySettings.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Switch frames are the sign of running scan cycles. The tests wait for at least two, so a single
// switch is not taken for a scan that goes on.
int CountSwitches(const QList<CradleHostFrame>& frames)
{
    int count = 0;
    for (const CradleHostFrame& frame : frames) {
        count += frame.IsSwitch() ? 1 : 0;
    }
    return count;
}

// Keeps the firmware block lines in the order sent, including repeated blocks and the closing one.
QList<QByteArray> BlockLines(const QList<CradleHostFrame>& frames)
{
    QList<QByteArray> lines;
    for (const CradleHostFrame& frame : frames) {
        if (frame.Letter() == 'F') {
            lines.append(frame.line);
        }
    }
    return lines;
}

// Searches from the end and returns an index into the given list, or -1 when it holds no block
// frame.
int LastBlockFrame(const QList<CradleHostFrame>& frames)
{
    for (int i = int(frames.size()) - 1; i >= 0; --i) {
        if (frames[i].Letter() == 'F') {
            return i;
        }
    }
    return -1;
}

QByteArray Image(int size)
{
    QByteArray image;
    for (int i = 0; i < size; ++i) {
        // 37 is odd, so 256 bytes in a row all differ: 11, 48, 85 and so on, wrapping at 256. A
        // swapped or shifted block therefore changes the flashed image.
        image.append(char((i * 37 + 11) & 0xff));
    }
    return image;
}

// A cradle on the testbed, its controller scanning, and the upgrade controller beside it.
struct UpgradeBench {
    UpgradeBench()
        : cradle(bed.AddSerialDevice(VistrelCradleEmulator::ProductId))
    {
    }
    // Connects and waits until the cradle is being scanned. It is kept out of the constructor so
    // that a test can check the testbed and set the cradle's rule first. The spies are attached
    // before an upgrade starts, so no signal is missed.
    bool Ready()
    {
        rig = std::make_unique<CradleRig>();
        if (!QTest::qWaitFor([this] { return CountSwitches(cradle.Frames()) >= 2; }, 10000)) {
            return false;
        }
        upgrade = std::make_unique<CradleFirmwareUpgradeController>(rig->controller);
        completed = std::make_unique<QSignalSpy>(upgrade.get(), &CradleFirmwareUpgradeController::Completed);
        failed = std::make_unique<QSignalSpy>(
            upgrade.get(), &VistrelTimerFirmwareUpgradeControllerInterface::Failed);
        progress = std::make_unique<QSignalSpy>(
            upgrade.get(), &VistrelTimerFirmwareUpgradeControllerInterface::UpdateProgress);
        return true;
    }
    // Writes to one fixed name, so a second call replaces the first file. The bytes are on disk on
    // return because QFile closes in its destructor.
    QString WriteFile(const QByteArray& bytes)
    {
        const QString path = dir.filePath(QStringLiteral("cradle.bin"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }
    // Starts the upgrade from a file and returns the index of the first frame after the start.
    int Start(const QString& path)
    {
        const int mark = int(cradle.Frames().size());
        // The file object ends with this function, while the upgrade goes on in the event loop.
        // StartUpgrade has to be done with it when it returns.
        File file(path);
        upgrade->StartUpgrade(&file);
        return mark;
    }

    // The order matters: the cradle is created from the testbed, the upgrade controller from the
    // rig, and the spies watch the upgrade controller. Destruction runs from the spies back to the
    // testbed.
    UsbTestbed bed;
    VistrelCradleUploadEmulator cradle;
    QTemporaryDir dir;
    std::unique_ptr<CradleRig> rig;
    std::unique_ptr<CradleFirmwareUpgradeController> upgrade;
    std::unique_ptr<QSignalSpy> completed;
    std::unique_ptr<QSignalSpy> failed;
    std::unique_ptr<QSignalSpy> progress;
};

// Reads the first argument of each recorded progress signal, in the order emitted.
QList<int> Percentages(const QSignalSpy& spy)
{
    QList<int> values;
    for (const QList<QVariant>& call : spy) {
        values.append(call.at(0).value<quint8>());
    }
    return values;
}
}

class TestVistrelCradleUpgrade : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        RegisterSerialNumberMetaTypes();
        settings = MemorySettings::Install();
    }

    void flashesTheFileByteExactWhileScanningWaits()
    {
        UpgradeBench bench;
        QVERIFY(bench.bed.IsActive());
        QVERIFY(bench.Ready());
        const QByteArray image = Image(64);
        const int mark = bench.Start(bench.WriteFile(image));
        QTRY_COMPARE_WITH_TIMEOUT(bench.completed->size(), 1, 10000);
        QCOMPARE(bench.failed->size(), 0);

        QList<QByteArray> expected;
        // A 64-byte image makes four blocks of 16 bytes. The index is two bytes with the low one
        // first, so block 1 starts with "+F0100".
        for (int block = 0; block < 4; ++block) {
            expected.append(
                "+F" + QByteArray(1, char(block)).toHex() + "00" + image.mid(block * 16, 16).toHex());
        }
        // The closing block has index ffff and carries the first 16 bytes again. It adds no
        // progress step: 100 comes with the fourth block.
        expected.append("+Fffff" + image.left(16).toHex());
        const QList<CradleHostFrame> frames = bench.cradle.FramesSince(mark);
        QCOMPARE(BlockLines(frames), expected);
        QCOMPARE(bench.cradle.cradleFlash.image, image);
        QVERIFY(bench.cradle.cradleFlash.complete);
        QCOMPARE(bench.cradle.cradleFlash.errors, QStringList());
        QCOMPARE(Percentages(*bench.progress), (QList<int> { 25, 50, 75, 100 }));

        // No scan cycle between the first block and the closing one; scanning goes on after it.
        int first = 0;
        // Scan frames may still lie between the start and the first block. The loop ends because
        // the comparison above has proved that block frames exist.
        while (frames[first].Letter() != 'F') {
            ++first;
        }
        QCOMPARE(CountSwitches(frames.mid(first, LastBlockFrame(frames) - first)), 0);
        // The index of the last block counts from the mark, so both are added to get a position in
        // the cradle's whole record.
        QTRY_VERIFY_WITH_TIMEOUT(
            CountSwitches(bench.cradle.FramesSince(mark + LastBlockFrame(frames))) >= 2, 10000);
    }

    void followsRefusedAndRepeatedRequests()
    {
        UpgradeBench bench;
        QVERIFY(bench.bed.IsActive());
        int refusals = 0;
        // The counter goes up just for block 1, since && skips the right side otherwise: the first
        // copy is refused and the second accepted. Block 2 gets Repeat, which makes the cradle ask
        // for block 3 twice.
        bench.cradle.cradleRule = [&refusals](int index) {
            if (index == 1 && refusals++ == 0) {
                return BlockAction::Refuse;
            }
            return index == 2 ? BlockAction::Repeat : BlockAction::Accept;
        };
        QVERIFY(bench.Ready());
        const QByteArray image = Image(80);
        bench.Start(bench.WriteFile(image));
        QTRY_COMPARE_WITH_TIMEOUT(bench.completed->size(), 1, 10000);
        QCOMPARE(bench.cradle.cradleFlash.image, image);
        QCOMPARE(bench.cradle.cradleFlash.errors, QStringList());
        // Block 1 once refused, block 3 asked for twice: each sent again, no percentage twice.
        QCOMPARE(bench.cradle.cradleFlash.order, (QList<int> { 0, 1, 1, 2, 3, 3, 4, 0xFFFF }));
        QCOMPARE(Percentages(*bench.progress), (QList<int> { 20, 40, 60, 80, 100 }));
    }

    void refusesWhatItCannotFlash_data()
    {
        // The exists column separates a missing file from an empty one, as both rows have an empty
        // image.
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<bool>("exists");
        QTest::newRow("empty file") << QByteArray() << true;
        // One byte more than a whole block of 16.
        QTest::newRow("17 bytes") << Image(17) << true;
        QTest::newRow("no file") << QByteArray() << false;
    }

    void refusesWhatItCannotFlash()
    {
        QFETCH(QByteArray, image);
        QFETCH(bool, exists);
        UpgradeBench bench;
        QVERIFY(bench.bed.IsActive());
        QVERIFY(bench.Ready());
        const QString path
            = exists ? bench.WriteFile(image) : bench.dir.filePath(QStringLiteral("missing.bin"));
        const int mark = bench.Start(path);
        QTRY_COMPARE_WITH_TIMEOUT(bench.failed->size(), 1, 5000);
        // Scanning never stopped; nothing was sent to flash.
        QTRY_VERIFY_WITH_TIMEOUT(CountSwitches(bench.cradle.FramesSince(mark)) >= 2, 10000);
        QCOMPARE(BlockLines(bench.cradle.FramesSince(mark)), QList<QByteArray>());
        QCOMPARE(bench.completed->size(), 0);
    }

    void aCancelWhileTheClosingBlockIsUnconfirmedRestoresScanning()
    {
        UpgradeBench bench;
        QVERIFY(bench.bed.IsActive());
        // The closing block gets no answer, which holds the upload open at its last step until the
        // cancel.
        bench.cradle.cradleRule
            = [](int index) { return index == 0xFFFF ? BlockAction::Drop : BlockAction::Accept; };
        QVERIFY(bench.Ready());
        const int mark = bench.Start(bench.WriteFile(Image(32)));
        QTRY_VERIFY_WITH_TIMEOUT(bench.cradle.cradleFlash.order.contains(0xFFFF), 10000);
        bench.upgrade->OnCancel();
        // Marked after the cancel, so the switches and blocks counted from here belong to the time
        // after it.
        const int cancelledAt = int(bench.cradle.Frames().size());
        QTRY_VERIFY_WITH_TIMEOUT(CountSwitches(bench.cradle.FramesSince(cancelledAt)) >= 2, 10000);
        // Sent is not done: without the cradle's confirmation the upload never counted as complete.
        QCOMPARE(bench.completed->size(), 0);
        QCOMPARE(BlockLines(bench.cradle.FramesSince(cancelledAt)), QList<QByteArray>());
        // Two data blocks for 32 bytes and the closing one, none of them sent again.
        QCOMPARE(BlockLines(bench.cradle.FramesSince(mark)).size(), 3);
    }

    void aCradleLostInTheMiddleFailsAndScansAgainWhenBack()
    {
        UpgradeBench bench;
        QVERIFY(bench.bed.IsActive());
        // Block 2 stays unanswered, so the cradle is surely unplugged in the middle of the upload.
        bench.cradle.cradleRule
            = [](int index) { return index == 2 ? BlockAction::Drop : BlockAction::Accept; };
        QVERIFY(bench.Ready());
        const QByteArray image = Image(64);
        const QString path = bench.WriteFile(image);
        bench.Start(path);
        QTRY_VERIFY_WITH_TIMEOUT(bench.cradle.cradleFlash.order.contains(2), 10000);
        bench.cradle.Unplug();
        QTRY_COMPARE_WITH_TIMEOUT(bench.failed->size(), 1, 10000);
        QCOMPARE(bench.completed->size(), 0);

        bench.cradle.cradleRule = nullptr;
        // Clears what the broken upload left in the emulator, or its blocks would mix with those
        // of the second one.
        bench.cradle.cradleFlash = FlashedImage();
        bench.cradle.Replug(bench.bed);
        // The listener has counted the first connection already, so 2 means the cradle is back.
        QTRY_COMPARE_WITH_TIMEOUT(bench.rig->listener->connected, 2, 10000);
        const int back = int(bench.cradle.Frames().size());
        QTRY_VERIFY_WITH_TIMEOUT(CountSwitches(bench.cradle.FramesSince(back)) >= 2, 10000);
        bench.Start(path);
        QTRY_COMPARE_WITH_TIMEOUT(bench.completed->size(), 1, 10000);
        QCOMPARE(bench.cradle.cradleFlash.image, image);
        QCOMPARE(bench.cradle.cradleFlash.errors, QStringList());
    }

    void announcesAnUpgradeOnlyForAnOlderCradle()
    {
        UpgradeBench bench;
        QVERIFY(bench.bed.IsActive());
        QVERIFY(bench.Ready());
        QSignalSpy notices(bench.upgrade.get(), &CradleFirmwareUpgradeController::NotifyUpdateAvailable);
        bench.upgrade->OnUpgradeButtonClicked();
        const struct {
            // The emulated cradle reports 1.2. The numbers are compared part by part: 1.10 is
            // newer because 10 is greater than 2, though as text it would sort before 1.2.
            const char* available;
            bool announced;
        } cases[] = { { "1.10", true }, { "1.2", false }, { "1.1", false }, { "2.0", true } };
        QCOMPARE(notices.size(), 1);
        // Taking the notice out empties the spy, so the cases below count from zero.
        QCOMPARE(notices.takeFirst(), (QList<QVariant> { QString("1.2"), QString() }));
        for (const auto& c : cases) {
            bench.upgrade->SetLatestAvailableFirmwareVersion(QString::fromLatin1(c.available));
            QCOMPARE(notices.size(), c.announced ? 1 : 0);
            if (c.announced) {
                QCOMPARE(notices.takeFirst(),
                    (QList<QVariant> { QString("1.2"), QString::fromLatin1(c.available) }));
            }
        }
    }

private:
    MemorySettings* settings = nullptr;
};

QTEST_GUILESS_MAIN(TestVistrelCradleUpgrade)
#include "tst_vistrelcradleupgrade.moc"
