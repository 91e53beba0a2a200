/*
 * Tests how the drive is found among the removable disks, how the answers to its vendor SCSI
 * commands become HTML tables, and how a firmware file is copied onto it. Most tests build a Rig,
 * plug fake disks into it, set answers or failures and call ScanDrives(), after which GetScsi()
 * can be used on the drive that was found. Counters on the fake disk (opens, open handles,
 * commands sent) show what the detector did in between. The copy tests use a temporary folder as
 * mount point and the application folder as source.
 */
#include "core/Paths.h"
#include "hardware/FirmwareCopier.h"
#include "hardware/TarvoMassStorageDetector.h"
#include "hardware/TarvoScsi.h"
#include "support/FakeRemovableDisks.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// Padded with spaces to 8 and 16 characters, the field widths of vendor and product in a SCSI
// INQUIRY answer.
const QString TARVO_VENDOR = QStringLiteral("Quelix  ");
const QString TARVO_MODEL = QStringLiteral("V9 Tarvo        ");
const QString V1_MODEL = QStringLiteral("V9 License Key  ");

// Builds a full answer of 192 bytes: the given values come first and the rest stays zero. Bytes({
// 0x18, 3 }) gives 0x18, 0x03 and 190 zeros, and Bytes({}) an answer of zeros alone.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray data(192, '\0');
    int i = 0;
    for (int value : values) {
        data[i++] = char(value);
    }
    return data;
}

// A detector over fake disks; the fakes stay reachable through disks.
struct Rig {
    Rig()
    {
        auto owned = std::make_unique<FakeRemovableDisks>();
        // Taken before the move, which leaves owned empty. The detector then owns the fakes, so
        // disks must not be used after the detector is gone.
        disks = owned.get();
        detector = std::make_unique<TarvoMassStorageDetector>(std::move(owned));
    }
    FakeRemovableDisks* disks;
    std::unique_ptr<TarvoMassStorageDetector> detector;
};

}

class TestTarvoDrive : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Folders are emptied before a test or row, since a tarvo.dat left by one copy test would turn
    // up as the source file of the next.
    void init() { TestEnvironment::ClearFolders(); }

    void findsTheDriveByVendorAndModel_data()
    {
        QTest::addColumn<QString>("vendor");
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("tarvo");
        QTest::addColumn<bool>("v1");

        QTest::newRow("padded as reported") << TARVO_VENDOR << TARVO_MODEL << true << false;
        QTest::newRow("other case, longer texts") << "QUELIX SPORT"
                                                  << "v9 TARVO rev2" << true << false;
        QTest::newRow("first-generation key") << TARVO_VENDOR << V1_MODEL << false << true;
        QTest::newRow("other vendor") << "Generic " << TARVO_MODEL << false << false;
        QTest::newRow("other product") << TARVO_VENDOR << "Tarvo V9" << false << false;
        QTest::newRow("empty texts") << ""
                                     << "" << false << false;
    }
    void findsTheDriveByVendorAndModel()
    {
        QFETCH(QString, vendor);
        QFETCH(QString, model);
        QFETCH(bool, tarvo);
        QFETCH(bool, v1);

        Rig rig;
        QTemporaryDir mount;
        auto disk = rig.disks->AddDisk("sdb", vendor, model, mount.path());
        QSignalSpy v1Spy(rig.detector.get(), &TarvoMassStorageDetector::tarvoV1Found);

        QCOMPARE(rig.detector->ScanDrives(), tarvo);
        QCOMPARE(rig.detector->IsFound(), tarvo);
        QCOMPARE(rig.detector->DrivePath(), tarvo ? mount.path() : QString());
        QCOMPARE(v1Spy.count(), v1 ? 1 : 0);
        // Nothing but the Tarvo itself is ever opened.
        QCOMPARE(disk->opens, tarvo ? 1 : 0);
    }

    // Counts on the fake disk tell whether a ping did real work: four scans of a drive that stays
    // must give 1 open, 1 open handle and 1 clock command. A scan that misses the drive ends the
    // appearance, closes the handle and clears path, name and the detected mark.
    void keepsOneHandleAndReadsTheClockOncePerAppearance()
    {
        Rig rig;
        QTemporaryDir mount;
        auto disk = rig.disks->AddDisk("sdb", TARVO_VENDOR, TARVO_MODEL, mount.path());
        disk->answers[TarvoScsi::OPCODE_CLOCK] = Bytes({ 0x18, 3, 5, 9, 5, 7 });

        for (int ping = 0; ping < 4; ++ping) {
            QVERIFY(rig.detector->ScanDrives());
        }
        QCOMPARE(disk->opens, 1);
        QCOMPARE(disk->openHandles, 1);
        QCOMPARE(disk->CommandCount(TarvoScsi::OPCODE_CLOCK), 1);
        QVERIFY(rig.detector->GetScsi()->IsClockValid());
        // The frame acts once per appearance.
        QVERIFY(rig.detector->SetDetected());
        QVERIFY(!rig.detector->SetDetected());

        rig.disks->RemoveDisk("sdb");
        QVERIFY(!rig.detector->ScanDrives());
        QCOMPARE(disk->openHandles, 0);
        QVERIFY(rig.detector->DrivePath().isEmpty());
        QVERIFY(rig.detector->DiskName().isEmpty());
        QVERIFY(!rig.detector->IsDetected());

        // Back again: a new appearance, with its own clock read.
        rig.disks->AddDisk("sdc", TARVO_VENDOR, TARVO_MODEL, mount.path());
        QVERIFY(rig.detector->ScanDrives());
        QCOMPARE(rig.detector->DiskName(), QStringLiteral("sdc"));
        QCOMPARE(rig.disks->Disk("sdc")->CommandCount(TarvoScsi::OPCODE_CLOCK), 1);
        QVERIFY(rig.detector->SetDetected());
    }

    // The drive changes its name and mount point between two scans, so no scan finds it missing.
    // The detector has to notice that its kept handle belongs to a disk no longer listed, close it
    // and open the new one.
    void aMovedDriveReplacesTheKeptHandle()
    {
        Rig rig;
        QTemporaryDir first;
        QTemporaryDir second;
        auto old = rig.disks->AddDisk("sdb", TARVO_VENDOR, TARVO_MODEL, first.path());
        QVERIFY(rig.detector->ScanDrives());

        rig.disks->RemoveDisk("sdb");
        auto moved = rig.disks->AddDisk("sdc", TARVO_VENDOR, TARVO_MODEL, second.path());
        QVERIFY(rig.detector->ScanDrives());
        QCOMPARE(rig.detector->DiskName(), QStringLiteral("sdc"));
        QCOMPARE(rig.detector->DrivePath(), second.path());
        QCOMPARE(old->openHandles, 0);
        QCOMPARE(moved->openHandles, 1);
        // Still the same appearance: the clock was read when it came.
        QCOMPARE(moved->CommandCount(TarvoScsi::OPCODE_CLOCK), 0);
    }

    void aDriveThatCannotBeAskedDoesNotHideTheTarvo()
    {
        Rig rig;
        QTemporaryDir mount;
        LogCapture warnings;
        // The first disk cannot even say what it is, so it is never opened; the second gives the
        // right names but cannot be opened. Both are added ahead of the good one, and the scan has
        // to go on past them.
        auto broken = rig.disks->AddDisk("sdb", "", "");
        broken->identityFails = true;
        auto locked = rig.disks->AddDisk("sdc", TARVO_VENDOR, TARVO_MODEL);
        locked->openFails = true;
        rig.disks->AddDisk("sdd", TARVO_VENDOR, TARVO_MODEL, mount.path());

        for (int ping = 0; ping < 3; ++ping) {
            QVERIFY(rig.detector->ScanDrives());
            QCOMPARE(rig.detector->DiskName(), QStringLiteral("sdd"));
        }
        // Each problem is told once, not at every ping.
        QCOMPARE(warnings.Count("\"sdb\" skipped"), 1);
        QCOMPARE(warnings.Count("\"sdc\" skipped"), 1);
        QCOMPARE(broken->opens, 0);
    }

    // The disk is opened, its commands are refused and the handle is closed again. opens stays at
    // 1 over three scans, so the detector remembers the refusal and does not try the same disk
    // again at the next ping.
    void aTarvoWhoseCommandsAreRefusedIsNoBrokenKey()
    {
        Rig rig;
        QTemporaryDir mount;
        LogCapture log;
        auto disk = rig.disks->AddDisk("sdb", TARVO_VENDOR, TARVO_MODEL, mount.path());
        disk->commandsNotPermitted = true;

        for (int ping = 0; ping < 3; ++ping) {
            QVERIFY(!rig.detector->ScanDrives());
        }
        QCOMPARE(disk->opens, 1);
        QCOMPARE(disk->openHandles, 0);
        QCOMPARE(log.Count("\"sdb\" skipped: \"vendor SCSI commands not permitted"), 1);

        // Plugged in again once the rights are there.
        rig.disks->RemoveDisk("sdb");
        // This scan has to run while the disk is away: it is what makes the next sdb a new disk,
        // although the name is the same.
        QVERIFY(!rig.detector->ScanDrives());
        auto again = rig.disks->AddDisk("sdb", TARVO_VENDOR, TARVO_MODEL, mount.path());
        again->answers[TarvoScsi::OPCODE_CLOCK] = Bytes({ 0x18, 3, 5, 9, 5, 7 });
        QVERIFY(rig.detector->ScanDrives());
        QVERIFY(rig.detector->GetScsi()->IsClockValid());
    }

    // A failed listing counts as an absent drive rather than keeping the last result; the next
    // listing that works finds it again.
    void aFailedListingFindsNothing()
    {
        Rig rig;
        QTemporaryDir mount;
        rig.disks->AddDisk("sdb", TARVO_VENDOR, TARVO_MODEL, mount.path());
        QVERIFY(rig.detector->ScanDrives());

        rig.disks->listingFails = true;
        QVERIFY(!rig.detector->ScanDrives());
        QVERIFY(!rig.detector->IsFound());
        rig.disks->listingFails = false;
        QVERIFY(rig.detector->ScanDrives());
    }

    void reportsTheFirstGenerationKeyOnce()
    {
        Rig rig;
        rig.disks->AddDisk("sdb", TARVO_VENDOR, V1_MODEL);
        QSignalSpy v1Spy(rig.detector.get(), &TarvoMassStorageDetector::tarvoV1Found);

        for (int ping = 0; ping < 3; ++ping) {
            QVERIFY(!rig.detector->ScanDrives());
        }
        QCOMPARE(v1Spy.count(), 1);

        // The flag holds the signal back after the first report. Clearing it makes the next scan
        // report the same key again, hence the counts 1, 2 and 3 across this test.
        rig.detector->ClearV1Flag();
        QVERIFY(!rig.detector->ScanDrives());
        QCOMPARE(v1Spy.count(), 2);

        // Gone for one scan, then back: a new appearance.
        rig.disks->RemoveDisk("sdb");
        QVERIFY(!rig.detector->ScanDrives());
        rig.disks->AddDisk("sdb", TARVO_VENDOR, V1_MODEL);
        QVERIFY(!rig.detector->ScanDrives());
        QCOMPARE(v1Spy.count(), 3);
    }

    // A scan must look at the whole list before it reports the older key: here that key is added
    // first, and a signal at first sight would come although the right drive is plugged in too.
    void theTarvoBesideAFirstGenerationKeyWins()
    {
        Rig rig;
        QTemporaryDir mount;
        rig.disks->AddDisk("sdb", TARVO_VENDOR, V1_MODEL);
        rig.disks->AddDisk("sdc", TARVO_VENDOR, TARVO_MODEL, mount.path());
        QSignalSpy v1Spy(rig.detector.get(), &TarvoMassStorageDetector::tarvoV1Found);

        QVERIFY(rig.detector->ScanDrives());
        QVERIFY(!rig.detector->IsV1Flagged());
        QCOMPARE(v1Spy.count(), 0);
    }

    // Reset() starts a new appearance without any unplugging: the next scan reads the clock again,
    // 2 commands in all, while openHandles at 1 shows that the old handle was closed.
    void resetForgetsTheDrive()
    {
        Rig rig;
        QTemporaryDir mount;
        auto disk = rig.disks->AddDisk("sdb", TARVO_VENDOR, TARVO_MODEL, mount.path());
        QVERIFY(rig.detector->ScanDrives());
        rig.detector->SetDetected();

        rig.detector->Reset();
        QVERIFY(!rig.detector->IsDetected());
        QVERIFY(!rig.detector->IsFound());
        QVERIFY(rig.detector->DrivePath().isEmpty());
        QVERIFY(rig.detector->ScanDrives());
        QCOMPARE(disk->openHandles, 1);
        QCOMPARE(disk->CommandCount(TarvoScsi::OPCODE_CLOCK), 2);
    }

    void clockText_data()
    {
        QTest::addColumn<QByteArray>("clock");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");

        // The bytes are year since 2000, month, day, hour, minute and second. 0x18 is 24, so 2024;
        // month and day are printed without a leading zero, the time with two digits.
        QTest::newRow("short numbers")
            << Bytes({ 0x18, 0x03, 0x05, 0x09, 0x05, 0x07 }) << "2024-3-5 09:05:07 (UTC)" << true;
        QTest::newRow("largest numbers")
            << Bytes({ 0x05, 0x0c, 0x1f, 0x17, 0x3b, 0x3b }) << "2005-12-31 23:59:59 (UTC)" << true;
        QTest::newRow("all 0xFF") << Bytes({ 0xff, 0xff, 0xff, 0xff, 0xff, 0xff }) << "clock defect" << false;
        QTest::newRow("all zero") << Bytes({}) << "clock defect" << false;
    }
    void clockText()
    {
        QFETCH(QByteArray, clock);
        QFETCH(QString, text);
        QFETCH(bool, valid);

        Rig rig;
        auto disk = rig.disks->AddDisk("sdb", TARVO_VENDOR, TARVO_MODEL);
        disk->answers[TarvoScsi::OPCODE_CLOCK] = clock;
        QVERIFY(rig.detector->ScanDrives());
        QCOMPARE(rig.detector->GetScsi()->IsClockValid(), valid);

        const QString html = rig.detector->GetScsi()->ReadKeyInfo();
        QVERIFY2(html.startsWith("<table><tr><td>Time:<br>") && html.contains("<td>" + text + "<br>"),
            qPrintable(html));
        QCOMPARE(rig.detector->GetScsi()->IsClockValid(), valid);
    }

    void keyTableFromTheTarvosAnswers()
    {
        Rig rig;
        auto disk = rig.disks->AddDisk("sdb", TARVO_VENDOR, TARVO_MODEL);
        disk->answers[TarvoScsi::OPCODE_CLOCK] = Bytes({ 0x18, 3, 5, 9, 5, 7 });
        FakeTarvoAnswers::Identity identity;
        // 4000000000 does not fit a signed 32-bit number, so it would come out negative if the
        // serial were read as signed.
        identity.serial = 4000000000u;
        identity.batchId = 77;
        identity.productId = 512;
        identity.productionDate = 1700000000; // 2023-11-14 22:13:20 UTC
        identity.batchIndex = 3;
        // 11259375 is 0xABCDEF. The three id words are printed in hexadecimal with capital digits
        // and no leading zeros, so 0 becomes 0x0.
        identity.uniqueId[0] = 11259375;
        identity.uniqueId[1] = 0xFFFFFFFFu;
        identity.uniqueId[2] = 0;
        identity.hardwareVersion = 65535;
        identity.firmwareVersion = 21;
        disk->answers[TarvoScsi::OPCODE_IDENTITY] = identity.Bytes();
        QVERIFY(rig.detector->ScanDrives());

        QCOMPARE(rig.detector->GetScsi()->ReadKeyInfo(),
            QStringLiteral(
                "<table><tr><td>Time:<br>Serial number:<br>Batch ID:<br>Product ID:<br>"
                "Production date:<br>Batch index:<br>Unique Device ID (0):<br>"
                "Unique Device ID (1):<br>Unique Device ID (2):<br>Hardware Version:<br>"
                "Firmware Version:</td><td>2024-3-5 09:05:07 (UTC)<br>4000000000<br>77<br>512<br>"
                "2023-11-14<br>3<br>0xABCDEF<br>0xFFFFFFFF<br>0x0<br>65535<br>21</td></tr></table>"));
        // The opcode goes first, the argument bytes are zero.
        const ScsiCommandBlock sent = disk->commands.last();
        QCOMPARE(sent[0], quint8(0xC4));
        for (int i = 1; i < 16; ++i) {
            QCOMPARE(sent[i], quint8(0));
        }
    }

    void transponderTableFromTheSecondRecord()
    {
        Rig rig;
        auto disk = rig.disks->AddDisk("sdb", TARVO_VENDOR, TARVO_MODEL);
        disk->answers[TarvoScsi::OPCODE_CLOCK] = Bytes({ 0x18, 3, 5, 9, 5, 7 });
        // Three fields are translated on the way to the table: product id 564 becomes Personal
        // Kart, 86400 seconds after the epoch become 1970-01-02, and battery status 2 becomes
        // Draining. The key table, in contrast, prints its product id as a bare number.
        FakeTarvoAnswers::TransponderRecord record;
        record.serial = 123456;
        record.batchId = 9;
        record.productId = 564;
        record.productionDate = 86400;
        record.transponderNumber = 4242;
        record.hardwareVersion = 2;
        record.firmwareVersion = 31;
        record.batteryStatus = 2;
        disk->answers[TarvoScsi::OPCODE_TRANSPONDER_RECORD] = record.Bytes();
        QVERIFY(rig.detector->ScanDrives());

        const QStringList lines = rig.detector->GetKeyInfoLines();
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].startsWith("<table><tr><td>Time:"));
        QCOMPARE(lines[1],
            QStringLiteral(
                "<table><tr><td>Serial number:<br>Batch ID:<br>Product ID:<br>Production date:<br>"
                "Transponder number:<br>Hardware Version:<br>Firmware Version:<br>Battery:</td>"
                "<td>123456<br>9<br>Personal Kart<br>1970-01-02<br>4242<br>2<br>31<br>Draining</td>"
                "</tr></table>"));
        // One call of GetKeyInfoLines() sends the record command twice. The raw record kept
        // afterwards is cut to the first 32 bytes of the answer.
        QCOMPARE(disk->CommandCount(TarvoScsi::OPCODE_TRANSPONDER_RECORD), 2);
        QCOMPARE(rig.detector->GetScsi()->LastTransponderRecord(), record.Bytes().left(32));
    }

    void noTransponderRecordGivesOnlyTheKeyTable()
    {
        Rig rig;
        auto disk = rig.disks->AddDisk("sdb", TARVO_VENDOR, TARVO_MODEL);
        FakeTarvoAnswers::TransponderRecord record;
        // A serial number alone makes no record: the other fields, the transponder number among
        // them, keep their defaults, and the second table is left out. The clock has no answer
        // set, yet the key table still comes, with clock defect in place of the time.
        record.serial = 5;
        disk->answers[TarvoScsi::OPCODE_TRANSPONDER_RECORD] = record.Bytes();
        QVERIFY(rig.detector->ScanDrives());

        const QStringList lines = rig.detector->GetKeyInfoLines();
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines[0].contains("clock defect"));
    }

    void failedCommandsAreFailuresNotZeros_data()
    {
        QTest::addColumn<int>("failing");
        QTest::newRow("clock") << int(TarvoScsi::OPCODE_CLOCK);
        QTest::newRow("identity") << int(TarvoScsi::OPCODE_IDENTITY);
    }
    void failedCommandsAreFailuresNotZeros()
    {
        QFETCH(int, failing);
        Rig rig;
        LogCapture warnings;
        auto disk = rig.disks->AddDisk("sdb", TARVO_VENDOR, TARVO_MODEL);
        disk->answers[TarvoScsi::OPCODE_CLOCK] = Bytes({ 0x18, 3, 5, 9, 5, 7 });
        disk->failingOpcodes.insert(quint8(failing));
        // A failed command does not make the drive disappear: the scan finds it even when its
        // clock cannot be read.
        QVERIFY(rig.detector->ScanDrives());
        TarvoScsi* scsi = rig.detector->GetScsi();

        QVERIFY(!scsi->SendCommand(quint8(failing)));
        // After a failure the buffer holds 192 zeros, which a real answer could hold as well. The
        // return value is what tells the two apart, and the table stays empty rather than showing
        // zeros.
        QCOMPARE(scsi->Data(), QByteArray(192, '\0'));
        QVERIFY(scsi->ReadKeyInfo().isEmpty());
        QVERIFY(rig.detector->GetKeyInfoLines().isEmpty());
        QVERIFY(warnings.Count("failed") > 0);
        if (failing == TarvoScsi::OPCODE_CLOCK) {
            QVERIFY(!scsi->ReadClockValid());
            QVERIFY(!scsi->IsClockValid());
        }
    }

    void failedOrShortRecordGivesNoTransponderTable()
    {
        Rig rig;
        auto disk = rig.disks->AddDisk("sdb", TARVO_VENDOR, TARVO_MODEL);
        FakeTarvoAnswers::TransponderRecord record;
        record.transponderNumber = 7;
        QVERIFY(rig.detector->ScanDrives());
        TarvoScsi* scsi = rig.detector->GetScsi();

        disk->answers[TarvoScsi::OPCODE_TRANSPONDER_RECORD] = record.Bytes();
        disk->failingOpcodes.insert(TarvoScsi::OPCODE_TRANSPONDER_RECORD);
        QVERIFY(scsi->ReadTransponderInfo().isEmpty());
        QVERIFY(scsi->LastTransponderRecord().isEmpty());

        // An answer that stops before the fields it must hold is no record either.
        disk->failingOpcodes.clear();
        // A full record leaves 32 bytes behind, so 20 are too few for all the fields. The last
        // record must then be empty as well, not half filled.
        disk->answers[TarvoScsi::OPCODE_TRANSPONDER_RECORD] = record.Bytes().left(20);
        QVERIFY(scsi->ReadTransponderInfo().isEmpty());
        QVERIFY(scsi->LastTransponderRecord().isEmpty());
    }

    void commandsFailOnceTheDriveIsGone()
    {
        Rig rig;
        auto disk = rig.disks->AddDisk("sdb", TARVO_VENDOR, TARVO_MODEL);
        disk->answers[TarvoScsi::OPCODE_CLOCK] = Bytes({ 0x18, 3, 5, 9, 5, 7 });
        QVERIFY(rig.detector->ScanDrives());
        // The scan has read a valid clock before this, so the test shows that a failed read takes
        // that verdict back.
        disk->gone = true;
        QVERIFY(!rig.detector->GetScsi()->ReadClockValid());
        QVERIFY(!rig.detector->GetScsi()->IsClockValid());

        // No drive at all.
        TarvoScsi alone;
        QVERIFY(!alone.SendCommand(TarvoScsi::OPCODE_CLOCK));
        QVERIFY(alone.ReadKeyInfo().isEmpty());
    }

    void tableValueFormats()
    {
        QCOMPARE(FormatHex(11259375), QStringLiteral("0xABCDEF"));
        QCOMPARE(FormatHex(0xFFFFFFFFu), QStringLiteral("0xFFFFFFFF"));
        QCOMPARE(FormatHex(0), QStringLiteral("0x0"));
        QCOMPARE(FormatEpochDate(0), QStringLiteral("1970-01-01"));
        // 0xFFFFFFFF is 4294967295 seconds, early in 2106. Taken as a signed 32-bit number it
        // would be -1 and give 1969-12-31.
        QCOMPARE(FormatEpochDate(0xFFFFFFFFu), QStringLiteral("2106-02-07"));
        const QStringList battery { "Full", "Charging", "Draining", "Empty", "" };
        for (int status = 0; status < battery.size(); ++status) {
            QCOMPARE(BatteryStatusText(quint8(status)), battery[status]);
        }
        QCOMPARE(BatteryStatusText(255), QString());
    }

    void copiesTheFirmwareOntoTheDrive()
    {
        Rig rig;
        QTemporaryDir mount;
        rig.disks->AddDisk("sdb", TARVO_VENDOR, TARVO_MODEL, mount.path());
        QVERIFY(rig.detector->ScanDrives());
        QByteArray firmware(300 * 1024 + 17, '\0');
        for (int i = 0; i < firmware.size(); ++i) {
            // The pattern repeats after 251 * 256 = 64256 bytes and not after a power of two, so a
            // 4 KiB or 64 KiB block that is lost, doubled or swapped makes the comparison fail.
            firmware[i] = char(i * 7 + i / 251);
        }
        WriteTestFile(AppDirFile("tarvo.dat"), firmware);
        QSignalSpy done(rig.detector.get(), &TarvoMassStorageDetector::UploadingDone);

        // The result has arrived when the call returns: one signal, with the success in its first
        // argument. The file gets another name on the drive, and the source is gone after the
        // copy.
        rig.detector->LoadFirmwareFileToTarvo("tarvo.dat");
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.at(0).at(0).toBool(), true);
        const QString target = mount.filePath("v9keyv2.dat");
        QCOMPARE(ReadTestFile(target), firmware);
        QVERIFY(!QFile::exists(AppDirFile("tarvo.dat")));
        QVERIFY(!rig.detector->IsCopying());
    }

    // The old file is read-only for its owner too, so it cannot be opened for writing as it
    // stands. However the copier gets past that, the new file must not end up writable for others.
    void replacesAWriteProtectedOldFileWithoutOpeningItToOthers()
    {
        Rig rig;
        QTemporaryDir mount;
        rig.disks->AddDisk("sdb", TARVO_VENDOR, TARVO_MODEL, mount.path());
        QVERIFY(rig.detector->ScanDrives());
        const QString target = mount.filePath("v9keyv2.dat");
        WriteTestFile(target, "old firmware");
        QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        WriteTestFile(AppDirFile("tarvo.dat"), "new firmware");
        QSignalSpy done(rig.detector.get(), &TarvoMassStorageDetector::UploadingDone);

        rig.detector->LoadFirmwareFileToTarvo("tarvo.dat");
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.at(0).at(0).toBool(), true);
        QCOMPARE(ReadTestFile(target), QByteArray("new firmware"));
        QVERIFY(!(QFile::permissions(target) & QFile::WriteOther));
    }

    void copyFailures_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("sourceRemoved");
        QTest::newRow("no drive") << "no drive" << false;
        QTest::newRow("drive not mounted") << "not mounted" << false;
        QTest::newRow("mount point gone") << "mount gone" << false;
        QTest::newRow("no source file") << "no source" << false;
        // A caller cannot count on the source after a failure: here it is gone, while with a
        // missing drive or mount point it is still there.
        QTest::newRow("target name taken by a folder") << "folder in the way" << true;
    }
    void copyFailures()
    {
        QFETCH(QString, situation);
        QFETCH(bool, sourceRemoved);

        Rig rig;
        QTemporaryDir mount;
        QString mountPoint = mount.path();
        if (situation == "not mounted") {
            mountPoint.clear();
        } else if (situation == "mount gone") {
            mountPoint = mount.filePath("unmounted");
        } else if (situation == "folder in the way") {
            // Nothing can be written under the target's name, and the folder is not ours to remove.
            QVERIFY(QDir(mount.path()).mkdir("v9keyv2.dat"));
            WriteTestFile(mount.filePath("v9keyv2.dat/keep"), "x");
        }
        if (situation != "no drive") {
            rig.disks->AddDisk("sdb", TARVO_VENDOR, TARVO_MODEL, mountPoint);
            QVERIFY(rig.detector->ScanDrives());
        }
        if (situation != "no source") {
            WriteTestFile(AppDirFile("tarvo.dat"), "firmware");
        }
        QSignalSpy done(rig.detector.get(), &TarvoMassStorageDetector::UploadingDone);

        rig.detector->LoadFirmwareFileToTarvo("tarvo.dat");
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.at(0).at(0).toBool(), false);
        if (situation != "no source") {
            QCOMPARE(QFile::exists(AppDirFile("tarvo.dat")), !sourceRemoved);
        }
    }

    void aCopierStoppedMidwayLeavesNoPartialFile()
    {
        QTemporaryDir mount;
        // 32 MiB, so that the copy is likely still under way when the target first appears.
        const QByteArray firmware(32 * 1024 * 1024, 'f');
        WriteTestFile(AppDirFile("big.dat"), firmware);
        const QString target = mount.filePath("v9keyv2.dat");
        {
            FirmwareCopier copier(mount.path(), "big.dat");
            copier.start();
            // Waits for the first sign of the target. isFinished() ends the wait if the copy was
            // over, or had failed, before the file was seen.
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(target) || copier.isFinished(), 10000);
            // Destroyed while it may still be writing: it is stopped and joined first.
        }
        const QByteArray written = ReadTestFile(target);
        // Both ends of the race are right: a copier stopped in time leaves nothing to read, one
        // stopped too late the whole file. Anything in between would be a cut-off firmware. The
        // source is gone in both cases.
        QVERIFY(written.isEmpty() || written == firmware);
        QVERIFY(!QFile::exists(AppDirFile("big.dat")));
    }
};

QC_TEST_MAIN(TestTarvoDrive)
#include "tst_tarvodrive.moc"
