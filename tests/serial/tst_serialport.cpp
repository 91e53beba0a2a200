/*
 * Drives SerialPort against emulated USB serial devices: listing, opening, receiving, writing, and
 * losing the device while the port is open. Every test gets a fresh testbed from init, adds its
 * devices there and opens them by port name. Received bytes end up in a RecordingProtocol, log
 * warnings in a WarningCounter and lost connections in a signal spy. Since delivery and loss
 * reports need a running event loop, the tests wait or process events before they compare. Some
 * also measure CPU time to show that a port with nothing to do doesn't spin.
 */
#include "support/EmulatedUsb.h"
#include "support/TestEnvironment.h"

#include "model/DeviceScannerProtocolInterface.h"
#include "serial/SerialPort.h"
#include "serial/UsbVendor.h"

#include <QEventLoop>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTimer>

#include <ctime>
#include <functional>

namespace {
// Keeps the received bytes and the number of calls, so a test can tell one call per byte from a
// lost or repeated one.
class RecordingProtocol : public DeviceScannerProtocolInterface {
public:
    void GetProductionInformation() override { }
    void GetVersionInformation() override { }
    void GetDiagnostics() override { }
    void ProcessReceivedMessage(QByteArray) override { }
    void ReceiveByte(quint8 byte) override
    {
        ++calls;
        // Recorded before onByte runs, so bytes delivered inside a nested event loop are appended
        // behind this one.
        bytes.append(static_cast<char>(byte));
        if (onByte) {
            onByte(byte);
        }
    }

    int calls = 0;
    QByteArray bytes;
    std::function<void(quint8)> onByte;
};

// Counts the warnings of one logging category while it exists.
class WarningCounter {
public:
    explicit WarningCounter(const char* category)
    {
        // A Qt message handler is a plain function without an object, so category and count are
        // static. They are shared by all counters, and a new one resets them: use one at a time.
        // Both are set before the handler is installed.
        Category() = category;
        Count() = 0;
        m_previous = qInstallMessageHandler(&Handler);
    }
    // Puts the earlier handler back, which is the one QTest::ignoreMessage relies on.
    ~WarningCounter() { qInstallMessageHandler(m_previous); }
    int Warnings() const { return Count(); }

private:
    // Messages aren't passed on, so log output is swallowed while a counter exists.
    static void Handler(QtMsgType type, const QMessageLogContext& context, const QString&)
    {
        if (type == QtWarningMsg && context.category && Category() == context.category) {
            ++Count();
        }
    }
    static QByteArray& Category()
    {
        static QByteArray category;
        return category;
    }
    static int& Count()
    {
        static int count = 0;
        return count;
    }
    QtMessageHandler m_previous;
};

// Counts the CPU time of all threads, not elapsed time. 1 s and 250000000 ns give 1250 ms.
qint64 ProcessCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<qint64>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Runs the event loop for a measuring window and returns the process CPU time it took.
qint64 CpuMsWhileIdle(int windowMs)
{
    // A loop without events sleeps and uses hardly any CPU, while a notifier that fires without
    // end would bring the result close to windowMs.
    const qint64 before = ProcessCpuMs();
    QEventLoop loop;
    QTimer::singleShot(windowMs, &loop, &QEventLoop::quit);
    loop.exec();
    return ProcessCpuMs() - before;
}
}

class TestSerialPort : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        // Runs before each test and each data row, so no device of an earlier one is left over.
        m_bed = std::make_unique<UsbTestbed>();
        QVERIFY(m_bed->IsActive());
    }
    void cleanup() { m_bed.reset(); }

    void listsPortsWithoutReceiver()
    {
        EmulatedSerialDevice* tarvo = m_bed->AddSerialDevice(10);
        EmulatedSerialDevice* foreign = m_bed->AddSerialDevice(7, QStringLiteral("Other Maker"), 0x0483);
        SerialPort lister(nullptr);
        bool foundTarvo = false;
        bool foundForeign = false;
        for (const auto& info : lister.GetPorts()) {
            // Matched by name, so the order of the list and further ports don't matter.
            if (info->GetPortName() == tarvo->PortName()) {
                foundTarvo = true;
                QCOMPARE(info->GetVendorIdentifier(), QuelixUsbVendorId);
                QCOMPARE(info->GetProductIdentifier(), quint16(10));
                QCOMPARE(info->GetManufacturer(), QStringLiteral("Quelix Sport Timing"));
            } else if (info->GetPortName() == foreign->PortName()) {
                foundForeign = true;
                QCOMPARE(info->GetVendorIdentifier(), quint16(0x0483));
                QCOMPARE(info->GetProductIdentifier(), quint16(7));
                QCOMPARE(info->GetManufacturer(), QStringLiteral("Other Maker"));
            }
        }
        QVERIFY(foundTarvo && foundForeign);
        QVERIFY(!lister.IsOpen());
    }

    void openFailsForMissingPort()
    {
        RecordingProtocol protocol;
        SerialPort port(&protocol);
        QVERIFY(!port.Open(UsbTestbed::NewPortName()));
        QVERIFY(!port.IsOpen());
        port.Close(); // closing a closed port does nothing
    }

    void burstReachesReceiverByteByByteInOrder()
    {
        EmulatedSerialDevice* device = m_bed->AddSerialDevice(2);
        RecordingProtocol protocol;
        SerialPort port(&protocol);
        QVERIFY(port.Open(device->PortName()));
        QByteArray burst;
        // 600 bytes run through all 256 values twice and then 88 more, so NUL and control
        // characters must pass unchanged too.
        for (int i = 0; i < 600; ++i) {
            burst.append(static_cast<char>(i & 0xff));
        }
        QVERIFY(device->Write(burst));
        QTRY_COMPARE_WITH_TIMEOUT(protocol.bytes.size(), burst.size(), 5000);
        QCOMPARE(protocol.bytes, burst);
        QCOMPARE(protocol.calls, burst.size());
    }

    void bytesArrivingDuringANestedLoopAreNotLeftWaiting()
    {
        EmulatedSerialDevice* device = m_bed->AddSerialDevice(2);
        RecordingProtocol protocol;
        // "bc" may arrive while the handler for "a" is still running. No later data follows that
        // could prompt another read, so those bytes must be delivered without it.
        protocol.onByte = [&](quint8 byte) {
            if (byte == 'a') {
                // Like a protocol that waits for its device inside the byte handler.
                device->Write("bc");
                QEventLoop loop;
                QTimer::singleShot(200, &loop, &QEventLoop::quit);
                loop.exec();
            }
        };
        SerialPort port(&protocol);
        QVERIFY(port.Open(device->PortName()));
        QVERIFY(device->Write("a"));
        QTRY_COMPARE_WITH_TIMEOUT(protocol.bytes, QByteArray("abc"), 5000);
    }

    void writesWholeMessages()
    {
        EmulatedSerialDevice* device = m_bed->AddSerialDevice(16);
        RecordingProtocol protocol;
        SerialPort port(&protocol);
        QVERIFY(port.Open(device->PortName()));
        // Has to be announced before the write. The log shows the carriage return as a backslash
        // and "r", while the device must receive the real character.
        QTest::ignoreMessage(QtDebugMsg, "Writing \"r0123\\r\"");
        port.OnWriteMessage(QByteArray("r0123\r"));
        QVERIFY(device->WaitForHostBytes(6));
        QCOMPARE(device->TakeHostBytes(), QByteArray("r0123\r"));
    }

    void unpluggedWhileOpenIsLostOnceAndStaysIdle()
    {
        EmulatedSerialDevice* device = m_bed->AddSerialDevice(10);
        RecordingProtocol protocol;
        SerialPort port(&protocol);
        QVERIFY(port.Open(device->PortName()));
        QSignalSpy lost(&port, &SerialPortInterface::LostConnection);
        WarningCounter warnings("kx.serial");

        device->Unplug();
        QVERIFY(lost.wait(5000));
        QVERIFY(!port.IsOpen());

        // A port that kept reading would spin through an endless error stream here.
        const int windowMs = 500;
        const qint64 cpuMs = CpuMsWhileIdle(windowMs);
        // The limit is a quarter of the window: 125 ms CPU in 500 ms.
        QVERIFY2(
            cpuMs < windowMs / 4, qPrintable(QStringLiteral("%1 ms CPU in %2 ms").arg(cpuMs).arg(windowMs)));
        // Counted after the idle window, so a late second report would be caught as well.
        QCOMPARE(lost.count(), 1);
        QCOMPARE(warnings.Warnings(), 1);
    }

    void writeAfterUnplugIsLostOnce()
    {
        EmulatedSerialDevice* device = m_bed->AddSerialDevice(10);
        RecordingProtocol protocol;
        SerialPort port(&protocol);
        QVERIFY(port.Open(device->PortName()));
        QSignalSpy lost(&port, &SerialPortInterface::LostConnection);
        device->Unplug();
        // Written without waiting for the loss to be noticed first, so a failing write and the
        // vanished device can both report it; LostConnection must still come once.
        port.OnWriteMessage(QByteArray(4096, 'x'));
        QVERIFY(lost.wait(5000));
        const qint64 cpuMs = CpuMsWhileIdle(500);
        QVERIFY2(cpuMs < 125, qPrintable(QStringLiteral("%1 ms CPU").arg(cpuMs)));
        QCOMPARE(lost.count(), 1);
        QVERIFY(!port.IsOpen());
    }

    void reopenedAfterLossWorks()
    {
        EmulatedSerialDevice* first = m_bed->AddSerialDevice(10);
        RecordingProtocol protocol;
        SerialPort port(&protocol);
        QVERIFY(port.Open(first->PortName()));
        QSignalSpy lost(&port, &SerialPortInterface::LostConnection);
        first->Unplug();
        QVERIFY(lost.wait(5000));

        EmulatedSerialDevice* second = m_bed->AddSerialDevice(10);
        // Opened by the new device's own name, with the same SerialPort object. The loss must
        // leave nothing behind that blocks another Open.
        QVERIFY(port.Open(second->PortName()));
        QVERIFY(second->Write("z"));
        QTRY_COMPARE_WITH_TIMEOUT(protocol.bytes, QByteArray("z"), 5000);
        QCOMPARE(lost.count(), 1);
    }

    void errorKinds_data()
    {
        QTest::addColumn<QSerialPort::SerialPortError>("error");
        // Whether this error means the device has gone. The other kinds are logged and leave the
        // port open.
        QTest::addColumn<bool>("loses");
        QTest::newRow("resource") << QSerialPort::ResourceError << true;
        QTest::newRow("read") << QSerialPort::ReadError << true;
        QTest::newRow("permission") << QSerialPort::PermissionError << false;
        QTest::newRow("timeout") << QSerialPort::TimeoutError << false;
        QTest::newRow("unknown") << QSerialPort::UnknownError << false;
    }
    void errorKinds()
    {
        QFETCH(QSerialPort::SerialPortError, error);
        QFETCH(bool, loses);
        EmulatedSerialDevice* device = m_bed->AddSerialDevice(12);
        RecordingProtocol protocol;
        SerialPort port(&protocol);
        QVERIFY(port.Open(device->PortName()));
        QSignalSpy lost(&port, &SerialPortInterface::LostConnection);
        WarningCounter warnings("kx.serial");
        // The handler is called directly, so the device itself stays healthy. NoError must not be
        // logged.
        port.OnErrorOccured(QSerialPort::NoError);
        QCOMPARE(warnings.Warnings(), 0);
        port.OnErrorOccured(error);
        port.OnErrorOccured(error); // the stream a lost device gives
        if (loses) {
            // The spy only returns true for a signal emitted during the wait, so the loss is
            // reported from the event loop and not from within OnErrorOccured.
            QVERIFY(lost.wait(5000));
            QCOMPARE(warnings.Warnings(), 1);
        } else {
            QCoreApplication::processEvents();
            // Errors that don't lose the port are logged each time, whereas a loss is logged once
            // and its repeat ignored.
            QCOMPARE(warnings.Warnings(), 2);
        }
        QCoreApplication::processEvents();
        QCOMPARE(lost.count(), loses ? 1 : 0);
        QCOMPARE(port.IsOpen(), !loses);
    }

    void closedBeforeTheLossIsHandledReportsNothing()
    {
        EmulatedSerialDevice* device = m_bed->AddSerialDevice(12);
        RecordingProtocol protocol;
        SerialPort port(&protocol);
        QVERIFY(port.Open(device->PortName()));
        QSignalSpy lost(&port, &SerialPortInterface::LostConnection);
        port.OnErrorOccured(QSerialPort::ResourceError);
        // The loss report is still pending here. Close has to cancel it, or it would hit the port
        // that is opened again on the next line.
        port.Close(); // the owner closed it first
        QVERIFY(port.Open(device->PortName()));
        // Gives a pending report the chance to arrive before its absence is checked.
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QCOMPARE(lost.count(), 0);
        QVERIFY(port.IsOpen());
    }

    void destroyingAnOpenPortClosesIt()
    {
        EmulatedSerialDevice* device = m_bed->AddSerialDevice(2);
        RecordingProtocol protocol;
        // On the heap, so the test decides when the destructor runs.
        auto* port = new SerialPort(&protocol);
        QVERIFY(port->Open(device->PortName()));
        QSerialPort other;
        other.setPortName(device->PortName());
        QVERIFY(!other.open(QIODevice::ReadWrite)); // locked while the wrapper has it
        delete port;
        // The same open that was refused above now succeeds, which shows that the destructor
        // released the device.
        QVERIFY(other.open(QIODevice::ReadWrite));
    }

    void aPortThatKeepsFailingToOpenLogsItsReasonOnce()
    {
        EmulatedSerialDevice* device = m_bed->AddSerialDevice(12);
        QSerialPort holder(device->PortName());
        // Holds the device's lock, so each Open below fails for the same reason.
        QVERIFY(holder.open(QIODevice::ReadWrite));
        RecordingProtocol protocol;
        SerialPort port(&protocol);
        WarningCounter warnings("kx.serial");
        for (int attempt = 0; attempt < 5; ++attempt) {
            QVERIFY(!port.Open(device->PortName()));
        }
        QCOMPARE(warnings.Warnings(), 1);
        // Once it opened, a later failure is news again.
        holder.close();
        QVERIFY(port.Open(device->PortName()));
        port.Close();
        QVERIFY(holder.open(QIODevice::ReadWrite));
        // Taken as a base, so the last check counts only the warnings of the two new failures:
        // one, not two.
        const int beforeNewFailure = warnings.Warnings();
        QVERIFY(!port.Open(device->PortName()));
        QVERIFY(!port.Open(device->PortName()));
        QCOMPARE(warnings.Warnings(), beforeNewFailure + 1);
    }

    void bytesWithoutReceiverAreDropped()
    {
        EmulatedSerialDevice* device = m_bed->AddSerialDevice(2);
        SerialPort port(nullptr);
        QVERIFY(port.Open(device->PortName()));
        WarningCounter warnings("kx.serial");
        QVERIFY(device->Write("abc"));
        // Waits for the first warning before sending more, so the later bytes arrive after it was
        // logged.
        QTRY_COMPARE_WITH_TIMEOUT(warnings.Warnings(), 1, 5000);
        QVERIFY(device->Write("def"));
        QVERIFY(device->Write("ghi"));
        // Running the loop lets "def" and "ghi" arrive; they must be dropped without another
        // warning and without keeping the CPU busy.
        const qint64 cpuMs = CpuMsWhileIdle(200);
        QVERIFY(cpuMs < 100);
        QCOMPARE(warnings.Warnings(), 1);
    }

private:
    std::unique_ptr<UsbTestbed> m_bed;
};

QC_TEST_MAIN(TestSerialPort)
#include "tst_serialport.moc"
