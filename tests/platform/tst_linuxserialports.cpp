#include "platform/LinuxSerialPorts.h"
#include "support/EmulatedUsb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

QStringList Describe(const std::vector<LinuxSerialPorts::Port>& ports)
{
    QStringList lines;
    for (const LinuxSerialPorts::Port& port : ports) {
        lines.append(QStringLiteral("%1 %2:%3 %4")
                         .arg(port.name)
                         .arg(port.vendorId, 4, 16, QLatin1Char('0'))
                         .arg(port.productId, 4, 16, QLatin1Char('0'))
                         .arg(port.manufacturer));
    }
    return lines;
}

// The serial library's list of the same ports, where it has USB ids.
QStringList DescribeLibraryList()
{
    QStringList lines;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        if (info.hasVendorIdentifier() && info.hasProductIdentifier()) {
            lines.append(QStringLiteral("%1 %2:%3 %4")
                             .arg(info.portName())
                             .arg(info.vendorIdentifier(), 4, 16, QLatin1Char('0'))
                             .arg(info.productIdentifier(), 4, 16, QLatin1Char('0'))
                             .arg(info.manufacturer()));
        }
    }
    return lines;
}

void Write(const QString& path, const QByteArray& content)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// A /sys of the test's own, laid out as the kernel shows terminals: class entries are relative
// links into devices/, a USB terminal has a "device" link to its interface.
class FakeSys {
public:
    QString Root() const { return m_dir.filePath(QStringLiteral("sys")); }

    QString UdevData() const { return m_dir.filePath(QStringLiteral("run/udev/data")); }

    // With the kernel's device numbers, which udev's record is named after.
    void AddTerminal(const QString& name, const QString& devicePath, const QByteArray& numbers = "4:64")
    {
        const QString folder = Root() + QStringLiteral("/devices/") + devicePath + QStringLiteral("/") + name;
        Write(folder + QStringLiteral("/uevent"), "DEVNAME=" + name.toUtf8() + "\n");
        Write(folder + QStringLiteral("/dev"), numbers + "\n");
        QDir().mkpath(Root() + QStringLiteral("/class/tty"));
        const QByteArray target = "../../devices/" + devicePath.toUtf8() + "/" + name.toUtf8();
        QCOMPARE(::symlink(target.constData(),
                     (Root() + QStringLiteral("/class/tty/") + name).toLocal8Bit().constData()),
            0);
    }

    void AddUsbDevice(const QString& path, const QByteArray& vendor, const QByteArray& product,
        const QByteArray& manufacturer = QByteArray())
    {
        const QString folder = Root() + QStringLiteral("/devices/") + path;
        Write(folder + QStringLiteral("/idVendor"), vendor + "\n");
        Write(folder + QStringLiteral("/idProduct"), product + "\n");
        if (!manufacturer.isNull()) {
            Write(folder + QStringLiteral("/manufacturer"), manufacturer + "\n");
        }
    }

private:
    QTemporaryDir m_dir;
};

}

class TestLinuxSerialPorts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Under umockdev the serial library reads the same testbed through udev: both lists agree in
    // names, ids, manufacturer texts and order, also after a device has gone.
    void agreesWithTheSerialLibrary()
    {
        UsbTestbed bed;
        QVERIFY(bed.IsActive());
        QList<EmulatedSerialDevice*> devices;
        // Twelve, so that bus ports 1-10 and up sort among the others as udev sorts them.
        for (int i = 0; i < 12; ++i) {
            devices.append(i % 3 == 1
                    ? bed.AddSerialDevice(quint16(7 + i), QStringLiteral("Other Maker Inc."), 0x0483)
                    : bed.AddSerialDevice(quint16(10 + i)));
            QVERIFY(devices.last());
        }
        const QStringList library = DescribeLibraryList();
        QCOMPARE(library.size(), 12);
        QCOMPARE(Describe(LinuxSerialPorts().List()), library);

        devices.at(4)->Unplug();
        QCOMPARE(DescribeLibraryList().size(), 11);
        QCOMPARE(Describe(LinuxSerialPorts().List()), DescribeLibraryList());
    }

    // The kernel's own layout: virtual and on-board terminals are passed over, USB ones found
    // through their interface (a CDC port directly, a USB-serial adapter a level deeper), a device
    // without a manufacturer text gives its vendor id text, an entry whose device has gone is
    // skipped, and the ports come in path order (1-10 before 1-2, as udev has them). Without udev
    // sysfs alone counts; with it, a terminal waits until udev has recorded it.
    void readsTheKernelLayout()
    {
        FakeSys sys;
        sys.AddTerminal(QStringLiteral("tty0"), QStringLiteral("virtual/tty"));
        sys.AddTerminal(QStringLiteral("ptmx"), QStringLiteral("virtual/tty"));
        sys.AddTerminal(QStringLiteral("ttyS0"), QStringLiteral("platform/serial8250/tty"));
        sys.AddTerminal(QStringLiteral("ttyS4"), QStringLiteral("pci0000:00/0000:00:16.3/tty"));
        sys.AddUsbDevice(QStringLiteral("pci0000:00/0000:00:14.0/usb1"), "1d6b", "0002", "Linux Foundation");
        sys.AddUsbDevice(
            QStringLiteral("pci0000:00/0000:00:14.0/usb1/1-2"), "1209", "0010", "Quelix Sport Timing");
        sys.AddTerminal(QStringLiteral("ttyACM0"),
            QStringLiteral("pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/tty"), "166:0");
        sys.AddUsbDevice(QStringLiteral("pci0000:00/0000:00:14.0/usb1/1-10"), "0403", "6001");
        sys.AddTerminal(QStringLiteral("ttyUSB0"),
            QStringLiteral("pci0000:00/0000:00:14.0/usb1/1-10/1-10:1.0/ttyUSB0/tty"), "188:0");
        sys.AddUsbDevice(
            QStringLiteral("pci0000:00/0000:00:14.0/usb1/1-1"), "1209", "000a", "Quelix Sport Timing");
        sys.AddTerminal(QStringLiteral("ttyACM1"),
            QStringLiteral("pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/tty"), "166:1");
        // A class entry whose device has gone.
        QCOMPARE(::symlink("../../devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/tty/ttyACM2",
                     (sys.Root() + QStringLiteral("/class/tty/ttyACM2")).toLocal8Bit().constData()),
            0);

        QCOMPARE(Describe(LinuxSerialPorts(sys.Root(), sys.UdevData()).List()),
            (QStringList { QStringLiteral("ttyACM1 1209:000a Quelix Sport Timing"),
                QStringLiteral("ttyUSB0 0403:6001 0403"),
                QStringLiteral("ttyACM0 1209:0010 Quelix Sport Timing") }));
        QVERIFY(LinuxSerialPorts(sys.Root() + QStringLiteral("/none"), sys.UdevData()).List().empty());

        // Where udev runs, a terminal it has not recorded yet waits for its record.
        Write(sys.UdevData() + QStringLiteral("/c166:1"), "E:ID_VENDOR_ID=1209\n");
        Write(sys.UdevData() + QStringLiteral("/c188:0"), "E:ID_VENDOR_ID=0403\n");
        QCOMPARE(Describe(LinuxSerialPorts(sys.Root(), sys.UdevData()).List()),
            (QStringList { QStringLiteral("ttyACM1 1209:000a Quelix Sport Timing"),
                QStringLiteral("ttyUSB0 0403:6001 0403") }));
        Write(sys.UdevData() + QStringLiteral("/c166:0"), "E:ID_VENDOR_ID=1209\n");
        QCOMPARE(LinuxSerialPorts(sys.Root(), sys.UdevData()).List().size(), size_t(3));
    }
};

QTEST_GUILESS_MAIN(TestLinuxSerialPorts)
#include "tst_linuxserialports.moc"
