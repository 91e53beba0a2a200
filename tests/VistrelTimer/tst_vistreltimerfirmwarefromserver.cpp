/*
 * Runs a firmware upgrade from end to end: a fake back end serves version answers and image files,
 * download controllers fetch them, and upgrade controllers flash them onto an emulated cradle and
 * its transponders. The version travels from downloader to upgrader over a signal connection,
 * while the image is opened by name from the application folder. The cradle is flashed first and
 * the transponders only once it has completed, because both upgrades share one controller.
 */
#include "support/EmulatedUsb.h"
#include "support/FakeBackEnd.h"
#include "support/TestEnvironment.h"
#include "support/VistrelCradleEmulatorUploads.h"

#include "VistrelTimer/CradleRig.h"
#include "VistrelTimer/VistrelCradleUpgrade.h"
#include "VistrelTimer/VistrelTransponderUpgrade.h"
#include "core/File.h"
#include "core/Paths.h"
#include "network/DownloadTarget.h"
#include "network/FirmwareDownloadController.h"
#include "network/FirmwareTargets.h"
#include "network/MemorySettings.h"
#include "network/NetworkManager.h"

#include <QCryptographicHash>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

namespace {
// Byte i is (i * seed + 5) & 0xff, so seed 29 starts 5, 34, 63. The two images differ in seed and
// size, so flashing the wrong one fails the byte comparison.
QByteArray Image(int size, int seed)
{
    QByteArray image;
    for (int i = 0; i < size; ++i) {
        image.append(char((i * seed + 5) & 0xff));
    }
    return image;
}

// The checksum is computed from the same bytes that are served under the URL, so an image can
// change without a second edit here.
QJsonObject VersionAnswer(const QString& number, const QByteArray& file, const QString& url)
{
    return { { "number", number },
        { "md5sum", QString::fromLatin1(QCryptographicHash::hash(file, QCryptographicHash::Md5).toHex()) },
        { "url", url } };
}
}

// The cradle and its transponders flashed from the files that the download controllers fetched.
class TestVistrelTimerFirmwareFromServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        RegisterSerialNumberMetaTypes();
        QVERIFY(m_backEnd.Start());
        // The address is taken only after the back end has started, and stored before any
        // controller is made.
        MemorySettings::Install()->SetValue(QStringLiteral("gatewayAPI"), m_backEnd.BaseAddress());
        NetworkManagerInterface::Install([] { return new NetworkManager(); });
        TestEnvironment::ClearFolders();
    }

    void cleanupTestCase() { NetworkManagerInterface::DeleteInstance(); }

    void flashesTheCradleAndItsTranspondersFromTheDownloadedFiles()
    {
        const QByteArray cradleImage = Image(96, 29);
        const QByteArray transponderImage = Image(48, 71);
        // All four answers are registered before a download controller exists, so its first
        // request already finds them.
        m_backEnd.SetResponse(QStringLiteral("version/vistrelTimer/communicator"),
            FakeResponse::Json(VersionAnswer("1.3", cradleImage, m_backEnd.Url("files/communicator.upd"))));
        m_backEnd.SetResponse(QStringLiteral("files/communicator.upd"),
            FakeResponse::Text(cradleImage, 200, "application/octet-stream"));
        m_backEnd.SetResponse(QStringLiteral("version/vistrelTimer/transponder"),
            FakeResponse::Json(
                VersionAnswer("2.8", transponderImage, m_backEnd.Url("files/transponder.upd"))));
        m_backEnd.SetResponse(QStringLiteral("files/transponder.upd"),
            FakeResponse::Text(transponderImage, 200, "application/octet-stream"));

        UsbTestbed bed;
        QVERIFY(bed.IsActive());
        VistrelCradleUploadEmulator cradle(bed.AddSerialDevice(VistrelCradleEmulator::ProductId));
        cradle.AddTransponders(3, 7001);
        CradleRig rig;
        QTRY_COMPARE_WITH_TIMEOUT(rig.listener->found.size(), 3, 15000);
        // The installed version has to be known before the upgrade controllers are created; it is
        // the 1.2 that the notice is checked against later.
        QTRY_COMPARE_WITH_TIMEOUT(rig.Model()->GetFirmwareVersion(), QString("1.2"), 5000);

        CradleFirmwareUpgradeController cradleUpgrade(rig.controller);
        VistrelTimerFirmwareUpgradeController transponderUpgrade(rig.controller);
        QSignalSpy cradleNotice(&cradleUpgrade, &CradleFirmwareUpgradeController::NotifyUpdateAvailable);
        QSignalSpy outdated(
            &transponderUpgrade, &VistrelTimerFirmwareUpgradeControllerInterface::FoundOutdatedVistrels);
        FirmwareDownloadController cradleFiles(
            new DownloadTarget(new VistrelTimerCommunicatorTarget), &rig.factory);
        FirmwareDownloadController transponderFiles(
            new DownloadTarget(new VistrelTimerTransponderTarget), &rig.factory);
        // No event loop runs between creating the download controllers and these connections, so a
        // version that arrives through the network cannot slip past them.
        connect(&cradleFiles, &FirmwareDownloadController::LatestFirmwareAvailable, &cradleUpgrade,
            &CradleFirmwareUpgradeController::SetLatestAvailableFirmwareVersion);
        connect(&transponderFiles, &FirmwareDownloadController::LatestFirmwareAvailable, &transponderUpgrade,
            &VistrelTimerFirmwareUpgradeController::SetLatestAvailableFirmwareVersion);
        QTRY_COMPARE_WITH_TIMEOUT(cradleNotice.size(), 1, 10000);
        // The installed version comes first, then the offered one.
        QCOMPARE(cradleNotice.first(), (QList<QVariant> { QString("1.2"), QString("1.3") }));
        // The signal may fire several times while transponders are still being judged, so only the
        // latest count matters.
        QTRY_VERIFY_WITH_TIMEOUT(!outdated.isEmpty() && outdated.last().at(0).toInt() == 3, 15000);

        QSignalSpy cradleDone(&cradleUpgrade, &CradleFirmwareUpgradeController::Completed);
        // The upgrade gets a pointer to this local object, so the wait for completion must stay in
        // the same scope.
        File cradleFile(AppDirFile(cradleFiles.GetFileName()));
        cradleUpgrade.StartUpgrade(&cradleFile);
        QTRY_COMPARE_WITH_TIMEOUT(cradleDone.size(), 1, 15000);
        QCOMPARE(cradle.cradleFlash.image, cradleImage);

        QSignalSpy transpondersDone(&transponderUpgrade, &VistrelTimerFirmwareUpgradeController::Completed);
        File transponderFile(AppDirFile(transponderFiles.GetFileName()));
        transponderUpgrade.StartUpgrade(&transponderFile);
        QTRY_COMPARE_WITH_TIMEOUT(transpondersDone.size(), 1, 30000);
        QCOMPARE(transpondersDone.first(), (QList<QVariant> { 3u, 0u }));
        for (auto& [serial, flash] : cradle.transponderFlash) {
            QCOMPARE(flash.image, transponderImage);
            QVERIFY(flash.complete);
            QCOMPARE(flash.errors, QStringList());
        }
        // The loop above would also pass on an empty map; this proves that three flashes were
        // compared.
        QCOMPARE(int(cradle.transponderFlash.size()), 3);
        QVERIFY(!rig.controller->IsTransponderFirmwareModeActive());
    }

private:
    FakeBackEnd m_backEnd;
};

QC_TEST_MAIN(TestVistrelTimerFirmwareFromServer)
#include "tst_vistreltimerfirmwarefromserver.moc"
