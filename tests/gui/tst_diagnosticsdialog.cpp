/*
 * Checks the diagnostics dialog through what a user sees and what lands on disk. Except for the
 * check of the page bytes, a test builds a DialogRig, gives it a device on the emulated link, on a
 * fake disk, on both or on neither, and then drives the dialog. Read() starts a read and waits for
 * its end; the results are then looked up in labels found by object name and in the saved page.
 * The devices belong to the rig and the dialog borrows them, so state that outlives the dialog,
 * such as an open link, can be checked after it is gone.
 */
#include "hardware/V9Rig.h"
#include "support/FakeRemovableDisks.h"
#include "support/RecordingDesktopServices.h"
#include "support/TestEnvironment.h"

#include "FakeLanguage.h"
#include "core/Paths.h"
#include "gui/DiagnosticsDialog.h"
#include "hardware/TarvoMassStorageDetector.h"
#include "hardware/TarvoScsi.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>

namespace {

// The trailing blanks belong to the values: a SCSI inquiry answer has a vendor field of 8
// characters and a product field of 16, padded with blanks, and these strings fill those widths
// exactly.
const QString TarvoVendor = QStringLiteral("Quelix  ");
const QString TarvoModel = QStringLiteral("V9 Tarvo        ");

// The address a click on the label's link hands out, read from the rich text as the label does.
QString AnchorAddress(const QString& html)
{
    QTextDocument document;
    document.setHtml(html);
    // Going through the parsed fragments gives the address with its HTML entities already decoded,
    // so an &amp; in the markup comes back as a plain &. The first anchor wins, and text without
    // one yields an empty string.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isAnchor()) {
                return it.fragment().charFormat().anchorHref();
            }
        }
    }
    return {};
}

// A file that cannot be opened gives the same empty array as an empty file, so tests that care
// about existence ask for it separately.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The V9 stack as the device frame owns it, the Tarvo drive on fake disks, and the dialog over
// them.
struct DialogRig {
    V9Rig v9;
    // Not owned here: the drive detector takes the disks over in the constructor, so this pointer
    // is good only as long as the detector keeps them.
    FakeRemovableDisks* disks = nullptr;
    std::unique_ptr<TarvoMassStorageDetector> drive;
    std::unique_ptr<DiagnosticsDialog> dialog;
    std::unique_ptr<RecordingDesktopServices> desktop = std::make_unique<RecordingDesktopServices>();

    DialogRig()
    {
        auto fakeDisks = std::make_unique<FakeRemovableDisks>();
        // The address has to be taken before the move, since fakeDisks is null afterwards.
        disks = fakeDisks.get();
        drive = std::make_unique<TarvoMassStorageDetector>(std::move(fakeDisks));
    }

    // Members go in reverse order of declaration, so desktop would be destroyed before the dialog
    // that was given its raw pointer. Resetting the dialog first avoids that, and does nothing
    // when a test has already destroyed it or never made one.
    ~DialogRig() { dialog.reset(); }

    // Hands the dialog raw pointers to the rig's devices and shows it without blocking, so the
    // test goes on at once. The recording desktop services are in place before the dialog is
    // visible, so links it opens end up in openedUrls.
    DiagnosticsDialog* Make()
    {
        dialog = std::make_unique<DiagnosticsDialog>(
            nullptr, v9.link.get(), drive.get(), v9.transponder.get(), v9.tarvo.get());
        dialog->SetDesktopServices(desktop.get());
        dialog->show();
        return dialog.get();
    }

    QLabel* Label(const char* name) const { return dialog->findChild<QLabel*>(QString::fromLatin1(name)); }
    QPushButton* Button(const char* name) const
    {
        return dialog->findChild<QPushButton*>(QString::fromLatin1(name));
    }

    // Presses Refresh and waits until the read has shown its result.
    bool Read()
    {
        dialog->OnRefreshClicked();
        // An empty progress text means finished, but it could also be the state before a read
        // began. Insisting on "reading..." straight after the call keeps the wait below from
        // succeeding on a read that never started.
        if (Label("tarvoProgress")->text() != QStringLiteral("reading...")) {
            return false;
        }
        return QTest::qWaitFor([this] { return Label("tarvoProgress")->text().isEmpty(); }, 20000);
    }

    // A Tarvo drive with its clock and identity, holding the given transponder record.
    std::shared_ptr<FakeDisk> AddTarvoDrive(quint32 transponderNumber)
    {
        auto disk = disks->AddDisk(QStringLiteral("sdq"), TarvoVendor, TarvoModel);
        QByteArray clock(192, '\0');
        // Year since 2000, month, day, hour, minute and second, as plain binary: 0x18 is 24, so
        // these bytes must show up in the table as 2024-3-5 09:05:07. The other 186 bytes of the
        // answer stay zero.
        const char time[6] = { 0x18, 3, 5, 9, 5, 7 };
        clock.replace(0, 6, QByteArray(time, 6));
        disk->answers[TarvoScsi::OPCODE_CLOCK] = clock;
        FakeTarvoAnswers::Identity identity;
        identity.serial = 8080;
        identity.hardwareVersion = 3;
        identity.firmwareVersion = 17;
        disk->answers[TarvoScsi::OPCODE_IDENTITY] = identity.Bytes();
        FakeTarvoAnswers::TransponderRecord record;
        record.serial = 123456;
        // The number decides whether the dialog reports a transponder: with 0 it shows "No
        // connected Transponder found" although the record carries a serial number, and with 4242
        // it shows the second table.
        record.transponderNumber = transponderNumber;
        disk->answers[TarvoScsi::OPCODE_TRANSPONDER_RECORD] = record.Bytes();
        // Sharing the disk with the test lets it replace an answer between two reads.
        return disk;
    }
};

} // namespace

class TestDiagnosticsDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this before every test function and every data row. Clearing the folders keeps
    // a page saved by one test from being taken for the work of the next, and the override undoes
    // the different folder that one test sets.
    void init()
    {
        FakeLanguage* language = FakeLanguage::Install();
        language->texts["tuvoLabel_Close"] = "Close";
        language->texts["tuvoLabel_Refresh"] = "Refresh";
        language->texts["tuvoLabel_GoTo_Folder"] = "Go to folder";
        TestEnvironment::ClearFolders();
        SetApplicationFolderOverride(TestEnvironment::AppFolder());
    }

    void FormAndButtons()
    {
        DialogRig rig;
        DiagnosticsDialog* dialog = rig.Make();
        QCOMPARE(dialog->size(), QSize(400, 500));
        // Equal minimum and maximum sizes mean the user cannot resize the dialog.
        QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
        QCOMPARE(dialog->windowTitle(), QString("Quelix Connect"));
        auto* box = dialog->findChild<QDialogButtonBox*>("buttonBox");
        QPushButton* close = box->button(QDialogButtonBox::Close);
        QVERIFY(close->isDefault());
        QCOMPARE(close->text(), QString("Close"));
        QCOMPARE(rig.Button("refreshButton")->text(), QString("Refresh"));
        QCOMPARE(rig.Button("goToFolderButton")->text(), QString("Go to folder"));
        // Buttons with ActionRole make the box emit neither accepted nor rejected, so pressing one
        // does not close the dialog by way of the box.
        QCOMPARE(box->buttonRole(rig.Button("refreshButton")), QDialogButtonBox::ActionRole);
        QCOMPARE(box->buttonRole(rig.Button("goToFolderButton")), QDialogButtonBox::ActionRole);
        QCOMPARE(rig.Label("label")->text(), QString("Saved in:"));
    }

    // Return closes the dialog through its default button, wherever the focus is; it never
    // opens the folder.
    void ReturnActivatesClose_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::newRow("nothing") << QString();
        QTest::newRow("refresh") << "refreshButton";
        QTest::newRow("go to folder") << "goToFolderButton";
    }
    void ReturnActivatesClose()
    {
        QFETCH(QString, focus);
        DialogRig rig;
        DiagnosticsDialog* dialog = rig.Make();
        // The read has to be over first, because Refresh is disabled while one runs and a disabled
        // button cannot take the focus.
        QVERIFY(rig.Read());
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QWidget* target = dialog;
        if (!focus.isEmpty()) {
            // In Qt a focused push button with autoDefault on takes over as the default button.
            // These rows catch that: Return on "Go to folder" would then open the folder instead
            // of closing.
            target = rig.Button(focus.toLatin1().constData());
            target->setFocus();
        }
        QTest::keyClick(target, Qt::Key_Return);
        QTRY_VERIFY(!dialog->isVisible());
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        QVERIFY(rig.desktop->openedUrls.isEmpty());
    }

    void NoTarvoWritesNothing()
    {
        DialogRig rig;
        rig.Make();
        QVERIFY(rig.Read());
        QCOMPARE(rig.Label("tarvoDiagnostics")->text(), QString("No connected Tarvo found"));
        QVERIFY(!rig.Label("transponderTitle")->isVisible());
        QVERIFY(!rig.Label("transponderDiagnostics")->isVisible());
        QVERIFY(!rig.Label("label")->isVisible());
        QVERIFY(!rig.Label("localFilePath")->isVisible());
        QVERIFY(!QFile::exists(rig.dialog->PagePath()));
    }

    void TarvoAndTransponderOverTheLink()
    {
        DialogRig rig;
        QVERIFY(rig.v9.bed.IsActive());
        rig.v9.Plug();
        DiagnosticsDialog* dialog = rig.Make();
        QVERIFY(rig.Read());

        const QString tarvoTable = rig.v9.tarvoSpec.GetInfoHtml();
        const QString transponderTable = rig.v9.transponderSpec.GetInfoHtml();
        // The expected tables come from the same spec objects the dialog reads, so two empty
        // tables would compare equal. Looking for known values first rules that out.
        QVERIFY(tarvoTable.contains("70001"));
        QVERIFY(transponderTable.contains("1234567"));
        // The read waited for the whole walk: the battery and fuse rows are filled.
        QVERIFY(rig.Label("transponderDiagnostics")->text().contains("Charging"));
        QVERIFY(rig.Label("transponderDiagnostics")->text().contains("Protected"));
        QCOMPARE(rig.Label("tarvoDiagnostics")->text(), tarvoTable);
        QVERIFY(rig.Label("transponderDiagnostics")->isVisible());
        QCOMPARE(rig.Label("transponderDiagnostics")->text(), transponderTable);

        QCOMPARE(dialog->PagePath(), AppDirFile("diagnostics.html"));
        QCOMPARE(ReadFile(dialog->PagePath()),
            ("Quelix Connect 5.3.0.eb1a64b5<br><br>Tarvo:<br>" + tarvoTable + "<br><br>Transponder:<br>"
                + transponderTable)
                .toLatin1());
        QVERIFY(rig.Label("label")->isVisible());
        QVERIFY(rig.Label("localFilePath")->isVisible());
        QCOMPARE(rig.Label("localFilePath")->toolTip(), dialog->PagePath());
        // The Tarvo bridged the bus for the transponder's walk; the read switches that off again.
        QVERIFY(rig.v9.emulator->Tarvo().bridgeModes.contains(1));
        // bridgeModes keeps the modes that were set while bridgeMode is the present one. The
        // return to 0 is polled for, as it may reach the emulator a little after the result is
        // shown.
        QTRY_COMPARE(rig.v9.emulator->Tarvo().bridgeMode, 0);
    }

    void TarvoWithoutTransponderOverTheLink()
    {
        DialogRig rig;
        rig.v9.Plug()->Transponder().config.present = false;
        DiagnosticsDialog* dialog = rig.Make();
        QVERIFY(rig.Read());
        QCOMPARE(rig.Label("tarvoDiagnostics")->text(), rig.v9.tarvoSpec.GetInfoHtml());
        QCOMPARE(rig.Label("transponderDiagnostics")->text(), QString("No connected Transponder found"));
        const QByteArray page = ReadFile(dialog->PagePath());
        QVERIFY(page.startsWith("Quelix Connect 5.3.0.eb1a64b5<br><br>Tarvo:<br><table>"));
        QVERIFY(!page.contains("Transponder:"));
    }

    void TarvoDriveWithoutTransponderRecord()
    {
        DialogRig rig;
        auto disk = rig.AddTarvoDrive(0);
        DiagnosticsDialog* dialog = rig.Make();
        QVERIFY(rig.Read());
        const QString table = rig.Label("tarvoDiagnostics")->text();
        QVERIFY(table.startsWith("<table><tr><td>Time:"));
        QVERIFY(table.contains("2024-3-5 09:05:07 (UTC)"));
        QVERIFY(table.contains("8080"));
        QCOMPARE(rig.Label("transponderDiagnostics")->text(), QString("No connected Transponder found"));
        // The page ends right after the Tarvo table: without a transponder neither its heading nor
        // the separating line breaks are written.
        QCOMPARE(ReadFile(dialog->PagePath()),
            ("Quelix Connect 5.3.0.eb1a64b5<br><br>Tarvo:<br>" + table).toLatin1());

        // With a transponder record the drive gives the second table as well.
        disk->answers[TarvoScsi::OPCODE_TRANSPONDER_RECORD] = [] {
            FakeTarvoAnswers::TransponderRecord record;
            record.serial = 123456;
            record.transponderNumber = 4242;
            return record.Bytes();
        }();
        // The dialog and the disk are the same as before, so the new table can only appear if a
        // read asks the drive again instead of reusing earlier answers.
        QVERIFY(rig.Read());
        QVERIFY(rig.Label("transponderDiagnostics")->text().contains("4242"));
        QVERIFY(
            ReadFile(dialog->PagePath()).contains("<br><br>Transponder:<br><table><tr><td>Serial number:"));
    }

    void PageIsLatin1()
    {
        // A list with one table gives a page with the Tarvo section only. Each accented letter
        // must become one byte, ü as FC and é as E9, where UTF-8 would need two.
        const QByteArray page = DiagnosticsDialog::PageContent({ QString::fromUtf8("<td>Zürich café</td>") });
        QCOMPARE(
            page, QByteArray("Quelix Connect 5.3.0.eb1a64b5<br><br>Tarvo:<br><td>Z\xFCrich caf\xE9</td>"));
    }

    void SavedInOnlyAfterAWrite()
    {
        DialogRig rig;
        rig.AddTarvoDrive(0);
        DiagnosticsDialog* dialog = rig.Make();
        // Something that is not a file stands where the page goes, so it cannot be written.
        QVERIFY(QDir().mkpath(dialog->PagePath()));
        QVERIFY(rig.Read());
        // A page that cannot be written costs only the "Saved in:" line and the link; the results
        // are still shown.
        QVERIFY(rig.Label("tarvoDiagnostics")->text().startsWith("<table>"));
        QVERIFY(rig.Label("transponderDiagnostics")->isVisible());
        QVERIFY(!rig.Label("label")->isVisible());
        QVERIFY(!rig.Label("localFilePath")->isVisible());
        QVERIFY(QFileInfo(dialog->PagePath()).isDir());

        // Once the page can be written, the dialog says where it is.
        QVERIFY(QDir(dialog->PagePath()).removeRecursively());
        QVERIFY(rig.Read());
        QVERIFY(rig.Label("label")->isVisible());
        QVERIFY(rig.Label("localFilePath")->isVisible());
        QVERIFY(QFileInfo(dialog->PagePath()).isFile());
    }

    void FolderWithBlanksStaysReachable()
    {
        // The name holds characters that need two layers of escaping in the link. In the address a
        // blank becomes %20 and < becomes %3C, while & is kept; the HTML around it then turns that
        // & into &amp;.
        const QString folder = TestEnvironment::AppFolder() + QStringLiteral("/My Tools & <Co>");
        QVERIFY(QDir().mkpath(folder));
        SetApplicationFolderOverride(folder);
        DialogRig rig;
        rig.AddTarvoDrive(0);
        DiagnosticsDialog* dialog = rig.Make();
        QVERIFY(rig.Read());
        const QString page = folder + QStringLiteral("/diagnostics.html");
        QCOMPARE(QDir::cleanPath(dialog->PagePath()), page);
        QVERIFY(QFile::exists(page));

        QLabel* link = rig.Label("localFilePath");
        QCOMPARE(link->textFormat(), Qt::RichText);
        QVERIFY(link->text().startsWith("<a href=\"file:///"));
        QVERIFY(link->text().contains("My%20Tools%20&amp;%20%3CCo%3E"));
        QVERIFY(link->text().contains(">" + page.toHtmlEscaped() + "</a>"));
        QVERIFY(link->textInteractionFlags() & Qt::LinksAccessibleByMouse);
        QVERIFY(link->textInteractionFlags() & Qt::LinksAccessibleByKeyboard);

        // Following the link opens the page itself, blanks and all.
        Q_EMIT link->linkActivated(AnchorAddress(link->text()));
        // Clicking has to undo both layers, so the recorded URL must lead back to exactly the path
        // on disk.
        QCOMPARE(rig.desktop->openedUrls, QList<QUrl> { QUrl::fromLocalFile(page) });
        QCOMPARE(rig.desktop->openedUrls.first().toLocalFile(), page);

        // Going to the folder opens it and closes the dialog.
        QTest::mouseClick(rig.Button("goToFolderButton"), Qt::LeftButton);
        QCOMPARE(rig.desktop->openedUrls.size(), 2);
        QCOMPARE(rig.desktop->openedUrls.last().toLocalFile(), folder);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
    }

    void RefreshClosesTheLinkAndReadsAgain()
    {
        DialogRig rig;
        rig.v9.Plug()->Transponder().config.present = false;
        rig.Make();
        QVERIFY(rig.Read());
        QVERIFY(rig.v9.link->IsOpen());
        // With the page of the first read gone, finding it again at the end proves that the second
        // read wrote it.
        QFile::remove(rig.dialog->PagePath());

        QTest::mouseClick(rig.Button("refreshButton"), Qt::LeftButton);
        QVERIFY(!rig.v9.link->IsOpen());
        QCOMPARE(rig.Label("tarvoProgress")->text(), QString("reading..."));
        QVERIFY(rig.Label("tarvoDiagnostics")->text().isEmpty());
        QVERIFY(!rig.Label("localFilePath")->isVisible());
        // A second press restarts the wait.
        QTest::mouseClick(rig.Button("refreshButton"), Qt::LeftButton);
        // While the read itself runs (its waits are nested event loops) Refresh cannot start
        // another read inside it.
        bool refreshEnabledDuringRead = true;
        // The second press restarted the delay, so this fires about 700 ms into the read itself.
        // The flag starts as true, so a probe that never ran fails the test as well.
        QTimer::singleShot(DiagnosticsDialog::ReadDelayMs + 700, rig.dialog.get(),
            [&] { refreshEnabledDuringRead = rig.Button("refreshButton")->isEnabled(); });
        QTRY_VERIFY_WITH_TIMEOUT(rig.Label("tarvoProgress")->text().isEmpty(), 20000);
        QVERIFY(!refreshEnabledDuringRead);
        QVERIFY(rig.Button("refreshButton")->isEnabled());
        QVERIFY(rig.Label("tarvoDiagnostics")->text().startsWith("<table>"));
        QVERIFY(QFile::exists(rig.dialog->PagePath()));
    }

    void ClosingLeavesEverythingToBeFoundAnew()
    {
        DialogRig rig;
        rig.v9.Plug();
        rig.AddTarvoDrive(0);
        rig.Make();
        QVERIFY(rig.Read());
        // These checks set up the ones after the reset: unless link, drive and transponder were
        // found before, finding nothing afterwards would prove nothing.
        QVERIFY(rig.v9.link->IsOpen());
        QVERIFY(rig.drive->ScanDrives());
        QVERIFY(rig.v9.transponder->GetState() != V9DeviceBaseDetector::NOT_FOUND);

        rig.dialog.reset();
        QVERIFY(!rig.v9.link->IsOpen());
        QVERIFY(!rig.v9.link->IsDetected());
        QVERIFY(!rig.drive->IsFound());
        QCOMPARE(rig.v9.transponder->GetState(), V9DeviceBaseDetector::NOT_FOUND);
    }

    void ShowRunsModallyUntilClosed()
    {
        DialogRig rig;
        // Built by hand because Make() would already show the dialog, while here Show() has to do
        // that.
        rig.dialog = std::make_unique<DiagnosticsDialog>(
            nullptr, rig.v9.link.get(), rig.drive.get(), rig.v9.transponder.get(), rig.v9.tarvo.get());
        QString shown;
        bool modal = false;
        // Show() does not return until the dialog closes, so the checks are queued beforehand and
        // run inside its event loop. No Refresh is pressed, so the text collected in shown comes
        // from a read the dialog started by itself.
        QTimer::singleShot(0, rig.dialog.get(), [&] {
            modal = rig.dialog->isModal() && rig.dialog->isVisible();
            // Whatever happens, the dialog is closed, so that the test cannot hang in it.
            if (QTest::qWaitFor([&] { return rig.Label("tarvoProgress")->text().isEmpty(); }, 20000)) {
                shown = rig.Label("tarvoDiagnostics")->text();
            }
            rig.dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Close)->click();
        });
        QCOMPARE(rig.dialog->Show(), int(QDialog::Rejected));
        QVERIFY(modal);
        QCOMPARE(shown, QString("No connected Tarvo found"));
        // The progress text sits beside the title, whatever width the title's font gives it.
        QCOMPARE(rig.Label("tarvoProgress")->x(), rig.Label("tarvoTitle")->geometry().right() + 11);
    }
};

QC_TEST_MAIN(TestDiagnosticsDialog)
#include "tst_diagnosticsdialog.moc"
