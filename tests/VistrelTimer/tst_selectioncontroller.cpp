/*
 * Checks the selection controller together with the real cradle model, using five fixed
 * transponders whose battery levels lie on both sides of the low limit. Each test builds its own
 * Overview, drives the controller or the tile properties, and compares the selection the
 * controller holds with the one the tiles show. The two stay in step through signals: the
 * properties report Selected and Deselected, and the connected lambdas pass these on to the
 * controller with the serial number. The in-memory settings are installed once and shared by the
 * tests.
 */
#include "support/TestEnvironment.h"

#include "VistrelTimer/SelectionController.h"
#include "VistrelTimer/VistrelTimerCradleModel.h"
#include "VistrelTimer/VistrelTimerFactory.h"
#include "VistrelTimer/VistrelTimerTransponderModelInterface.h"
#include "model/DeviceControllerInterface.h"
#include "model/DevicePropertiesInterface.h"
#include "network/MemorySettings.h"

#include <QSignalSpy>

#include <map>

using Serials = std::set<SerialNumber_t>;

namespace {
struct Transponder {
    SerialNumber_t serial;
    int battery;
    bool eligible;
};

// Eligible ones at 20 and 39 are low, 40 and 90 are not; 5 is low but not eligible.
const QList<Transponder> Fixture = {
    { 1, 20, true },
    { 2, 39, true },
    { 3, 40, true },
    { 4, 90, true },
    { 5, 10, false },
};

// The cradle's model with its transponders, and the controller wired as the tiles wire it: each
// tile reports its transponder's selection changes.
struct Overview {
    // The order of these three members matters: the model takes a pointer to the factory and the
    // controller one to the model, so each must be built after the one it uses and destroyed
    // before it.
    VistrelTimerFactory factory { nullptr };
    VistrelTimerCradleModel model { &factory };
    SelectionController controller { &model };

    Overview()
    {
        for (const Transponder& item : Fixture) {
            // This has to come first, because the next lines dereference the model and properties
            // it creates. The flag is the inverse of eligible, so only serial 5 gets true.
            model.GetOrCreateTransponderController(item.serial, !item.eligible);
            Model(item.serial)->SetBatteryStatus(item.battery);
            DevicePropertiesInterface* properties = Properties(item.serial);
            const SerialNumber_t serial = item.serial;
            QObject::connect(properties, &DevicePropertiesInterface::Selected, &controller,
                [this, serial] { controller.OnSelected(serial); });
            QObject::connect(properties, &DevicePropertiesInterface::Deselected, &controller,
                [this, serial] { controller.OnDeselected(serial); });
            // Runs after the battery is set, so the filters judge the real level.
            // reportsCountsOfEveryChange relies on it: it expects two candidates under key 3
            // before it has applied any filter.
            controller.NotifyFilters(serial);
        }
    }

    VistrelTimerTransponderModelInterface* Model(SerialNumber_t serial)
    {
        // Gives null for an object of another type, and callers use the result unchecked, so pass
        // only serials from Fixture.
        return qobject_cast<VistrelTimerTransponderModelInterface*>(model.GetDeviceModel(serial));
    }
    DevicePropertiesInterface* Properties(SerialNumber_t serial) { return model.GetDeviceProperties(serial); }

    // What the user does on a tile: the selection flips and the tile is marked as set by hand.
    void ToggleByHand(SerialNumber_t serial)
    {
        DevicePropertiesInterface* properties = Properties(serial);
        // The mark flips before the selection, so a handler triggered by Select or Deselect
        // already sees the new mark. Calling this twice restores both states.
        properties->IsMarked() ? properties->ClearMarked() : properties->SetMarked();
        properties->IsSelected() ? properties->Deselect() : properties->Select();
    }

    Serials SelectedOnTiles()
    {
        Serials selected;
        // Asks the tile properties and not the controller, which makes the result an independent
        // check of GetSelectedDevices.
        for (const SerialNumber_t serial : model.GetSerialNumbers()) {
            if (Properties(serial)->IsSelected()) {
                selected.insert(serial);
            }
        }
        return selected;
    }
};
}

class TestSelectionController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        RegisterSerialNumberMetaTypes();
        settings = MemorySettings::Install();
        // Set before any Overview exists, so each model and controller here is created with this
        // setting on.
        settings->SetValue(QStringLiteral("productManagerConnectorEnabled"), true);
    }

    void filtersSelectTheirCandidates_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Serials>("selected");
        QTest::addColumn<int>("candidates");
        // The third column is the candidate count. Serial 2 at 39 is in and serial 3 at 40 is out,
        // which pins the limit as strictly below 40; serial 5 at 10 stays out because it is not
        // eligible.
        QTest::newRow("none") << 0 << Serials {} << 0;
        QTest::newRow("all eligible") << 1 << Serials { 1, 2, 3, 4 } << 4;
        QTest::newRow("battery below 40") << 3 << Serials { 1, 2 } << 2;
        QTest::newRow("key without a filter") << 2 << Serials {} << 0;
    }

    // Whatever the user had selected or marked before, a filter starts from nothing.
    void filtersSelectTheirCandidates()
    {
        QFETCH(int, key);
        QFETCH(Serials, selected);
        QFETCH(int, candidates);
        Overview overview;
        // Leaves 1, 4 and 5 selected and marked. With key 3 the filter must then drop 4 and 5, add
        // 2, and keep 1 but without its mark.
        overview.ToggleByHand(4);
        overview.ToggleByHand(5);
        overview.ToggleByHand(1);

        overview.controller.ApplyFilter(key, true);
        QCOMPARE(overview.SelectedOnTiles(), selected);
        QCOMPARE(overview.controller.GetSelectedDevices(), selected);
        // The key is kept even when it has no filter: key 2 reads back as 2 although nothing is
        // selected.
        QCOMPARE(overview.controller.GetCurrentFilter(), key);
        QCOMPARE(overview.controller.GetFilterCandidateCount(key), candidates);
        QCOMPARE(int(overview.controller.GetFilterSelection(key).size()), candidates);
        for (const Transponder& item : Fixture) {
            QVERIFY(!overview.Properties(item.serial)->IsMarked());
        }
    }

    void modelChangesReJudgeOnlyWhatTheFilterSelected_data()
    {
        QTest::addColumn<int>("serial");
        QTest::addColumn<bool>("byHand");
        QTest::addColumn<int>("battery");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("candidate");
        // Each row starts from the low battery filter with 1 and 2 selected. Being selected and
        // being a candidate can differ: serial 2, deselected by hand, stays deselected at 35 but
        // is still a candidate, while serial 4, selected by hand, stays selected at 80 without
        // being one.
        QTest::newRow("no longer low") << 1 << false << 40 << false << false;
        QTest::newRow("still low") << 2 << false << 35 << true << true;
        QTest::newRow("now low") << 3 << false << 30 << true << true;
        QTest::newRow("deselected by hand, still low") << 2 << true << 35 << false << true;
        QTest::newRow("selected by hand, not low") << 4 << true << 80 << true << false;
        QTest::newRow("not eligible") << 5 << false << 5 << false << false;
    }

    void modelChangesReJudgeOnlyWhatTheFilterSelected()
    {
        QFETCH(int, serial);
        QFETCH(bool, byHand);
        QFETCH(int, battery);
        QFETCH(bool, selected);
        QFETCH(bool, candidate);
        Overview overview;
        overview.controller.ApplyFilter(SelectionControllerInterface::BATTERY_LOW, true);
        if (byHand) {
            overview.ToggleByHand(SerialNumber_t(serial));
        }
        // Created after the filter and the toggle, so it counts only what the update below emits.
        // One signal is expected in each row, even where the candidates stay the same.
        QSignalSpy changed(
            &overview.controller, &SelectionControllerInterface::PotentialFilterCandidatesHasChanged);

        overview.Model(SerialNumber_t(serial))->SetBatteryStatus(battery);
        overview.controller.OnDeviceUpdated(SerialNumber_t(serial));
        QCOMPARE(overview.Properties(SerialNumber_t(serial))->IsSelected(), selected);
        QCOMPARE(overview.controller.GetSelectedDevices().count(SerialNumber_t(serial)) == 1, selected);
        QCOMPARE(overview.controller.GetFilterSelection(3).count(SerialNumber_t(serial)) == 1, candidate);
        QCOMPARE(changed.size(), 1);
        // The all-filter keeps every eligible transponder as a candidate.
        QCOMPARE(overview.controller.GetFilterCandidateCount(1), 4);
    }

    void reportsCountsOfEveryChange()
    {
        Overview overview;
        SelectionController& controller = overview.controller;
        QSignalSpy counts(&controller, &SelectionControllerInterface::SelectedDevices);
        controller.OnSelected(1);
        controller.OnSelected(1);
        controller.OnSelected(2);
        controller.OnDiscoveredDevicesUpdate(99);
        controller.OnLanguageChanged();
        // Each entry is selected count and discovered count. Selecting 1 twice reports again but
        // counts once, and the last two calls only repeat 2 of 5. The five include the transponder
        // that is not eligible.
        const QList<QList<QVariant>> expected = { { 1, 5 }, { 1, 5 }, { 2, 5 }, { 2, 5 }, { 2, 5 } };
        QCOMPARE(counts, expected);

        // Deselecting on the screen leaves the candidates; losing the transponder removes it.
        counts.clear();
        // Two serials go in one call and cause one report, not one per serial.
        controller.OnDeselectDevices({ 1, 2 });
        QCOMPARE(counts.size(), 1);
        QCOMPARE(counts.at(0), (QList<QVariant> { 0, 5 }));
        QCOMPARE(controller.GetFilterCandidateCount(3), 2);
        // The model drops the transponder before the controller does, so that the controller's
        // report already shows 4 discovered.
        overview.model.RemoveLostDevices({ 1 });
        controller.RemoveLostDevices({ 1 });
        QCOMPARE(controller.GetFilterSelection(3), (Serials { 2 }));
        QCOMPARE(controller.GetFilterCandidateCount(1), 3);
        QCOMPARE(counts.last(), (QList<QVariant> { 0, 4 }));

        // Deselect all reaches the tiles, which report back.
        controller.ApplyFilter(1, true);
        // Serial 1 is gone and 5 is not eligible, which leaves three.
        QCOMPARE(controller.GetSelectedDevices(), (Serials { 2, 3, 4 }));
        controller.DeselectAll();
        QVERIFY(controller.GetSelectedDevices().empty());
        QVERIFY(overview.SelectedOnTiles().empty());
        QCOMPARE(counts.last(), (QList<QVariant> { 0, 4 }));
    }

    // A filter selects inside the model's walk, under its lock; the screen answers each selection
    // by asking the controller and the model for counts and properties, on the same thread.
    void countsMayBeAskedDuringAWalk()
    {
        Overview overview;
        int answered = 0;
        QStringList wrong;
        connect(&overview.controller, &SelectionControllerInterface::SelectedDevices, this,
            [&](int selected, int discovered) {
                // Runs inside the emitting call, as both objects live on this thread; a lock that
                // the same thread cannot take again would hang here. Mismatches are collected in a
                // list because a failing QCOMPARE would return only from this lambda and not from
                // the test.
                ++answered;
                const int onTiles = int(overview.SelectedOnTiles().size());
                const int count = overview.model.GetDeviceCount();
                const int candidates = overview.controller.GetFilterCandidateCount(3);
                if (selected != onTiles || discovered != 5 || count != 5 || candidates != 2) {
                    wrong << QStringLiteral("%1/%2 %3 %4 %5")
                                 .arg(selected)
                                 .arg(onTiles)
                                 .arg(discovered)
                                 .arg(count)
                                 .arg(candidates);
                }
            });
        overview.controller.ApplyFilter(1, true);
        QCOMPARE(overview.SelectedOnTiles(), (Serials { 1, 2, 3, 4 }));
        overview.controller.ApplyFilter(3, true);
        QCOMPARE(overview.SelectedOnTiles(), (Serials { 1, 2 }));
        overview.controller.OnDeviceUpdated(2);
        // One report per call would give just three. More than ten shows that single selections
        // report as well, and that the list of mismatches is not empty merely because nobody
        // asked.
        QVERIFY(answered > 10);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral(", "))));
    }

private:
    MemorySettings* settings = nullptr;
};

QC_TEST_MAIN(TestSelectionController)
#include "tst_selectioncontroller.moc"
