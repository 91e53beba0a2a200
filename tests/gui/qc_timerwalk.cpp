// Developer tool: walks through the timer screens of the real main window as a partner would, with
// an emulated cradle and timer transponders, a back end of our own that names newer firmware and
// serves it, a partner portal of our own and the real log. Offline work first (grid, selection,
// filters, view settings, the banner's login), then a partner who signs in: failed firmware
// downloads, the cradle and transponder upgrades from the bar and dialog to the result, the keys
// in every dialog state, the cradle unplugged and replugged, transponders coming and going, more
// transponders than allowed and a lost network. Each screen is pictured in the three languages,
// switched with the header's language box. Then it leaves everything running for the number of
// seconds given (default 600) and prints the log lines written meanwhile.
//
//     umockdev-wrapper qc_timerwalk OUTPUT_FOLDER [SOAK_SECONDS [en|nl|ja]]
#include "support/EmulatedUsb.h"
#include "support/FakeBackEnd.h"
#include "support/FakeIdentityServices.h"
#include "support/TestEnvironment.h"
#include "support/VistrelCradleEmulatorUploads.h"

#include "ScreenshotSupport.h"

#include "VistrelTimer/View/UpdateFirmwareDialog.h"
#include "VistrelTimer/View/VistrelDeviceOverview.h"
#include "VistrelTimer/View/VistrelDiscoveredDevices.h"
#include "VistrelTimer/View/VistrelHelpPanels.h"
#include "VistrelTimer/View/VistrelMaxTransponderDialog.h"
#include "VistrelTimer/View/VistrelTimerOfflineBanner.h"
#include "VistrelTimer/View/VistrelTransponderView.h"
#include "VistrelTimer/View/VistrelViewSettings.h"
#include "app/Factory.h"
#include "core/Logging.h"
#include "gui/DeviceSelect.h"
#include "gui/InfoBar.h"
#include "gui/InfoBarController.h"
#include "gui/MainWindow.h"
#include "gui/PanelHeaderOnline.h"
#include "gui/SalesForceLogin.h"
#include "network/AccountModelInterface.h"
#include "network/BackOfficeInterface.h"
#include "platform/PowerNotifierInterface.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

// As a test's wait does: the walk runs outside the application's event loop, so objects that
// delete themselves later (closed dialogs, retired screens) would otherwise never go.
void Settle(int milliseconds)
{
    Screenshots::Settle(milliseconds);
    // A null receiver delivers the pending deletions of all objects. Any wait in this walk can
    // therefore destroy a dialog or a screen, which is why the steps hold dialogs in a QPointer
    // and test it again after each wait.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Tests the condition every 50 ms and once more after the last pause. With a timeout of 120 it
// tests at 0, 50 and 100 and then a final time after three pauses. The timeout counts the pauses
// and not the clock, so slow event handling makes the real wait longer.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        if (condition()) {
            return true;
        }
        Settle(50);
    }
    return condition();
}

// Within the serial range the tiles show as letters and digits ("CC-04701").
constexpr quint32 FirstSerial = 0x6000000 + 4701;

void Note(const QString& what) { std::printf("== %s\n", qPrintable(what)); }

void Fail(const QString& what)
{
    std::printf("!! %s\n", qPrintable(what));
    ++Screenshots::Failures();
}

// Only records the failure. It returns nothing, so a step that goes on to use the object it
// checked has to test the pointer itself.
void Expect(bool condition, const QString& what)
{
    if (!condition) {
        Fail(what);
    }
}

// The key goes to the given widget, else to the one with the focus, else to the active window, and
// is dropped when there is none of these. The pause at the end also carries out deletions, so the
// target may be gone when this returns.
void PressKey(QWidget* target, int key)
{
    if (!target) {
        target = QApplication::focusWidget();
    }
    if (!target) {
        target = QApplication::activeWindow();
    }
    if (!target) {
        return;
    }
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
    Settle(200);
}

// Names just the three keys that the walk presses; any key other than Escape and Return comes out
// as "Enter".
const char* KeyName(int key)
{
    return key == Qt::Key_Escape ? "Escape" : key == Qt::Key_Return ? "Return" : "Enter";
}

// Makes a repeatable pattern, so that the image the emulator received can be compared byte by byte
// with the one served. Seed 29 gives 3, 32, 61 and so on, cut to the low eight bits.
QByteArray Image(int size, int seed)
{
    QByteArray image;
    for (int i = 0; i < size; ++i) {
        image.append(char((i * seed + 3) & 0xff));
    }
    return image;
}

// Counts line ends, so the result can serve as the starting index for LogFrom. A log that cannot
// be opened counts as empty.
qint64 LogLines()
{
    QFile file(LogSession::LogFilePath());
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    return file.readAll().count('\n');
}

// Gives the lines from the given index on. A log that ends in a line break yields one empty entry
// at the end: with 3 line breaks and index 2 the result is the third line and an empty one. Run
// takes that entry off when it counts.
QList<QByteArray> LogFrom(qint64 line)
{
    QFile file(LogSession::LogFilePath());
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll().split('\n').mid(line);
}

// Holds the state that the steps pass on to each other: the plugged cradle, the window and the two
// images. The steps are not independent. Most of them expect three transponders in a connected
// cradle and put that back before they end, so a new step has to do the same. The gateway, the
// portal and the testbed are held by reference and must outlive the walk.
class TimerWalk {
public:
    TimerWalk(FakeBackEnd& gateway, FakePartnerPortal& partner, UsbTestbed& bed)
        : m_gateway(gateway)
        , m_partner(partner)
        , m_bed(bed)
    {
    }

    int Run(int soakSeconds, const QString& language);

private:
    // Asks the window each time, because logging in and out replaces the screens and a kept
    // pointer would go stale. Null means that the window has no timer overview at the moment.
    VistrelDeviceOverview* Overview() const
    {
        return m_window ? qobject_cast<VistrelDeviceOverview*>(m_window->GetTimerOverview()) : nullptr;
    }
    // Gives -1 when there is no overview or no grid, which keeps a missing grid apart from a grid
    // with 0 tiles. A wait for 3 tiles thus also waits for the overview and its grid.
    int Tiles() const
    {
        VistrelDeviceOverview* overview = Overview();
        return overview && overview->Grid() ? int(overview->Grid()->Tiles().size()) : -1;
    }
    bool LoggedIn() const
    {
        AccountModelInterface* account = m_window->GetBackOffice()->GetAccountModel();
        return account && account->IsLoggedIn();
    }
    InfoBarController* Bars() const { return m_window->GetInfoBarController(); }
    bool Visible(QWidget* widget) const { return widget && widget->isVisible(); }
    // The placeholder text lets the notes be printed when the label is missing; nothing compares
    // against it.
    QString LabelText(const char* name) const
    {
        VistrelDeviceOverview* overview = Overview();
        auto* label = overview ? overview->findChild<QLabel*>(QLatin1String(name)) : nullptr;
        return label ? label->text() : QStringLiteral("<none>");
    }
    QPushButton* OverviewButton(const char* name) const
    {
        VistrelDeviceOverview* overview = Overview();
        return overview ? overview->findChild<QPushButton*>(QLatin1String(name)) : nullptr;
    }

    // Pictures the window, and the given top-level dialog when it is one, in each language of the
    // header's language box.
    void Shoot(const QString& name, QWidget* dialog = nullptr)
    {
        auto* box = m_window->findChild<QComboBox*>(QStringLiteral("languageChoices"));
        // Kept so that the walk's own language can be put back after the round through the box. It
        // is -1 when there is no language box, and then it is not used.
        const int original = box ? box->currentIndex() : -1;
        // With a dialog up the window, and so the language box, is out of the user's reach: the
        // picture is of the walk's own language.
        const bool reachable = m_window->isEnabled() && !dialog;
        // One round is enough when the language cannot be changed: without a box, with a disabled
        // window or with a dialog given. Otherwise there is one round for each entry of the box.
        const int count = box && reachable ? box->count() : 1;
        for (int i = 0; i < count; ++i) {
            if (box && reachable) {
                box->setCurrentIndex(i);
            }
            Settle(500);
            // The suffix comes from the language that is really active after the switch and not
            // from the position in the box, so the file names stay right if the entries change
            // order.
            const int id = Languages::Instance()->GetCurrentLanguage();
            const QString code = id == 1043 ? QStringLiteral("nl") : id == 1041 ? QStringLiteral("ja")
                                                                                : QStringLiteral("en");
            Screenshots::Save(m_window->grab(), name + QLatin1Char('-') + code);
            // A dialog inside the window is already in the window's picture. Only one that is a
            // window of its own needs a second file, and it may have closed during the pause.
            if (dialog && dialog->isWindow() && dialog->isVisible()) {
                Screenshots::Save(dialog->grab(), name + QStringLiteral("-dialog-") + code);
            }
        }
        if (box && reachable) {
            box->setCurrentIndex(original);
            Settle(300);
        }
    }

    void Serve(const QString& cradleVersion, const QByteArray& cradleImage, const QString& transponderVersion,
        const QByteArray& transponderImage)
    {
        Answer(QStringLiteral("version/vistrelTimer/communicator"), QStringLiteral("files/communicator.upd"),
            cradleVersion, cradleImage);
        Answer(QStringLiteral("version/vistrelTimer/transponder"), QStringLiteral("files/transponder.upd"),
            transponderVersion, transponderImage);
    }
    // Sets the version answer and the file together, with the checksum taken from the same bytes,
    // so the two agree. FailedDownloads afterwards replaces just the file's answer, which leaves a
    // promised version whose file cannot be fetched whole.
    void Answer(const QString& versionPath, const QString& filePath, const QString& version, const QByteArray& file)
    {
        const QJsonObject answer { { "number", version },
            { "md5sum", QString::fromLatin1(QCryptographicHash::hash(file, QCryptographicHash::Md5).toHex()) },
            { "url", m_gateway.Url(filePath) } };
        m_gateway.SetResponse(versionPath, FakeResponse::Json(answer));
        m_gateway.SetResponse(filePath, FakeResponse::Text(file, 200, "application/octet-stream"));
    }

    void WorkOffline();
    void LogIn();
    void LogOut();
    void WalkKeysInPrompt(const std::function<UpdateFirmwareDialog*()>& dialog, FirmwareUpdateNotifierInfoBar* bar,
        const QString& name);
    void WalkKeysInProgress(UpdateFirmwareDialog* dialog, const QString& name);
    void FailedDownloads();
    void CradleUpgrade();
    void TransponderUpgrade();
    void CradleLostWithItsDialog();
    void CradleLostDuringTransponderUpgrade();
    void TooManyTransponders();
    void NetworkLostAndBack();

    FakeBackEnd& m_gateway;
    FakePartnerPortal& m_partner;
    UsbTestbed& m_bed;
    std::unique_ptr<Factory> m_factory;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<VistrelCradleUploadEmulator> m_cradle;
    // 1920 bytes, long enough for CradleUpgrade to press keys after ten blocks and still have the
    // run stall at block index 40.
    QByteArray m_cradleImage = Image(16 * 120, 29);
    // 480 bytes with another seed, so neither image can pass for the other. It is long enough for
    // a cradle to be unplugged after a few blocks of a transponder's run.
    QByteArray m_transponderImage = Image(16 * 30, 71);
};

void TimerWalk::WorkOffline()
{
    Note(QStringLiteral("the timer tile: the partner screen"));
    // The portal must not sign in by itself here, or the partner screen would be gone before the
    // offline button can be pressed.
    m_partner.autoSubmit = false;
    m_window->findChild<QPushButton*>(QStringLiteral("pbVistrelTimer"))->click();
    auto* manager = qobject_cast<SalesforceLoginManager*>(m_window->CurrentScreen());
    Expect(manager, QStringLiteral("the timer tile did not open the partner screen"));
    if (!manager) {
        return;
    }
    // Waits until the sign-in page has been requested from the portal, and then a little longer,
    // so that the keys meet a page and not an empty view.
    m_partner.Server().WaitForRequestsTo(FakePartnerPortal::AuthorizePath(), 1, 20000);
    Settle(1500);
    for (const int key : { Qt::Key_Return, Qt::Key_Escape }) {
        // No target is named, so the key lands wherever the focus is, as it would for a user who
        // types on this screen.
        PressKey(nullptr, key);
    }
    Shoot(QStringLiteral("timer-01-partner-screen"));
    Note(QStringLiteral("work offline"));
    manager->findChild<QPushButton*>(QStringLiteral("tuvoButton_WorkOffline"))->click();
    Expect(WaitFor([&] { return Tiles() == 3; }, 20000), QStringLiteral("the offline grid did not show 3 tiles"));
    Expect(Overview() && Overview()->findChild<VistrelTimerOfflineBanner*>(), QStringLiteral("no offline banner"));
    Settle(2500);
    Shoot(QStringLiteral("timer-02-offline-overview"));

    // Selection and filters.
    VistrelDeviceOverview* overview = Overview();
    auto* tile = overview->Grid()->Tiles().at(FirstSerial + 1);
    // The press names the left button as held and the release names none, which is how Qt
    // describes the buttons after each event. Both carry the same local and global position, so
    // they form a click in one place on the middle transponder's tile.
    QMouseEvent down(QEvent::MouseButtonPress, QPointF(10, 10), tile->mapToGlobal(QPointF(10, 10)), Qt::LeftButton,
        Qt::LeftButton, Qt::NoModifier);
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(10, 10), tile->mapToGlobal(QPointF(10, 10)), Qt::LeftButton,
        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(tile, &down);
    QApplication::sendEvent(tile, &up);
    Settle(500);
    // These texts are printed and not checked, since they follow the language that the walk was
    // started in.
    Note(QStringLiteral("one tile clicked: \"%1\", battery filter \"%2\", all \"%3\"")
             .arg(LabelText("tuvoLabel_Selected"), OverviewButton("tuvoButton_Battery")->text(),
                 OverviewButton("tuvoButton_SelectAll")->text()));
    Shoot(QStringLiteral("timer-03-one-selected"));
    OverviewButton("tuvoButton_SelectAll")->click();
    Settle(500);
    Note(QStringLiteral("select all: \"%1\"").arg(LabelText("tuvoLabel_Selected")));
    OverviewButton("tuvoButton_Battery")->click();
    Settle(500);
    Note(QStringLiteral("battery filter: \"%1\"").arg(LabelText("tuvoLabel_Selected")));
    Shoot(QStringLiteral("timer-04-battery-filter"));
    OverviewButton("tuvoButton_ClearSelection")->click();
    Settle(500);
    Note(QStringLiteral("cleared: \"%1\", clear button %2")
             .arg(LabelText("tuvoLabel_Selected"),
                 Visible(OverviewButton("tuvoButton_ClearSelection")) ? "visible" : "hidden"));

    // The view settings dialog, closed with Return and with Escape.
    for (const int key : { Qt::Key_Return, Qt::Key_Escape }) {
        QPushButton* settings = OverviewButton("tuvoButton_Settings");
        // Sends just the pressed signal; click() would send released and clicked as well.
        Q_EMIT settings->pressed();
        Settle(600);
        QPointer<VistrelViewSettings> dialog = m_window->findChild<VistrelViewSettings*>();
        Expect(dialog && dialog->isVisible(), QStringLiteral("the view settings did not open"));
        if (!dialog) {
            continue;
        }
        // One set of pictures is enough, so the second round, with Escape, only tests the key.
        if (key == Qt::Key_Return) {
            Shoot(QStringLiteral("timer-05-view-settings"), dialog);
        }
        PressKey(dialog, key);
        Settle(500);
        Expect(!dialog || !dialog->isVisible(),
            QStringLiteral("the view settings stayed open after %1").arg(KeyName(key)));
        Expect(m_window->isEnabled(), QStringLiteral("the window stayed disabled after the view settings"));
        // A dialog that ignored its key is closed by hand after the failure is counted, so that
        // the next round and the later steps start without it.
        if (dialog) {
            dialog->close();
        }
    }

    // Transponders removed and added.
    Note(QStringLiteral("a transponder goes and comes back; a new one arrives"));
    // The count goes from 3 to 2, then to 4 when this transponder returns together with a new one,
    // and back to 3 when the new one leaves. The fourth stays known to the emulator as absent, and
    // TooManyTransponders relies on that when it switches it on again.
    m_cradle->Transponder(FirstSerial).present = false;
    Expect(WaitFor([&] { return Tiles() == 2; }, 20000), QStringLiteral("the removed transponder's tile stayed"));
    m_cradle->Transponder(FirstSerial).present = true;
    m_cradle->AddTransponders(1, FirstSerial + 3);
    Expect(WaitFor([&] { return Tiles() == 4; }, 20000), QStringLiteral("the returning transponders did not show"));
    m_cradle->Transponder(FirstSerial + 3).present = false;
    WaitFor([&] { return Tiles() == 3; }, 20000);

    TooManyTransponders();

    // Unplugged mid-work and plugged again.
    Note(QStringLiteral("the cradle unplugged offline"));
    m_cradle->Unplug();
    // Both signs are needed: the grid has to be gone and the help panel has to stand in its place.
    // The overview itself stays, unlike after a log-out.
    Expect(WaitFor([&] { return Overview() && !Overview()->Grid()
                                 && Overview()->findChild<VistrelLostCradleConnection*>(); },
               15000),
        QStringLiteral("the lost cradle's help panel did not show"));
    Settle(1000);
    Shoot(QStringLiteral("timer-07-cradle-lost"));
    m_cradle->Replug(m_bed);
    Expect(WaitFor([&] { return Tiles() == 3; }, 20000), QStringLiteral("the replugged cradle's tiles did not come back"));

    // The banner's login: back to the choice.
    Note(QStringLiteral("the offline banner's login"));
    // From here on the portal's page signs in by itself, as if the partner typed at once; the page
    // that reloads behind the choice signs in too, and the window ends that sign-in again.
    m_partner.autoSubmit = true;
    // The pointer becomes null only when the overview is deleted, so the wait below proves that
    // the old screen is really gone and not merely hidden.
    QPointer<VistrelDeviceOverview> watched(Overview());
    auto* banner = Overview()->findChild<VistrelTimerOfflineBanner*>();
    if (!banner) {
        return;
    }
    banner->findChild<QPushButton*>()->click();
    Expect(WaitFor([&] { return !watched; }, 10000), QStringLiteral("the overview stayed after the banner's login"));
    Expect(qobject_cast<DeviceSelect*>(m_window->CurrentScreen()),
        QStringLiteral("the banner's login did not return to the device-family choice"));
    Settle(1000);
    Shoot(QStringLiteral("timer-08-after-banner-login"));
}

// Must run after WorkOffline has added the fourth transponder, because it switches that one on
// again and adds just the fifth. With the three that are present this makes 5 against a limit of
// 4. It ends with 3 tiles, no dialog and the limit at 20, as the later steps need.
void TimerWalk::TooManyTransponders()
{
    Note(QStringLiteral("more transponders than allowed (4)"));
    // The limit is lowered while only 3 transponders are present, so it is the arrival of the
    // others that exceeds it and not the change of the setting.
    Settings::Instance()->SetValue(QStringLiteral("vistreltimer/maxVistrels"), 4);
    m_cradle->Transponder(FirstSerial + 3).present = true;
    m_cradle->AddTransponders(1, FirstSerial + 4);
    Expect(WaitFor([&] { return Overview() && Overview()->MaxTransponderDialog(); }, 20000),
        QStringLiteral("no maximum-transponders dialog with 5 of 4"));
    QPointer<VistrelMaxTransponderDialog> dialog = Overview() ? Overview()->MaxTransponderDialog() : nullptr;
    if (dialog) {
        Settle(800);
        Shoot(QStringLiteral("timer-06-too-many"), dialog);
        PressKey(dialog, Qt::Key_Escape);
        Settle(500);
        // What the keys do to this dialog is reported and not judged. Return is tried only when
        // Escape left it open.
        Note(QStringLiteral("maximum dialog after Escape: %1, window %2")
                 .arg(Visible(dialog) ? "open" : "closed", m_window->isEnabled() ? "enabled" : "disabled"));
        if (Visible(dialog)) {
            PressKey(dialog, Qt::Key_Return);
            Note(QStringLiteral("maximum dialog after Return: %1").arg(Visible(dialog) ? "open" : "closed"));
        }
    }
    // With two transponders gone the count is 3 of 4, so the dialog has to disappear without any
    // key or button. The checks below also make sure that the window is usable again.
    m_cradle->Transponder(FirstSerial + 3).present = false;
    m_cradle->Transponder(FirstSerial + 4).present = false;
    Expect(WaitFor([&] { return Tiles() == 3; }, 20000), QStringLiteral("the grid did not go back to 3 tiles"));
    Settle(500);
    Expect(!Overview()->MaxTransponderDialog(), QStringLiteral("the maximum dialog stayed at 3 of 4"));
    Expect(m_window->isEnabled(), QStringLiteral("the window stayed disabled after the maximum dialog"));
    Settings::Instance()->SetValue(QStringLiteral("vistreltimer/maxVistrels"), 20);
}

// Can be called from any screen: unless the device-family choice is up, it logs out first. It
// expects a connected cradle with exactly three transponders present. The cradle's firmware prompt
// may already be open when it returns, and callers deal with that.
void TimerWalk::LogIn()
{
    m_partner.autoSubmit = true;
    if (!qobject_cast<DeviceSelect*>(m_window->CurrentScreen())) {
        LogOut();
    }
    m_window->findChild<QPushButton*>(QStringLiteral("pbVistrelTimer"))->click();
    // The overview alone proves nothing, since it also exists for offline work; the account has to
    // be logged in as well.
    Expect(WaitFor([&] { return m_window->IsTimerOverviewActive() && LoggedIn(); }, 30000),
        QStringLiteral("the partner did not get in"));
    Expect(WaitFor([&] { return Tiles() == 3; }, 20000), QStringLiteral("no grid of 3 after the login"));
}

// Waits for the choice to be on screen and for the old overview to be gone. If the overview were
// still there, the next login could take its tiles for those of the new session. Without a header
// no signal is sent and the wait alone decides.
void TimerWalk::LogOut()
{
    if (auto* header = m_window->findChild<PanelHeaderOnline*>()) {
        Q_EMIT header->LogOut();
    }
    Expect(WaitFor([&] { return qobject_cast<DeviceSelect*>(m_window->CurrentScreen()) && !Overview(); }, 15000),
        QStringLiteral("log-out did not return to the choice"));
    Settle(500);
}

void TimerWalk::FailedDownloads()
{
    struct Case {
        const char* name;
        FakeResponse cradle;
        FakeResponse transponder;
    };
    // Two ways to fail: an error status instead of the file, and an answer cut at a third of the
    // image, which is 640 of 1920 bytes for the cradle and 160 of 480 for the transponders.
    const Case cases[] = {
        { "server-error", FakeResponse::Status(500), FakeResponse::Status(500) },
        { "cut", FakeResponse::CutOff(m_cradleImage, m_cradleImage.size() / 3),
            FakeResponse::CutOff(m_transponderImage, m_transponderImage.size() / 3) },
    };
    for (const Case& failure : cases) {
        Note(QStringLiteral("log in while the firmware download fails (%1)").arg(QLatin1String(failure.name)));
        // Restores the good answers first and then spoils just the two files. The versions still
        // name newer firmware, so the application has a reason to try the download.
        Serve(QStringLiteral("1.3"), m_cradleImage, QStringLiteral("2.8"), m_transponderImage);
        m_gateway.SetResponse(QStringLiteral("files/communicator.upd"), failure.cradle);
        m_gateway.SetResponse(QStringLiteral("files/transponder.upd"), failure.transponder);
        // The gateway keeps counting over the whole walk. Waiting for one more than this number
        // makes sure that a request of the previous case is not taken for one of this case.
        const int before = m_gateway.Count(QStringLiteral("files/communicator.upd"));
        LogIn();
        Expect(m_gateway.WaitForRequestsTo(QStringLiteral("files/communicator.upd"), before + 1, 20000),
            QStringLiteral("the cradle firmware was never asked for"));
        // The request has only arrived at this point. The long pause leaves time for the failure
        // to be handled and for any further attempts, which the request counts below then show.
        Settle(8000);
        VistrelDeviceOverview* overview = Overview();
        Note(QStringLiteral("after the failed download: cradle dialog %1, cradle bar %2, transponder bar %3, "
                            "window %4")
                 .arg(overview && overview->CradleFirmwareDialog() ? "open" : "none",
                     Visible(Bars()->CradleFirmwareBar()) ? "shown" : "none",
                     Visible(Bars()->TransponderFirmwareBar()) ? "shown" : "none",
                     m_window->isEnabled() ? "enabled" : "disabled"));
        Note(QStringLiteral("requests: cradle version %1 file %2, transponder version %3 file %4")
                 .arg(m_gateway.Count(QStringLiteral("version/vistrelTimer/communicator")))
                 .arg(m_gateway.Count(QStringLiteral("files/communicator.upd")))
                 .arg(m_gateway.Count(QStringLiteral("version/vistrelTimer/transponder")))
                 .arg(m_gateway.Count(QStringLiteral("files/transponder.upd"))));
        Shoot(QStringLiteral("timer-10-download-%1").arg(QLatin1String(failure.name)));
        LogOut();
    }
    for (const QString& name : { QStringLiteral("communicator.upd"), QStringLiteral("transponder.upd") }) {
        Note(QStringLiteral("after the failed downloads %1 is %2")
                 .arg(name, QFile::exists(AppDirFile(name)) ? "in the application folder" : "absent"));
    }
    // The upgrade steps that follow need whole files again, as the loop left the last failure in
    // place.
    Serve(QStringLiteral("1.3"), m_cradleImage, QStringLiteral("2.8"), m_transponderImage);
}

// Escape, Return and Enter must each cancel the prompt; none may start the upgrade. The dialog is
// passed as a function because every round has a new one, reopened from the bar when needed. When
// a bar is given, a fresh prompt is opened at the end, and the callers go on with that one.
void TimerWalk::WalkKeysInPrompt(
    const std::function<UpdateFirmwareDialog*()>& dialog, FirmwareUpdateNotifierInfoBar* bar, const QString& name)
{
    for (const int key : { Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter }) {
        if (!dialog() && bar) {
            bar->UpgradeButton()->click();
            Settle(300);
        }
        QPointer<UpdateFirmwareDialog> open = dialog();
        Expect(open, QStringLiteral("%1: the bar's Upgrade opened no dialog").arg(name));
        if (!open) {
            return;
        }
        PressKey(open, key);
        Settle(300);
        // The dialog is asked for again and not read from the old pointer, so a prompt that closes
        // and at once reopens counts as a failure too.
        Expect(!dialog(), QStringLiteral("%1: %2 in the prompt did not cancel").arg(name, QLatin1String(KeyName(key))));
        Expect(m_window->isEnabled(),
            QStringLiteral("%1: the window stayed disabled after %2").arg(name, QLatin1String(KeyName(key))));
    }
    if (bar) {
        // Cancelling only puts the upgrade off: the bar has to remain, since it is the user's way
        // back to the prompt.
        Expect(Visible(bar), QStringLiteral("%1: the bar went with the cancelled prompt").arg(name));
        bar->UpgradeButton()->click();
        Settle(300);
    }
}

// The opposite rule to the prompt: while the upgrade runs, none of the three keys may close the
// dialog.
void TimerWalk::WalkKeysInProgress(UpdateFirmwareDialog* dialog, const QString& name)
{
    QPointer<UpdateFirmwareDialog> watched(dialog);
    for (const int key : { Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter }) {
        // A short run can end between two keys. The dialog then shows its result, which a key may
        // close, so the check stops without a failure.
        if (!watched || watched->State() != UpdateFirmwareDialog::PROGRESS) {
            return;
        }
        PressKey(watched, key);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Expect(watched && watched->isVisible(),
            QStringLiteral("%1: %2 closed the dialog in the middle of the upgrade").arg(name, QLatin1String(KeyName(key))));
    }
}

// Expects a logged-in partner, a cradle older than 1.3 and good files on the gateway. It runs the
// upgrade twice: the first run stalls and is cancelled, the second goes through. That shows that a
// broken-off run leaves nothing behind that blocks a new one.
void TimerWalk::CradleUpgrade()
{
    Note(QStringLiteral("cradle upgrade: the prompt comes by itself"));
    Expect(WaitFor([&] { return Overview() && Overview()->CradleFirmwareDialog(); }, 20000),
        QStringLiteral("no cradle firmware prompt"));
    Settle(800);
    Shoot(QStringLiteral("timer-11-cradle-prompt"), Overview()->CradleFirmwareDialog());
    Expect(Visible(Bars()->CradleFirmwareBar()), QStringLiteral("no cradle firmware bar"));
    WalkKeysInPrompt([this] { return Overview()->CradleFirmwareDialog(); }, Bars()->CradleFirmwareBar(),
        QStringLiteral("cradle"));

    // First run: the cradle falls silent after block 40. Its silence is not timed out: the user's
    // way out is Cancel, which must leave the window usable and the bar in place.
    QPointer<UpdateFirmwareDialog> dialog = Overview()->CradleFirmwareDialog();
    if (!dialog) {
        return;
    }
    // Blocks 0 to 39 are accepted and the one with index 40 gets no answer, so the run stops about
    // a third of the way with the dialog still in progress.
    m_cradle->cradleRule = [](int index) { return index == 40 ? BlockAction::Drop : BlockAction::Accept; };
    dialog->UpgradeButton()->click();
    Expect(dialog->State() == UpdateFirmwareDialog::PROGRESS, QStringLiteral("cradle: no progress view"));
    // More than ten blocks have been sent by then, so the keys arrive in the middle of the run and
    // before it stalls at 40.
    WaitFor([&] { return m_cradle->cradleFlash.order.size() > 10; }, 10000);
    WalkKeysInProgress(dialog, QStringLiteral("cradle"));
    WaitFor([&] { return m_cradle->cradleFlash.order.contains(40); }, 30000);
    Settle(3000);
    Shoot(QStringLiteral("timer-12-cradle-stalled"), dialog);
    Expect(dialog && dialog->State() == UpdateFirmwareDialog::PROGRESS && Visible(dialog->CancelButton()),
        QStringLiteral("cradle: a silent cradle leaves no Cancel"));
    if (dialog) {
        dialog->CancelButton()->click();
        Expect(WaitFor([&] { return !dialog; }, 5000), QStringLiteral("cradle: Cancel did not close the dialog"));
    }
    Expect(m_window->isEnabled(), QStringLiteral("cradle: the window stayed disabled after Cancel"));
    Expect(WaitFor([&] { return Visible(Bars()->CradleFirmwareBar()); }, 5000),
        QStringLiteral("cradle: the bar went with the cancelled upgrade"));

    // Again from the bar, every block taken; the cradle comes back with the new version.
    m_cradle->cradleRule = nullptr;
    // 0x0103 stands for 1.3, the version that the gateway offers, so the cradle no longer counts
    // as outdated once it is asked again after the run.
    m_cradle->config.version[0] = 0x0103;
    // Starts an empty record, so that the comparison with the served image covers the second run
    // alone and not the blocks of the cancelled one.
    m_cradle->cradleFlash = FlashedImage();
    if (Bars()->CradleFirmwareBar()) {
        Bars()->CradleFirmwareBar()->UpgradeButton()->click();
        Settle(300);
    }
    dialog = Overview()->CradleFirmwareDialog();
    Expect(dialog, QStringLiteral("cradle: no dialog from the bar after Cancel"));
    if (dialog) {
        dialog->UpgradeButton()->click();
        // Also stops when the dialog disappears, so a closed dialog does not use up the full two
        // minutes. The result is then skipped, as the pointer is null.
        Expect(WaitFor([&] { return !dialog || dialog->State() == UpdateFirmwareDialog::RESULT; }, 120000),
            QStringLiteral("cradle: the second run did not end"));
    }
    if (dialog) {
        Note(QStringLiteral("cradle result: \"%1\", button \"%2\", image %3")
                 .arg(dialog->findChild<QLabel*>(QStringLiteral("TextLabel"))->text(), dialog->UpgradeButton()->text(),
                     m_cradle->cradleFlash.image == m_cradleImage ? "flashed whole" : "NOT flashed whole"));
        Shoot(QStringLiteral("timer-14-cradle-done"), dialog);
        PressKey(dialog, Qt::Key_Return);
        Settle(500);
        Expect(!dialog || !dialog->isVisible(), QStringLiteral("cradle: Return did not close the result"));
    }
    Expect(m_window->isEnabled(), QStringLiteral("cradle: the window stayed disabled"));
    // Gives the application time to look at the cradle's version again. The note then tells
    // whether it still offers the upgrade.
    Settle(3000);
    Note(QStringLiteral("after the cradle upgrade: bar %1, dialog %2")
             .arg(Visible(Bars()->CradleFirmwareBar()) ? "shown" : "none",
                 Overview()->CradleFirmwareDialog() ? "open again" : "none"));
}

// Runs the upgrade with one transponder that refuses a block, and then retries. The point is the
// retry: it is for the one that failed, and the notes list who was upgraded at first and who got
// blocks the second time.
void TimerWalk::TransponderUpgrade()
{
    Note(QStringLiteral("transponder upgrade from the bar"));
    Expect(WaitFor([&] { return Visible(Bars()->TransponderFirmwareBar()); }, 30000),
        QStringLiteral("no transponder firmware bar"));
    FirmwareUpdateNotifierInfoBar* bar = Bars()->TransponderFirmwareBar();
    if (!bar) {
        return;
    }
    Shoot(QStringLiteral("timer-15-transponder-bar"));
    bar->UpgradeButton()->click();
    Settle(500);
    Shoot(QStringLiteral("timer-16-transponder-prompt"), Overview()->TransponderFirmwareDialog());
    WalkKeysInPrompt([this] { return Overview()->TransponderFirmwareDialog(); }, bar, QStringLiteral("transponder"));
    QPointer<UpdateFirmwareDialog> dialog = Overview()->TransponderFirmwareDialog();
    if (!dialog) {
        return;
    }
    bool refuse = true;
    const quint32 failing = FirstSerial + 1;
    // Just one serial is affected: it takes block 0 and refuses block 1, while the two others
    // accept everything. Clearing the flag before the retry turns the same rule into one that
    // accepts all.
    m_cradle->transponderRule = [&refuse, failing](quint32 serial, int index) {
        return refuse && serial == failing && index == 1 ? BlockAction::Refuse : BlockAction::Accept;
    };
    dialog->UpgradeButton()->click();
    // The keys are pressed only after the first transponder has received a block, so the run is
    // truly under way.
    WaitFor([&] { return !m_cradle->transponderFlash[FirstSerial].order.isEmpty(); }, 15000);
    WalkKeysInProgress(dialog, QStringLiteral("transponder"));
    Shoot(QStringLiteral("timer-17-transponder-progress"), dialog);
    Expect(WaitFor([&] { return !dialog || dialog->State() == UpdateFirmwareDialog::RESULT; }, 120000),
        QStringLiteral("transponder: the run did not end"));
    if (!dialog) {
        return;
    }
    Note(QStringLiteral("transponder result with one refusing: \"%1\", button \"%2\"")
             .arg(dialog->findChild<QLabel*>(QStringLiteral("TextLabel"))->text(), dialog->UpgradeButton()->text()));
    Shoot(QStringLiteral("timer-18-transponder-one-failed"), dialog);
    // The ones that took the image start again with it, as a real transponder does; their flash
    // record starts afresh, so what the retry sends them shows.
    refuse = false;
    QStringList upgraded;
    for (auto& [serial, flash] : m_cradle->transponderFlash) {
        // Only complete images count. Those transponders now report minor version 8, as in the 2.8
        // on offer, while the refusing one keeps its old version and so remains to be upgraded.
        if (flash.complete) {
            m_cradle->Transponder(serial).firmwareMinor = 8;
            upgraded.append(QString::number(serial));
        }
    }
    m_cradle->transponderFlash.clear();
    dialog->UpgradeButton()->click();
    Expect(WaitFor([&] { return !dialog || dialog->State() == UpdateFirmwareDialog::RESULT; }, 120000),
        QStringLiteral("transponder: the retry did not end"));
    if (dialog) {
        Note(QStringLiteral("transponder retry: \"%1\", button \"%2\", %3 complete")
                 .arg(dialog->findChild<QLabel*>(QStringLiteral("TextLabel"))->text(), dialog->UpgradeButton()->text())
                 .arg(m_cradle->transponderFlash[failing].complete ? "failing one" : "failing one NOT"));
        QStringList sent;
        for (const auto& [serial, flash] : m_cradle->transponderFlash) {
            // Looking up a serial with [] makes an empty record when there is none, so a record
            // alone does not show that the retry sent anything. Only those with blocks are listed.
            if (!flash.order.isEmpty()) {
                sent.append(QString::number(serial));
            }
        }
        Note(QStringLiteral("upgraded in the first run: %1; the retry sent blocks to: %2")
                 .arg(upgraded.join(QLatin1Char(' ')), sent.join(QLatin1Char(' '))));
        Shoot(QStringLiteral("timer-19-transponder-done"), dialog);
        PressKey(dialog, Qt::Key_Escape);
        Settle(500);
        Expect(!dialog || !dialog->isVisible(), QStringLiteral("transponder: Escape did not close the result"));
    }
    m_cradle->transponderRule = nullptr;
    Expect(m_window->isEnabled(), QStringLiteral("transponder: the window stayed disabled"));
}

// The dialog may be missing here if the cradle is already up to date, and the note says which case
// was tested. Afterwards the cradle is plugged in again with three tiles and its prompt, if one
// comes, is closed.
void TimerWalk::CradleLostWithItsDialog()
{
    Note(QStringLiteral("the cradle unplugged with its dialog open"));
    if (!Overview()->CradleFirmwareDialog() && Bars()->CradleFirmwareBar()) {
        Bars()->CradleFirmwareBar()->UpgradeButton()->click();
        Settle(300);
    }
    QPointer<UpdateFirmwareDialog> dialog = Overview()->CradleFirmwareDialog();
    Note(QStringLiteral("cradle dialog before the unplug: %1").arg(dialog ? "open" : "none"));
    m_cradle->Unplug();
    Expect(WaitFor([&] { return !Overview()->Grid(); }, 15000), QStringLiteral("the lost cradle kept its grid"));
    Settle(1000);
    // Three outcomes are accepted: the dialog is gone, it is hidden, or its upgrade button is
    // disabled. What must not remain is a button that starts an upgrade on a cradle that is no
    // longer there.
    Expect(!dialog || !dialog->isVisible() || !dialog->UpgradeButton()->isEnabled(),
        QStringLiteral("the lost cradle's dialog stayed usable"));
    Expect(m_window->isEnabled(), QStringLiteral("the window stayed disabled after the cradle went"));
    Shoot(QStringLiteral("timer-20-logged-in-cradle-lost"));
    m_cradle->Replug(m_bed);
    Expect(WaitFor([&] { return Tiles() == 3; }, 20000), QStringLiteral("the replugged cradle's tiles did not come"));
    // The prompt may come by itself after a replug, but it does not have to, so its absence is no
    // failure. If it comes it is closed, because an open prompt would be in the way of the next
    // step.
    WaitFor([&] { return Overview()->CradleFirmwareDialog() != nullptr; }, 10000);
    if (Overview()->CradleFirmwareDialog()) {
        PressKey(Overview()->CradleFirmwareDialog(), Qt::Key_Escape);
    }
}

// Unlike the silent cradle in CradleUpgrade, which the user has to cancel, a cradle that is
// unplugged has to end the transponders' run without any help. The step needs outdated
// transponders and makes them so when the earlier upgrade left none.
void TimerWalk::CradleLostDuringTransponderUpgrade()
{
    Note(QStringLiteral("the cradle unplugged during a transponder upgrade"));
    if (!Visible(Bars()->TransponderFirmwareBar())) {
        Note(QStringLiteral("no transponder bar (all up to date?); making the emulated transponders old again"));
        for (auto& [serial, transponder] : m_cradle->Transponders()) {
            transponder.firmwareMinor = 7;
        }
        // Minor version 7 is below the 2.8 on offer, but the application has already read the
        // newer one. Unplugging and replugging makes it meet the transponders again with the old
        // version.
        m_cradle->Unplug();
        WaitFor([&] { return !Overview()->Grid(); }, 15000);
        m_cradle->Replug(m_bed);
        WaitFor([&] { return Tiles() == 3; }, 20000);
        WaitFor([&] { return Overview()->CradleFirmwareDialog() != nullptr; }, 8000);
        if (Overview()->CradleFirmwareDialog()) {
            PressKey(Overview()->CradleFirmwareDialog(), Qt::Key_Escape);
        }
    }
    if (!WaitFor([&] { return Visible(Bars()->TransponderFirmwareBar()); }, 30000)) {
        Fail(QStringLiteral("no transponder bar for the unplug case"));
        return;
    }
    // Drops the blocks of the earlier runs. Otherwise the wait for more than three blocks could be
    // met before this run has sent any.
    m_cradle->transponderFlash.clear();
    Bars()->TransponderFirmwareBar()->UpgradeButton()->click();
    QPointer<UpdateFirmwareDialog> dialog = Overview()->TransponderFirmwareDialog();
    if (!dialog) {
        Fail(QStringLiteral("no transponder dialog for the unplug case"));
        return;
    }
    dialog->UpgradeButton()->click();
    // With more than three blocks received by the first transponder, the unplug falls in the
    // middle of its image and not before the start.
    WaitFor([&] { return m_cradle->transponderFlash[FirstSerial].order.size() > 3; }, 15000);
    m_cradle->Unplug();
    Expect(WaitFor([&] { return !dialog || dialog->State() == UpdateFirmwareDialog::RESULT; }, 60000),
        QStringLiteral("a transponder upgrade whose cradle went stayed in progress for 60 s"));
    if (dialog) {
        Note(QStringLiteral("transponder dialog after the unplug: state %1, \"%2\", button \"%3\"")
                 .arg(int(dialog->State()))
                 .arg(dialog->findChild<QLabel*>(QStringLiteral("TextLabel"))->text(), dialog->UpgradeButton()->text()));
        Shoot(QStringLiteral("timer-21-transponder-cradle-lost"), dialog);
        PressKey(dialog, Qt::Key_Escape);
        Settle(300);
        // Escape should have closed the result. If it did not, Cancel is pressed, so that the
        // dialog does not hold up the replug and the steps after it.
        if (dialog && dialog->isVisible()) {
            dialog->CancelButton()->click();
        }
    }
    m_cradle->Replug(m_bed);
    Expect(WaitFor([&] { return Tiles() == 3; }, 20000), QStringLiteral("tiles did not come back after the replug"));
    WaitFor([&] { return Overview()->CradleFirmwareDialog() != nullptr; }, 8000);
    if (Overview()->CradleFirmwareDialog()) {
        PressKey(Overview()->CradleFirmwareDialog(), Qt::Key_Escape);
    }
}

// Tries two kinds of loss one after the other: a gateway that accepts connections and closes them,
// and an address where the connection is refused. Both must end the partner's session and lead
// back to the device-family choice. The gateway works again at the end, because Run logs in once
// more.
void TimerWalk::NetworkLostAndBack()
{
    Note(QStringLiteral("network lost while logged in: the back end closes every connection"));
    m_gateway.SetResponder(QStringLiteral("time"), [](const RecordedRequest&) { return FakeResponse::Closing(); });
    const bool left = WaitFor([&] { return qobject_cast<DeviceSelect*>(m_window->CurrentScreen()); }, 20000);
    Note(QStringLiteral("after the network went: %1, logged %2")
             .arg(left ? "the device-family choice" : "still on the overview", LoggedIn() ? "in" : "out"));
    Expect(left, QStringLiteral("the lost network did not end the partner's session"));
    Settle(2000);
    Shoot(QStringLiteral("timer-22-network-lost"));
    // Builds the answer for every request, so the time that the application sees after the break
    // is the current one.
    m_gateway.SetResponder(QStringLiteral("time"), [](const RecordedRequest&) {
        return FakeResponse::Json({ { "timeUtc", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) } });
    });
    Settle(6000);
    Shoot(QStringLiteral("timer-23-network-back"));
    Note(QStringLiteral("network: connection refused while logged in"));
    LogIn();
    WaitFor([&] { return Overview()->CradleFirmwareDialog() != nullptr; }, 8000);
    if (Overview()->CradleFirmwareDialog()) {
        PressKey(Overview()->CradleFirmwareDialog(), Qt::Key_Escape);
    }
    // Read before it is overwritten, since the original address is needed to end the outage below.
    const QString gateway = Settings::Instance()->Value(QStringLiteral("gatewayAPI"), QVariant(), false).toString();
    Settings::Instance()->SetValue(QStringLiteral("gatewayAPI"), QStringLiteral("http://127.0.0.1:9/"));
    Expect(WaitFor([&] { return qobject_cast<DeviceSelect*>(m_window->CurrentScreen()); }, 20000),
        QStringLiteral("a refused connection did not end the partner's session"));
    // Put back as soon as the session has ended or the wait is over; without it each later
    // request, and with it the steady run's login, would go to the refused address.
    Settings::Instance()->SetValue(QStringLiteral("gatewayAPI"), gateway);
    Settle(6000);
}

// The order of the steps matters. The offline work comes first, before anyone has signed in. The
// failed downloads follow while no good firmware file has been served to a logged-in partner, and
// then the upgrades, which need those files. The transponders are upgraded before the unplug
// cases, and the steady run is last. The return value is the number of failures counted so far.
int TimerWalk::Run(int soakSeconds, const QString& language)
{
    // The cradle is plugged in before the window exists, so the first overview finds it without a
    // separate connection step.
    m_cradle = std::make_unique<VistrelCradleUploadEmulator>(m_bed.AddSerialDevice(VistrelCradleEmulator::ProductId));
    m_cradle->AddTransponders(3, FirstSerial);
    // Two battery levels, so the filter has something to pick.
    m_cradle->Transponder(FirstSerial + 2).battery = 20;
    m_factory = std::make_unique<Factory>();
    m_window = std::make_unique<MainWindow>(m_factory.get(), std::make_unique<RecordingPowerNotifier>());
    m_window->Start();
    m_window->show();
    Settle(2000);
    // The whole walk in the language the user picks in the header's box.
    if (auto* box = m_window->findChild<QComboBox*>(QStringLiteral("languageChoices"))) {
        const QString wanted = language == QLatin1String("nl") ? QStringLiteral("Nederlands")
            : language == QLatin1String("ja")                  ? QStringLiteral("日本語")
                                                               : QStringLiteral("English");
        // Looks for the name anywhere in the entry, so extra text in the box does no harm. If
        // nothing matches, the language stays as it is, and the note shows which one the walk
        // uses.
        const int index = box->findText(wanted, Qt::MatchContains);
        if (index >= 0) {
            box->setCurrentIndex(index);
        }
        Settle(500);
        Note(QStringLiteral("walking in %1 (language %2)").arg(box->currentText()).arg(Languages::Instance()->GetCurrentLanguage()));
    }

    WorkOffline();
    FailedDownloads();
    Note(QStringLiteral("partner signs in with the firmware served"));
    LogIn();
    Shoot(QStringLiteral("timer-09-logged-in"), Overview()->CradleFirmwareDialog());
    CradleUpgrade();
    TransponderUpgrade();
    CradleLostWithItsDialog();
    CradleLostDuringTransponderUpgrade();
    NetworkLostAndBack();

    Note(QStringLiteral("partner signs in for the steady run"));
    LogIn();
    // The login may bring up the cradle's prompt again. It is closed here, so the steady run shows
    // the plain overview and not a waiting dialog.
    WaitFor([&] { return Overview()->CradleFirmwareDialog() != nullptr; }, 8000);
    if (Overview()->CradleFirmwareDialog()) {
        PressKey(Overview()->CradleFirmwareDialog(), Qt::Key_Escape);
    }
    Note(QStringLiteral("steady for %1 s").arg(soakSeconds));
    // The extra five seconds keep the lines that the login and the closed prompt still cause out
    // of the count.
    Settle(5000);
    const qint64 from = LogLines();
    Settle(soakSeconds * 1000);
    // Counted before the pictures: their language switches write lines of their own.
    const QList<QByteArray> lines = LogFrom(from);
    Shoot(QStringLiteral("timer-24-after-steady-run"));
    // The last entry is the empty piece after the final line break, hence the minus one. With 21
    // entries over 600 seconds this gives 20 lines and 2.0 a minute. A run of 0 seconds reports
    // 0.0 and avoids the division.
    Note(QStringLiteral("log lines during the steady run: %1 (%2 a minute), tiles %3")
             .arg(lines.size() - 1)
             .arg(soakSeconds > 0 ? double(lines.size() - 1) * 60.0 / soakSeconds : 0.0, 0, 'f', 1)
             .arg(Tiles()));
    for (const QByteArray& line : lines) {
        std::printf("LOG %s\n", line.constData());
    }
    LogOut();
    // Someone else at the same computer picks the timer after the log-out: the sign-in page must
    // ask again, not carry the partner who left back in.
    m_partner.autoSubmit = false;
    // Taken before the click, so the wait below ends on a new load of the sign-in page and not on
    // one from an earlier login.
    const int loads = m_partner.Server().Count(FakePartnerPortal::AuthorizePath());
    m_window->findChild<QPushButton*>(QStringLiteral("pbVistrelTimer"))->click();
    m_partner.Server().WaitForRequestsTo(FakePartnerPortal::AuthorizePath(), loads + 1, 20000);
    Settle(5000);
    const QList<RecordedRequest> authorizations = m_partner.Server().RequestsTo(FakePartnerPortal::AuthorizePath());
    // Only the latest request counts, since the earlier ones belong to sign-ins from before the
    // log-out. An empty list is reported as no session.
    const bool session = !authorizations.isEmpty() && m_partner.HadSession(authorizations.last());
    Note(QStringLiteral("the timer tile after the log-out: %1, the sign-in page %2 the portal's session")
             .arg(LoggedIn() ? "signed in without asking" : "asks for the sign-in", session ? "carried" : "without"));
    QWidget* screen = m_window->CurrentScreen();
    Note(QStringLiteral("screen %1, timer overview %2, revocations %3")
             .arg(screen ? QString::fromLatin1(screen->metaObject()->className()) : QStringLiteral("none"))
             .arg(m_window->IsTimerOverviewActive() ? "open" : "closed")
             .arg(m_partner.Server().Count(FakePartnerPortal::RevokePath())));
    // With automatic submission off nobody types on the page, so an open overview would mean that
    // the old partner was let in again.
    Expect(!m_window->IsTimerOverviewActive(),
        QStringLiteral("after the log-out the timer tile signed the partner in without asking"));
    // The window goes first, because it was given the factory's address and may still be using the
    // cradle. The cradle follows while the testbed that it is plugged into still exists.
    m_window.reset();
    m_cradle.reset();
    m_factory.reset();
    return Screenshots::Failures();
}

} // namespace

int main(int argc, char** argv)
{
    // Line by line, so a walk that hangs still shows how far it came.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    PrepareWebEngine();
    QApplication app(argc, argv);
    if (!Screenshots::Start(argc, argv, "qc_timerwalk")) {
        return 2;
    }
    // A text that is no number gives 0, which leaves out the steady run but not the steps before
    // it. Without the argument the run lasts ten minutes.
    const int soakSeconds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 600;
    const QString language = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("en");
    QTemporaryDir appFolder;
    Screenshots::UseApplicationFolder(appFolder.path());

    FakeBackEnd gateway;
    FakePartnerPortal partner;
    if (!gateway.Start() || !partner.Start()) {
        return 1;
    }
    // The walk can take a long time, so the time is worked out for every request. One fixed answer
    // would fall further and further behind the real clock.
    gateway.SetResponder(QStringLiteral("time"), [](const RecordedRequest&) {
        return FakeResponse::Json({ { "timeUtc", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) } });
    });
    gateway.SetResponse(QStringLiteral("diagnostics/"), FakeResponse::Json({ { "status", "ok" } }));
    gateway.SetResponse(QStringLiteral("auth/salesforce-openid-token"),
        FakeResponse::Json({ { "token", "office-token" }, { "subject", "partner-7" }, { "validUntil", 99 } }));
    // The application is current; the timer firmware is not.
    gateway.SetResponse(QStringLiteral("version/QUELIXConnect/windows"),
        FakeResponse::Json({ { "number", "5.3.0" }, { "md5sum", "" }, { "url", "" } }));
    Screenshots::StartServices(gateway.BaseAddress());
    {
        // Firmware is only asked for when update checks are on.
        QSettings ini(AppDirFile(QStringLiteral("settings.ini")), QSettings::IniFormat);
        // The settings object lives only in this block, and its end writes the value to the file.
        // That happens before the window is created in Run.
        ini.setValue(QStringLiteral("SkipCheckForUpgrade"), false);
    }
    Settings::Instance()->SetValue(QStringLiteral("salesforce/login"), partner.PortalAddress());
    // The log is opened before the walk begins, as LogLines and LogFrom read its file while the
    // window is still running.
    auto logSession = std::make_unique<LogSession>();
    qInstallMessageHandler(LogMessageHandler);
    std::printf("log file %s\n", qPrintable(LogSession::LogFilePath()));

    int failures = 0;
    {
        UsbTestbed bed;
        if (!bed.IsActive()) {
            std::fprintf(stderr, "no emulated USB: run under umockdev-wrapper\n");
            return 1;
        }
        // The walk is created after the testbed and so is destroyed before it. Its emulated cradle
        // can use the testbed up to the end.
        TimerWalk walk(gateway, partner, bed);
        failures = walk.Run(soakSeconds, language);
    }
    // Runs after the walk has let go of its window. The network manager is deleted while the log,
    // the settings and the languages are still there.
    NetworkManagerInterface::DeleteInstance();
    logSession.reset();
    Settings::DeleteInstance();
    Languages::DeleteInstance();
    return failures == 0 ? 0 : 1;
}
