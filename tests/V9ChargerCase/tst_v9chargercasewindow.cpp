// The application's own window reads a charger case that is plugged in while it runs.
#include "support/ChargerCaseEmulator.h"
#include "support/FakeBackEnd.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/TestFactory.h"

#include "core/AppSettingsInterface.h"
#include "gui/FakeLanguage.h"
#include "gui/GuiTestSetup.h"
#include "gui/MainWindow.h"
#include "network/ServerHeartBeat.h"
#include "platform/PowerNotifierInterface.h"

// The one test runs the real window from plug-in to parsed answers, judging it by the bytes the
// device receives and by the lines the application logs.
class TestV9ChargerCaseWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theWindowOpensAndAsksAPluggedCase()
    {
        UsbTestbed bed;
        QVERIFY(bed.IsActive());
        FakeLanguage::Install();
        MemorySettings* settings = MemorySettings::Install();
        SkipUpgradeCheck();
        FakeBackEnd backEnd;
        QVERIFY(backEnd.Start());
        backEnd.SetDefaultResponse(FakeResponse::NoAnswer());
        UseBackEndNetwork(settings, backEnd);
        TestFactory factory;
        // At 60000 ms the heartbeat stays out of the way of this short test, while the 50 ms poll
        // finds the new port quickly.
        factory.OverrideInterval(ServerHeartBeat::IntervalMs, 60000);
        factory.OverrideInterval(1000, 50); // the COM-port monitor's poll
        // Capturing starts before the window exists, so that the counts below cover its whole
        // life.
        LogCapture log;
        {
            // The inner block destroys the emulator and then the window before the shared network
            // manager and the settings are taken down.
            MainWindow window(&factory, std::make_unique<RecordingPowerNotifier>());
            ChargerCaseEmulator chargerCase(bed.AddSerialDevice(12));
            // The five requests add up to 3 + 3 + 5 + 5 + 3 = 19 bytes, so the wait ends once the
            // last one is complete.
            QVERIFY(chargerCase.Device()->WaitForHostBytes(19, 10000));
            QCOMPARE(chargerCase.Device()->HostBytes(), QByteArray("+I\n+V\n+Aff\n+S01\n+G\n"));
            QTRY_COMPARE_WITH_TIMEOUT(log.Count("FirmwareVersion \"1.23\"", "kx.v9chargercase"), 1, 10000);
            QTRY_COMPARE_WITH_TIMEOUT(log.Count("Current selected slot", "kx.v9chargercase"), 2, 10000);
        }
        NetworkManagerInterface::DeleteInstance();
        Settings::ResetForTests();
    }
};

QC_TEST_MAIN(TestV9ChargerCaseWindow)
#include "tst_v9chargercasewindow.moc"
