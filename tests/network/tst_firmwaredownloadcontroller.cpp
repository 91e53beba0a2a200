/*
 * Runs FirmwareDownloadController against a local fake back end and follows the path from version
 * check over file download to the stored file and its ledger entry. A test first scripts the
 * answers, then constructs a controller, which starts the check by itself, and finally runs the
 * event loop until LatestFirmwareAvailable or a certain log line arrives. The back end and the
 * installed NetworkManager are shared by the whole run, so init() empties the folders and the
 * request record to keep files and counts of one test out of the next.
 */
#include "FirmwareTestHelpers.h"
#include "MemorySettings.h"

#include "network/DownloadTarget.h"
#include "network/FirmwareDownloadController.h"
#include "network/NetworkManager.h"
#include "support/FakeBackEnd.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>
#include <QSslConfiguration>

using namespace FirmwareTest;

namespace {
using TargetMaker = std::function<Target*()>;
}
// QFETCH passes table cells through QVariant, which needs the type registered. The macro
// specialises a Qt template and so has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(TargetMaker)

class TestFirmwareDownloadController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_backEnd.Start());
        // Version addresses are built from gatewayAPI, so it must point at the running fake server
        // before the first controller is constructed.
        MemorySettings::Install()->SetValue(QStringLiteral("gatewayAPI"), m_backEnd.BaseAddress());
        NetworkManagerInterface::Install([] { return new NetworkManager(); });
    }

    void init()
    {
        TestEnvironment::ClearFolders();
        m_backEnd.ClearRequests();
    }

    // Undoes the Install in initTestCase(). The controllers are locals of the tests, so none is
    // left to use the instance by now.
    void cleanupTestCase() { NetworkManagerInterface::DeleteInstance(); }

    void eachTargetIsCheckedDownloadedVerifiedAndRecorded_data()
    {
        // The rows hold makers instead of targets because the test needs two separate instances
        // per row: one to ask for paths and names, and one to hand to the DownloadTarget.
        QTest::addColumn<TargetMaker>("makeTarget");
        QTest::newRow("tarvo") << TargetMaker([] { return new TarvoTarget; });
        QTest::newRow("transponder") << TargetMaker([] { return new TransponderTarget; });
        QTest::newRow("belmix") << TargetMaker([] { return new BelmixTarget; });
        QTest::newRow("corvane cc") << TargetMaker([] { return new CorvaneCCTarget; });
        QTest::newRow("corvane bl") << TargetMaker([] { return new CorvaneBLTarget; });
        QTest::newRow("timer communicator") << TargetMaker([] { return new VistrelTimerCommunicatorTarget; });
        QTest::newRow("timer transponder") << TargetMaker([] { return new VistrelTimerTransponderTarget; });
    }

    void eachTargetIsCheckedDownloadedVerifiedAndRecorded()
    {
        QFETCH(TargetMaker, makeTarget);
        const std::unique_ptr<Target> probe(makeTarget());
        // The content is derived from the file name, so the rows serve different bytes with
        // different checksums. The tarvo row, for instance, serves "image of v9_tarvo.dat".
        const QByteArray image = "image of " + probe->GetFileName().toLatin1();
        const QString filePath = "files/" + probe->GetFileName();
        m_backEnd.SetResponse(probe->GetVersionPath(),
            FakeResponse::Json(VersionAnswer("3.1", image, m_backEnd.Url(filePath))));
        m_backEnd.SetResponse(filePath, FakeResponse::Text(image, 200, "application/octet-stream"));

        FirmwareDownloadController controller(new DownloadTarget(makeTarget()), &m_factory);
        QCOMPARE(controller.GetFileName(), probe->GetFileName());
        // Connecting the spy after construction is early enough, since the signal depends on
        // network answers that are handled in the event loop, which first runs inside wait().
        QSignalSpy latest(&controller, &FirmwareDownloadController::LatestFirmwareAvailable);
        QVERIFY(latest.wait(10000));
        QCOMPARE(latest.first().first().toString(), QStringLiteral("3.1"));
        QCOMPARE(m_backEnd.Count(probe->GetVersionPath()), 1);
        QCOMPARE(m_backEnd.Count(filePath), 1);
        QCOMPARE(ReadAppFile(probe->GetFileName()), image);
        // Tarvo and transponder share the ledger group "Default" and both rows announce 3.1.
        // Without the cleanup in init(), which runs before each row, the entry of the first could
        // satisfy this check for the second.
        QCOMPARE(Ledger(probe->GetName(), "version"), QStringLiteral("3.1"));
        QCOMPARE(Ledger(probe->GetName(), "checksum"), Md5(image));
    }

    void aRestartWithMatchingFilesDownloadsNothing()
    {
        const QByteArray image("communicator image");
        ServeCommunicator("8", image, image);
        {
            // The inner scope destroys the first controller before the second is made, as a
            // restart would. What the second one knows must then come from disk.
            FirmwareDownloadController first(
                new DownloadTarget(new VistrelTimerCommunicatorTarget), &m_factory);
            QSignalSpy latest(&first, &FirmwareDownloadController::LatestFirmwareAvailable);
            QVERIFY(latest.wait(10000));
        }
        FirmwareDownloadController second(new DownloadTarget(new VistrelTimerCommunicatorTarget), &m_factory);
        QSignalSpy latest(&second, &FirmwareDownloadController::LatestFirmwareAvailable);
        QVERIFY(latest.wait(10000));
        QCOMPARE(latest.first().first().toString(), QStringLiteral("8"));
        // Both controllers ask for the version, but the file is fetched once: the second finds the
        // stored file and ledger in agreement with the answer, and still announces version 8.
        QCOMPARE(m_backEnd.Count(CommunicatorVersionPath), 2);
        QCOMPARE(m_backEnd.Count(CommunicatorFilePath), 1);
    }

    void aBadDownloadKeepsTheOldFileAndLedger()
    {
        const QByteArray oldImage("communicator v7");
        WriteAppFile("vistreltimer_communicator.upd", oldImage);
        // The old file and its ledger entry agree at the start, so a change in either can only
        // come from the rejected download.
        SetLedger("VistrelTimerCommunicator", "7", Md5(oldImage));
        ServeCommunicator("8", "communicator v8", "communicator v8 but damaged");

        LogCapture log;
        FirmwareDownloadController controller(
            new DownloadTarget(new VistrelTimerCommunicatorTarget), &m_factory);
        QSignalSpy latest(&controller, &FirmwareDownloadController::LatestFirmwareAvailable);
        // A rejected download gives no signal to wait for. The log line marks the moment the file
        // was turned down, after which the old state can be compared.
        QTRY_COMPARE_WITH_TIMEOUT(
            log.Count("Removed downloaded, incorrect CRC:", "kx.device.upgrade"), 1, 10000);
        QCOMPARE(latest.count(), 0);
        QCOMPARE(ReadAppFile("vistreltimer_communicator.upd"), oldImage);
        QCOMPARE(Ledger("VistrelTimerCommunicator", "version"), QStringLiteral("7"));
        QCOMPARE(Ledger("VistrelTimerCommunicator", "checksum"), Md5(oldImage));
    }

    void aFailedDownloadEmitsNothing()
    {
        const QByteArray image("communicator v8");
        ServeCommunicator("8", image, image);
        // Replaces the good file answer that ServeCommunicator() has just set, so it has to come
        // after that call. The version check still succeeds and the download itself fails.
        m_backEnd.SetResponse(CommunicatorFilePath, FakeResponse::Status(500));
        LogCapture log;
        FirmwareDownloadController controller(
            new DownloadTarget(new VistrelTimerCommunicatorTarget), &m_factory);
        QSignalSpy latest(&controller, &FirmwareDownloadController::LatestFirmwareAvailable);
        QTRY_COMPARE_WITH_TIMEOUT(log.Count("OnRetrievedFirmwareVersion", "kx.server"), 1, 10000);
        QCOMPARE(latest.count(), 0);
        QCOMPARE(ReadAppFile("vistreltimer_communicator.upd"), QByteArray("<missing>"));
        QCOMPARE(Ledger("VistrelTimerCommunicator", "version"), QString());
    }

    void anAnswerWithoutAVersionIsAFailedCheck_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("localFile");
        QTest::newRow("maintenance page, no file") << QByteArray("<html>Back soon</html>") << false;
        QTest::newRow("object without number, no file") << QByteArray("{\"md5sum\":\"abc\"}") << false;
        // With a file in place, a broken answer must neither remove it nor lead to a new download.
        QTest::newRow("maintenance page, stored file") << QByteArray("<html>Back soon</html>") << true;
    }

    void anAnswerWithoutAVersionIsAFailedCheck()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, localFile);
        const QByteArray image("communicator v7");
        if (localFile) {
            WriteAppFile("vistreltimer_communicator.upd", image);
            SetLedger("VistrelTimerCommunicator", "7", Md5(image));
        }
        m_backEnd.SetResponse(CommunicatorVersionPath, FakeResponse::Text(answer, 200, "text/html"));
        LogCapture log;
        FirmwareDownloadController controller(
            new DownloadTarget(new VistrelTimerCommunicatorTarget), &m_factory);
        QSignalSpy latest(&controller, &FirmwareDownloadController::LatestFirmwareAvailable);
        QTRY_COMPARE_WITH_TIMEOUT(
            log.Count(
                "Firmware version check failed, no version in the answer for: \"VistrelTimerCommunicator\"",
                "kx.device.upgrade"),
            1, 10000);
        // Gives a signal or request that was still queued the chance to show up before its absence
        // is checked.
        QCoreApplication::processEvents();
        QCOMPARE(latest.count(), 0);
        // A failed check must not be reported as being up to date. The single request below is the
        // version check, so no download was tried.
        QCOMPARE(log.Count("No new version available"), 0);
        QCOMPARE(m_backEnd.Requests().size(), 1);
        QCOMPARE(ReadAppFile("vistreltimer_communicator.upd"), localFile ? image : QByteArray("<missing>"));
    }

    void aFileServedOverHttpsIsFetched()
    {
        FakeBackEnd files(FakeBackEnd::Scheme::Https);
        QVERIFY(files.Start());
        const QSslConfiguration previous = QSslConfiguration::defaultConfiguration();
        QSslConfiguration trusting = previous;
        trusting.addCaCertificate(files.Certificate());
        // Requests without an SSL configuration of their own use the default one, so the test
        // certificate has to be added there before the controller sends anything.
        QSslConfiguration::setDefaultConfiguration(trusting);

        const QByteArray image("communicator over https");
        // The version answer comes over HTTP and the file over HTTPS. The address carries a query,
        // while the answer below is registered under the bare path.
        m_backEnd.SetResponse(
            CommunicatorVersionPath, FakeResponse::Json(VersionAnswer("9", image, files.Url("c.upd?sig=1"))));
        files.SetResponse(
            QStringLiteral("c.upd"), FakeResponse::Text(image, 200, "application/octet-stream"));
        FirmwareDownloadController controller(
            new DownloadTarget(new VistrelTimerCommunicatorTarget), &m_factory);
        QSignalSpy latest(&controller, &FirmwareDownloadController::LatestFirmwareAvailable);
        const bool arrived = latest.wait(10000);
        // Restored before QVERIFY, because a failing QVERIFY leaves the function at once and later
        // tests would then run with the extended trust list.
        QSslConfiguration::setDefaultConfiguration(previous);
        QVERIFY(arrived);
        QCOMPARE(files.Count(QStringLiteral("c.upd")), 1);
        QCOMPARE(ReadAppFile("vistreltimer_communicator.upd"), image);
    }

    void aDownloadAddressOutsideHttpsIsRefused()
    {
        m_backEnd.SetResponse(CommunicatorVersionPath,
            FakeResponse::Json(VersionAnswer("8", "x", QStringLiteral("file:///etc/hostname"))));
        LogCapture log;
        FirmwareDownloadController controller(
            new DownloadTarget(new VistrelTimerCommunicatorTarget), &m_factory);
        QSignalSpy latest(&controller, &FirmwareDownloadController::LatestFirmwareAvailable);
        QTRY_COMPARE_WITH_TIMEOUT(log.Count("Refused download address", "kx.device.upgrade"), 1, 10000);
        QCOMPARE(latest.count(), 0);
        // The one request is the version check; the refused address led to no further traffic.
        QCOMPARE(m_backEnd.Requests().size(), 1);
    }

    void skipCheckForUpgradeSendsNothing()
    {
        {
            // The braces matter: the QSettings destructor writes the value to disk before the
            // controller is constructed.
            QSettings ini(AppDirFile(QStringLiteral("settings.ini")), QSettings::IniFormat);
            ini.setValue(QStringLiteral("SkipCheckForUpgrade"), true);
        }
        FirmwareDownloadController skipped(
            new DownloadTarget(new VistrelTimerCommunicatorTarget), &m_factory);
        QSignalSpy latest(&skipped, &FirmwareDownloadController::LatestFirmwareAvailable);
        // The setting must be gone before the later controller is constructed, or that one would
        // skip its check too and the wait for its request would time out.
        QFile::remove(AppDirFile(QStringLiteral("settings.ini")));

        // A request made later goes out after any the skipped controller could have queued.
        const QByteArray image("timer transponder");
        m_backEnd.SetResponse(QStringLiteral("version/vistrelTimer/transponder"),
            FakeResponse::Json(VersionAnswer("1", image, m_backEnd.Url("t"))));
        FirmwareDownloadController later(new DownloadTarget(new VistrelTimerTransponderTarget), &m_factory);
        QVERIFY(m_backEnd.WaitForRequestsTo(QStringLiteral("version/vistrelTimer/transponder"), 1));
        QCoreApplication::processEvents();
        QCOMPARE(m_backEnd.Count(CommunicatorVersionPath), 0);
        QCOMPARE(latest.count(), 0);
    }

private:
    // The checksum in the version answer is taken from announced, while served is what the file
    // address returns. Equal arguments give a good download, different ones a checksum mismatch.
    void ServeCommunicator(const QString& version, const QByteArray& announced, const QByteArray& served)
    {
        m_backEnd.SetResponse(CommunicatorVersionPath,
            FakeResponse::Json(VersionAnswer(version, announced, m_backEnd.Url(CommunicatorFilePath))));
        m_backEnd.SetResponse(
            CommunicatorFilePath, FakeResponse::Text(served, 200, "application/octet-stream"));
    }

    const QString CommunicatorVersionPath = QStringLiteral("version/vistrelTimer/communicator");
    const QString CommunicatorFilePath = QStringLiteral("files/communicator.upd");
    FakeBackEnd m_backEnd;
    // Controllers receive the address of this factory, so it is a member and outlives the
    // controllers local to the tests.
    Factory m_factory;
};

QC_TEST_MAIN(TestFirmwareDownloadController)
#include "tst_firmwaredownloadcontroller.moc"
