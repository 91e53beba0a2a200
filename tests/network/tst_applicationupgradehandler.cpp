/*
 * Drives the upgrade handler through a version check and a setup download against a fake back end.
 * The handler asks for the version answer, announces a differing version, and on request downloads
 * the offered setup, which it stores and announces only if it is intact. The back end, the
 * counting network client and the file factory are shared by all tests, so init clears their
 * state, while each test creates its own handler. A download test must first let the handler
 * receive an offer, because that answer supplies the address and checksum for the download.
 */
#include "FirmwareTestHelpers.h"
#include "MemorySettings.h"

#include "core/AppSettingsInterface.h"
#include "core/SetupInstaller.h"
#include "network/ApplicationUpgradeHandler.h"
#include "network/NetworkManager.h"
#include "support/FakeBackEnd.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QSignalSpy>

using namespace FirmwareTest;

// Lets a whole response serve as a test data column, which QFETCH later reads back by type.
Q_DECLARE_METATYPE(FakeResponse)

namespace {
// The real HTTP client, counting the simple GETs asked of it and the replies whose finished
// handlers (the caller's first) have all run.
class CountingNetworkManager : public NetworkManager {
public:
    // Direct connections run in the order they were made. The caller's callback connects its own
    // finished handler first and the counter is connected after it, so when handledReplies rises
    // the handler under test has already dealt with the reply. The request count rises at the call
    // itself, before any network traffic, so a test can check it without waiting.
    void GetSimpleRequest(const QString& address, RegisterReplyCallback callback) override
    {
        ++requests;
        NetworkManager::GetSimpleRequest(address, [this, callback](QNetworkReply* reply) {
            callback(reply);
            QObject::connect(reply, &QNetworkReply::finished, this, [this] { ++handledReplies; });
        });
    }

    int requests = 0;
    int handledReplies = 0;
};

const QString VersionPath = QStringLiteral("version/QUELIXConnect/windows");
const QString SetupPath = QStringLiteral("files/setup.exe");
}

class TestApplicationUpgradeHandler : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The order matters: the server must be started before its address is known, and the address
    // must be stored before the application settings are first used. The comparison at the end is
    // that first use, and it confirms that version checks will reach the fake server.
    void initTestCase()
    {
        QVERIFY(m_backEnd.Start());
        // The application settings read the gateway once, when they are first used.
        MemorySettings::Install()->SetValue(QStringLiteral("gatewayAPI"), m_backEnd.BaseAddress());
        QCOMPARE(AppSettingsInterface::Instance()->GetVersionCheckUrl(), m_backEnd.Url(VersionPath));
    }

    // The client outlives each test, so its counters have to start at zero again for the exact
    // counts below to hold. Emptying the folders also removes a settings.ini or setup file left by
    // an earlier test.
    void init()
    {
        TestEnvironment::ClearFolders();
        m_backEnd.ClearRequests();
        m_network.requests = 0;
        m_network.handledReplies = 0;
        m_factory.fault = FileFaultFactory::Fault::None;
    }

    void versionAnswer_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("outdated");
        QTest::addColumn<QString>("minimum");
        QTest::addColumn<bool>("invalid");
        const auto answer = [](QJsonObject object) { return QJsonDocument(object).toJson(); };
        const QJsonObject base { { "md5sum", "0123" }, { "url", "https://x.example/s.exe" } };
        QJsonObject same = base;
        same["number"] = "5.3.0";
        QJsonObject higher = base;
        higher["number"] = "5.4.0";
        higher["minimum_number"] = "5.2.0";
        // A lower number counts as outdated too. The rows expect silence for 5.3.0 but an
        // announcement for both 5.4.0 and 5.2.9, so the check is for a different version and not
        // for a newer one.
        QJsonObject lower = base;
        lower["number"] = "5.2.9";
        lower["minimum_number"] = "5.0.0";
        QJsonObject noMinimum = base;
        noMinimum["number"] = "6.0.0";
        QJsonObject noChecksum { { "number", "6.0.0" }, { "url", "https://x.example/s.exe" } };
        QTest::newRow("same version") << answer(same) << false << "" << false;
        QTest::newRow("higher") << answer(higher) << true << "5.2.0" << false;
        QTest::newRow("lower") << answer(lower) << true << "5.0.0" << false;
        QTest::newRow("no minimum") << answer(noMinimum) << true << "" << false;
        QTest::newRow("no md5sum") << answer(noChecksum) << false << "" << true;
        QTest::newRow("not json") << QByteArray("<html>") << false << "" << true;
    }

    void versionAnswer()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, outdated);
        QFETCH(QString, minimum);
        QFETCH(bool, invalid);
        m_backEnd.SetResponse(VersionPath, FakeResponse::Text(body, 200, "application/json"));
        ApplicationUpgradeHandler handler(&m_network, &m_factory);
        QSignalSpy spy(&handler, &ApplicationUpgradeHandler::MainSoftwareOutdated);
        LogCapture log;
        handler.RequestMainSoftwareVersion();
        // Waiting for the reply to be handled, and not for the signal, suits the rows that expect
        // no signal as well: once the counter is 1, a missing signal is a result and not merely a
        // late one.
        QTRY_COMPARE_WITH_TIMEOUT(m_network.handledReplies, 1, 10000);
        QCOMPARE(spy.count(), outdated ? 1 : 0);
        if (outdated) {
            QCOMPARE(spy.first().first().toString(), minimum);
        }
        QCOMPARE(log.Count("Invalid Json received when checking for Application upgrades:", "kx.general"),
            invalid ? 1 : 0);
    }

    void skipCheckForUpgradeStopsStartAndReconnectChecks()
    {
        ApplicationUpgradeHandler handler(&m_network, &m_factory);
        // A restored connection starts a version check by itself, which accounts for the one
        // request counted before the setting is written.
        emit m_network.ConnectionRestored();
        QCOMPARE(m_network.requests, 1);
        {
            // The inner scope destroys the QSettings object, which writes the value to disk before
            // the handler is asked to check again.
            QSettings ini(AppDirFile(QStringLiteral("settings.ini")), QSettings::IniFormat);
            ini.setValue(QStringLiteral("SkipCheckForUpgrade"), true);
        }
        handler.RequestMainSoftwareVersion();
        emit m_network.ConnectionRestored();
        QCOMPARE(m_network.requests, 1);
    }

    void aVerifiedSetupIsStoredAndAnnounced()
    {
        const QByteArray setup(200000, 's');
        ApplicationUpgradeHandler handler(&m_network, &m_factory);
        // The offer has to come first, since it gives the handler the address to fetch and the MD5
        // to compare the download with.
        Offer(handler, setup, m_backEnd.Url(SetupPath));
        m_backEnd.SetResponse(SetupPath, FakeResponse::Text(setup, 200, "application/octet-stream"));

        QSignalSpy downloaded(&handler, &ApplicationUpgradeHandler::NewSoftwareSetupDownloaded);
        QNetworkReply* seen = nullptr;
        handler.RequestDownloadSoftwareSetup([&seen](QNetworkReply* reply) { seen = reply; });
        QVERIFY(downloaded.wait(10000));
        QVERIFY(seen);
        QCOMPARE(downloaded.first().first().toString(), SetupInstallerPath());
        QCOMPARE(ReadAppFile(QStringLiteral("QuelixConnectSetup.exe")), setup);
    }

    void aFaultySetupDownloadLeavesNothing_data()
    {
        QTest::addColumn<FakeResponse>("answer");
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<QString>("category");
        const QByteArray setup(50000, 's');
        const auto served = [](const QByteArray& body) {
            return FakeResponse::Text(body, 200, "application/octet-stream");
        };
        const int none = int(FileFaultFactory::Fault::None);
        // The answer is complete as HTTP but holds 30000 of the 50000 bytes offered, so only the
        // checksum can tell that it is wrong.
        QTest::newRow("truncated") << served(setup.left(30000)) << none
                                   << "Downloaded setup software has checksum"
                                   << "kx.general";
        QTest::newRow("empty") << served(QByteArray()) << none
                               << "Received no data when downloading setup software"
                               << "kx.general";
        QTest::newRow("cut after its size")
            << FakeResponse::CutOff(setup, 20000) << none << "Received RemoteHostClosedError"
            << "kx.server";
        QTest::newRow("no size") << FakeResponse::WithoutSize(setup) << none
                                 << "Received setup software without its size"
                                 << "kx.general";
        // The faulty file stores 25000 of the 50000 bytes yet reports all of them as written. The
        // return value of the write hides the loss, so the handler has to check what was actually
        // stored.
        QTest::newRow("disk took half") << served(setup) << int(FileFaultFactory::Fault::ShortWrite)
                                        << "Stored setup software does not match the download"
                                        << "kx.general";
        QTest::newRow("not writable") << served(setup) << int(FileFaultFactory::Fault::NotWritable)
                                      << "Unable to store file on filesystem"
                                      << "kx.general";
    }

    void aFaultySetupDownloadLeavesNothing()
    {
        QFETCH(FakeResponse, answer);
        QFETCH(int, fault);
        QFETCH(QString, logLine);
        QFETCH(QString, category);
        m_factory.fault = static_cast<FileFaultFactory::Fault>(fault);
        ApplicationUpgradeHandler handler(&m_network, &m_factory);
        Offer(handler, QByteArray(50000, 's'), m_backEnd.Url(SetupPath));
        m_backEnd.SetResponse(SetupPath, answer);

        QSignalSpy downloaded(&handler, &ApplicationUpgradeHandler::NewSoftwareSetupDownloaded);
        QSignalSpy failed(&handler, &ApplicationUpgradeHandler::SoftwareSetupDownloadFailed);
        LogCapture log;
        handler.RequestDownloadSoftwareSetup([](QNetworkReply*) {});
        // Two replies are expected: the version answer fetched by Offer and the setup download
        // itself.
        QTRY_COMPARE_WITH_TIMEOUT(m_network.handledReplies, 2, 10000);
        QCOMPARE(log.Count(logLine, category), 1);
        QCOMPARE(downloaded.count(), 0);
        QCOMPARE(failed.count(), 1);
        // The folder was emptied before the test, so any file found here, even a partial one, was
        // left by the failed download.
        QCOMPARE(QDir(TestEnvironment::AppFolder()).entryList(QDir::Files), QStringList());
    }

    // Here the server closes the connection instead of serving the setup. The caller must still
    // get exactly one failure signal, as it would otherwise wait for a download that never ends.
    void aBrokenConnectionDuringTheDownloadLeavesNothing()
    {
        ApplicationUpgradeHandler handler(&m_network, &m_factory);
        Offer(handler, "setup", m_backEnd.Url(SetupPath));
        m_backEnd.SetResponse(SetupPath, FakeResponse::Closing());
        QSignalSpy downloaded(&handler, &ApplicationUpgradeHandler::NewSoftwareSetupDownloaded);
        QSignalSpy failed(&handler, &ApplicationUpgradeHandler::SoftwareSetupDownloadFailed);
        handler.RequestDownloadSoftwareSetup([](QNetworkReply*) {});
        QTRY_COMPARE_WITH_TIMEOUT(m_network.handledReplies, 2, 10000);
        QCOMPARE(downloaded.count(), 0);
        QCOMPARE(failed.count(), 1);
        QVERIFY(!QFile::exists(SetupInstallerPath()));
    }

    void aSetupAddressOutsideHttpsIsNeitherOfferedNorFetched()
    {
        ApplicationUpgradeHandler handler(&m_network, &m_factory);
        m_backEnd.SetResponse(VersionPath,
            FakeResponse::Json(
                { { "number", "5.4.0" }, { "md5sum", Md5("setup") }, { "url", "file:///tmp/setup.exe" } }));
        QSignalSpy outdated(&handler, &ApplicationUpgradeHandler::MainSoftwareOutdated);
        LogCapture log;
        // The answer has a different version number and a checksum, so the file address is the
        // only reason to refuse it. The refusal is logged and the version is not announced.
        handler.RequestMainSoftwareVersion();
        QTRY_COMPARE_WITH_TIMEOUT(m_network.handledReplies, 1, 10000);
        QCOMPARE(log.Count("Refused download address", "kx.device.upgrade"), 1);
        QCOMPARE(outdated.count(), 0);

        QSignalSpy failed(&handler, &ApplicationUpgradeHandler::SoftwareSetupDownloadFailed);
        handler.RequestDownloadSoftwareSetup([](QNetworkReply*) {});
        // The count is still the 1 from the version check, so the refused address was not kept for
        // a later download. The failure is signalled within the call, without waiting for the
        // network.
        QCOMPARE(m_network.requests, 1);
        QCOMPARE(failed.count(), 1);
    }

private:
    // Has the back end offer another version whose setup is these bytes at the address.
    void Offer(ApplicationUpgradeHandler& handler, const QByteArray& setup, const QString& url)
    {
        m_backEnd.SetResponse(VersionPath,
            FakeResponse::Json({ { "number", "5.4.0" }, { "md5sum", Md5(setup) }, { "url", url } }));
        // The spy is created before the request so that the signal cannot be missed. On return the
        // handler holds the offer, and one request and one handled reply have been counted, which
        // later counts in the calling test include.
        QSignalSpy outdated(&handler, &ApplicationUpgradeHandler::MainSoftwareOutdated);
        handler.RequestMainSoftwareVersion();
        QVERIFY(outdated.wait(10000));
    }

    // Handlers receive plain pointers to the client and the factory. As members of the test object
    // these outlive the handlers, which are local to each test.
    FakeBackEnd m_backEnd;
    CountingNetworkManager m_network;
    FileFaultFactory m_factory;
};

QC_TEST_MAIN(TestApplicationUpgradeHandler)
#include "tst_applicationupgradehandler.moc"
