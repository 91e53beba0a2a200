#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>

// What the operating system reports about an opened disk and the adapter it hangs on; only shown
// to whoever reads the program's standard output.
struct RemovableDiskProperties {
    QString busType;
    quint32 maxTransferLength = 0;
    quint32 maxPhysicalPages = 0;
    quint32 alignmentMask = 0;
    quint8 deviceType = 0;
    bool removableMedia = false;
    QString vendor;
    QString product;
    QString revision;
    QString serialNumber;
};

// A 16-byte SCSI command block.
using ScsiCommandBlock = std::array<quint8, 16>;

enum class ScsiCommandResult_t {
    OK,
    FAILED,
    // The system refused to pass the command on: this process lacks the right to send it.
    NOT_PERMITTED,
};

// One removable disk opened for SCSI commands; destroying it closes the disk.
class ScsiDiskInterface {
public:
    virtual ~ScsiDiskInterface() = default;

    // The device node, e.g. "/dev/sdb".
    virtual QString DevicePath() const = 0;

    // Sends a command that reads up to maxLength bytes from the device. OK only when the command
    // reached the device and it answered with good status; data then holds the bytes the device
    // sent. Otherwise data is empty and error says why.
    virtual ScsiCommandResult_t SendReadCommand(
        const ScsiCommandBlock& command, int maxLength, int timeoutMs, QByteArray& data, QString& error)
        = 0;

    virtual bool QueryProperties(RemovableDiskProperties& properties, QString& error) = 0;
};

// The machine's removable disks, named by their kernel names ("sdb"). Nothing here opens a disk
// except Open.
class RemovableDisksInterface {
public:
    virtual ~RemovableDisksInterface() = default;

    // The disks marked removable. False when the list itself cannot be read.
    virtual bool ListRemovableDisks(QStringList& names, QString& error) = 0;

    // The vendor and model texts the disk reports, as reported (padding included).
    virtual bool ReadIdentity(const QString& name, QString& vendor, QString& model, QString& error) = 0;

    // Where the disk, or the first of its partitions that is mounted, is mounted; empty when
    // nowhere.
    virtual QString MountPoint(const QString& name) = 0;

    // Null on failure, with error saying why.
    virtual std::unique_ptr<ScsiDiskInterface> Open(const QString& name, QString& error) = 0;
};
