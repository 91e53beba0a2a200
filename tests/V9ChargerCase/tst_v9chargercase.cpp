// The charger case end to end on an emulated USB port: the COM-port monitor reports the port, the
// overview makes its controller, the controller opens the port, asks, and the emulated case
// answers.
#include "support/ChargerCaseEmulator.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/TestFactory.h"

#include "V9ChargerCase/V9ChargerCaseController.h"
#include "V9ChargerCase/V9ChargerCaseModel.h"
#include "V9ChargerCase/V9ChargerCaseOverview.h"
#include "hardware/ComPortMonitor.h"

#include <QSerialPort>
#include <QSignalSpy>

namespace {
// The whole exchange after an open, 19 bytes: 255 goes out as "ff" and slot 1 as "01". Tests wait
// for this many bytes and then compare them all, so order and line ends count too.
const QByteArray Requests = "+I\n+V\n+Aff\n+S01\n+G\n";
const QString Category = QStringLiteral("kx.v9chargercase");
}

// Qt Test runs init and cleanup around every test function and every data row, so each starts with
// an empty port list and new controllers. The tests drive discovery themselves by calling
// OnCheckComPorts.
class TestV9ChargerCase : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        // The emulated USB comes first and cleanup drops it last, so it outlives everything that
        // looks for ports on it.
        m_bed = std::make_unique<UsbTestbed>();
        QVERIFY(m_bed->IsActive());
        m_factory = std::make_unique<TestFactory>();
        // Failed opens are retried every 20 ms here, so five tries take about 100 ms. The tests
        // still look the timer up by its original interval.
        m_factory->OverrideInterval(V9ChargerCaseController::OpenRetryMs, 20);
        m_factory->OverrideInterval(1000, 3600000); // the monitor's poll: the test polls by itself
        m_monitor = m_factory->CreateComPortMonitor();
        m_overview = std::make_unique<V9ChargerCaseOverview>(m_factory.get());
        // From here on a poll of the monitor reaches the overview, which makes and drops the
        // controllers.
        m_monitor->AddObserver(m_overview.get());
    }

    void cleanup()
    {
        // The overview holds a plain pointer to the factory and therefore has to go before it.
        m_overview.reset();
        m_monitor.reset();
        m_factory.reset();
        m_bed.reset();
    }

    void aPluggedCaseIsAskedOnceAndItsAnswersAreRead()
    {
        ChargerCaseEmulator chargerCase(m_bed->AddSerialDevice(12));
        // Starts on a slot other than the one the program selects: if "+S01" had no effect, the
        // "+G" answer would report 3 and the count of slot 1 lines below would stay at one.
        chargerCase.config.selectedSlot = 3;
        m_bed->AddSerialDevice(10); // a Tarvo's port is none of the case's business
        LogCapture log;
        m_monitor->OnCheckComPorts();
        // The lookup follows the poll directly, without a turn of the event loop: the controller
        // is made within the poll itself.
        V9ChargerCaseController* controller = m_overview->GetController(chargerCase.Device()->PortName());
        QVERIFY(controller);
        TestTimer* openTimer = m_factory->TimerWithInterval(V9ChargerCaseController::OpenRetryMs);
        // A repeating timer is what keeps a failed open being retried; it has to be stopped once
        // the requests are out, which is checked further down.
        QVERIFY(openTimer && !openTimer->IsSingleShot());

        QVERIFY(chargerCase.Device()->WaitForHostBytes(Requests.size(), 10000));
        QCOMPARE(chargerCase.Device()->HostBytes(), Requests);
        // One line comes from the answer to "+S01" and one from the answer to "+G". As the last
        // answer of the exchange is among them, the checks below need no waiting of their own.
        QTRY_COMPARE_WITH_TIMEOUT(log.Count("Current selected slot 1", Category), 2, 10000);
        QCOMPARE(chargerCase.LastPowerCommand(), 255);
        QCOMPARE(log.Count("12V powered", Category), 1);
        QCOMPARE(log.Count("FirmwareVersion \"1.23\"", Category), 1);
        QCOMPARE(log.Count("HardwareRevision \"0.04\"", Category), 1);
        const V9ChargerCaseModel* model = controller->GetChargerCaseModel();
        QCOMPARE(model->GetBatchIndex(), QStringLiteral("10"));
        QCOMPARE(model->GetBatchId(), QStringLiteral("2024"));
        QCOMPARE(model->GetProductId(), QStringLiteral("561"));
        QCOMPARE(model->GetProductionDate().toSecsSinceEpoch(), 1700000000);
        QCOMPARE(model->GetFirmwareVersion(), QStringLiteral("1.23"));
        // The model keeps the hardware word 0x0004 as the plain number 4, while the log line above
        // shows the same word as "0.04".
        QCOMPARE(model->GetHardwareVersion(), QStringLiteral("4"));

        // Sent once: the timer is done, and another poll changes nothing.
        QVERIFY(!openTimer->IsActive());
        m_monitor->OnCheckComPorts();
        QCOMPARE(m_overview->GetController(chargerCase.Device()->PortName()), controller);
        // Gives anything the second poll may have queued a chance to run; a repeated request would
        // make the byte string below longer.
        QCoreApplication::processEvents();
        QCOMPARE(chargerCase.Device()->HostBytes(), Requests);
    }

    void brokenAnswersAreDroppedAndTheRestIsRead_data()
    {
        // The letter of the request whose answer is spoiled; the other requests are answered
        // normally.
        QTest::addColumn<char>("command");
        // Carried as an int and cast back to the emulator's enum in the test.
        QTest::addColumn<int>("answer");
        // The one warning expected; empty when there must be none.
        QTest::addColumn<QString>("warning");
        using Answer = ChargerCaseEmulator::Answer;
        QTest::newRow("short production information")
            << 'I' << int(Answer::Short) << "Dropped a reply with characters missing: \"I\"";
        QTest::newRow("short power") << 'A' << int(Answer::Short)
                                     << "Dropped a reply with characters missing: \"A\"";
        QTest::newRow("over-long versions")
            << 'V' << int(Answer::OverLong) << "Received message is too long, resetting buffer";
        // The two spaces are part of the logged text. This is the last request, so only the answer
        // to "+S01" is left to report a slot.
        QTest::newRow("unknown kind")
            << 'G' << int(Answer::Unknown) << "Received unsupported message:  \"Z01\"";
        // A missing answer is no error: nothing is logged and the version stays empty.
        QTest::newRow("silent versions") << 'V' << int(Answer::Silent) << QString();
    }

    void brokenAnswersAreDroppedAndTheRestIsRead()
    {
        QFETCH(char, command);
        QFETCH(int, answer);
        QFETCH(QString, warning);
        ChargerCaseEmulator chargerCase(m_bed->AddSerialDevice(12));
        chargerCase.config.answers[command] = static_cast<ChargerCaseEmulator::Answer>(answer);
        chargerCase.config.oneWrite = true; // all answers in one burst
        LogCapture log;
        m_monitor->OnCheckComPorts();
        // The slot answer to +S comes after every broken one; +G's is last.
        QTRY_VERIFY_WITH_TIMEOUT(
            log.Count("Current selected slot", Category) >= (command == 'G' ? 1 : 2), 10000);
        // In the 'G' row the wait above can end on the "+S01" answer, before the spoiled last one
        // has been handled; this turn of the event loop lets the rest through.
        QCoreApplication::processEvents();
        int warnings = 0;
        // Counts every warning of the category, whatever its text, so an unexpected extra warning
        // fails the test just as a missing one does.
        for (const LogCapture::Line& line : log.Lines()) {
            warnings += line.category == Category && line.type == QtWarningMsg ? 1 : 0;
        }
        QCOMPARE(warnings, warning.isEmpty() ? 0 : 1);
        if (!warning.isEmpty()) {
            QCOMPARE(log.Count(warning, Category), 1);
        }
        const V9ChargerCaseModel* model
            = m_overview->GetController(chargerCase.Device()->PortName())->GetChargerCaseModel();
        // Only the field of the spoiled answer stays empty. In the 'I' row the batch index is
        // empty while the firmware version still reads "1.23".
        QCOMPARE(model->GetBatchIndex(), command == 'I' ? QString() : QStringLiteral("10"));
        QCOMPARE(model->GetFirmwareVersion(), command == 'V' ? QString() : QStringLiteral("1.23"));
        QCOMPARE(log.Count("12V powered", Category), command == 'A' ? 0 : 1);
    }

    void aPortThatCannotBeOpenedIsTriedAgainQuietly()
    {
        EmulatedSerialDevice* device = m_bed->AddSerialDevice(12);
        ChargerCaseEmulator chargerCase(device);
        // Another program holds the port.
        QSerialPort holder(device->PortName());
        // QSerialPort opens a port exclusively, so the controller's own open fails for as long as
        // this one is held.
        QVERIFY(holder.open(QIODevice::ReadWrite));
        LogCapture log;
        m_monitor->OnCheckComPorts();
        TestTimer* openTimer = m_factory->TimerWithInterval(V9ChargerCaseController::OpenRetryMs);
        QVERIFY(openTimer);
        QSignalSpy ticks(openTimer, &TimerInterface::TimeOut);
        // Five ticks stand for several failed tries, enough to show whether they repeat their log
        // line.
        QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 5, 10000);
        QVERIFY(openTimer->IsActive());
        QVERIFY(device->HostBytes().isEmpty());
        // SerialPort remembers which errors the failed opens of a port name gave and logs each of
        // them once, so repeated tries that fail for the same reason add no lines.
        const int errorsWhileHeld = log.Count("Serial port error occurred", "kx.serial");
        QVERIFY2(errorsWhileHeld <= 1, qPrintable(QString::number(errorsWhileHeld)));

        // Nothing is polled after this: the next tick of the retry timer alone has to open the
        // port and send the full set of requests.
        holder.close();
        QVERIFY(device->WaitForHostBytes(Requests.size(), 10000));
        QCOMPARE(device->HostBytes(), Requests);
        QVERIFY(!openTimer->IsActive());
        QTRY_COMPARE_WITH_TIMEOUT(log.Count("12V powered", Category), 1, 10000);
    }

    void aCaseThatGoesAwayWhileItCannotBeOpenedIsNoLongerTried()
    {
        EmulatedSerialDevice* device = m_bed->AddSerialDevice(12);
        QSerialPort holder(device->PortName());
        QVERIFY(holder.open(QIODevice::ReadWrite));
        m_monitor->OnCheckComPorts();
        // A QPointer turns null when its object is deleted, which the last check uses to see the
        // timer go.
        QPointer<TestTimer> openTimer = m_factory->TimerWithInterval(V9ChargerCaseController::OpenRetryMs);
        QSignalSpy ticks(openTimer.data(), &TimerInterface::TimeOut);
        QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 2, 10000);
        holder.close();
        device->Unplug();
        m_monitor->OnCheckComPorts();
        // The poll takes the controller out of the overview at once, but its timer may be deleted
        // only later, hence the waiting check that follows.
        QVERIFY(!m_overview->GetController(device->PortName()));
        QTRY_VERIFY_WITH_TIMEOUT(!openTimer, 10000); // the timer went with its controller
    }

    void unplugAndReplug()
    {
        // The name is fixed beforehand because the test uses it again after the device is gone. It
        // is the last parameter, so the defaults before it have to be spelled out.
        const QString portName = UsbTestbed::NewPortName();
        auto chargerCase = std::make_unique<ChargerCaseEmulator>(m_bed->AddSerialDevice(
            12, EmulatedUsb::DefaultManufacturer(), EmulatedUsb::MakerVendorId, portName));
        LogCapture log;
        m_monitor->OnCheckComPorts();
        QVERIFY(chargerCase->Device()->WaitForHostBytes(Requests.size(), 10000));
        V9ChargerCaseController* controller = m_overview->GetController(portName);
        QTRY_VERIFY_WITH_TIMEOUT(controller->IsConnected(), 10000);
        // Set up before the device is pulled, so that the signal cannot be missed.
        QSignalSpy disconnected(controller, &DeviceScannerInterface::LostDeviceScanner);
        // The first exchange has to be read before the unplugging; the count of 2 after replugging
        // then means exactly one more power answer.
        QTRY_COMPARE_WITH_TIMEOUT(log.Count("12V powered", Category), 1, 10000);

        // Pulled: the open port sees the loss before the next poll.
        chargerCase->Device()->Unplug();
        // SerialPort closes the port and emits LostConnection from a queued call, so the loss
        // reaches the controller only while the event loop runs, as it does in this wait.
        QVERIFY(disconnected.wait(10000));
        QVERIFY(!controller->IsConnected());
        // The poll drops the controller, so the pointer taken above must not be used from here on.
        m_monitor->OnCheckComPorts();
        QVERIFY(!m_overview->GetController(portName));
        // Both the port and the poll notice the missing device, yet the loss is logged once.
        QCOMPARE(log.Count("Lost the charger case on", Category), 1);
        // A vanished device can produce an endless stream of read errors; SerialPort logs the
        // first and drops the rest until it has closed the port.
        QVERIFY(log.Count("Serial port error occurred", "kx.serial") <= 2);

        // Plugged in again (umockdev hands a port name out once per testbed, so on a new one):
        // opened and asked again.
        chargerCase = std::make_unique<ChargerCaseEmulator>(m_bed->AddSerialDevice(12));
        m_monitor->OnCheckComPorts();
        QVERIFY(chargerCase->Device()->WaitForHostBytes(Requests.size(), 10000));
        QCOMPARE(chargerCase->Device()->HostBytes(), Requests);
        QTRY_COMPARE_WITH_TIMEOUT(log.Count("12V powered", Category), 2, 10000);

        // A name that comes back, as Linux hands freed names out again, gets a fresh controller.
        emit m_overview->DeviceDetected(portName);
        QVERIFY(m_overview->GetController(portName));
        // The overview was told of the name directly and no device stands behind it, so the new
        // controller has nothing to open.
        QVERIFY(!m_overview->GetController(portName)->IsConnected());
        emit m_overview->DeviceLost(portName);
        QVERIFY(!m_overview->GetController(portName));
    }

    void aCaseThatVanishesMidExchangeEndsCleanly()
    {
        ChargerCaseEmulator chargerCase(m_bed->AddSerialDevice(12));
        // 'V' is the second of the five requests, so the port is lost while the exchange is still
        // under way.
        chargerCase.config.unplugAfter = 'V';
        LogCapture log;
        m_monitor->OnCheckComPorts();
        V9ChargerCaseController* controller = m_overview->GetController(chargerCase.Device()->PortName());
        // Connected before the event loop gets its next turn, in which the loss would be reported.
        QSignalSpy disconnected(controller, &DeviceScannerInterface::LostDeviceScanner);
        QVERIFY(disconnected.wait(10000));
        m_monitor->OnCheckComPorts();
        QVERIFY(!m_overview->GetController(chargerCase.Device()->PortName()));
        QCOMPARE(log.Count("Lost the charger case on", Category), 1);
        // Nothing more once it is gone, however long the program runs on.
        const int lines = log.Lines().size();
        // The line count covers all categories, so a retry, a second loss report or a port error
        // during these polls would show.
        for (int i = 0; i < 3; ++i) {
            m_monitor->OnCheckComPorts();
        }
        QCoreApplication::processEvents();
        QCOMPARE(log.Lines().size(), lines);
    }

private:
    // Declared in the order init makes them; members are destroyed in reverse, which gives the
    // same order as cleanup.
    std::unique_ptr<UsbTestbed> m_bed;
    std::unique_ptr<TestFactory> m_factory;
    std::unique_ptr<ComPortMonitor> m_monitor;
    std::unique_ptr<V9ChargerCaseOverview> m_overview;
};

// The class with Q_OBJECT lives in a .cpp file, so its moc output has to be included after it.
QC_TEST_MAIN(TestV9ChargerCase)
#include "tst_v9chargercase.moc"
