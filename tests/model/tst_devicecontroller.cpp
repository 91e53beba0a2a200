/*
 * Checks how a controller passes requests to its protocol and when it emits UploadDiagnostics. A
 * model notice with a relevant code starts a timer, each further one restarts it, and the signal
 * comes once the timer runs out undisturbed. The tests shorten that timeout to 400 ms through the
 * shared settings map, which initTestCase fills before a controller is built. The remaining tests
 * cover starting the timer from another thread and what the controller deletes when it goes.
 */
#include "support/TestEnvironment.h"

#include "model/DeviceModel.h"
#include "model/FirmwareUpgradeInterface.h"
#include "model/TransponderController.h"
#include "model/TransponderModel.h"
#include "model/TransponderProtocolInterface.h"

#include "ModelTestHelpers.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QThread>

namespace {
constexpr int WaitMs = 5000;
constexpr int DiagnosticsTimeoutMs = 400;

// Writes down each request in the order it arrives, so one list comparison checks both the routing
// and the order.
class RecordingProtocol : public TransponderProtocolInterface {
public:
    QStringList calls;
    void GetProductionInformation() override { calls << "production"; }
    void GetVersionInformation() override { calls << "version"; }
    void GetDiagnostics() override { calls << "diagnostics"; }
    void ProcessReceivedMessage(QByteArray Message) override
    {
        calls << "message " + QString::fromLatin1(Message);
    }
    void GetRtc() override { calls << "rtc"; }
};

// Does nothing on purpose: the tests only need an object whose address and lifetime they can
// follow.
class IdleUploader : public FirmwareUpgradeInterface {
public:
    void ProcessResponse(qint32, qint32, const quint8*) override { }
    void Reset() override { }
    void StartUpgradingFirmware(QByteArray) override { }
    void OnCancelUpgradingProcess() override { }
};
}

class TestDeviceController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // The factory may build a new object at any time, because the values live in a static map
        // and not in the MapSettings instance.
        Settings::Install([] { return new MapSettings; });
        MapSettings::Values().insert(QStringLiteral("collectDiagnosticsTimeoutMs"), DiagnosticsTimeoutMs);
    }

    void RequestsGoToTheProtocol()
    {
        TransponderModel model(1);
        RecordingProtocol protocol;
        TransponderController controller(&model, &protocol, nullptr);
        controller.RequestVersion();
        controller.RequestProductInfo();
        controller.RequestDiagnosticUpload();
        controller.ProcessReceivedMessage("abc");
        controller.RequestRtc();
        QCOMPARE(
            protocol.calls, QStringList({ "version", "production", "diagnostics", "message abc", "rtc" }));
        QCOMPARE(controller.GetModel(), &model);
        QVERIFY(controller.GetFirmwareUpgrade() == nullptr);

        // The Tarvo scanner's controller has no protocol at all.
        DeviceController bare(&model, nullptr, nullptr);
        // With a null protocol these calls must simply return; getting past them is the whole
        // check.
        bare.RequestVersion();
        bare.ProcessReceivedMessage("x");
    }

    // Each mask is built from code numbers, so 1u is code 0 and 1u << 10 is code 10. Code 10 is
    // the one that tells the two classes apart: it leaves a DeviceController idle but starts the
    // timer of a TransponderController. The last row sets two codes at once, and neither may start
    // it.
    void WhichCodesRestartTheTimer_data()
    {
        QTest::addColumn<bool>("transponder");
        QTest::addColumn<unsigned>("mask");
        QTest::addColumn<bool>("uploads");
        QTest::newRow("serial number") << false << 1u << true;
        QTest::newRow("batch id") << false << (1u << 1) << true;
        QTest::newRow("hardware version") << false << (1u << 6) << true;
        QTest::newRow("item count only") << false << (1u << 7) << false;
        QTest::newRow("clock on a device controller") << false << (1u << 10) << false;
        QTest::newRow("clock on a transponder controller") << true << (1u << 10) << true;
        QTest::newRow("eligibility") << true << (1u << 11) << false;
        QTest::newRow("family codes") << true << (1u << 12 | 1u << 20) << false;
    }
    void WhichCodesRestartTheTimer()
    {
        QFETCH(bool, transponder);
        QFETCH(unsigned, mask);
        QFETCH(bool, uploads);
        TransponderModel model(1);
        RecordingProtocol protocol;
        std::unique_ptr<DeviceController> controller;
        if (transponder) {
            controller = std::make_unique<TransponderController>(&model, &protocol, nullptr);
        } else {
            controller = std::make_unique<DeviceController>(&model, &protocol, nullptr);
        }
        QSignalSpy upload(controller.get(), &DeviceControllerInterface::UploadDiagnostics);
        controller->OnDeviceModelUpdated(mask);
        // The result of wait is the answer itself: true after about 400 ms when the timer was
        // started, false after the full 1200 ms when it was not. The model is not connected here,
        // so its own first notice cannot start the timer.
        QCOMPARE(upload.wait(DiagnosticsTimeoutMs * 3), uploads);
    }

    void UploadComesOnceAfterTheLastNotice()
    {
        TransponderModel model(1);
        DeviceController controller(&model, nullptr, nullptr);
        QSignalSpy upload(&controller, &DeviceControllerInterface::UploadDiagnostics);
        QElapsedTimer sinceLast;
        // The notices come at about 0, 200 and 400 ms. A timer that was not restarted would fire
        // near 400 ms and be caught by the count after the third wait; a restarted one fires near
        // 800 ms.
        for (int i = 0; i < 3; ++i) {
            controller.OnDeviceModelUpdated(1u << 1);
            sinceLast.start();
            QTest::qWait(DiagnosticsTimeoutMs / 2);
            QCOMPARE(upload.count(), 0);
        }
        QVERIFY(upload.wait(WaitMs));
        QVERIFY(sinceLast.elapsed() >= DiagnosticsTimeoutMs - 20);
        // Two further timeouts of silence show that the timer does not repeat.
        QVERIFY(!upload.wait(DiagnosticsTimeoutMs * 2));
        QCOMPARE(upload.count(), 1);
    }

    void ModelUpdatesDriveTheUpload()
    {
        TransponderModel model(1);
        TransponderController controller(&model, nullptr, nullptr);
        connect(&model, &DeviceModelInterface::Updated, &controller,
            &TransponderController::OnDeviceModelUpdated);
        QSignalSpy upload(&controller, &DeviceControllerInterface::UploadDiagnostics);
        // The new model's own code 0 settles first.
        QVERIFY(upload.wait(WaitMs));
        model.SetRtcDays(3);
        QVERIFY(upload.wait(WaitMs));
        QCOMPARE(upload.count(), 2);
    }

    void TimerStartedFromAnotherThreadFiresOnTheControllers()
    {
        TransponderModel model(1);
        DeviceController controller(&model, nullptr, nullptr);
        QThread* firedOn = nullptr;
        connect(&controller, &DeviceControllerInterface::UploadDiagnostics, &controller,
            [&firedOn] { firedOn = QThread::currentThread(); });
        QSignalSpy upload(&controller, &DeviceControllerInterface::UploadDiagnostics);
        // The worker runs no event loop and ends right after the call, so a timer running on it
        // could not fire. The upload arrives only if the start is carried over to the controller's
        // thread.
        QThread* worker = QThread::create([&controller] { controller.StartDiagnosticsTimer(); });
        worker->start();
        QVERIFY(upload.wait(WaitMs));
        // A QThread must have finished before it is deleted.
        worker->wait();
        delete worker;
        QCOMPARE(firedOn, QThread::currentThread());
    }

    void DestructionDeletesOnlyTheUploader()
    {
        auto* model = new TransponderModel(1);
        RecordingProtocol protocol;
        QPointer<FirmwareUpgradeInterface> uploader = new IdleUploader;
        {
            TransponderController controller(model, &protocol, uploader);
            QCOMPARE(controller.GetFirmwareUpgrade(), uploader.data());
            // Leaves the timer running, so the destructor also has to cope with a pending upload.
            controller.StartDiagnosticsTimer();
        }
        // No event loop has run since the scope ended, so the uploader was deleted directly and
        // not through deleteLater. The model and the protocol are used below to show that they
        // outlived the controller; the protocol is on the stack and must never be deleted by it.
        QVERIFY(uploader.isNull());
        model->SetBatchId(4);
        QCOMPARE(model->GetBatchId(), QStringLiteral("4"));
        protocol.GetRtc();
        delete model;
    }
};

QC_TEST_MAIN(TestDeviceController)
#include "tst_devicecontroller.moc"
