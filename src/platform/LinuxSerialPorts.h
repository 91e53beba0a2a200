#pragma once

#include <QString>

#include <vector>

// The machine's USB serial ports as Linux shows them in sysfs: every entry of <sys>/class/tty
// whose device sits below a USB device, with that device's vendor and product ids and its
// manufacturer text. Reading a few links and files for the USB ports only (the many virtual and
// on-board terminals are passed over by their path) is far cheaper than a udev enumeration of
// every terminal, which matters for a list that is taken every second.
//
// Names, ids, manufacturer texts and order are those udev gives the serial library: the
// manufacturer is the USB device's "manufacturer" attribute (its vendor id text when it has
// none), and the ports come in the order of their device paths. Where udev runs (its data folder
// exists), a terminal is listed only once udev has recorded it: until then its node may still
// have the kernel's first permissions, and the serial library would show it without ids, so a
// device just plugged in is found one scan later, when it can be opened. The roots can be moved
// so that a test can lay out a tree of its own; under umockdev the testbed's tree is what is read.
class LinuxSerialPorts {
public:
    struct Port {
        QString name;
        quint16 vendorId = 0;
        quint16 productId = 0;
        QString manufacturer;
    };

    explicit LinuxSerialPorts(const QString& sysRoot = QStringLiteral("/sys"),
        const QString& udevData = QStringLiteral("/run/udev/data"));

    std::vector<Port> List() const;

private:
    QString m_sysRoot;
    QString m_udevData;
};
