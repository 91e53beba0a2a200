#pragma once

#include "support/TestFactory.h"
#include "support/VistrelCradleEmulator.h"

#include "VistrelTimer/VistrelCradleController.h"
#include "VistrelTimer/VistrelTimerCradleModel.h"
#include "VistrelTimer/VistrelTimerFactory.h"

#include <QElapsedTimer>
#include <QThread>

#include <set>

// What the cradle controller reported, received on the test thread (the controller emits on its
// own thread; these connections are queued).
class CradleListener : public QObject {
    Q_OBJECT
public:
    explicit CradleListener(DeviceScannerInterface* scanner)
    {
        connect(scanner, &DeviceScannerInterface::ConnectedWithDeviceScanner, this, [this] { ++connected; });
        connect(scanner, &DeviceScannerInterface::LostDeviceScanner, this, [this] { ++cradleLost; });
        connect(scanner, &DeviceScannerInterface::FoundNewDevice, this,
            [this](SerialNumber_t serial) { found.append(serial); });
        connect(scanner, &DeviceScannerInterface::LostDevice, this,
            [this](SerialNumber_t serial) { lostOne.append(serial); });
        connect(scanner, &DeviceScannerInterface::LostDevices, this,
            [this](std::set<SerialNumber_t> devices) { lost.append(devices); });
        connect(static_cast<VistrelCradleController*>(scanner), &VistrelCradleController::DiscoveredDevices,
            this, [this](int count) { counts.append(count); });
    }

    int connected = 0;
    int cradleLost = 0;
    QList<SerialNumber_t> found;
    QList<SerialNumber_t> lostOne;
    QList<std::set<SerialNumber_t>> lost;
    QList<int> counts;
};

// The cradle controller as the timer overview runs it: made by the timer factory on the test
// thread, moved to its "ScanningThread", ended by Stop, a join and the deletion.
class CradleRig {
public:
    CradleRig()
        : timerFactory(&factory)
    {
        controller = static_cast<VistrelCradleController*>(timerFactory.CreateDeviceScanner(nullptr));
        listener = new CradleListener(controller);
        scanning.setObjectName(QStringLiteral("ScanningThread"));
        controller->moveToThread(&scanning);
        scanning.start();
    }
    ~CradleRig() { End(); }

    VistrelTimerCradleModel* Model()
    {
        return static_cast<VistrelTimerCradleModel*>(controller->GetDeviceScannerModel());
    }

    // Ends the controller; returns how long it took, or -1 when it did not end in time.
    qint64 End()
    {
        if (!controller) {
            return 0;
        }
        QElapsedTimer clock;
        clock.start();
        const bool stopped = controller->Stop();
        scanning.quit();
        const bool joined = scanning.wait(10000);
        delete listener;
        listener = nullptr;
        delete controller;
        controller = nullptr;
        return stopped && joined ? clock.elapsed() : -1;
    }

    TestFactory factory;
    VistrelTimerFactory timerFactory;
    QThread scanning;
    VistrelCradleController* controller = nullptr;
    CradleListener* listener = nullptr;
};
