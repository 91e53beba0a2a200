/*
 * Simulates removable disks and their SCSI command channel in memory. FakeRemovableDisks holds the
 * disks of the machine, and Open hands out a FakeScsiDisk that answers from the same FakeDisk the
 * test got from AddDisk. Because that object is shared, a flag or answer the test changes takes
 * effect on handles already open, and the commands and counters recorded by the handles are
 * visible to the test at once. The byte builders at the end produce 192-byte blocks that can be
 * put into FakeDisk::answers.
 */
#pragma once

#include "platform/RemovableDisksInterface.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QtEndian>

#include <memory>

// One removable disk as a test lays it out: what it reports, where it is "mounted" (a folder of
// the test's own), the answers it gives to SCSI commands, and what was done to it.
struct FakeDisk {
    QString name;
    QString vendor;
    QString model;
    // When false, the disk is left out of ListRemovableDisks and reported as fixed by
    // QueryProperties, but it can still be opened by name.
    bool removable = true;
    // Its vendor and model texts cannot be read.
    bool identityFails = false;
    // The attempt still counts in opens, but no handle is created.
    bool openFails = false;
    // Empty when the disk is not mounted; MountPoint gives the same for an unknown name.
    QString mountPoint;
    // Data answered per opcode; an opcode without an entry answers DATA_LENGTH zeros.
    QHash<quint8, QByteArray> answers;
    // Looked at only after gone and commandsNotPermitted, which refuse every opcode.
    QSet<quint8> failingOpcodes;
    // Commands are refused as they are to a process without the right to send them.
    bool commandsNotPermitted = false;
    // Unplugged while open: every command fails.
    bool gone = false;

    // What the host did.
    QList<ScsiCommandBlock> commands;
    // Counts attempts on a listed disk, failed ones included, whereas openHandles counts the
    // handles alive now and is back at 0 once the host has released them all.
    int opens = 0;
    int openHandles = 0;

    int CommandCount(quint8 opcode) const
    {
        // Byte 0 of a command block is the opcode. Refused and failed commands count too, since
        // they are recorded before the result is decided.
        int count = 0;
        for (const ScsiCommandBlock& command : commands) {
            count += command[0] == opcode ? 1 : 0;
        }
        return count;
    }
};

// The drive end of an opened fake disk.
class FakeScsiDisk : public ScsiDiskInterface {
public:
    explicit FakeScsiDisk(std::shared_ptr<FakeDisk> disk)
        : m_disk(std::move(disk))
    {
        ++m_disk->openHandles;
    }
    ~FakeScsiDisk() override { --m_disk->openHandles; }

    QString DevicePath() const override { return QStringLiteral("/dev/") + m_disk->name; }

    ScsiCommandResult_t SendReadCommand(
        const ScsiCommandBlock& command, int maxLength, int, QByteArray& data, QString& error) override
    {
        // Cleared first, so a failed command leaves no bytes of an earlier answer in the caller's
        // buffer.
        data.clear();
        m_disk->commands.append(command);
        if (m_disk->gone) {
            error = QStringLiteral("No such device");
            return ScsiCommandResult_t::FAILED;
        }
        if (m_disk->commandsNotPermitted) {
            error = QStringLiteral("SG_IO failed: Operation not permitted");
            return ScsiCommandResult_t::NOT_PERMITTED;
        }
        if (m_disk->failingOpcodes.contains(command[0])) {
            error = QStringLiteral("SCSI status 0x2, sense key 0x5");
            return ScsiCommandResult_t::FAILED;
        }
        // An answer longer than maxLength is cut, so a 192-byte answer to a request for 36 yields
        // 36 bytes; a shorter one is returned at its own length, without padding.
        data = m_disk->answers.value(command[0], QByteArray(maxLength, '\0')).left(maxLength);
        return ScsiCommandResult_t::OK;
    }

    // Succeeds whatever the disk's failure flags say: identityFails acts only on ReadIdentity, and
    // gone only on commands.
    bool QueryProperties(RemovableDiskProperties& properties, QString&) override
    {
        properties.busType = QStringLiteral("Usb");
        properties.removableMedia = m_disk->removable;
        properties.vendor = m_disk->vendor;
        properties.product = m_disk->model;
        return true;
    }

private:
    // Shared ownership keeps the disk's data valid after RemoveDisk has taken it off the list
    // while this handle is open.
    std::shared_ptr<FakeDisk> m_disk;
};

// The machine's removable disks, all of them fakes.
class FakeRemovableDisks : public RemovableDisksInterface {
public:
    // The list itself cannot be read.
    bool listingFails = false;

    // Names are expected to be unique: lookups and RemoveDisk take the first match, so a second
    // disk of the same name would stay hidden behind the first. The returned pointer is the test's
    // way to set flags and answers later.
    std::shared_ptr<FakeDisk> AddDisk(const QString& name, const QString& vendor, const QString& model,
        const QString& mountPoint = QString())
    {
        auto disk = std::make_shared<FakeDisk>();
        disk->name = name;
        disk->vendor = vendor;
        disk->model = model;
        disk->mountPoint = mountPoint;
        m_disks.append(disk);
        return disk;
    }

    // Unplugs the disk: it leaves the list and an open handle of it stops answering.
    void RemoveDisk(const QString& name)
    {
        for (int i = 0; i < m_disks.size(); ++i) {
            if (m_disks[i]->name == name) {
                // Must come before removeAt, after which index i no longer refers to this disk.
                // Open handles share the object and see the flag at their next command.
                m_disks[i]->gone = true;
                m_disks.removeAt(i);
                return;
            }
        }
    }

    std::shared_ptr<FakeDisk> Disk(const QString& name) const
    {
        for (const auto& disk : m_disks) {
            if (disk->name == name) {
                return disk;
            }
        }
        return nullptr;
    }

    bool ListRemovableDisks(QStringList& names, QString& error) override
    {
        // Emptied before the failure check, so a failed listing does not leave old names behind.
        names.clear();
        if (listingFails) {
            error = QStringLiteral("cannot read /sys/block");
            return false;
        }
        for (const auto& disk : m_disks) {
            if (disk->removable) {
                names.append(disk->name);
            }
        }
        return true;
    }

    bool ReadIdentity(const QString& name, QString& vendor, QString& model, QString& error) override
    {
        const auto disk = Disk(name);
        // A removed disk fails here just as one with identityFails does, and vendor and model keep
        // the caller's values.
        if (!disk || disk->identityFails) {
            error = QStringLiteral("cannot read the vendor of %1").arg(name);
            return false;
        }
        vendor = disk->vendor;
        model = disk->model;
        return true;
    }

    QString MountPoint(const QString& name) override
    {
        const auto disk = Disk(name);
        return disk ? disk->mountPoint : QString();
    }

    std::unique_ptr<ScsiDiskInterface> Open(const QString& name, QString& error) override
    {
        const auto disk = Disk(name);
        if (!disk) {
            error = QStringLiteral("no such disk");
            return nullptr;
        }
        // Counted before openFails is checked, so a test can see how often the host retried a disk
        // that it may not open.
        ++disk->opens;
        if (disk->openFails) {
            error = QStringLiteral("Permission denied");
            return nullptr;
        }
        return std::make_unique<FakeScsiDisk>(disk);
    }

private:
    QList<std::shared_ptr<FakeDisk>> m_disks;
};

// Answers as the Tarvo gives them, laid out byte for byte.
namespace FakeTarvoAnswers {

// Puts each value as one plain binary byte at offsets 0 to 5 and zeros in the remaining 186. The
// year has to fit a byte, so the caller passes it already shortened: Clock(24, 5, 17, 8, 30, 0)
// starts with 24, 5, 17.
inline QByteArray Clock(quint8 year, quint8 month, quint8 day, quint8 hour, quint8 minute, quint8 second)
{
    QByteArray data(192, '\0');
    const quint8 bytes[6] = { year, month, day, hour, minute, second };
    for (int i = 0; i < 6; ++i) {
        data[i] = char(bytes[i]);
    }
    return data;
}

// Serialised field by field at fixed offsets, so the order of members and the compiler's padding
// do not matter. The width written follows the member's type: five 32-bit values fill bytes 0 to
// 19, uniqueId 20 to 31 and the two 16-bit versions 32 to 35. Changing a type would overwrite a
// neighbour or leave a gap.
struct Identity {
    quint32 serial = 0;
    quint32 batchId = 0;
    quint32 productId = 0;
    quint32 productionDate = 0;
    quint32 batchIndex = 0;
    quint32 uniqueId[3] = { 0, 0, 0 };
    quint16 hardwareVersion = 0;
    quint16 firmwareVersion = 0;

    QByteArray Bytes() const
    {
        QByteArray data(192, '\0');
        uchar* p = reinterpret_cast<uchar*>(data.data());
        // Least significant byte first on any host: a serial of 0x01020304 is stored as 04 03 02
        // 01.
        qToLittleEndian(serial, p);
        qToLittleEndian(batchId, p + 4);
        qToLittleEndian(productId, p + 8);
        qToLittleEndian(productionDate, p + 12);
        qToLittleEndian(batchIndex, p + 16);
        qToLittleEndian(uniqueId[0], p + 20);
        qToLittleEndian(uniqueId[1], p + 24);
        qToLittleEndian(uniqueId[2], p + 28);
        qToLittleEndian(hardwareVersion, p + 32);
        qToLittleEndian(firmwareVersion, p + 34);
        return data;
    }
};

// Agrees with Identity up to byte 19, where transponderNumber takes the place of batchIndex. There
// is no unique id, so the versions follow at 20 and 22, bytes 24 to 27 stay zero, and the battery
// status is the single byte at 28.
struct TransponderRecord {
    quint32 serial = 0;
    quint32 batchId = 0;
    quint32 productId = 0;
    quint32 productionDate = 0;
    quint32 transponderNumber = 0;
    quint16 hardwareVersion = 0;
    quint16 firmwareVersion = 0;
    quint8 batteryStatus = 0;

    QByteArray Bytes() const
    {
        QByteArray data(192, '\0');
        uchar* p = reinterpret_cast<uchar*>(data.data());
        qToLittleEndian(serial, p);
        qToLittleEndian(batchId, p + 4);
        qToLittleEndian(productId, p + 8);
        qToLittleEndian(productionDate, p + 12);
        qToLittleEndian(transponderNumber, p + 16);
        qToLittleEndian(hardwareVersion, p + 20);
        qToLittleEndian(firmwareVersion, p + 22);
        p[28] = batteryStatus;
        return data;
    }
};

}
