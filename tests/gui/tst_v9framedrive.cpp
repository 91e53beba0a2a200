// The Tarvo as a drive behind the V9 device frame: the update offer when the drive shows up, the
// copy of the back end's firmware onto it, and leaving the frame while the copy runs.

#include "support/FakeBackEnd.h"
#include "support/FakeRemovableDisks.h"
#include "support/TestEnvironment.h"
#include "support/TestFactory.h"

#include "FakeLanguage.h"
#include "GuiTestSetup.h"
#include "core/AppSettingsInterface.h"
#include "core/Paths.h"
#include "gui/FirmwareNotices.h"
#include "gui/FrameDevices.h"
#include "gui/GuiResources.h"
#include "gui/PanelTarvo.h"
#include "hardware/FirmwareCopier.h"
#include "hardware/TarvoMassStorageDetector.h"
#include "hardware/TarvoScsi.h"
#include "network/MemorySettings.h"
#include "network/NetworkManager.h"
#include "network/V9UpgradeHandler.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

namespace {

const QString kVendor = QStringLiteral("Quelix  ");
const QString kModel = QStringLiteral("V9 Tarvo        ");

// The application's factory whose Tarvo drive detector sees the test's disks.
class DriveFactory : public TestFactory {
public:
    FakeRemovableDisks* disks = nullptr;
    TarvoMassStorageDetector* CreateTarvoMassStorageDetector() override
    {
        auto owned = std::make_unique<FakeRemovableDisks>();
        disks = owned.get();
        return new TarvoMassStorageDetector(std::move(owned));
    }
};

QByteArray Firmware(int size)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i) {
        data[i] = char((quint32(i) * 131u + 7u) & 0xFFu);
    }
    return data;
}

} // namespace

class TestV9FrameDrive : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { InitGuiResources(); }

    void init()
    {
        TestEnvironment::ClearFolders();
        FakeLanguage::Install();
        AppSettingsInterface::Instance()->GetServerConnectionState()->Reset();
        settings = MemorySettings::Install();
        backEnd = std::make_unique<FakeBackEnd>();
        QVERIFY(backEnd->Start());
        UseBackEndNetwork(settings, *backEnd);
        factory = std::make_unique<DriveFactory>();
        factory->OverrideInterval(FrameDevices::PingIntervalMs, 100);
        QVERIFY(mount.isValid());
        window = std::make_unique<QWidget>();
        window->resize(970, 600);
        frame = new FrameDevices(
            window.get(), nullptr, nullptr, NetworkManagerInterface::Instance(), factory.get(), nullptr);
        window->show();
        frame->ShowAnonymousLayout();
    }

    void cleanup()
    {
        window.reset();
        NetworkManagerInterface::DeleteInstance();
        backEnd.reset();
        factory.reset();
        Settings::ResetForTests();
    }

    // The drive appears while the back end is reachable: the card offers the update; the click
    // fetches the file and copies it onto the drive, and the instructions follow.
    void DriveUpgradeFromTheClickToTheInstructions()
    {
        const QByteArray firmware = Firmware(4096);
        ServeTarvo(firmware);
        PlugDrive();
        PanelTarvo* panel = frame->GetTarvoPanel();
        QTRY_COMPARE_WITH_TIMEOUT(panel->GetAction(), PanelBase::UPDATE_FIRMWARE, 10000);
        QVERIFY(frame->IsTarvoPresent());

        // The user closes the instructions as soon as they appear.
        QTimer closer;
        bool sawInstructions = false;
        connect(&closer, &QTimer::timeout, [&] {
            if (panel->UpgradedNotice() && panel->UpgradedNotice()->isVisible()) {
                sawInstructions = true;
                panel->UpgradedNotice()->close();
            }
        });
        closer.start(20);
        QTest::mouseClick(panel->findChild<QPushButton*>("actionButton"), Qt::LeftButton);
        QVERIFY(panel->BusyAnimation());
        QTRY_VERIFY_WITH_TIMEOUT(sawInstructions, 15000);
        QCOMPARE(panel->findChild<QLabel*>("statusText")->text(), QString("tuvoLabel_TarvoFirmwareUpgraded"));
        QFile copied(mount.filePath(FirmwareCopier::TARGET_FILE_NAME));
        QVERIFY(copied.open(QIODevice::ReadOnly));
        QCOMPARE(copied.readAll(), firmware);
    }

    // Leaving the frame while the copy thread runs: the copy is joined before anything it or its
    // callers use goes, and the drive holds the whole file or none of it.
    void LeavingDuringTheCopyJoinsItFirst()
    {
        const QByteArray firmware = Firmware(8 * 1024 * 1024);
        ServeTarvo(firmware);
        PlugDrive();
        PanelTarvo* panel = frame->GetTarvoPanel();
        QTRY_COMPARE_WITH_TIMEOUT(panel->GetAction(), PanelBase::UPDATE_FIRMWARE, 10000);

        QPointer<FrameDevices> gone(frame);
        QTimer leaver;
        bool leftWhileCopying = false;
        connect(&leaver, &QTimer::timeout, [&] {
            if (gone && gone->GetDriveDetector()->IsCopying()) {
                leftWhileCopying = true;
                delete gone.data();
            }
        });
        leaver.start(1);
        QTest::mouseClick(panel->findChild<QPushButton*>("actionButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!gone, 20000);
        QVERIFY(leftWhileCopying);
        QFile copied(mount.filePath(FirmwareCopier::TARGET_FILE_NAME));
        if (copied.exists()) {
            QVERIFY(copied.open(QIODevice::ReadOnly));
            QCOMPARE(copied.size(), qint64(firmware.size()));
        }
        QDir leftovers(mount.path());
        QCOMPARE(leftovers.entryList(QDir::Files).size(), copied.exists() ? 1 : 0);
        // The event loop goes on without the frame.
        QTest::qWait(300);
    }

private:
    void ServeTarvo(const QByteArray& firmware)
    {
        const QString md5
            = QString::fromLatin1(QCryptographicHash::hash(firmware, QCryptographicHash::Md5).toHex());
        backEnd->SetResponse("version/V9BrinFirmware/v9key",
            FakeResponse::Json(
                { { "number", "322" }, { "md5sum", md5 }, { "url", backEnd->Url("files/tarvo.dat") } }));
        backEnd->SetResponse(
            "files/tarvo.dat", FakeResponse::Text(firmware, 200, "application/octet-stream"));
    }

    void PlugDrive()
    {
        auto disk = factory->disks->AddDisk("sdq", kVendor, kModel, mount.path());
        QByteArray clock(TarvoScsi::DATA_LENGTH, '\0');
        const char now[] = { 24, 3, 31, 12, 0, 0 };
        clock.replace(0, 6, QByteArray(now, 6));
        disk->answers.insert(TarvoScsi::OPCODE_CLOCK, clock);
    }

    MemorySettings* settings = nullptr;
    std::unique_ptr<FakeBackEnd> backEnd;
    std::unique_ptr<DriveFactory> factory;
    std::unique_ptr<QWidget> window;
    FrameDevices* frame = nullptr;
    QTemporaryDir mount;
};

QC_TEST_MAIN(TestV9FrameDrive)
#include "tst_v9framedrive.moc"
