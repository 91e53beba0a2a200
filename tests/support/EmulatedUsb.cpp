// glib's "signals" clashes with Qt's keyword: umockdev comes before any Qt header.
#include <umockdev.h>

#include "support/EmulatedUsb.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <QtDebug>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {
// udev's encoding of ID_VENDOR_ENC: every byte that is not alphanumeric or one of a few safe
// characters becomes \xNN.
QByteArray UdevEncode(const QString& text)
{
    QByteArray out;
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')
            || QByteArray("#+-.:=@_").contains(c)) {
            out.append(c);
        } else {
            out.append(QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0')).toLatin1());
        }
    }
    return out;
}

// A record line value must stay on its line.
QByteArray OneLine(const QString& text)
{
    QString copy = text;
    copy.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    return copy.toUtf8();
}

QByteArray Hex4(quint16 value) { return QByteArray::number(value, 16).rightJustified(4, '0'); }

void CloseFd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}
}

QString EmulatedUsb::DefaultManufacturer() { return QStringLiteral("Quelix Sport Timing"); }

// ---------------------------------------------------------------------------------------------

EmulatedSerialDevice::EmulatedSerialDevice(UsbTestbed* bed, const QString& portName, quint16 vendorId,
    quint16 productId, const QString& manufacturer, const QStringList& sysPaths, int masterFd)
    : QObject(bed)
    , m_bed(bed)
    , m_portName(portName)
    , m_vendorId(vendorId)
    , m_productId(productId)
    , m_manufacturer(manufacturer)
    , m_sysPaths(sysPaths)
    , m_masterFd(masterFd)
{
    ::fcntl(m_masterFd, F_SETFL, ::fcntl(m_masterFd, F_GETFL) | O_NONBLOCK);

    // Holding the terminal side open ourselves keeps the master readable (no hang-up) while the
    // host closes and reopens the port, and raw mode stops the line discipline from echoing device
    // bytes back as if the host had written them.
    const char* slaveName = ::ptsname(m_masterFd);
    if (slaveName) {
        m_slaveFd = ::open(slaveName, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
    if (m_slaveFd >= 0) {
        termios settings {};
        if (::tcgetattr(m_slaveFd, &settings) == 0) {
            ::cfmakeraw(&settings);
            ::tcsetattr(m_slaveFd, TCSANOW, &settings);
        }
    } else {
        qWarning() << "EmulatedSerialDevice: cannot hold the terminal side of" << portName;
    }

    m_notifier = new QSocketNotifier(m_masterFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &EmulatedSerialDevice::OnMasterReadable);
}

EmulatedSerialDevice::~EmulatedSerialDevice()
{
    delete m_notifier;
    m_notifier = nullptr;
    CloseFd(m_masterFd);
    CloseFd(m_slaveFd);
}

void EmulatedSerialDevice::OnMasterReadable()
{
    QByteArray chunk;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_masterFd, buffer, sizeof buffer);
        if (n > 0) {
            chunk.append(buffer, static_cast<int>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        }
        // End of file or a hang-up: nothing more will come; stop watching so we never spin.
        m_notifier->setEnabled(false);
        break;
    }
    if (!chunk.isEmpty()) {
        m_hostBytes.append(chunk);
        emit HostBytesReceived(chunk);
    }
}

bool EmulatedSerialDevice::Write(const QByteArray& bytes)
{
    if (m_masterFd < 0) {
        return false;
    }
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n
            = ::write(m_masterFd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd wait { m_masterFd, POLLOUT, 0 };
            if (::poll(&wait, 1, 5000) <= 0) {
                qWarning() << "EmulatedSerialDevice: the host does not read" << m_portName;
                return false;
            }
            continue;
        }
        return false;
    }
    return true;
}

QByteArray EmulatedSerialDevice::TakeHostBytes()
{
    QByteArray taken;
    taken.swap(m_hostBytes);
    return taken;
}

bool EmulatedSerialDevice::WaitForHostBytes(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (m_hostBytes.size() < count && IsPlugged() && !deadline.hasExpired()) {
        QEventLoop loop;
        connect(this, &EmulatedSerialDevice::HostBytesReceived, &loop, &QEventLoop::quit);
        connect(this, &EmulatedSerialDevice::Unplugged, &loop, &QEventLoop::quit);
        QTimer::singleShot(
            static_cast<int>(qMax<qint64>(1, deadline.remainingTime())), &loop, &QEventLoop::quit);
        loop.exec();
    }
    return m_hostBytes.size() >= count;
}

void EmulatedSerialDevice::Unplug()
{
    if (m_masterFd < 0) {
        return;
    }
    if (m_bed && m_bed->m_testbed) {
        for (const QString& path : std::as_const(m_sysPaths)) {
            umockdev_testbed_remove_device(m_bed->m_testbed, path.toUtf8().constData());
        }
    }
    // Taking any bytes still queued first keeps the record complete.
    OnMasterReadable();
    delete m_notifier;
    m_notifier = nullptr;
    // umockdev keeps the master open after removing the device; closing it (and our terminal side)
    // is what the host's reader notices.
    CloseFd(m_masterFd);
    CloseFd(m_slaveFd);
    // A hung-up line reads as end of file and leaves errno alone, so the host's serial library
    // classifies the failure by whatever errno was last: our own final EAGAIN would make it a
    // resource error. Cleared, it shows what a vanished device gives on Linux: read errors.
    errno = 0;
    emit Unplugged();
}

// ---------------------------------------------------------------------------------------------

UsbTestbed::UsbTestbed(QObject* parent)
    : QObject(parent)
{
    // The check only answers once a testbed exists (it asks the preloaded library about it).
    m_testbed = umockdev_testbed_new();
    if (!umockdev_in_mock_environment()) {
        qWarning() << "UsbTestbed: not running under umockdev-wrapper; no device is emulated";
        g_object_unref(m_testbed);
        m_testbed = nullptr;
    }
}

UsbTestbed::~UsbTestbed()
{
    for (EmulatedSerialDevice* device : std::as_const(m_devices)) {
        device->Unplug();
    }
    qDeleteAll(m_devices);
    m_devices.clear();
    if (m_testbed) {
        g_object_unref(m_testbed);
        m_testbed = nullptr;
    }
}

bool UsbTestbed::IsActive() const { return m_testbed != nullptr; }

QString UsbTestbed::RootDir() const
{
    if (!m_testbed) {
        return {};
    }
    gchar* root = umockdev_testbed_get_root_dir(m_testbed);
    const QString result = QString::fromUtf8(root);
    g_free(root);
    return result;
}

QString UsbTestbed::NewPortName()
{
    // The pid is unique among running processes and the counter has a fixed width, so no two live
    // devices share a name (and the lock file QSerialPort takes for it).
    static QAtomicInt counter;
    const int n = counter.fetchAndAddRelaxed(1) % 1000;
    return QStringLiteral("ttyACM%1%2").arg(::getpid()).arg(n, 3, 10, QLatin1Char('0'));
}

EmulatedSerialDevice* UsbTestbed::AddSerialDevice(
    quint16 productId, const QString& manufacturer, quint16 vendorId, const QString& portName)
{
    if (!m_testbed) {
        qWarning() << "UsbTestbed: no testbed; run the test under umockdev-wrapper";
        return nullptr;
    }
    const QString name = portName.isEmpty() ? NewPortName() : portName;
    const int busPort = m_nextBusPort++;
    const QByteArray usbPath = "/devices/pci0000:00/0000:00:14.0/usb1/1-" + QByteArray::number(busPort);
    const QByteArray interfacePath = usbPath + "/1-" + QByteArray::number(busPort) + ":1.0";
    const QByteArray ttyPath = interfacePath + "/tty/" + name.toUtf8();

    QByteArray record;
    record += "P: " + usbPath + "\n";
    record += "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n";
    record += "A: idVendor=" + Hex4(vendorId) + "\n";
    record += "A: idProduct=" + Hex4(productId) + "\n";
    record += "A: manufacturer=" + OneLine(manufacturer) + "\n\n";

    record += "P: " + interfacePath + "\n";
    record += "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nE: DRIVER=cdc_acm\n";
    record += "L: driver=../../../../../../bus/usb/drivers/cdc_acm\n";
    record += "A: bInterfaceClass=02\n\n";

    record += "P: " + ttyPath + "\n";
    record += "N: " + name.toUtf8() + "\n";
    record += "E: SUBSYSTEM=tty\n";
    record += "E: DEVNAME=/dev/" + name.toUtf8() + "\n";
    record += "E: ID_BUS=usb\n";
    record += "E: ID_VENDOR_ID=" + Hex4(vendorId) + "\n";
    record += "E: ID_MODEL_ID=" + Hex4(productId) + "\n";
    record += "E: ID_VENDOR_ENC=" + UdevEncode(manufacturer) + "\n";
    QString vendorText = manufacturer;
    vendorText.replace(QLatin1Char(' '), QLatin1Char('_'));
    record += "E: ID_VENDOR=" + OneLine(vendorText) + "\n";
    record += "E: ID_USB_DRIVER=cdc_acm\n\n";

    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(m_testbed, record.constData(), &error)) {
        qWarning() << "UsbTestbed: umockdev refused the device" << name << (error ? error->message : "");
        if (error) {
            g_error_free(error);
        }
        return nullptr;
    }
    const QByteArray node = "/dev/" + name.toUtf8();
    const int masterFd = umockdev_testbed_get_dev_fd(m_testbed, node.constData());
    if (masterFd < 0) {
        qWarning() << "UsbTestbed: no pseudo-terminal for" << name;
        return nullptr;
    }
    const QStringList sysPaths { QStringLiteral("/sys") + QString::fromUtf8(ttyPath),
        QStringLiteral("/sys") + QString::fromUtf8(interfacePath),
        QStringLiteral("/sys") + QString::fromUtf8(usbPath) };
    auto* device
        = new EmulatedSerialDevice(this, name, vendorId, productId, manufacturer, sysPaths, masterFd);
    m_devices.append(device);
    return device;
}

// ---------------------------------------------------------------------------------------------

SerialDeviceEmulator::SerialDeviceEmulator(EmulatedSerialDevice* device, QObject* parent)
    : QObject(parent)
    , m_device(device)
{
    if (device) {
        connect(device, &EmulatedSerialDevice::HostBytesReceived, this,
            [this](const QByteArray& bytes) { OnHostBytes(bytes); });
    }
}
