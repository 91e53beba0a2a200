#pragma once

#include "platform/RemovableDisksInterface.h"

// Removable disks as Linux shows them: the disks in <sys>/block with their "removable" flag and
// the vendor and model texts of their SCSI device, mount points from the mount table, and SCSI
// commands through the SG_IO ioctl of the disk's device node. The roots can be moved so that a
// test can lay out a tree of its own.
class LinuxRemovableDisks : public RemovableDisksInterface {
public:
    struct Roots {
        QString sys = QStringLiteral("/sys");
        QString dev = QStringLiteral("/dev");
        QString mounts = QStringLiteral("/proc/self/mounts");
    };

    LinuxRemovableDisks();
    explicit LinuxRemovableDisks(const Roots& roots);

    bool ListRemovableDisks(QStringList& names, QString& error) override;
    bool ReadIdentity(const QString& name, QString& vendor, QString& model, QString& error) override;
    QString MountPoint(const QString& name) override;
    std::unique_ptr<ScsiDiskInterface> Open(const QString& name, QString& error) override;

private:
    QString BlockFolder(const QString& name) const;
    QStringList PartitionsOf(const QString& name) const;

    Roots m_roots;
};
