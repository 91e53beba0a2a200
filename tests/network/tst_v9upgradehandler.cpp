/*
 * Drives the upgrade handler against a loopback back end that offers five firmware images, each
 * with a version answer and a file. A case sets what is served, may put files and ledger records
 * on disk, calls the handler and then compares the recorded request paths, the files and the
 * ledger. Belmix, CorvaneCC and CorvaneBL form a chain handled in that order and as a whole, while
 * Tarvo and the transponder have flows of their own. The back end, network manager and factory
 * live for the whole run, so init() has to undo what an earlier case served or stored.
 */
#include "FirmwareTestHelpers.h"
#include "MemorySettings.h"

#include "network/DownloadTarget.h"
#include "network/NetworkManager.h"
#include "network/V9UpgradeFrameInterface.h"
#include "network/V9UpgradeHandler.h"
#include "support/FakeBackEnd.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>

using namespace FirmwareTest;

namespace {
// The V9 device frame as the handler sees it.
class FakeFrame : public V9UpgradeFrameInterface {
public:
    bool GetCanCommState() override { return linkOpen; }
    void ShowTarvoFirmwareUpdateRequired() override { ++updateRequiredCalls; }

    // Chooses the route of a Tarvo download: closed ends in the USB signal, open in the serial
    // one.
    bool linkOpen = false;
    int updateRequiredCalls = 0;
};

// The paths have no leading slash, as Paths() returns them. The file name is the one on disk, and
// the group is the ledger section for the version and checksum.
struct Image {
    QString versionPath;
    QString filePath;
    QString fileName;
    QString group;
};

// Tarvo and the transponder name the same group, "Default", and the cases check that neither flow
// writes to it. The chain images below have a group each.
const Image Tarvo { "version/V9BrinFirmware/v9key", "files/tarvo.dat", "v9_tarvo.dat", "Default" };
const Image Transponder { "version/V9BrinFirmware/transponder", "files/transponder.dat", "v9_transponder.dat",
    "Default" };
const Image Belmix { "version/V9BrinFirmware/belmix", "files/belmix.dat", "firmware_belmix.dat", "Belmix" };
const Image CorvaneCC { "version/V9BrinFirmware/corvanecc", "files/cc.dat", "firmware_corvane_cc.dat",
    "CorvaneCC" };
const Image CorvaneBL { "version/V9BrinFirmware/corvanebl", "files/bl.dat", "firmware_corvane_bl.dat",
    "CorvaneBL" };

// Gives bytes such as "v9_tarvo.dat 1", which differ by image and version, so a file saved under
// the wrong name or from the wrong answer shows up in a comparison.
QByteArray Content(const Image& image, const QString& version)
{
    return (image.fileName + QLatin1Char(' ') + version).toLatin1();
}
}

class TestV9UpgradeHandler : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_backEnd.Start());
        m_settings = MemorySettings::Install();
        // Set once for the run, since the back end keeps its address from case to case.
        m_settings->SetValue(QStringLiteral("gatewayAPI"), m_backEnd.BaseAddress());
    }

    void init()
    {
        TestEnvironment::ClearFolders();
        m_backEnd.ClearRequests();
        // Assigned in place: link closed and counter at zero again.
        m_frame = FakeFrame();
        // Serves version 1 of each image without delay, which replaces an error status, damaged
        // file or delay set by an earlier case.
        for (const Image* image : { &Tarvo, &Transponder, &Belmix, &CorvaneCC, &CorvaneBL }) {
            Serve(*image, "1");
        }
    }

    void matchingBelmixAndCorvaneFilesAreNotDownloaded()
    {
        // Files and matching ledger records must be there before the handler is asked what is
        // available.
        InstallChain("1");
        V9UpgradeHandler handler(&m_network, &m_factory);
        QVERIFY(handler.IsBelmixFirmwareAvailable());
        QVERIFY(handler.IsCorvaneFirmwareAvailable());
        QCOMPARE(handler.GetCorvaneCCVersion(), QStringLiteral("1"));

        LogCapture log;
        handler.CheckBelmixFirmwareVersions();
        // One line for each image of the chain, so 3 means that the last comparison is done.
        QTRY_COMPARE_WITH_TIMEOUT(log.Count("No new version available for:", "kx.device.upgrade"), 3, 10000);
        // Three version requests and no file request: equal versions cost no download.
        QCOMPARE(Paths(), QStringList({ Belmix.versionPath, CorvaneCC.versionPath, CorvaneBL.versionPath }));
        QCOMPARE(handler.GetState(), int(V9UpgradeHandler::STATE_IDLE));
    }

    void oneChangedImageDownloadsAllThreeOnce()
    {
        InstallChain("1");
        // Only this image differs from what is installed, yet all three files are expected to be
        // fetched.
        Serve(CorvaneCC, "2");
        V9UpgradeHandler handler(&m_network, &m_factory);

        handler.CheckBelmixFirmwareVersions();
        QTRY_COMPARE_WITH_TIMEOUT(Ledger("CorvaneBL", "checksum"), Md5(Content(CorvaneBL, "1")), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_backEnd.Count(CorvaneBL.filePath), 1, 10000);
        // The order matters too: all versions are asked before the first file is fetched.
        QCOMPARE(Paths(),
            QStringList({ Belmix.versionPath, CorvaneCC.versionPath, CorvaneBL.versionPath, Belmix.filePath,
                CorvaneCC.filePath, CorvaneBL.filePath }));
        QTRY_COMPARE_WITH_TIMEOUT(ReadAppFile(CorvaneCC.fileName), Content(CorvaneCC, "2"), 10000);
        // The ledger has to move along with the file, because a file counts as available only if
        // its record matches.
        QCOMPARE(Ledger("CorvaneCC", "version"), QStringLiteral("2"));
        QCOMPARE(Ledger("CorvaneCC", "checksum"), Md5(Content(CorvaneCC, "2")));

        QTRY_COMPARE_WITH_TIMEOUT(handler.GetState(), int(V9UpgradeHandler::STATE_IDLE), 10000);
        QVERIFY(handler.IsBelmixFirmwareAvailable());
        QVERIFY(handler.IsCorvaneFirmwareAvailable());

        // The files on disk now match the back end: a later check asks the versions only.
        m_backEnd.ClearRequests();
        handler.CheckBelmixFirmwareVersions();
        // CorvaneBL is asked last, so its request shows that the two before it went out as well.
        QTRY_COMPARE_WITH_TIMEOUT(m_backEnd.Count(CorvaneBL.versionPath), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(handler.GetState(), int(V9UpgradeHandler::STATE_IDLE), 10000);
        QCOMPARE(Paths(), QStringList({ Belmix.versionPath, CorvaneCC.versionPath, CorvaneBL.versionPath }));
    }

    void aChainWithAFailedFileDownloadsAgainNextTime()
    {
        InstallChain("1");
        Serve(CorvaneCC, "2");
        // The last file of the chain fails, after Belmix and CorvaneCC have been fetched.
        m_backEnd.SetResponse(CorvaneBL.filePath, FakeResponse::Status(500));
        V9UpgradeHandler handler(&m_network, &m_factory);

        handler.CheckBelmixFirmwareVersions();
        QTRY_COMPARE_WITH_TIMEOUT(m_backEnd.Count(CorvaneBL.filePath), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(handler.GetState(), int(V9UpgradeHandler::STATE_IDLE), 10000);
        // From here the counts cover the second check alone.
        m_backEnd.ClearRequests();
        handler.CheckBelmixFirmwareVersions();
        QTRY_COMPARE_WITH_TIMEOUT(m_backEnd.Count(CorvaneBL.filePath), 1, 10000);
        // CorvaneCC was already fetched in the first round; fetching it again shows that an
        // incomplete chain is repeated as a whole.
        QCOMPARE(m_backEnd.Count(CorvaneCC.filePath), 1);
    }

    void localFilesCountOnlyWhenTheLedgerRecordsThem()
    {
        // Files on disk whose content the ledger does not know are not trusted as flashable.
        for (const Image* image : { &Belmix, &CorvaneCC, &CorvaneBL }) {
            WriteAppFile(image->fileName, Content(*image, "1"));
        }
        {
            // This handler lives in its own block, so it is gone before the ledger is filled and
            // the next one starts afresh.
            V9UpgradeHandler handler(&m_network, &m_factory);
            QVERIFY(!handler.IsBelmixFirmwareAvailable());
            QVERIFY(!handler.IsCorvaneFirmwareAvailable());
        }
        SetLedger(Belmix.group, "1", Md5(Content(Belmix, "1")));
        // A checksum of other bytes: CorvaneCC has a record, but not for the file on disk. Corvane
        // needs both of its images, so the correct CorvaneBL record does not make it available,
        // while Belmix stands alone.
        SetLedger(CorvaneCC.group, "1", Md5("something else"));
        SetLedger(CorvaneBL.group, "1", Md5(Content(CorvaneBL, "1")));
        V9UpgradeHandler handler(&m_network, &m_factory);
        QVERIFY(handler.IsBelmixFirmwareAvailable());
        QVERIFY(!handler.IsCorvaneFirmwareAvailable());

        // Without all three files the chain downloads without comparing.
        LogCapture log;
        handler.CheckBelmixFirmwareVersions();
        QTRY_COMPARE_WITH_TIMEOUT(m_backEnd.Count(CorvaneBL.filePath), 1, 10000);
        // This text is also part of "No new version available for:", so 0 rules out either outcome
        // of a comparison.
        QCOMPARE(log.Count("version available for:", "kx.device.upgrade"), 0);
    }

    void anHttpErrorInTheChainStopsIt()
    {
        // Nothing is installed in this case, so the chain downloads: Belmix succeeds, CorvaneCC
        // gets the error and CorvaneBL must never be asked for.
        m_backEnd.SetResponse(CorvaneCC.filePath, FakeResponse::Status(500));
        V9UpgradeHandler handler(&m_network, &m_factory);
        QSignalSpy targeted(&handler, &V9UpgradeHandler::TransponderFirmwareVersionTargeted);
        LogCapture log;
        handler.CheckBelmixFirmwareVersions();
        QTRY_COMPARE_WITH_TIMEOUT(log.Count("while in state 10", "kx.server"), 1, 10000);
        QCOMPARE(handler.GetState(), int(V9UpgradeHandler::STATE_IDLE));

        // Any request made now goes out after a BL download would have.
        handler.RequestTransponderFirmwareVersion(QStringLiteral("label"));
        QVERIFY(targeted.wait(10000));
        QCOMPARE(m_backEnd.Count(CorvaneBL.filePath), 0);
        QCOMPARE(ReadAppFile(Belmix.fileName), Content(Belmix, "1"));
        // What was finished before the error stays: Belmix keeps its file and its record, while
        // the other two have no record.
        QCOMPARE(Ledger("Belmix", "version"), QStringLiteral("1"));
        QCOMPARE(ReadAppFile(CorvaneCC.fileName), QByteArray("<missing>"));
        QCOMPARE(Ledger("CorvaneCC", "version"), QString());
        QCOMPARE(Ledger("CorvaneBL", "version"), QString());
    }

    void aCorruptImageInTheChainIsDroppedAndTheChainGoesOn()
    {
        // Status 200, but the version answer from init() still describes the good content, so the
        // bytes do not match it. Unlike an HTTP error, this drops one image and lets the chain go
        // on.
        m_backEnd.SetResponse(
            CorvaneCC.filePath, FakeResponse::Text("damaged", 200, "application/octet-stream"));
        V9UpgradeHandler handler(&m_network, &m_factory);
        handler.CheckBelmixFirmwareVersions();
        // Waiting for the record of the last image shows that the chain got past the damaged one.
        QTRY_COMPARE_WITH_TIMEOUT(Ledger("CorvaneBL", "version"), QStringLiteral("1"), 10000);
        QCOMPARE(ReadAppFile(CorvaneCC.fileName), QByteArray("<missing>"));
        QCOMPARE(Ledger("CorvaneCC", "version"), QString());
        QCOMPARE(ReadAppFile(CorvaneBL.fileName), Content(CorvaneBL, "1"));
    }

    void tarvoFirmwareForTheDrive()
    {
        V9UpgradeHandler handler(&m_network, &m_factory);
        handler.SetFrameDevices(&m_frame);
        QSignalSpy usb(&handler, &V9UpgradeHandler::FirmwareForUsbDownloaded);
        QSignalSpy serial(&handler, &V9UpgradeHandler::FirmwareForSerialDownloaded);
        handler.OnDownloadingTarvoFirmware();
        QVERIFY(usb.wait(10000));
        QCOMPARE(usb.first().first().toString(), Tarvo.fileName);
        QCOMPARE(serial.count(), 0);
        // With the link closed, the download asks for the version itself before it fetches the
        // file.
        QCOMPARE(Paths(), QStringList({ Tarvo.versionPath, Tarvo.filePath }));
        QCOMPARE(m_backEnd.RequestsTo(Tarvo.versionPath).first().query, QStringLiteral("source=windows"));
        QCOMPARE(ReadAppFile(Tarvo.fileName), Content(Tarvo, "1"));
        // The Tarvo's flows leave the shared ledger group alone.
        QCOMPARE(Ledger("Default", "version"), QString());
    }

    void tarvoFirmwareOverTheLinkUsesTheLastAnswer()
    {
        V9UpgradeHandler handler(&m_network, &m_factory);
        handler.SetFrameDevices(&m_frame);
        // An open link takes the serial route, which relies on a version answer received earlier.
        m_frame.linkOpen = true;
        LogCapture log;

        // No answer yet: nothing to download from.
        handler.OnDownloadingTarvoFirmware();
        QCOMPARE(log.Count("Refused download address", "kx.device.upgrade"), 1);

        handler.CheckTarvoFirmwareVersion(QStringLiteral("1"));
        // The log line marks that the answer has been handled; from then on there is an address to
        // download from.
        QTRY_COMPARE_WITH_TIMEOUT(log.Count("QJsonObject downloadTarget", "kx.backoffice"), 1, 10000);
        QSignalSpy serial(&handler, &V9UpgradeHandler::FirmwareForSerialDownloaded);
        handler.OnDownloadingTarvoFirmware();
        QVERIFY(serial.wait(10000));
        QCOMPARE(serial.first().first().toString(), Tarvo.fileName);
        // The single version request comes from the check. The refused attempt sent nothing, and
        // the second one fetched only the file.
        QCOMPARE(Paths(), QStringList({ Tarvo.versionPath, Tarvo.filePath }));
    }

    void tarvoVersionCheck_data()
    {
        QTest::addColumn<QString>("deviceVersion");
        QTest::addColumn<int>("updateRequiredCalls");
        // The back end serves version 1, so a device at "1" is current, and one at "0.9" makes the
        // frame show the notice once.
        QTest::newRow("current") << "1" << 0;
        QTest::newRow("other") << "0.9" << 1;
    }

    void tarvoVersionCheck()
    {
        QFETCH(QString, deviceVersion);
        QFETCH(int, updateRequiredCalls);
        V9UpgradeHandler handler(&m_network, &m_factory);
        handler.SetFrameDevices(&m_frame);
        LogCapture log;
        handler.CheckTarvoFirmwareVersion(deviceVersion);
        QTRY_COMPARE_WITH_TIMEOUT(log.Count("QJsonObject downloadTarget", "kx.backoffice"), 1, 10000);
        QCOMPARE(m_frame.updateRequiredCalls, updateRequiredCalls);
        // The target version is logged only along with the notice, so both counts are 0 or both
        // are 1.
        QCOMPARE(log.Count("TargetVersion", "kx.general"), updateRequiredCalls);
        QCOMPARE(Paths(), QStringList({ Tarvo.versionPath }));
    }

    void transponderVersionAndDownload()
    {
        // A number, because the target is compared with an integer: with 262 served, 261 differs
        // and 262 does not.
        Serve(Transponder, "262");
        V9UpgradeHandler handler(&m_network, &m_factory);
        QSignalSpy targeted(&handler, &V9UpgradeHandler::TransponderFirmwareVersionTargeted);
        QSignalSpy completed(&handler, &V9UpgradeHandler::TransponderFirmwareDownloadCompleted);
        handler.RequestTransponderFirmwareVersion(QStringLiteral("label"));
        QVERIFY(targeted.wait(10000));
        // What the transponder model asks through the model's interface.
        const FirmwareTargetInterface* asked = handler.GetTransponderTarget();
        QVERIFY(asked->IsDifferentFrom(261));
        QVERIFY(!asked->IsDifferentFrom(262));
        // Called only after the version answer, which supplies the address of the file.
        handler.OnDownloadingTransponderFirmware();
        QVERIFY(completed.wait(10000));
        QCOMPARE(completed.first().first().toString(), Transponder.fileName);
        QCOMPARE(ReadAppFile(Transponder.fileName), Content(Transponder, "262"));
        QCOMPARE(Ledger("Default", "version"), QString());
    }

    // The frame starts the Tarvo check, the transponder requests and the Belmix chain on its own;
    // with the answers arriving late and out of order each must still reach its own target.
    void overlappingRequestsEachGetTheirOwnAnswer()
    {
        // The delay applies to the file, not to the version answer. The chain fetches its files
        // one after another, so they take at least 250 + 50 + 100 = 400 ms, about as long as
        // Tarvo's, while the transponder's 150 ms ends in between. Five different versions make a
        // mixed-up answer visible.
        Serve(Tarvo, "300", 400);
        Serve(Transponder, "262", 150);
        Serve(Belmix, "5", 250);
        Serve(CorvaneCC, "6", 50);
        Serve(CorvaneBL, "7", 100);
        V9UpgradeHandler handler(&m_network, &m_factory);
        handler.SetFrameDevices(&m_frame);
        QSignalSpy targeted(&handler, &V9UpgradeHandler::TransponderFirmwareVersionTargeted);
        QSignalSpy completed(&handler, &V9UpgradeHandler::TransponderFirmwareDownloadCompleted);
        QSignalSpy usb(&handler, &V9UpgradeHandler::FirmwareForUsbDownloaded);

        handler.CheckTarvoFirmwareVersion(QStringLiteral("300"));
        handler.RequestTransponderFirmwareVersion(QStringLiteral("label"));
        handler.CheckBelmixFirmwareVersions();
        // The link is closed, so this asks for Tarvo's version a second time while the check above
        // is still open.
        handler.OnDownloadingTarvoFirmware();
        QVERIFY(targeted.wait(10000));
        handler.OnDownloadingTransponderFirmware();

        QTRY_COMPARE_WITH_TIMEOUT(Ledger("CorvaneBL", "version"), QStringLiteral("7"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(completed.count(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(usb.count(), 1, 10000);

        QCOMPARE(targeted.count(), 1);
        QCOMPARE(handler.GetTransponderTarget()->GetServerVersion(), QStringLiteral("262"));
        // The device reported 300 and 300 is served. A call here would mean that the check was
        // given another image's version.
        QCOMPARE(m_frame.updateRequiredCalls, 0);
        QCOMPARE(ReadAppFile(Tarvo.fileName), Content(Tarvo, "300"));
        QCOMPARE(ReadAppFile(Transponder.fileName), Content(Transponder, "262"));
        QCOMPARE(ReadAppFile(Belmix.fileName), Content(Belmix, "5"));
        QCOMPARE(ReadAppFile(CorvaneCC.fileName), Content(CorvaneCC, "6"));
        QCOMPARE(ReadAppFile(CorvaneBL.fileName), Content(CorvaneBL, "7"));
        QCOMPARE(Ledger("Belmix", "version"), QStringLiteral("5"));
        QCOMPARE(Ledger("CorvaneCC", "version"), QStringLiteral("6"));
        QCOMPARE(Ledger("Default", "version"), QString());
    }

    void anOlderAnswerOfTheSameRequestIsDropped()
    {
        // Queued answers are served in order: the first request gets version 100 after 300 ms, the
        // second gets 262 at once and overtakes it.
        m_backEnd.EnqueueResponse(Transponder.versionPath,
            FakeResponse::Json(VersionAnswer("100", "old", m_backEnd.Url(Transponder.filePath)))
                .Delayed(300));
        m_backEnd.EnqueueResponse(Transponder.versionPath,
            FakeResponse::Json(VersionAnswer("262", "new", m_backEnd.Url(Transponder.filePath))));
        V9UpgradeHandler handler(&m_network, &m_factory);
        QSignalSpy targeted(&handler, &V9UpgradeHandler::TransponderFirmwareVersionTargeted);
        LogCapture log;
        handler.RequestTransponderFirmwareVersion(QStringLiteral("first"));
        // The first request must have arrived before the second is sent, or the two could swap
        // their queued answers.
        QVERIFY(m_backEnd.WaitForRequestsTo(Transponder.versionPath, 1));
        handler.RequestTransponderFirmwareVersion(QStringLiteral("second"));
        // Waits for the late answer to come in and be discarded; checking sooner would prove
        // nothing about it.
        QTRY_COMPARE_WITH_TIMEOUT(log.Count("Dropped a superseded firmware reply", "kx.server"), 1, 10000);
        QCOMPARE(targeted.count(), 1);
        QCOMPARE(handler.GetTransponderTarget()->GetServerVersion(), QStringLiteral("262"));
    }

private:
    // Sets both answers of an image from the same content, so the version answer matches the file
    // unless a case then replaces one of them. Only the file is delayed.
    void Serve(const Image& image, const QString& version, int delayMs = 0)
    {
        const QByteArray content = Content(image, version);
        m_backEnd.SetResponse(image.versionPath,
            FakeResponse::Json(VersionAnswer(version, content, m_backEnd.Url(image.filePath))));
        m_backEnd.SetResponse(
            image.filePath, FakeResponse::Text(content, 200, "application/octet-stream").Delayed(delayMs));
    }

    // The Belmix and Corvane files of a version on disk and in the ledger.
    void InstallChain(const QString& version)
    {
        for (const Image* image : { &Belmix, &CorvaneCC, &CorvaneBL }) {
            WriteAppFile(image->fileName, Content(*image, version));
            // The checksum is taken from the bytes just written, so the record matches the file.
            SetLedger(image->group, version, Md5(Content(*image, version)));
        }
    }

    // Lists the requests in the order recorded since the last ClearRequests(), so comparisons
    // check order as well as number.
    QStringList Paths() const
    {
        QStringList paths;
        for (const RecordedRequest& request : m_backEnd.Requests()) {
            // Drops the leading slash: "/files/cc.dat" becomes "files/cc.dat", as in Image.
            paths.append(request.path.mid(1));
        }
        return paths;
    }

    FakeBackEnd m_backEnd;
    MemorySettings* m_settings = nullptr;
    NetworkManager m_network;
    Factory m_factory;
    // Handlers get the address of this member. They are locals of each case and end before init()
    // assigns a new value to it.
    FakeFrame m_frame;
};

QC_TEST_MAIN(TestV9UpgradeHandler)
#include "tst_v9upgradehandler.moc"
