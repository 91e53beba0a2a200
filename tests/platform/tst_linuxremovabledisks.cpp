/*
 * Runs LinuxRemovableDisks against a directory tree in a temporary folder, so no real USB stick or
 * root rights are needed. Most tests build a FakeSystem, add disks, partitions and mount lines as
 * plain files and links, hand its root paths to LinuxRemovableDisks and compare the answers with
 * what was written. The fake has to be complete before the call under test, as the answers come
 * from these files. The listing failure test uses a bare temporary folder instead, where the block
 * folder does not exist.
 */
#include "platform/LinuxRemovableDisks.h"
#include "support/TestEnvironment.h"

#include <QTemporaryDir>

namespace {

// Creates missing parent folders first, so callers can name a deep path directly. Truncating lets
// a second call replace the content, which SetMounts needs because the constructor has already
// written an empty table.
void Write(const QString& path, const QByteArray& content)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// A /sys, /dev and mount table of the test's own, laid out as the kernel shows a USB stick.
class FakeSystem {
public:
    FakeSystem()
    {
        m_roots.sys = m_root.filePath("sys");
        m_roots.dev = m_root.filePath("dev");
        m_roots.mounts = m_root.filePath("mounts");
        QDir().mkpath(m_roots.sys + "/block");
        QDir().mkpath(m_roots.dev);
        Write(m_roots.mounts, "");
    }

    // The kernel pads vendor texts to 8 and model texts to 16 characters and ends each line.
    void AddDisk(const QString& name, const QByteArray& removable, const QByteArray& vendor = QByteArray(),
        const QByteArray& model = QByteArray())
    {
        // As in the kernel, the disk lives under its USB device and /sys/block links to it.
        const QString usbDevice = m_roots.sys + "/devices/pci0000:00/usb1/1-2";
        // The disk folder lies six levels below the USB device folder that holds "serial", so the
        // serial is reached by following the link and walking up. All disks of one FakeSystem
        // share this USB device and its serial.
        const QString block = usbDevice + "/1-2:1.0/host6/target6:0:0/6:0:0:0/block/" + name;
        Write(usbDevice + "/serial", "TV0042\n");
        Write(block + "/removable", removable + "\n");
        // Linking fails when the name already exists, so a disk name can be added only once per
        // FakeSystem.
        QVERIFY(QFile::link(block, m_roots.sys + "/block/" + name));
        // Null, the default, leaves the file out altogether, while an empty but non-null text
        // would write eight blanks. "Quelix" is written as "Quelix" and two blanks.
        if (!vendor.isNull()) {
            Write(block + "/device/vendor", vendor.leftJustified(8, ' ') + "\n");
        }
        if (!model.isNull()) {
            Write(block + "/device/model", model.leftJustified(16, ' ') + "\n");
        }
        Write(m_roots.dev + "/" + name, "");
    }
    void AddPartition(const QString& disk, const QString& partition)
    {
        // Resolves the /sys/block link so the partition lands in the real disk folder. AddDisk
        // must have run for this disk, since the canonical path of something that doesn't exist is
        // empty.
        Write(QFileInfo(m_roots.sys + "/block/" + disk).canonicalFilePath() + "/" + partition + "/partition",
            "1\n");
        Write(m_roots.dev + "/" + partition, "");
    }
    void SetMounts(const QByteArray& table) { Write(m_roots.mounts, table); }

    const LinuxRemovableDisks::Roots& Roots() const { return m_roots; }
    QString Dev(const QString& name) const { return m_roots.dev + "/" + name; }

private:
    // The folder is deleted with this object, so a FakeSystem has to outlive the
    // LinuxRemovableDisks that reads it; the tests declare it first for that.
    QTemporaryDir m_root;
    LinuxRemovableDisks::Roots m_roots;
};

}

class TestLinuxRemovableDisks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void listsOnlyRemovableDisksAndReadsTheirTexts()
    {
        FakeSystem system;
        system.AddDisk("sda", "0", "ATA", "Samsung SSD");
        system.AddDisk("sdb", "1", "Quelix", "V9 Tarvo");
        system.AddDisk("sdc", "1");
        system.AddDisk("sr0", "1", "HL-DT-ST", "DVDRAM");
        system.AddDisk("loop0", "0");
        LinuxRemovableDisks disks(system.Roots());

        QStringList names;
        QString error;
        QVERIFY(disks.ListRemovableDisks(names, error));
        // The comparison includes the order. "sda" and "loop0" drop out because their removable
        // file holds 0; "sr0" stays because it holds 1.
        QCOMPARE(names, QStringList({ "sdb", "sdc", "sr0" }));

        QString vendor;
        QString model;
        QVERIFY(disks.ReadIdentity("sdb", vendor, model, error));
        // Only the line end is removed; the padding blanks are part of the identity.
        QCOMPARE(vendor, QStringLiteral("Quelix  "));
        QCOMPARE(model, QStringLiteral("V9 Tarvo        "));

        // A removable disk without a SCSI device behind it cannot say who it is.
        error.clear();
        QVERIFY(!disks.ReadIdentity("sdc", vendor, model, error));
        QVERIFY(error.contains("vendor"));
        // The path would lead to the existing "sdb" folder, so this shows that a name with path
        // parts is refused rather than resolved.
        QVERIFY(!disks.ReadIdentity("../block/sdb", vendor, model, error));
    }

    void aMissingBlockFolderIsAFailedListing()
    {
        QTemporaryDir empty;
        LinuxRemovableDisks::Roots roots;
        roots.sys = empty.filePath("nothing");
        LinuxRemovableDisks disks(roots);
        // The old entry shows that a failed listing empties the caller's list.
        QStringList names { "stale" };
        QString error;
        QVERIFY(!disks.ListRemovableDisks(names, error));
        QVERIFY(names.isEmpty());
        QVERIFY(!error.isEmpty());
    }

    void findsTheMountPointOfTheDiskOrItsPartition()
    {
        FakeSystem system;
        system.AddDisk("sdb", "1", "Quelix", "V9 Tarvo");
        system.AddPartition("sdb", "sdb1");
        system.AddDisk("sdc", "1", "Quelix", "V9 Tarvo");
        system.AddDisk("sdd", "1", "Quelix", "V9 Tarvo");
        system.AddDisk("sde", "1", "Quelix", "V9 Tarvo");
        system.AddPartition("sde", "sde1");
        // The mount table below names only this link for "sde1", so a match needs the link
        // resolved to its node.
        QVERIFY(QFile::link(system.Dev("sde1"), system.Dev("by-label-TARVO")));
        // Fields are separated by blanks, so the table writes a blank inside a path as octal \040
        // and a backslash as \134. The doubled backslash in the literals puts a single one into
        // the file.
        system.SetMounts("sysfs /sys sysfs rw 0 0\n"
                         "/dev/sda1 / ext4 rw 0 0\n"
            + system.Dev("sdb1").toUtf8() + " /media/user/TARVO\\040KEY vfat rw 0 0\n"
            + system.Dev("sdc").toUtf8() + " /mnt/whole\\134disk vfat rw 0 0\n"
            + system.Dev("by-label-TARVO").toUtf8() + " /media/user/LINKED vfat rw 0 0\n" + "broken line\n");
        LinuxRemovableDisks disks(system.Roots());

        QCOMPARE(disks.MountPoint("sdb"), QStringLiteral("/media/user/TARVO KEY"));
        QCOMPARE(disks.MountPoint("sdc"), QStringLiteral("/mnt/whole\\disk"));
        QCOMPARE(disks.MountPoint("sde"), QStringLiteral("/media/user/LINKED"));
        // A disk that isn't mounted gives an empty string.
        QCOMPARE(disks.MountPoint("sdd"), QString());
    }

    void commandsOnSomethingThatIsNoScsiDeviceFail()
    {
        FakeSystem system;
        system.AddDisk("sdb", "1", "Quelix", "V9 Tarvo");
        Write(system.Roots().sys + "/block/sdb/device/rev", "1.02\n");
        Write(system.Roots().sys + "/block/sdb/device/type", "0\n");
        Write(system.Roots().sys + "/block/sdb/queue/max_hw_sectors_kb", "120\n");
        LinuxRemovableDisks disks(system.Roots());

        QString error;
        std::unique_ptr<ScsiDiskInterface> disk = disks.Open("sdb", error);
        QVERIFY2(disk, qPrintable(error));
        QCOMPARE(disk->DevicePath(), system.Dev("sdb"));

        // The fake node is a plain file: the ioctl is refused, and that is a failure, not zeros.
        ScsiCommandBlock command {};
        command[0] = 0xC0;
        QByteArray data("stale");
        QCOMPARE(disk->SendReadCommand(command, 192, 2000, data, error), ScsiCommandResult_t::FAILED);
        QVERIFY(data.isEmpty());
        QVERIFY(error.startsWith("SG_IO failed"));

        RemovableDiskProperties properties;
        // The properties come from the files written above, so they can be read although the
        // command was refused.
        QVERIFY(disk->QueryProperties(properties, error));
        QCOMPARE(properties.vendor, QStringLiteral("Quelix  "));
        QCOMPARE(properties.product, QStringLiteral("V9 Tarvo        "));
        QCOMPARE(properties.revision, QStringLiteral("1.02"));
        // The file counts in units of 1024 bytes: 120 becomes 122880.
        QCOMPARE(properties.maxTransferLength, quint32(120 * 1024));
        QVERIFY(properties.removableMedia);
        QCOMPARE(properties.busType, QStringLiteral("Usb"));
        QCOMPARE(properties.serialNumber, QStringLiteral("TV0042"));

        error.clear();
        QVERIFY(!disks.Open("sdz", error));
        QVERIFY(error.contains("sdz"));
    }
};

QC_TEST_MAIN(TestLinuxRemovableDisks)
#include "tst_linuxremovabledisks.moc"
