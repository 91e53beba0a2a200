/*
 * Walks the tty class folder, resolves each link to a device path, climbs from there to the USB
 * device with both ids, and returns the ports sorted by device path. An entry is dropped at the
 * first test it fails, and the tests on its path come before any attribute is read. Nothing is
 * kept between scans, and a class folder that cannot be opened gives an empty list.
 */
#include "platform/LinuxSerialPorts.h"

#include <QByteArray>
#include <QStringList>

#include <algorithm>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {
// A small sysfs attribute without its line end; nothing when it cannot be read.
bool ReadAttribute(const QByteArray& path, QByteArray& value)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n < 0) {
        return false;
    }
    // read adds no terminating zero, so its count sets the length. Text beyond the 256 bytes is
    // cut off.
    value = QByteArray(buffer, int(n));
    while (value.endsWith('\n')) {
        value.chop(1);
    }
    return true;
}

// Takes hexadecimal up to FFFF, so "0403" gives 1027; value is untouched on failure.
bool ReadHex16(const QByteArray& path, quint16& value)
{
    QByteArray text;
    if (!ReadAttribute(path, text)) {
        return false;
    }
    bool ok = false;
    const uint parsed = text.trimmed().toUInt(&ok, 16);
    if (!ok || parsed > 0xFFFF) {
        return false;
    }
    value = quint16(parsed);
    return true;
}

// The absolute path a class entry's link points to, resolved by its text (sysfs class links are
// relative links into <sys>/devices).
QByteArray Resolve(const QByteArray& folder, const QByteArray& link)
{
    // With the folder /sys/class/tty, the link ../../devices/x removes tty and class and then
    // appends devices and x, giving /sys/devices/x.
    QList<QByteArray> parts = link.startsWith('/') ? QList<QByteArray>() : folder.split('/');
    for (const QByteArray& part : link.split('/')) {
        if (part.isEmpty() || part == ".") {
            continue;
        }
        if (part == "..") {
            // For a relative link the first part is the empty text before the leading slash;
            // keeping it stops ".." at the root.
            if (parts.size() > 1) {
                parts.removeLast();
            }
            continue;
        }
        parts.append(part);
    }
    QByteArray path = parts.join('/');
    return path.startsWith('/') ? path : "/" + path;
}

// Device paths in the order udev lists them: component by component.
bool PathLess(const QByteArray& a, const QByteArray& b)
{
    // Comparing whole strings would differ where a name holds a character below the slash: "a-b/x"
    // sorts before "a/x" as a string, but after it by components.
    const QList<QByteArray> left = a.split('/');
    const QList<QByteArray> right = b.split('/');
    return std::lexicographical_compare(left.cbegin(), left.cend(), right.cbegin(), right.cend(),
        [](const QByteArray& x, const QByteArray& y) { return qstrcmp(x, y) < 0; });
}
}

LinuxSerialPorts::LinuxSerialPorts(const QString& sysRoot, const QString& udevData)
    : m_sysRoot(sysRoot)
    , m_udevData(udevData)
{
}

std::vector<LinuxSerialPorts::Port> LinuxSerialPorts::List() const
{
    const QByteArray root = m_sysRoot.toLocal8Bit();
    const QByteArray classFolder = root + "/class/tty";
    const QByteArray devices = root + "/devices/";
    const QByteArray virtualDevices = root + "/devices/virtual/";
    const QByteArray udevData = m_udevData.toLocal8Bit();
    // Without udev's folder the check for a record is skipped, as it would reject every port.
    const bool udevRuns = ::access(udevData.constData(), F_OK) == 0;
    std::vector<std::pair<QByteArray, Port>> found;
    DIR* folder = ::opendir(classFolder.constData());
    if (!folder) {
        return {};
    }
    while (const dirent* entry = ::readdir(folder)) {
        const QByteArray name(entry->d_name);
        if (name.startsWith('.')) {
            continue;
        }
        char target[PATH_MAX];
        const ssize_t length = ::readlink((classFolder + '/' + name).constData(), target, sizeof target - 1);
        if (length <= 0) {
            continue;
        }
        const QByteArray devicePath = Resolve(classFolder, QByteArray(target, int(length)));
        // Resolve works on the text alone, so access has to confirm that the device is there.
        if (!devicePath.startsWith(devices) || devicePath.startsWith(virtualDevices)
            || ::access(devicePath.constData(), F_OK) != 0) {
            continue;
        }
        // The USB device is the nearest folder above the terminal with both ids.
        QByteArray usb = devicePath;
        Port port;
        bool isUsb = false;
        while (!isUsb) {
            const int slash = usb.lastIndexOf('/');
            // devices ends in a slash, so a position below its size means the next folder up would
            // be the devices folder itself.
            if (slash < devices.size()) {
                break;
            }
            usb.truncate(slash);
            // A folder without idProduct may still set vendorId. A later match overwrites it, and
            // without a match the port is dropped.
            isUsb = ReadHex16(usb + "/idVendor", port.vendorId)
                && ReadHex16(usb + "/idProduct", port.productId);
        }
        if (!isUsb) {
            continue;
        }
        // udev records a character device as "c" and its numbers.
        QByteArray numbers;
        // A dev text of "188:0" leads to the record c188:0. A port whose dev attribute cannot be
        // read is kept.
        if (udevRuns && ReadAttribute(devicePath + "/dev", numbers)
            && ::access((udevData + "/c" + numbers.trimmed()).constData(), F_OK) != 0) {
            continue;
        }
        QByteArray manufacturer;
        if (!ReadAttribute(usb + "/manufacturer", manufacturer)) {
            ReadAttribute(usb + "/idVendor", manufacturer);
        }
        port.name = QString::fromLocal8Bit(name);
        port.manufacturer = QString::fromUtf8(manufacturer);
        found.emplace_back(devicePath, port);
    }
    ::closedir(folder);
    // readdir gives no fixed order; the device path was stored with each port only as the key for
    // this sort.
    std::sort(
        found.begin(), found.end(), [](const auto& a, const auto& b) { return PathLess(a.first, b.first); });
    std::vector<Port> ports;
    ports.reserve(found.size());
    for (auto& [path, port] : found) {
        ports.push_back(std::move(port));
    }
    return ports;
}
