/*
 * Puts emulated serial devices on a UsbTestbed and checks them from the host's side through plain
 * QSerialPort and QSerialPortInfo. Each test builds its own bed first, adds devices and finds
 * their ports by the name the device reports, so nothing carries over between tests. Bytes written
 * to the port end up in the device's buffer or in an emulator's OnHostBytes, and Write or Reply
 * sends bytes back. The port's side works through the event loop, so the tests wait for results
 * there instead of reading at once.
 */
#include "support/EmulatedUsb.h"
#include "support/TestEnvironment.h"

#include <QSerialPort>
#include <QSerialPortInfo>
#include <QSignalSpy>

namespace {
// Takes a fresh port list on every call, so a plug or unplug since the last call shows. `found` is
// filled only on a match and may be null when presence is all that matters.
bool Listed(const QString& portName, QSerialPortInfo* found = nullptr)
{
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : ports) {
        if (info.portName() == portName) {
            if (found) {
                *found = info;
            }
            return true;
        }
    }
    return false;
}

class EchoEmulator : public SerialDeviceEmulator {
public:
    using SerialDeviceEmulator::SerialDeviceEmulator;

protected:
    // Upper-casing works byte by byte, so the answer is the same however the host's bytes are
    // split: "pi" and "ng" still give "PING".
    void OnHostBytes(const QByteArray& bytes) override { Reply(bytes.toUpper()); }
};
}

class TestEmulatedUsb : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // When this check fails, Qt Test skips the other tests, so a missing test bed shows as one
    // failure here.
    void initTestCase() { QVERIFY(UsbTestbed().IsActive()); }

    void listedLikeUsbHardware()
    {
        UsbTestbed bed;
        EmulatedSerialDevice* tarvo = bed.AddSerialDevice(10);
        // The first device takes the default maker and vendor; this one sets both, to show that
        // the listing follows the arguments.
        EmulatedSerialDevice* other = bed.AddSerialDevice(0x1234, QStringLiteral("Someone Else"), 0x0403);
        QVERIFY(tarvo && other);
        QVERIFY(tarvo->PortName() != other->PortName());
        QVERIFY(tarvo->PortName().startsWith(QLatin1String("ttyACM")));

        QSerialPortInfo info;
        QVERIFY(Listed(tarvo->PortName(), &info));
        QCOMPARE(info.vendorIdentifier(), quint16(0x1209));
        QCOMPARE(info.productIdentifier(), quint16(10));
        QCOMPARE(info.manufacturer(), QStringLiteral("Quelix Sport Timing"));
        QCOMPARE(info.systemLocation(), tarvo->SystemLocation());

        QVERIFY(Listed(other->PortName(), &info));
        QCOMPARE(info.vendorIdentifier(), quint16(0x0403));
        QCOMPARE(info.productIdentifier(), quint16(0x1234));
        QCOMPARE(info.manufacturer(), QStringLiteral("Someone Else"));

        // Looked up by name, as a link checks that its open port still exists.
        QVERIFY(!QSerialPortInfo(tarvo->PortName()).isNull());

        tarvo->Unplug();
        QVERIFY(!tarvo->IsPlugged());
        QVERIFY(!Listed(tarvo->PortName()));
        QVERIFY(QSerialPortInfo(tarvo->PortName()).isNull());
        QVERIFY(Listed(other->PortName()));
    }

    void bytesBothWays()
    {
        UsbTestbed bed;
        EmulatedSerialDevice* device = bed.AddSerialDevice(2);
        QVERIFY(device);
        QSerialPort port;
        port.setPortName(device->PortName());
        QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));

        QSignalSpy chunks(device, &EmulatedSerialDevice::HostBytesReceived);
        // The length is given because the data holds a zero byte, where a plain C string would
        // end: 5 letters, CR, LF, 0x00 and 0xFF make 9.
        QCOMPARE(port.write("hello\r\n\x00\xff", 9), qint64(9));
        QVERIFY(device->WaitForHostBytes(9));
        QCOMPARE(device->TakeHostBytes(), QByteArray("hello\r\n\x00\xff", 9));
        // Not compared with 1, since the nine bytes may arrive in several chunks.
        QVERIFY(!chunks.isEmpty());
        QVERIFY(device->HostBytes().isEmpty());

        QVERIFY(device->Write(QByteArray("ok\n\x01", 4)));
        QTRY_COMPARE_WITH_TIMEOUT(port.bytesAvailable(), qint64(4), 5000);
        QCOMPARE(port.readAll(), QByteArray("ok\n\x01", 4));
        // What the device sent must not come back to it as host input, as it would from a terminal
        // that echoes.
        QVERIFY(device->HostBytes().isEmpty());

        // The host closes and reopens, as the device families' retries do.
        port.close();
        QVERIFY(port.open(QIODevice::ReadWrite));
        port.write("x");
        QVERIFY(device->WaitForHostBytes(1));
    }

    void emulatorAnswers()
    {
        UsbTestbed bed;
        EmulatedSerialDevice* device = bed.AddSerialDevice(12);
        QVERIFY(device);
        EchoEmulator emulator(device);
        QSerialPort port;
        port.setPortName(device->PortName());
        QVERIFY(port.open(QIODevice::ReadWrite));
        port.write("ping");
        QTRY_COMPARE_WITH_TIMEOUT(port.bytesAvailable(), qint64(4), 5000);
        QCOMPARE(port.readAll(), QByteArray("PING"));
    }

    void unplugWhileOpenIsSeenByTheReader()
    {
        UsbTestbed bed;
        EmulatedSerialDevice* device = bed.AddSerialDevice(10);
        QVERIFY(device);
        QSerialPort port;
        port.setPortName(device->PortName());
        QVERIFY(port.open(QIODevice::ReadWrite));
        QSignalSpy unplugged(device, &EmulatedSerialDevice::Unplugged);
        // The reader sees a stream of errors: close at the first one, as the wrapper does.
        QSerialPort::SerialPortError seen = QSerialPort::NoError;
        // `seen` keeps the first real error, so the port is closed once even if more errors
        // follow.
        connect(&port, &QSerialPort::errorOccurred, &port, [&](QSerialPort::SerialPortError error) {
            if (error != QSerialPort::NoError && seen == QSerialPort::NoError) {
                seen = error;
                port.close();
            }
        });
        device->Unplug();
        // Checked without waiting: the signal has to be out by the time Unplug returns.
        QCOMPARE(unplugged.count(), 1);
        QVERIFY(!device->Write("late"));
        QTRY_VERIFY_WITH_TIMEOUT(seen != QSerialPort::NoError, 5000);
        device->Unplug(); // a second pull changes nothing
        QCOMPARE(unplugged.count(), 1);
    }
};

QC_TEST_MAIN(TestEmulatedUsb)
#include "tst_emulatedusb.moc"
