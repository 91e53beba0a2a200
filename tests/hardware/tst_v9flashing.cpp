/*
 * Drives firmware flashes from the host side against emulated devices and checks the exact lines
 * the host sends. A test plugs in an emulator, pings until both detectors are in service, writes
 * an image file and emits StartUpgradingFirmware on one detector; the devices then ask for the
 * image block by block. The expected lines are built independently from the image and compared
 * with the ones the emulator recorded. Two dialects are covered, the transponder's on id 702 and
 * the Tarvo's command 11 on id 722. Spies have to exist before the emit, because part of the
 * outcome is reported before it returns.
 */
#include "V9Rig.h"

#include "core/SettingsInterface.h"
#include "hardware/V9FirmwareUpgrade.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

namespace {

// Picks the flash traffic out of everything the host sent. Id 702 carries the transponder's flash
// frames while its ordinary requests use 707, so the id is enough there. The Tarvo gets both kinds
// on 722, so the command byte 11 has to match as well.
QStringList FlashLines(V9Emulator* emulator, bool transponder)
{
    QStringList lines;
    for (const QString& line : emulator->HostLinesText()) {
        if (transponder ? line.startsWith("+C702") : line.startsWith("+C722.11")) {
            lines.append(line);
        }
    }
    return lines;
}

// What the host must write for an image: the start command, then one word per block, padded
// with 0xFF past the image's end; the common dialect ends with the 4-byte end-of-image frame.
QStringList ExpectedFlashLines(const QByteArray& image, bool transponder, quint16 key = 12345)
{
    // Padding goes into a copy, since the start command and the callers still need the image at
    // its real length. Ten bytes become twelve, giving 3 blocks; sixteen bytes stay as they are
    // and give 4.
    QByteArray padded = image;
    while (padded.size() % 4) {
        padded.append('\xff');
    }
    const int blocks = padded.size() / 4;
    QStringList lines;
    if (transponder) {
        // The key goes out low byte first: the default 12345 is 0x3039 and is sent as 39 then 30.
        // The first two image bytes follow it, and block 0 later sends them again as part of its
        // word.
        lines.append(
            QStringLiteral("+C702.e1.%1.%2.00")
                .arg(Hex(QByteArray().append(char(key & 0xFF)).append(char(key >> 8))), Hex(image.left(2))));
        // The block number follows the four data bytes here. It is written as one byte with fixed
        // zeros after it, so this format holds for block numbers up to 255.
        for (int c = 0; c < blocks; ++c) {
            lines.append(QStringLiteral("+C702.e3.%1.%2.00.00")
                             .arg(Hex(padded.mid(4 * c, 4)))
                             .arg(c, 2, 16, QChar('0')));
        }
    } else {
        // In this dialect the start command already carries block 0, which is why the loop begins
        // at 1. A 10-byte image gives blocks 0, 1 and 2 and then the end frame, so four lines.
        lines.append(QStringLiteral("+C722.11.00.00.02.%1").arg(Hex(padded.left(4))));
        for (int c = 1; c < blocks; ++c) {
            lines.append(QStringLiteral("+C722.11.%1.00.02.%2")
                             .arg(c, 2, 16, QChar('0'))
                             .arg(Hex(padded.mid(4 * c, 4))));
        }
        // The end frame has the number after the last block and no data: 03 for three blocks.
        lines.append(QStringLiteral("+C722.11.%1.00.02").arg(blocks, 2, 16, QChar('0')));
    }
    return lines;
}

// A settings store that answers from a map, to run the flashing with a configured key.
class MapSettings : public SettingsInterface {
public:
    QVariant Value(const QString& key, const QVariant& defaultValue, bool) override
    {
        return values.value(key, defaultValue);
    }
    void SetValue(const QString& key, const QVariant& value) override { values.insert(key, value); }
    // Shared by all instances because Settings::Install takes a factory, so a test has no instance
    // to fill beforehand. The contents outlive the test that set them; assign the whole map
    // instead of adding to it.
    static inline QVariantMap values;
};

// Waits until both detectors are in service at the same moment. It looks at their states, not at
// signal counts, so a detector that drops out again while the other is still walking keeps the
// wait going.
bool BringUp(V9Rig& rig)
{
    QSignalSpy up(rig.transponder.get(), &V9DeviceBaseDetector::DeviceOperational);
    return rig.PingUntil([&] {
        return rig.transponder->GetState() == V9DeviceBaseDetector::OPERATION
            && rig.tarvo->GetState() == V9DeviceBaseDetector::OPERATION;
    });
}
}

class TestV9Flashing : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(UsbTestbed().IsActive()); }
    // Runs after each data row, also when a check has failed and left the test early, so an
    // installed settings factory never reaches the next test.
    void cleanup() { Settings::ResetForTests(); }

    void flashesBlockByBlock_data()
    {
        QTest::addColumn<bool>("transponder");
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<int>>("progress");
        // Progress is in percent of the unpadded size: for 10 bytes one block gives 4/10 = 40 and
        // two give 8/10 = 80. The last block brings no report, and the transponder's last but one
        // brings none either, so 4 blocks give two values there and three on the Tarvo.
        QTest::newRow("transponder, 16 bytes") << true << 16 << QList<int> { 25, 50 };
        QTest::newRow("transponder, 10 bytes") << true << 10 << QList<int> { 40 };
        QTest::newRow("tarvo, 16 bytes") << false << 16 << QList<int> { 25, 50, 75 };
        QTest::newRow("tarvo, 10 bytes") << false << 10 << QList<int> { 40, 80 };
    }
    void flashesBlockByBlock()
    {
        QFETCH(bool, transponder);
        QFETCH(int, size);
        QFETCH(QList<int>, progress);
        V9Rig rig;
        V9Emulator* emulator = rig.Plug();
        emulator->Transponder().config.imageSize = size;
        // Both new versions differ from the ones the devices start with, so reading them at the
        // end proves that the version was asked for again after the reboot.
        emulator->Transponder().config.firmwareVersionAfterFlash = 263;
        emulator->Tarvo().config.firmwareVersionAfterFlash = 322;
        QVERIFY(BringUp(rig));
        V9DeviceBaseDetector* detector = transponder
            ? static_cast<V9DeviceBaseDetector*>(rig.transponder.get())
            : static_cast<V9DeviceBaseDetector*>(rig.tarvo.get());
        const QByteArray image = Image(size);
        WriteFirmwareFile("firmware_test.dat", image);
        QSignalSpy progressSpy(detector, &V9DeviceBaseDetector::UpdateProgressFirmwareUpgrade);
        QSignalSpy canceled(detector, &V9DeviceBaseDetector::FirmwareUpgradeCanceled);
        QSignalSpy finished(
            detector->GetFirmwareUpgrade(), &FirmwareUpgradeInterface::FirmwareUpgradeFinished);
        // Created after BringUp, so the first walk is not counted and one disconnect plus one
        // operational report can only come from the reboot.
        QSignalSpy disconnected(detector, &V9DeviceBaseDetector::DeviceDisconnected);
        QSignalSpy operational(detector, &V9DeviceBaseDetector::DeviceOperational);

        emit detector->StartUpgradingFirmware(QStringLiteral("firmware_test.dat"));
        // No event loop runs between the emit and this check, so the upgrade must have been
        // started inside the emit itself.
        QCOMPARE(detector->GetState(), V9DeviceBaseDetector::START_FW_UPGRADE);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
        QCOMPARE(detector->GetState(), V9DeviceBaseDetector::FINISH_FW_UPGRADE);
        const QStringList expected = ExpectedFlashLines(image, transponder);
        QTRY_COMPARE(FlashLines(emulator, transponder), expected);
        QList<int> seen;
        for (const auto& arguments : std::as_const(progressSpy)) {
            seen.append(arguments.at(0).toInt());
        }
        QCOMPARE(seen, progress);
        const V9FlashRecord& flash = transponder ? emulator->Transponder().flash : emulator->Tarvo().flash;
        QTRY_VERIFY(flash.complete);
        // The device stores whole words, so a 10-byte image arrives as 12 bytes and is cut back
        // before comparing.
        QCOMPARE(flash.image.left(size), image);
        QVERIFY(emulator->MalformedLines().isEmpty());

        // The device reboots into the new firmware: lost, then found again with its new version.
        QVERIFY(
            rig.PingUntil([&] { return disconnected.count() == 1 && operational.count() == 1; }, 60, 100));
        QCOMPARE(canceled.count(), 0);
        if (transponder) {
            QCOMPARE(rig.transponderSpec.GetFirmwareVersion(), QStringLiteral("263"));
        } else {
            QCOMPARE(rig.tarvoSpec.GetFirmwareVersion(), QStringLiteral("322"));
        }
    }

    void requestAfterTheFinishIsNotAnswered()
    {
        V9Rig rig;
        V9Emulator* emulator = rig.Plug();
        emulator->Transponder().config.imageSize = 0; // keeps asking after the last word
        QVERIFY(BringUp(rig));
        WriteFirmwareFile("firmware_tx.dat", Image(8));
        QSignalSpy finished(
            rig.transponder->GetFirmwareUpgrade(), &FirmwareUpgradeInterface::FirmwareUpgradeFinished);
        QSignalSpy disconnected(rig.transponder.get(), &V9DeviceBaseDetector::DeviceDisconnected);
        // Has to be registered before the flash starts. It also acts as a check, since Qt Test
        // fails the test if the announced message never appears.
        QTest::ignoreMessage(QtCriticalMsg, "New firmware doesn't contain data");
        emit rig.transponder->StartUpgradingFirmware(QStringLiteral("firmware_tx.dat"));
        QTRY_COMPARE(finished.count(), 1);
        // Eight bytes are blocks 0 and 1, so the request for block 2 is the one past the end.
        // Waiting for it first makes sure the later comparison of the sent lines covers that
        // request.
        QTRY_COMPARE(emulator->Transponder().flash.requestedBlocks, (QList<int> { 0, 1, 2 }));
        // Not answered, and the contact timer still brings the detector out of the flash state.
        QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, 3000);
        QCOMPARE(FlashLines(emulator, true), ExpectedFlashLines(Image(8), true));
        QCOMPARE(rig.transponder->GetState(), V9DeviceBaseDetector::NOT_FOUND);
    }

    // Every way a flash can break off ends in one reported failure, never in a detector that
    // waits in a flash state for good.
    void brokenFlashIsReported_data()
    {
        QTest::addColumn<bool>("transponder");
        QTest::addColumn<QString>("fault");
        for (bool transponder : { true, false }) {
            const char* device = transponder ? "transponder" : "tarvo";
            QTest::addRow("%s stops asking", device) << transponder << "silent";
            QTest::addRow("%s repeats a block request", device) << transponder << "repeat";
            QTest::addRow("%s block lost after a walk restart", device) << transponder << "lost";
        }
        // These two faults are triggered by a line in the transponder's format, so they have no
        // Tarvo row.
        QTest::addRow("unplugged mid-flash") << true << "unplug";
        QTest::addRow("cancelled mid-flash") << true << "cancel";
    }
    void brokenFlashIsReported()
    {
        QFETCH(bool, transponder);
        QFETCH(QString, fault);
        V9Rig rig;
        V9Emulator* emulator = rig.Plug();
        emulator->Transponder().config.imageSize = 32;
        QVERIFY(BringUp(rig));
        if (fault == "silent") {
            emulator->Transponder().config.stopRequestingAfterBlock = 2;
            emulator->Tarvo().config.stopRequestingAfterBlock = 2;
        } else if (fault == "repeat") {
            emulator->Transponder().config.repeatRequestForBlock = 2;
            emulator->Tarvo().config.repeatRequestForBlock = 2;
        }
        V9DeviceBaseDetector* detector = transponder
            ? static_cast<V9DeviceBaseDetector*>(rig.transponder.get())
            : static_cast<V9DeviceBaseDetector*>(rig.tarvo.get());
        if (fault == "lost") {
            // The restarted walk leaves a request behind that the transponder never answers.
            QSignalSpy walked(detector, &V9DeviceBaseDetector::DeviceOperational);
            detector->StartDiagnostics();
            QVERIFY(rig.PingUntil([&] { return walked.count() == 1; }, 20, 100));
            // Drops block 2 in either dialect. The block number is a little-endian word, at offset
            // 5 behind the command and four data bytes for the transponder, and at offset 1
            // directly behind the command for the Tarvo.
            emulator->LeaveUnanswered([](const V9Frame& frame) {
                return (frame.id == 0x702 && frame.At(0) == 0xE3 && frame.U16(5) == 2)
                    || (frame.id == 0x722 && frame.At(0) == 0x11 && frame.U16(1) == 2);
            });
        }
        // The transponder's line for block 2: image bytes 8 to 11, then the block number 02. It
        // lies well inside the 32-byte image, so the flash is broken off with blocks still to
        // come.
        const QByteArray third = "+C702.e3.08.09.0a.0b.02.00.00";
        if (fault == "unplug") {
            emulator->UnplugWhen([third](const QByteArray& line) { return line == third; });
        } else if (fault == "cancel") {
            emulator->OnHostLine([third, detector](const QByteArray& line) {
                if (line == third) {
                    detector->GetFirmwareUpgrade()->OnCancelUpgradingProcess();
                }
            });
        }
        WriteFirmwareFile("firmware_test.dat", Image(32));
        QSignalSpy canceled(detector, &V9DeviceBaseDetector::FirmwareUpgradeCanceled);
        QSignalSpy finished(
            detector->GetFirmwareUpgrade(), &FirmwareUpgradeInterface::FirmwareUpgradeFinished);
        QSignalSpy disconnected(detector, &V9DeviceBaseDetector::DeviceDisconnected);
        emit detector->StartUpgradingFirmware(QStringLiteral("firmware_test.dat"));
        // The frame's ping goes on meanwhile.
        QVERIFY(rig.PingUntil([&] { return canceled.count() > 0; }, 40, 100));
        QTest::qWait(1200); // past another contact timeout: still reported once
        QCOMPARE(canceled.count(), 1);
        QCOMPARE(finished.count(), 0);
        // Unplugged, the detector is reset with the Tarvo (the frame drops every card then); in
        // every other case the device is reported lost.
        QVERIFY(disconnected.count() >= 1 || fault == "unplug");
        QVERIFY(!detector->GetFirmwareUpgrade()->IsRunning());
        // Depends on the order of the state enum: a value below START_FW_UPGRADE counts as outside
        // the flash states, and OPERATION is accepted by name wherever it stands.
        QVERIFY(detector->GetState() < V9DeviceBaseDetector::START_FW_UPGRADE
            || detector->GetState() == V9DeviceBaseDetector::OPERATION);
        const QStringList lines = FlashLines(emulator, transponder);
        // Compares with the beginning of the full sequence, as the flash stops early. A block sent
        // twice would shift the lines and fail here, which is what the repeated request is meant
        // to show.
        QCOMPARE(lines, ExpectedFlashLines(Image(32), transponder).mid(0, lines.size()));
        QVERIFY(lines.size() <= 4); // start and blocks 0 to 2
    }

    void refusedImageIsReported_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::newRow("missing file") << false;
        QTest::newRow("empty file") << true;
    }
    void refusedImageIsReported()
    {
        QFETCH(bool, exists);
        V9Rig rig;
        V9Emulator* emulator = rig.Plug();
        QVERIFY(BringUp(rig));
        // Removes a file left by an earlier run, since the row with the empty file leaves one
        // behind.
        QFile::remove(QDir(TestEnvironment::AppFolder()).filePath("firmware_none.dat"));
        if (exists) {
            WriteFirmwareFile("firmware_none.dat", QByteArray());
        }
        QSignalSpy canceled(rig.transponder.get(), &V9DeviceBaseDetector::FirmwareUpgradeCanceled);
        QSignalSpy failed(
            rig.transponder->GetFirmwareUpgrade(), &FirmwareUpgradeInterface::FirmwareUpgradeFailed);
        QSignalSpy started(
            rig.transponder->GetFirmwareUpgrade(), &FirmwareUpgradeInterface::StartFirmwareUpgrade);
        emit rig.transponder->StartUpgradingFirmware(QStringLiteral("firmware_none.dat"));
        // Checked without waiting: the refusal must be complete when the emit returns, and the
        // detector must not have left service.
        QCOMPARE(failed.count(), 1);
        QCOMPARE(canceled.count(), 1);
        QCOMPARE(started.count(), 0);
        QCOMPARE(rig.transponder->GetState(), V9DeviceBaseDetector::OPERATION);
        // A further ping and a short wait give a wrongly started flash the time to show up in the
        // recorded lines.
        rig.Ping();
        QTest::qWait(100);
        QVERIFY(FlashLines(emulator, true).isEmpty());
    }

    void bootloaderKeyComesFromTheSettings()
    {
        MapSettings::values = { { QStringLiteral("v9TransponderBootloaderKey"), 0x1234 } };
        Settings::Install([] { return new MapSettings; });
        QCOMPARE(V9FirmwareUpgrade::BootloaderKey(), quint16(0x1234));
        V9Rig rig;
        V9Emulator* emulator = rig.Plug();
        // The emulated bootloader gets the same key as the settings, and the start command must
        // then carry it as 34 followed by 12.
        emulator->Transponder().config.bootloaderKey = 0x1234;
        emulator->Transponder().config.imageSize = 8;
        QVERIFY(BringUp(rig));
        WriteFirmwareFile("firmware_tx.dat", Image(8));
        QSignalSpy finished(
            rig.transponder->GetFirmwareUpgrade(), &FirmwareUpgradeInterface::FirmwareUpgradeFinished);
        emit rig.transponder->StartUpgradingFirmware(QStringLiteral("firmware_tx.dat"));
        QTRY_COMPARE(finished.count(), 1);
        QTRY_COMPARE(FlashLines(emulator, true), ExpectedFlashLines(Image(8), true, 0x1234));
        QTRY_VERIFY(emulator->Transponder().flash.complete);

        // Without a stored value the built-in default holds.
        Settings::ResetForTests();
        // The map still holds 0x1234 here, so reading 12345 shows that the reset really detached
        // the store.
        QCOMPARE(V9FirmwareUpgrade::BootloaderKey(), quint16(12345));
    }
};

QC_TEST_MAIN(TestV9Flashing)
#include "tst_v9flashing.moc"
