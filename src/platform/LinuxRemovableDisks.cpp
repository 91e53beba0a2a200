/*
 * Finds removable disks by reading sysfs attributes, looks up their mount points in the mount
 * table, and opens a device node for SCSI commands. Each call reads the files afresh, so nothing
 * is cached between calls. Disk names handed in by a caller pass IsDiskName before they become
 * part of a path. Open gives its descriptor to a LinuxScsiDisk, which owns it from then on; that
 * object holds its own copies of the paths, so it can outlive the one that opened it.
 */
#include "platform/LinuxRemovableDisks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

QString ErrnoText(int number) { return QString::fromLocal8Bit(std::strerror(number)); }

// Kernel disk names never hold a slash; refusing anything else keeps a name from walking out of
// the sysfs and device folders.
bool IsDiskName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".")
        && name != QLatin1String("..");
}

// A sysfs attribute, with the kernel's line end taken off. Attributes are small; the bound keeps
// a strange file from being read whole.
bool ReadAttribute(const QString& path, QString& value)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    QByteArray bytes = file.read(4096);
    // Only the line end goes. Padding blanks stay, since vendor and model texts are handed on as
    // reported.
    if (bytes.endsWith('\n')) {
        bytes.chop(1);
    }
    // Set only after a successful open, so on failure the caller's value keeps what it held.
    value = QString::fromLatin1(bytes);
    return true;
}

// A missing, unreadable, non-decimal or too large attribute gives 0, which a caller cannot tell
// from a real 0.
quint32 ReadNumber(const QString& path)
{
    QString text;
    if (!ReadAttribute(path, text)) {
        return 0;
    }
    bool ok = false;
    const quint32 value = text.trimmed().toUInt(&ok);
    return ok ? value : 0;
}

// The mount table escapes blanks, tabs, line ends and backslashes in its fields as octal.
QString UnescapeMountField(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        // An escape is a backslash and three octal digits, the first at most 3 so that the result
        // fits a byte: \040 gives (0 << 6) | (4 << 3) | 0 = 32, a blank. A backslash not followed
        // by such digits is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3'
            && field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            out.append(
                char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0')));
            // Moves to the last digit; the loop's own increment then steps past the escape.
            i += 3;
        } else {
            out.append(field[i]);
        }
    }
    // Decoded only once all bytes are in place, because one character of a file name may be spread
    // over several of them.
    return QFile::decodeName(out);
}

// The descriptor serves SendReadCommand alone; QueryProperties works by path in sysfs and sends
// nothing to the disk.
class LinuxScsiDisk : public ScsiDiskInterface {
public:
    LinuxScsiDisk(int fd, const QString& devicePath, const QString& blockFolder, const QString& sysRoot)
        : m_fd(fd)
        , m_devicePath(devicePath)
        , m_blockFolder(blockFolder)
        , m_sysRoot(sysRoot)
    {
    }
    ~LinuxScsiDisk() override { ::close(m_fd); }

    QString DevicePath() const override { return m_devicePath; }

    ScsiCommandResult_t SendReadCommand(const ScsiCommandBlock& command, int maxLength, int timeoutMs,
        QByteArray& data, QString& error) override
    {
        data.clear();
        // A negative length or timeout would turn into a huge unsigned number in the header. A
        // length of 0 is let through.
        if (maxLength < 0 || timeoutMs <= 0) {
            error = QStringLiteral("invalid command arguments");
            return ScsiCommandResult_t::FAILED;
        }
        QByteArray buffer(maxLength, '\0');
        // The header takes a non-const pointer to the command, so it gets a copy of the caller's
        // block.
        ScsiCommandBlock cdb = command;
        unsigned char sense[24] = {};

        sg_io_hdr_t header;
        std::memset(&header, 0, sizeof header);
        header.interface_id = 'S';
        header.dxfer_direction = SG_DXFER_FROM_DEV;
        header.cmd_len = static_cast<unsigned char>(cdb.size());
        header.mx_sb_len = sizeof sense;
        header.dxfer_len = static_cast<unsigned int>(maxLength);
        header.dxferp = buffer.data();
        header.cmdp = cdb.data();
        header.sbp = sense;
        header.timeout = static_cast<unsigned int>(timeoutMs);

        int result;
        // A call interrupted by a signal is made again with the same header.
        do {
            result = ::ioctl(m_fd, SG_IO, &header);
        } while (result < 0 && errno == EINTR);
        if (result < 0) {
            // Saved at once, because building the error text may change errno.
            const int number = errno;
            error = QStringLiteral("SG_IO failed: %1").arg(ErrnoText(number));
            // The kernel passes vendor-specific commands on only for a process with CAP_SYS_RAWIO.
            return number == EPERM || number == EACCES ? ScsiCommandResult_t::NOT_PERMITTED
                                                       : ScsiCommandResult_t::FAILED;
        }
        // A successful ioctl only means that the request was processed. Errors of the device, the
        // host adapter or the driver show up in the header.
        if ((header.info & SG_INFO_OK_MASK) != SG_INFO_OK) {
            error = QStringLiteral("SCSI status 0x%1, host status 0x%2, driver status 0x%3")
                        .arg(header.status, 0, 16)
                        .arg(header.host_status, 0, 16)
                        .arg(header.driver_status, 0, 16);
            // In fixed-format sense data the key is the low four bits of byte 2, so at least three
            // bytes must have been written.
            if (header.sb_len_wr > 2) {
                error += QStringLiteral(", sense key 0x%1").arg(sense[2] & 0x0f, 0, 16);
            }
            return ScsiCommandResult_t::FAILED;
        }
        // resid is the part of the requested length that was not transferred: 512 asked for with a
        // resid of 476 leaves 36 bytes. The clamp keeps the result between 0 and maxLength
        // whatever the driver reports.
        const int received = maxLength - qBound(0, header.resid, maxLength);
        buffer.truncate(received);
        data = buffer;
        return ScsiCommandResult_t::OK;
    }

    // Fails only when the disk has no device folder. After that every attribute is optional: an
    // unreadable number becomes 0, and an unreadable text leaves its field as it was.
    bool QueryProperties(RemovableDiskProperties& properties, QString& error) override
    {
        const QString device = m_blockFolder + QStringLiteral("/device");
        if (!QFileInfo::exists(device)) {
            error = QStringLiteral("no device folder in %1").arg(m_blockFolder);
            return false;
        }
        // The block entry is normally a link into the device tree, so its resolved path runs
        // through the bus folders. The first match decides: a path with both /usb and /ata in it
        // counts as Usb.
        const QString where = QFileInfo(m_blockFolder).canonicalFilePath();
        if (where.contains(QLatin1String("/usb"))) {
            properties.busType = QStringLiteral("Usb");
        } else if (where.contains(QLatin1String("/ata"))) {
            properties.busType = QStringLiteral("Ata");
        } else if (where.contains(QLatin1String("/mmc"))) {
            properties.busType = QStringLiteral("Sd");
        } else {
            properties.busType = QStringLiteral("Unknown");
        }
        // The attribute counts in KiB, so 120 becomes 122880 bytes.
        properties.maxTransferLength
            = ReadNumber(m_blockFolder + QStringLiteral("/queue/max_hw_sectors_kb")) * 1024;
        properties.maxPhysicalPages = ReadNumber(m_blockFolder + QStringLiteral("/queue/max_segments"));
        properties.alignmentMask = ReadNumber(m_blockFolder + QStringLiteral("/queue/dma_alignment"));
        properties.deviceType = static_cast<quint8>(ReadNumber(device + QStringLiteral("/type")));
        properties.removableMedia = ReadNumber(m_blockFolder + QStringLiteral("/removable")) == 1;
        ReadAttribute(device + QStringLiteral("/vendor"), properties.vendor);
        ReadAttribute(device + QStringLiteral("/model"), properties.product);
        ReadAttribute(device + QStringLiteral("/rev"), properties.revision);
        // The serial number belongs to the USB device a few folders up from the SCSI device.
        QDir up(QFileInfo(device).canonicalFilePath());
        const QString root = QFileInfo(m_sysRoot).canonicalFilePath();
        // Looks into at most 8 folders, the SCSI device's own first, and stops at the sysfs root.
        // The climb starts from the resolved path, because the parents of the link itself do not
        // lead to the USB device. The nearest serial attribute wins.
        for (int level = 0; level < 8 && up.absolutePath().startsWith(root) && up.absolutePath() != root;
             ++level) {
            if (ReadAttribute(up.filePath(QStringLiteral("serial")), properties.serialNumber)) {
                break;
            }
            if (!up.cdUp()) {
                break;
            }
        }
        return true;
    }

private:
    int m_fd;
    QString m_devicePath;
    // The unresolved path <sys>/block/<name>; QueryProperties resolves it where it needs the real
    // position.
    QString m_blockFolder;
    // Marks where the climb for the serial number has to end.
    QString m_sysRoot;
};

}

LinuxRemovableDisks::LinuxRemovableDisks()
    : LinuxRemovableDisks(Roots())
{
}

LinuxRemovableDisks::LinuxRemovableDisks(const Roots& roots)
    : m_roots(roots)
{
}

// Puts the name in unchecked, so callers test it with IsDiskName first.
QString LinuxRemovableDisks::BlockFolder(const QString& name) const
{
    return m_roots.sys + QStringLiteral("/block/") + name;
}

// A partition is a subfolder of the disk's folder that holds an attribute named "partition", which
// tells sdb1 from neighbours such as queue.
QStringList LinuxRemovableDisks::PartitionsOf(const QString& name) const
{
    QStringList partitions;
    const QDir folder(BlockFolder(name));
    const QStringList entries = folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries) {
        if (QFileInfo::exists(folder.filePath(entry + QStringLiteral("/partition")))) {
            partitions.append(entry);
        }
    }
    return partitions;
}

bool LinuxRemovableDisks::ListRemovableDisks(QStringList& names, QString& error)
{
    names.clear();
    const QDir block(m_roots.sys + QStringLiteral("/block"));
    if (!block.exists() || !block.isReadable()) {
        error = QStringLiteral("cannot read %1").arg(block.path());
        return false;
    }
    // The filter also lets plain files and broken links through; the test for a readable removable
    // attribute drops them.
    const QStringList entries
        = block.entryList(QDir::Dirs | QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries) {
        QString removable;
        if (ReadAttribute(block.filePath(entry + QStringLiteral("/removable")), removable)
            && removable.trimmed() == QLatin1String("1")) {
            names.append(entry);
        }
    }
    return true;
}

// The vendor is read first, so a call that fails on the model has already filled in vendor.
bool LinuxRemovableDisks::ReadIdentity(const QString& name, QString& vendor, QString& model, QString& error)
{
    if (!IsDiskName(name)) {
        error = QStringLiteral("not a disk name");
        return false;
    }
    const QString device = BlockFolder(name) + QStringLiteral("/device/");
    if (!ReadAttribute(device + QStringLiteral("vendor"), vendor)) {
        error = QStringLiteral("cannot read %1vendor").arg(device);
        return false;
    }
    if (!ReadAttribute(device + QStringLiteral("model"), model)) {
        error = QStringLiteral("cannot read %1model").arg(device);
        return false;
    }
    return true;
}

QString LinuxRemovableDisks::MountPoint(const QString& name)
{
    if (!IsDiskName(name)) {
        return QString();
    }
    // The whole disk is a candidate too, since a medium without a partition table is mounted
    // through the disk's own node.
    QStringList candidates { m_roots.dev + QLatin1Char('/') + name };
    for (const QString& partition : PartitionsOf(name)) {
        candidates.append(m_roots.dev + QLatin1Char('/') + partition);
    }
    // Runs parallel to candidates, index by index; a node that does not exist gets an empty text.
    QStringList canonical;
    for (const QString& candidate : candidates) {
        canonical.append(QFileInfo(candidate).canonicalFilePath());
    }

    QFile table(m_roots.mounts);
    if (!table.open(QIODevice::ReadOnly)) {
        return QString();
    }
    // The table is a kernel file with no size to read up front; a bound on lines keeps a strange
    // one from running away.
    for (int line = 0; line < 100000 && !table.atEnd(); ++line) {
        // Split first, unescape afterwards: blanks inside a field are still octal here, so they
        // cannot break it in two.
        const QList<QByteArray> fields = table.readLine(16384).simplified().split(' ');
        if (fields.size() < 2) {
            continue;
        }
        const QString source = UnescapeMountField(fields[0]);
        // Sources such as tmpfs or proc are no device nodes, and would be resolved against the
        // working directory below.
        if (!source.startsWith(QLatin1Char('/'))) {
            continue;
        }
        const QString sourceCanonical = QFileInfo(source).canonicalFilePath();
        for (int i = 0; i < candidates.size(); ++i) {
            // The table may name a node through a link, so resolved paths are compared as well as
            // the texts. Missing nodes all resolve to an empty path and would seem equal without
            // the isEmpty test. The earliest table line that fits any candidate wins.
            if (source == candidates[i] || (!sourceCanonical.isEmpty() && sourceCanonical == canonical[i])) {
                return UnescapeMountField(fields[1]);
            }
        }
    }
    return QString();
}

std::unique_ptr<ScsiDiskInterface> LinuxRemovableDisks::Open(const QString& name, QString& error)
{
    if (!IsDiskName(name)) {
        error = QStringLiteral("not a disk name");
        return nullptr;
    }
    // O_NONBLOCK lets a drive without a medium open as well, and O_CLOEXEC keeps the descriptor
    // from programs this process starts.
    const QString path = m_roots.dev + QLatin1Char('/') + name;
    // Read-only is enough for commands that read, and a write-protected medium still opens.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = QStringLiteral("cannot open %1: %2").arg(path, ErrnoText(errno));
        return nullptr;
    }
    return std::make_unique<LinuxScsiDisk>(fd, path, BlockFolder(name), m_roots.sys);
}
