/*
 * Checks the bookkeeping around firmware files without network traffic: how targets are
 * identified, how a server answer is parsed, what the ledger in firmwares.ini holds, when a
 * version counts as new and how a download is saved. Most steps build on
 * DownloadTarget::ParseServerVersion, which supplies the version, checksum and address that the
 * later calls compare or store, so tests call it first. Saving through UpgradeHandler and
 * recording through StoreDownloadedVersion are separate steps and are tested apart. Files and
 * settings start afresh before each test.
 */
#include "FirmwareTestHelpers.h"
#include "MemorySettings.h"

#include "network/DownloadTarget.h"
#include "network/NetworkManagerInterface.h"
#include "network/UpgradeHandler.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QDir>

using namespace FirmwareTest;

class TestFirmwareLedger : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        TestEnvironment::ClearFolders();
        // Installing again gives the test settings without values from an earlier one. The pointer
        // is kept so that a test can set values in the installed object.
        m_settings = MemorySettings::Install();
    }

    void targetsNameTheirGroupPathAndFile_data()
    {
        // Table cells must be copyable, which rules out unique_ptr. The shared_ptr deletes the
        // target when the last copy of the cell is gone.
        QTest::addColumn<std::shared_ptr<Target>>("target");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("versionPath");
        QTest::addColumn<QString>("fileName");
        // Wraps the raw target in a shared_ptr at once, so the calls below can pass a plain new
        // expression.
        auto row = [](const char* tag, Target* target, const char* name, const char* path, const char* file) {
            QTest::newRow(tag) << std::shared_ptr<Target>(target) << QString::fromLatin1(name)
                               << QString::fromLatin1(path) << QString::fromLatin1(file);
        };
        row("tarvo", new TarvoTarget, "Default", "version/V9BrinFirmware/v9key", "v9_tarvo.dat");
        // Has the same name as tarvo, so the name alone does not identify a target; the version
        // path and file name differ in all seven rows.
        row("transponder", new TransponderTarget, "Default", "version/V9BrinFirmware/transponder",
            "v9_transponder.dat");
        row("belmix", new BelmixTarget, "Belmix", "version/V9BrinFirmware/belmix", "firmware_belmix.dat");
        row("corvane cc", new CorvaneCCTarget, "CorvaneCC", "version/V9BrinFirmware/corvanecc",
            "firmware_corvane_cc.dat");
        row("corvane bl", new CorvaneBLTarget, "CorvaneBL", "version/V9BrinFirmware/corvanebl",
            "firmware_corvane_bl.dat");
        row("timer communicator", new VistrelTimerCommunicatorTarget, "VistrelTimerCommunicator",
            "version/vistrelTimer/communicator", "vistreltimer_communicator.upd");
        row("timer transponder", new VistrelTimerTransponderTarget, "VistrelTimer",
            "version/vistrelTimer/transponder", "vistreltimer_transponder.upd");
    }

    void targetsNameTheirGroupPathAndFile()
    {
        QFETCH(std::shared_ptr<Target>, target);
        QFETCH(QString, name);
        QFETCH(QString, versionPath);
        QFETCH(QString, fileName);
        QCOMPARE(target->GetName(), name);
        QCOMPARE(target->GetVersionPath(), versionPath);
        QCOMPARE(target->GetFileName(), fileName);
    }

    void versionUrlIsTheGatewayWithThePath()
    {
        // The gateway value ends in a slash and the version path starts without one, so joining
        // them gives exactly one slash between the two.
        m_settings->SetValue(QStringLiteral("gatewayAPI"), QStringLiteral("https://gw.example/api/"));
        DownloadTarget target(new BelmixTarget);
        QCOMPARE(
            target.GetVersionUrl(), QStringLiteral("https://gw.example/api/version/V9BrinFirmware/belmix"));
    }

    void parseKeepsOnlyStringValues()
    {
        DownloadTarget target(new BelmixTarget);
        // The md5sum is a JSON number here. It is dropped and not turned into "5", while the
        // string members beside it are still taken.
        target.ParseServerVersion({ { "number", "12" }, { "md5sum", 5 }, { "url", "https://f.example/b" } });
        QCOMPARE(target.GetServerVersion(), QStringLiteral("12"));
        QCOMPARE(target.GetServerChecksum(), QString());
        QCOMPARE(target.GetDownloadUrl(), QStringLiteral("https://f.example/b"));
        // A second answer replaces the first completely. Members it lacks are cleared, so the
        // address of an earlier answer cannot be combined with a later version.
        target.ParseServerVersion({});
        QCOMPARE(target.GetServerVersion(), QString());
        QCOMPARE(target.GetDownloadUrl(), QString());
    }

    void answerIsLoggedWithoutTheDownloadSignature()
    {
        DownloadTarget target(new BelmixTarget);
        // Parsing itself writes the log line, so the capture has to exist before the call.
        LogCapture log;
        target.ParseServerVersion(
            { { "number", "3" }, { "url", "https://f.example/b.dat?signature=s3cr3t#frag" } });
        // The target keeps the full address, since the download needs the signature. The query and
        // fragment are cut from the logged text alone.
        QCOMPARE(target.GetDownloadUrl(), QStringLiteral("https://f.example/b.dat?signature=s3cr3t#frag"));
        QCOMPARE(log.Count("f.example/b.dat", "kx.backoffice"), 1);
        QCOMPARE(log.LinesContainingAny({ "s3cr3t", "frag" }), QStringList());
    }

    void ledgerGroupsAreSeparateAndMissingReadsEmpty()
    {
        DownloadTarget belmix(new BelmixTarget);
        DownloadTarget cc(new CorvaneCCTarget);
        // A group that was not written yet reads as an empty version and not as an error, which is
        // the state of a first start.
        QCOMPARE(belmix.GetLocalVersion(), QString());
        belmix.ParseServerVersion({ { "number", "7" }, { "md5sum", "abc" } });
        belmix.StoreDownloadedVersion();
        QCOMPARE(Ledger("Belmix", "version"), QStringLiteral("7"));
        QCOMPARE(Ledger("Belmix", "checksum"), QStringLiteral("abc"));
        // Storing for Belmix must leave the CorvaneCC group unwritten, although both live in the
        // same file.
        QCOMPARE(cc.GetLocalVersion(), QString());
        QCOMPARE(
            DownloadTarget::LedgerPath(), TestEnvironment::AppFolder() + QDir::separator() + "firmwares.ini");
    }

    void anUnreadableLedgerIsNeverRewritten()
    {
        // The line without an equals sign makes QSettings report a format error, although the
        // entries around it can still be read.
        const QByteArray contents
            = "[Belmix]\nversion=6\nchecksum=abc\nnot an entry\n[CorvaneCC]\nversion=3\n";
        WriteAppFile("firmwares.ini", contents);
        DownloadTarget belmix(new BelmixTarget);
        belmix.ParseServerVersion({ { "number", "7" }, { "md5sum", "def" } });
        LogCapture log;
        belmix.StoreDownloadedVersion();
        // Compared byte for byte, because a rewrite by QSettings would lose the line it could not
        // parse.
        QCOMPARE(ReadAppFile("firmwares.ini"), contents);
        QCOMPARE(
            log.Count("Left the unreadable firmware ledger unchanged for: \"Belmix\"", "kx.device.upgrade"),
            1);
        // What Qt could read is still read.
        QCOMPARE(belmix.GetLocalVersion(), QStringLiteral("6"));
    }

    void aDownloadIsRecordedWholeWhenQtRewritesALineUnreadably()
    {
        // Qt reads "s/=1" as the key "s/" and writes it back as "s\=1", which it cannot read.
        WriteAppFile("firmwares.ini", "[Other]\ns/=1\n");
        DownloadTarget belmix(new BelmixTarget);
        belmix.ParseServerVersion({ { "number", "7" }, { "md5sum", "def" } });
        belmix.StoreDownloadedVersion();
        const QByteArray written = ReadAppFile("firmwares.ini");
        // Both keys are checked because the write itself makes the ledger unreadable. If they were
        // stored one after the other, the rule against touching an unreadable ledger could stop
        // the second. On failure the file content is printed.
        QVERIFY2(written.contains("version=7") && written.contains("checksum=def"), written.constData());
        QCOMPARE(belmix.GetLocalVersion(), QStringLiteral("7"));
    }

    void isDifferentFrom_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("different");
        QTest::newRow("equal") << "262" << 262 << false;
        // The test is for inequality, not for order: a device at 263 differs from a server at 262
        // even though its number is higher.
        QTest::newRow("other") << "262" << 263 << true;
        // A device version of 0 means that it is not known, so no difference is claimed; the same
        // goes for a missing server version in the next row.
        QTest::newRow("device unknown") << "262" << 0 << false;
        QTest::newRow("no answer") << "" << 263 << false;
    }

    void isDifferentFrom()
    {
        QFETCH(QString, server);
        QFETCH(int, version);
        QFETCH(bool, different);
        DownloadTarget target(new TransponderTarget);
        target.ParseServerVersion({ { "number", server } });
        QCOMPARE(target.IsDifferentFrom(static_cast<quint16>(version)), different);
    }

    void newVersionDecision_data()
    {
        QTest::addColumn<bool>("writeFile");
        QTest::addColumn<QString>("ledgerVersion");
        QTest::addColumn<bool>("ledgerChecksumMatches");
        QTest::addColumn<bool>("fileMatches");
        QTest::addColumn<bool>("isNew");
        // The server offers version 5 in every row. It counts as new unless the file exists, its
        // bytes have the announced checksum, and the ledger holds both that version and that
        // checksum.
        QTest::newRow("all agree") << true << "5" << true << true << false;
        QTest::newRow("file deleted") << false << "5" << true << true << true;
        // The ledger is in perfect agreement here, so this row passes only if the file itself is
        // hashed instead of trusting the recorded checksum.
        QTest::newRow("file damaged") << true << "5" << true << false << true;
        // The bytes are already the right ones, but the recorded version is 4, which is enough to
        // call the offer new.
        QTest::newRow("ledger version old") << true << "4" << true << true << true;
        QTest::newRow("ledger checksum old") << true << "5" << false << true << true;
        QTest::newRow("no ledger") << true << "" << false << true << true;
    }

    void newVersionDecision()
    {
        QFETCH(bool, writeFile);
        QFETCH(QString, ledgerVersion);
        QFETCH(bool, ledgerChecksumMatches);
        QFETCH(bool, fileMatches);
        QFETCH(bool, isNew);
        const QByteArray image("belmix image");
        if (writeFile) {
            WriteAppFile("firmware_belmix.dat", fileMatches ? image : QByteArray("damaged"));
        }
        // A row without a ledger version writes no entry, so its ledgerChecksumMatches value has
        // no effect.
        if (!ledgerVersion.isEmpty()) {
            SetLedger("Belmix", ledgerVersion, ledgerChecksumMatches ? Md5(image) : Md5("older"));
        }
        DownloadTarget target(new BelmixTarget);
        target.ParseServerVersion(VersionAnswer("5", image, "https://f.example/b"));
        LogCapture log;
        QCOMPARE(target.IsNewVersionAvailable(), isNew);
        QCOMPARE(log.Count(isNew ? "New version available for:" : "No new version available for:",
                     "kx.device.upgrade"),
            1);
    }

    void savedFileReplacesTheOldOneOnlyWhenVerified_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("corrupt");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("good") << int(FileFaultFactory::Fault::None) << false << true
                              << "Downloaded new version for:";
        QTest::newRow("corrupt download")
            << int(FileFaultFactory::Fault::None) << true << false << "Removed downloaded, incorrect CRC:";
        // The full image is handed over, but less reaches the disk. A check of the data in memory
        // would pass, so the written file has to be read back.
        QTest::newRow("short write") << int(FileFaultFactory::Fault::ShortWrite) << false << false
                                     << "Removed downloaded, incorrect CRC:";
        QTest::newRow("not writable") << int(FileFaultFactory::Fault::NotWritable) << false << false
                                      << "Failed to save the new version:";
    }

    void savedFileReplacesTheOldOneOnlyWhenVerified()
    {
        QFETCH(int, fault);
        QFETCH(bool, corrupt);
        QFETCH(bool, saved);
        QFETCH(QString, logLine);
        const QByteArray oldImage("old corvane image");
        const QByteArray newImage(4096, 'n');
        WriteAppFile("firmware_corvane_cc.dat", oldImage);
        SetLedger("CorvaneCC", "1", Md5(oldImage));

        // The factory supplies the file objects, which lets a row provoke a disk fault without a
        // full or read-only disk.
        FileFaultFactory factory;
        factory.fault = static_cast<FileFaultFactory::Fault>(fault);
        // The base class serves as a network that does nothing, which is enough because saving
        // sends no request.
        AbstractNetworkManagerInterface network;
        UpgradeHandler handler(&network, &factory);
        DownloadTarget target(new CorvaneCCTarget);
        target.ParseServerVersion(VersionAnswer("2", newImage, "https://f.example/cc"));

        LogCapture log;
        // For the corrupt row the first 100 of the 4096 bytes are passed on, while the target
        // still expects the checksum of the whole image.
        QCOMPARE(handler.SaveFirmwareFile(corrupt ? newImage.left(100) : newImage, &target), saved);
        QCOMPARE(log.Count(logLine, "kx.device.upgrade"), 1);
        QCOMPARE(ReadAppFile("firmware_corvane_cc.dat"), saved ? newImage : oldImage);
        // Saving never writes the ledger, and nothing is left beside the file.
        QCOMPARE(Ledger("CorvaneCC", "version"), QStringLiteral("1"));
        QCOMPARE(Ledger("CorvaneCC", "checksum"), Md5(oldImage));
        // The exact list shows that no temporary file is left after success or failure. QDir sorts
        // by name, so the order is fixed; firmwares.ini comes from SetLedger above.
        QCOMPARE(QDir(TestEnvironment::AppFolder()).entryList(QDir::Files),
            QStringList({ "firmware_corvane_cc.dat", "firmwares.ini" }));
    }

    void emptyServerChecksumNeverVerifiesAMissingFile()
    {
        // No answer was parsed, so there is no checksum to compare with. A missing file must fail
        // even then, and not pass because both sides have nothing.
        DownloadTarget target(new BelmixTarget);
        QVERIFY(!target.VerifyFile(AppDirFile("nothing-here.dat")));
    }

    void fileHasChecksum()
    {
        WriteAppFile("x.dat", "content");
        File file(AppDirFile("x.dat"));
        QVERIFY(UpgradeHandler::FileHasChecksum(&file, Md5("content")));
        QVERIFY(!UpgradeHandler::FileHasChecksum(&file, Md5("other")));
        File missing(AppDirFile("missing.dat"));
        // The expected value is the checksum of zero bytes. It would match if a missing file were
        // treated as an empty one.
        QVERIFY(!UpgradeHandler::FileHasChecksum(&missing, Md5("")));
    }

    void downloadAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        // HTTPS is accepted for a named host, plain HTTP just for the loopback forms that follow,
        // and other schemes are refused.
        QTest::newRow("https") << "https://files.example/fw.dat?sig=1" << true;
        QTest::newRow("http loopback ip") << "http://127.0.0.1:8080/fw.dat" << true;
        QTest::newRow("http localhost") << "http://localhost/fw.dat" << true;
        QTest::newRow("http ipv6 loopback") << "http://[::1]:81/fw.dat" << true;
        QTest::newRow("http remote") << "http://files.example/fw.dat" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("data") << "data:application/octet-stream;base64,AAAA" << false;
        QTest::newRow("ftp") << "ftp://files.example/fw.dat" << false;
        QTest::newRow("empty") << "" << false;
        // The scheme is right, but the three slashes leave the host empty, so the address names no
        // server.
        QTest::newRow("no host") << "https:///fw.dat" << false;
    }

    void downloadAddresses()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        LogCapture log;
        QCOMPARE(UpgradeHandler::IsAllowedDownloadUrl(url), allowed);
        // A refusal writes one log line and an accepted address writes none, so the log shows why
        // a download did not start.
        QCOMPARE(log.Count("Refused download address", "kx.device.upgrade"), allowed ? 0 : 1);
    }

private:
    MemorySettings* m_settings = nullptr;
};

QC_TEST_MAIN(TestFirmwareLedger)
#include "tst_firmwareledger.moc"
