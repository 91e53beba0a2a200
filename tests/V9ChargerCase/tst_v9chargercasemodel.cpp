// The charger case's model keeps a controller per transponder id, made by the family's factory.
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/TestFactory.h"

#include "V9ChargerCase/V9ChargerCaseFactory.h"
#include "V9ChargerCase/V9ChargerCaseModel.h"
#include "model/DeviceControllerInterface.h"
#include "model/DeviceModelInterface.h"

#include <QPointer>
#include <QSignalSpy>

class TestV9ChargerCaseModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keepsOneControllerPerTransponder()
    {
        TestFactory baseFactory;
        // Declared before the model, which gets a pointer to it, and so destroyed after it.
        V9ChargerCaseFactory factory(&baseFactory);
        V9ChargerCaseModel model(&factory);
        QSignalSpy updates(&model, &DeviceScannerModelInterface::ModelUpdated);

        DeviceControllerInterface* first = model.GetOrCreateTransponderController(7, true);
        QVERIFY(first);
        // Once the controller exists, the second argument makes no difference: the same object
        // comes back.
        QCOMPARE(model.GetOrCreateTransponderController(7, false), first);
        QCOMPARE(model.GetTransponderController(7), first);
        QCOMPARE(model.GetDeviceCount(), 1);
        QCOMPARE(first->GetModel()->GetSerialNumber(), 7);

        // A transponder's changes reach the case's model.
        first->GetModel()->SetBatchId(3);
        // The wait accepts only a signal emitted after it starts, so the update arrives through
        // the event loop and not inside SetBatchId.
        QVERIFY(updates.wait(5000));

        LogCapture log;
        // A plain lookup does not create a controller; it gives null and logs that.
        QCOMPARE(model.GetTransponderController(8), nullptr);
        QCOMPARE(log.Count("Returning an empty transponder controller for 8", "kx.v9chargercase"), 1);

        QPointer<DeviceControllerInterface> removed(first);
        // There is no controller for 9; such an id is passed over.
        model.RemoveLostDevices({ 7, 9 });
        // Null right after the call: the controller is deleted at once, and "first" must not be
        // used any more.
        QVERIFY(!removed);
        QCOMPARE(model.GetDeviceCount(), 0);
    }
};

QC_TEST_MAIN(TestV9ChargerCaseModel)
#include "tst_v9chargercasemodel.moc"
