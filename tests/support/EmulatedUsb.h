#pragma once

// Emulated USB serial devices for tests, on libumockdev.
//
// A test (run under umockdev-wrapper: `qc_add_test(... UMOCKDEV)`) makes one UsbTestbed and adds
// devices to it. Each device looks like a real USB CDC serial port to the code under test:
// QSerialPortInfo::availablePorts() lists it with its vendor id, product id and manufacturer text, and
// QSerialPort opens it by its port name. The test holds the other end of the device's
// pseudo-terminal through the EmulatedSerialDevice:
//
//     UsbTestbed bed;
//     QVERIFY(bed.IsActive());
//     EmulatedSerialDevice* tarvo = bed.AddSerialDevice(10);
//     port.setPortName(tarvo->PortName());               // code under test opens it
//     QVERIFY(tarvo->WaitForHostBytes(3));                // what the host wrote...
//     QCOMPARE(tarvo->TakeHostBytes(), QByteArray("abc"));
//     tarvo->Write("reply\r");                            // ...and what the device answers
//     tarvo->Unplug();                                    // the cable is pulled
//
// Port names are unique per process and per device (ttyACM<pid><counter>), because QSerialPort locks
// every port by name in the system-wide lock folder and tests run in parallel.
//
// Known differences from hardware: the line settings (baud rate and so on) are accepted and
// ignored, and umockdev does not emulate the exclusive-mode ioctl, so every open also reports one
// QSerialPort::UnsupportedOperationError while the port opens fine. Bytes the device writes while
// the host has the port closed wait for the host's next open (hardware would drop them), so an
// emulator answers what the host asked rather than talking into a closed port.
//
// A device emulator derives from SerialDeviceEmulator: it is fed every chunk of host bytes through
// OnHostBytes and answers with Reply. Nothing here sleeps; waits are bounded by a timeout.
//
// Users of this header need not include <umockdev.h>: glib stays out of Qt code.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

struct _UMockdevTestbed;
class QSocketNotifier;
class UsbTestbed;

namespace EmulatedUsb {
// The maker's USB vendor id, under which every device of the family is listed.
constexpr quint16 MakerVendorId = 0x1209;
// The manufacturer text the maker's devices report.
QString DefaultManufacturer();
}

// One emulated USB serial device, from the device's side. Owned by its UsbTestbed; stays valid
// (unplugged) after Unplug until the testbed is destroyed.
class EmulatedSerialDevice : public QObject {
    Q_OBJECT
public:
    ~EmulatedSerialDevice() override;

    // The name the code under test opens (for example "ttyACM123401"), and its device node.
    QString PortName() const { return m_portName; }
    QString SystemLocation() const { return QStringLiteral("/dev/") + m_portName; }
    quint16 VendorId() const { return m_vendorId; }
    quint16 ProductId() const { return m_productId; }
    QString Manufacturer() const { return m_manufacturer; }
    bool IsPlugged() const { return m_masterFd >= 0; }

    // Sends bytes from the device to the host. Returns false when the device is unplugged or the
    // write fails.
    bool Write(const QByteArray& bytes);

    // Every host byte received and not taken yet, in arrival order.
    QByteArray HostBytes() const { return m_hostBytes; }
    // Returns the host bytes received so far and forgets them.
    QByteArray TakeHostBytes();
    // Waits (running the event loop) until at least `count` untaken host bytes are there.
    bool WaitForHostBytes(int count, int timeoutMs = 5000);

    // The cable is pulled: the device leaves the port list and its end of the pseudo-terminal is
    // closed, so a host that still has the port open sees read errors. Idempotent.
    void Unplug();

Q_SIGNALS:
    // Each chunk of bytes the host wrote, as it arrives (also kept for HostBytes).
    void HostBytesReceived(const QByteArray& bytes);
    void Unplugged();

private:
    friend class UsbTestbed;
    EmulatedSerialDevice(UsbTestbed* bed, const QString& portName, quint16 vendorId, quint16 productId,
        const QString& manufacturer, const QStringList& sysPaths, int masterFd);
    void OnMasterReadable();

    UsbTestbed* m_bed;
    QString m_portName;
    quint16 m_vendorId;
    quint16 m_productId;
    QString m_manufacturer;
    QStringList m_sysPaths; // children first, so they are removed in that order
    int m_masterFd = -1;
    int m_slaveFd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QByteArray m_hostBytes;
};

// A umockdev testbed holding emulated USB serial devices. Make one per test case (or per test
// class), one at a time: umockdev points the process at the newest testbed. Destroying it unplugs
// every device still present.
class UsbTestbed : public QObject {
    Q_OBJECT
public:
    explicit UsbTestbed(QObject* parent = nullptr);
    ~UsbTestbed() override;

    // False when the process does not run under umockdev-wrapper; nothing is emulated then.
    bool IsActive() const;
    // The testbed's root folder (UMOCKDEV_DIR for a child process, which also keeps LD_PRELOAD).
    QString RootDir() const;

    // Plugs in a USB serial device. An empty port name picks a fresh unique one. Returns null (and
    // warns) when umockdev refuses the device.
    EmulatedSerialDevice* AddSerialDevice(quint16 productId,
        const QString& manufacturer = EmulatedUsb::DefaultManufacturer(),
        quint16 vendorId = EmulatedUsb::MakerVendorId, const QString& portName = QString());

    // A port name no other device of any running test uses.
    static QString NewPortName();

    QList<EmulatedSerialDevice*> Devices() const { return m_devices; }

private:
    friend class EmulatedSerialDevice;
    _UMockdevTestbed* m_testbed = nullptr;
    QList<EmulatedSerialDevice*> m_devices;
    int m_nextBusPort = 1;
};

// Base of a device emulator: the device-side program behind one emulated port. Subclasses parse the
// host's bytes in OnHostBytes and answer through Reply.
class SerialDeviceEmulator : public QObject {
    Q_OBJECT
public:
    explicit SerialDeviceEmulator(EmulatedSerialDevice* device, QObject* parent = nullptr);
    EmulatedSerialDevice* Device() const { return m_device.data(); }

protected:
    virtual void OnHostBytes(const QByteArray& bytes) = 0;
    bool Reply(const QByteArray& bytes) { return m_device && m_device->Write(bytes); }

private:
    QPointer<EmulatedSerialDevice> m_device;
};
