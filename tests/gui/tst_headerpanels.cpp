/*
 * Checks the window's header, meaning the language box and the account panel, together with the
 * session notice and the hidden way to the diagnostics dialog. The smaller tests build one panel
 * and feed it an account model or a language service; those at the end start a whole MainWindow
 * against a fake back end through StartWindow(). Settings, languages and the network manager are
 * global instances, so init() and cleanup() renew or drop them around each test. Menus and modal
 * dialogs block the click that opens them, so their checks are queued on a timer before the click.
 */
#include "support/EmulatedUsb.h"
#include "support/FakeBackEnd.h"
#include "support/LogCapture.h"
#include "support/RecordingDesktopServices.h"
#include "support/TestEnvironment.h"
#include "support/TestFactory.h"

#include "FakeLanguage.h"
#include "GuiTestSetup.h"
#include "core/AppSettingsInterface.h"
#include "core/LanguageController.h"
#include "core/Paths.h"
#include "gui/CustomPushButton.h"
#include "gui/DeviceSelect.h"
#include "gui/DiagnosticsDialog.h"
#include "gui/FrameDevices.h"
#include "gui/GuiResources.h"
#include "gui/MainWindow.h"
#include "gui/PanelHeaderLanguages.h"
#include "gui/PanelHeaderOnline.h"
#include "gui/SessionHasExpiredDialog.h"
#include "network/AccountHandlerInterface.h"
#include "network/AccountModel.h"
#include "network/BackOfficeInterface.h"
#include "network/MemorySettings.h"
#include "network/NetworkManager.h"
#include "network/ServerHeartBeat.h"
#include "platform/PowerNotifierInterface.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>

namespace {

// The language files the application ships, in the test's own application folder.
void InstallShippedLanguages(int languageId = LanguageController::English)
{
    const QString target = AppDirPathWithSlash() + QStringLiteral("Languages/");
    QDir().mkpath(target);
    const QDir shipped(QStringLiteral(QC_SHIPPED_LANGUAGES));
    for (const QString& name : shipped.entryList({ QStringLiteral("*.lang") }, QDir::Files)) {
        // QFile::copy refuses to overwrite, so a copy left by an earlier test has to go first.
        QFile::remove(target + name);
        QVERIFY(QFile::copy(shipped.filePath(name), target + name));
    }
    // The order matters: the files are in place before the old service is dropped, and the new one
    // is set before it is told to load them. A QVERIFY that fails in this helper leaves only the
    // helper, so the calling test still runs on, already marked as failed.
    Languages::ResetForTests();
    SetLanguageInstance();
    Languages::Instance()->ReloadLanguages(languageId);
    QCOMPARE(Languages::Instance()->GetLanguages().size(), 3);
}

// Gives null when the installed service is another kind, such as ListedLanguages, so use it only
// after InstallShippedLanguages(). The tests need this type because the LanguageChanged signal
// belongs to it.
LanguageController* Controller() { return dynamic_cast<LanguageController*>(Languages::Instance()); }

// Returns -1 for a missing text. Setting that index clears the choice in the box, so a language
// that is not listed shows up as a failed check on the current language.
int IndexOf(QComboBox* combo, const QString& text)
{
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemText(i) == text) {
            return i;
        }
    }
    return -1;
}

// A language service with a list the test lays out; it records every switch it is asked for and,
// like the real one, refuses the language that already is current.
class ListedLanguages : public FakeLanguage {
public:
    QList<LanguageInfo> languages;
    QList<int> asked;

    QList<LanguageInfo> GetLanguages() override { return languages; }
    bool SwitchLanguage(int languageId) override
    {
        // Recorded before the test for the current language, so refused requests are in the list
        // too.
        asked.append(languageId);
        if (languageId == current) {
            return false;
        }
        current = languageId;
        return true;
    }

    // Replaces the global language service by one with the given entries, in that order, and
    // current language. The returned pointer lets the test look at what the panel asked for.
    static ListedLanguages* Install(const QList<QPair<int, QString>>& list, int current)
    {
        Languages::DeleteInstance();
        auto* fake = new ListedLanguages();
        for (const auto& entry : list) {
            LanguageInfo info;
            info.languageId = entry.first;
            info.displayName = entry.second;
            fake->languages.append(info);
        }
        fake->current = current;
        // The factory hands out this one prepared object, and the call to Instance() makes it do
        // so right here, before a panel asks for the service.
        Languages::Install([fake] { return fake; });
        Languages::Instance();
        return fake;
    }
};

// Runs `inside` while the panel's menu is up (the click runs it in a nested loop), then closes
// the menu. Returns false when no menu came up.
bool ClickWithMenu(PanelHeaderOnline* panel, const std::function<void(QMenu*)>& inside)
{
    bool shown = false;
    // The click does not return while the menu is open, so the timer has to be started first; it
    // then fires inside the menu's own event loop.
    QTimer::singleShot(0, panel, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // Only the panel's own menu counts as shown. A different menu is still passed on and
        // closed, since the click would otherwise never return.
        shown = menu == panel->Menu() && menu->isVisible();
        if (menu) {
            inside(menu);
            menu->close();
        }
    });
    QTest::mouseClick(panel, Qt::LeftButton);
    return shown;
}

// The account handler of work without an account, as the device-family choice hands it over.
class AnonymousHandler : public AccountHandlerInterface {
public:
    // The model is logged out from the start, which is what makes the panel offer "Back" instead
    // of a name. Callers get the address of the member, so the handler has to outlive whoever
    // keeps it.
    AnonymousHandler() { model.SetLoggedOut(); }
    void LogOut() override { }
    AccountModelInterface* GetAccountModel() override { return &model; }
    AzureAccountModel model;
};

// Collects object names rather than texts, so the comparison does not depend on the language in
// use.
QStringList ActionNames(QMenu* menu)
{
    QStringList names;
    for (QAction* action : menu->actions()) {
        names.append(action->objectName());
    }
    return names;
}

} // namespace

class TestHeaderPanels : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { InitGuiResources(); }

    void init()
    {
        settings = MemorySettings::Install();
        // The connection state is reached through a global instance, so what an earlier test left
        // in it is wiped here.
        AppSettingsInterface::Instance()->GetServerConnectionState()->Reset();
    }

    void cleanup()
    {
        // The window goes first because it was built on the factory's raw pointer and uses the
        // network. The network manager goes before the back end it talks to, and the settings go
        // last. Qt Test calls this after a failed test too, so a member may still be null, which
        // reset() allows.
        window.reset();
        NetworkManagerInterface::DeleteInstance();
        backEnd.reset();
        factory.reset();
        Languages::ResetForTests();
        Settings::ResetForTests();
    }

    void LanguagesAreListedWithTheirFlags()
    {
        InstallShippedLanguages();
        PanelHeaderLanguages panel;
        auto* combo = panel.findChild<QComboBox*>("languageChoices");
        QVERIFY(combo);
        QStringList names;
        for (const LanguageInfo& info : Languages::Instance()->GetLanguages()) {
            names.append(info.displayName);
        }
        QStringList items;
        for (int i = 0; i < combo->count(); ++i) {
            items.append(combo->itemText(i));
            QVERIFY(!combo->itemIcon(i).isNull());
        }
        QCOMPARE(items, names);
        QCOMPARE(combo->currentText(), QString("English"));
        QVERIFY(!combo->isEditable());

        // Each shipped language has a flag of its own; a name without an image gets the empty one.
        for (const QString& name : names) {
            const QString path = PanelHeaderLanguages::FlagPath(name);
            QVERIFY2(path != ":/res/flag_empty.png", qPrintable(name));
            // A QImage is null when its file is missing or unreadable, so this proves that the
            // path leads to a real picture and not just to a plausible name.
            QVERIFY2(!QImage(path).isNull(), qPrintable(path));
        }
        QCOMPARE(PanelHeaderLanguages::FlagPath("日本語"), QString(":/res/flag_日本語.png"));
        // The picture can also be loaded under a name in plain letters; the loop above already
        // loaded it under the Japanese one.
        QVERIFY(!QImage(":/res/flag_japanese.png").isNull());
        QCOMPARE(PanelHeaderLanguages::FlagPath("Klingon"), QString(":/res/flag_empty.png"));
        QVERIFY(!QImage(":/res/flag_empty.png").isNull());
    }

    void ChoosingALanguageSwitchesItOnce()
    {
        InstallShippedLanguages();
        PanelHeaderLanguages panel;
        auto* combo = panel.findChild<QComboBox*>("languageChoices");
        QSignalSpy announced(&panel, &PanelHeaderLanguages::languageChanged);
        QSignalSpy switched(Controller(), &LanguageController::LanguageChanged);

        combo->setCurrentIndex(IndexOf(combo, "Nederlands"));
        QCOMPARE(Languages::Instance()->GetCurrentLanguage(), 1043);
        QCOMPARE(Languages::Instance()->Translate("tuvoButton_Back"), QString("Terug"));
        // One choice must give one announcement and one switch. A box that reacted to its own
        // update after the switch would raise these counts to two.
        QCOMPARE(announced.size(), 1);
        QCOMPARE(switched.size(), 1);

        combo->setCurrentIndex(IndexOf(combo, "日本語"));
        QCOMPARE(Languages::Instance()->GetCurrentLanguage(), 1041);
        QCOMPARE(announced.size(), 2);
    }

    // Switched through the service (as screenshots and other screens do), the box follows without
    // switching or announcing anything itself.
    void TheBoxFollowsASwitchMadeElsewhere()
    {
        InstallShippedLanguages();
        PanelHeaderLanguages panel;
        auto* combo = panel.findChild<QComboBox*>("languageChoices");
        QSignalSpy announced(&panel, &PanelHeaderLanguages::languageChanged);
        QSignalSpy switched(Controller(), &LanguageController::LanguageChanged);
        // The service starts in English, and each entry differs from the one before it, so none of
        // the three switches is refused. The last one leads back to the starting language.
        for (const auto& [id, name] :
            { std::pair { 1043, "Nederlands" }, { 1041, "日本語" }, { 1033, "English" } }) {
            QVERIFY(Languages::Instance()->SwitchLanguage(id));
            QCOMPARE(combo->currentText(), QString::fromUtf8(name));
        }
        QCOMPARE(switched.size(), 3);
        QCOMPARE(announced.size(), 0);
        QCOMPARE(Languages::Instance()->GetCurrentLanguage(), 1033);
    }

    void FillingTheListSwitchesNothing()
    {
        // The current language is not the first: making its entry current asks for it, and the
        // service refuses what already is current.
        ListedLanguages* service
            = ListedLanguages::Install({ { 1033, "English" }, { 1043, "Nederlands" } }, 1043);
        PanelHeaderLanguages panel;
        QCOMPARE(panel.findChild<QComboBox*>("languageChoices")->currentText(), QString("Nederlands"));
        QCOMPARE(service->current, 1043);
        // The panel may ask for the current language or not ask at all; a request for another one
        // fails the test.
        for (int asked : std::as_const(service->asked)) {
            QCOMPARE(asked, 1043);
        }
    }

    void OneLanguageNeverSwitches()
    {
        // The current language, 9, is not in the list, so the fake would accept a switch to 1033.
        // An empty list of requests therefore shows that the panel itself held back.
        ListedLanguages* service = ListedLanguages::Install({ { 1033, "English" } }, 9);
        PanelHeaderLanguages panel;
        QSignalSpy announced(&panel, &PanelHeaderLanguages::languageChanged);
        // The slot is called directly because the only entry is already current, and setting the
        // same index again would emit no signal.
        panel.on_languageChoices_currentIndexChanged(0);
        QVERIFY(service->asked.isEmpty());
        QCOMPARE(announced.size(), 0);
    }

    void TheFirstOfTwoEqualNamesIsTaken()
    {
        ListedLanguages* service
            = ListedLanguages::Install({ { 1033, "English" }, { 1043, "Dutch" }, { 2067, "Dutch" } }, 1033);
        PanelHeaderLanguages panel;
        QSignalSpy announced(&panel, &PanelHeaderLanguages::languageChanged);
        panel.findChild<QComboBox*>("languageChoices")->setCurrentIndex(2);
        // Entry 2 stands for 2067, yet 1043 becomes current: the chosen text is looked up in the
        // list by name, and the first "Dutch" is at entry 1.
        QCOMPARE(service->current, 1043);
        QCOMPARE(announced.size(), 1);
    }

    void AnonymousWorkBacksOutAtOnce()
    {
        InstallShippedLanguages();
        AzureAccountModel model;
        model.SetLoggedOut();
        model.SetUserName("nobody");
        PanelHeaderOnline panel;
        panel.OnChangedAccountModel(&model);
        panel.show();
        QCOMPARE(panel.findChild<QLabel*>("fullNameLabel")->text(), QString("Back"));
        // The Tarvo panel forbidding log-out closes the menu entry, not the way back.
        panel.OnAllowingLogout(false);
        QSignalSpy loggedOut(&panel, &PanelHeaderOnline::LogOut);
        LogCapture log;
        // Starts as true so that the check further down waits until the timer has really run; a
        // value of false from the start would pass without proving anything.
        bool menuShown = true;
        QTimer::singleShot(0, &panel, [&] { menuShown = QApplication::activePopupWidget() != nullptr; });
        QTest::mouseClick(&panel, Qt::LeftButton);
        QCOMPARE(loggedOut.size(), 1);
        QTRY_VERIFY(!menuShown);
        QCOMPARE(log.Count("Logged out \"nobody\"", "kx.server"), 1);
    }

    void AccountMenuFollowsTheAccountKind_data()
    {
        QTest::addColumn<bool>("partner");
        QTest::addColumn<QStringList>("entries");
        // The object names are listed in menu order, and the comparison is exact, so an additional
        // or misplaced entry fails as well.
        QTest::newRow("consumer") << false << QStringList { "EditProfileAction", "LogOutAction" };
        QTest::newRow("partner") << true << QStringList { "LogOutAction" };
    }

    void AccountMenuFollowsTheAccountKind()
    {
        QFETCH(bool, partner);
        QFETCH(QStringList, entries);
        InstallShippedLanguages();
        std::unique_ptr<AccountModel> model;
        if (partner) {
            model = std::make_unique<SalesforceAccountModel>();
        } else {
            model = std::make_unique<AzureAccountModel>();
        }
        model->SetName("Ada", "Lovelace");
        model->SetLoggedIn();
        PanelHeaderOnline panel;
        panel.OnChangedAccountModel(model.get());
        panel.show();
        QCOMPARE(panel.findChild<QLabel*>("fullNameLabel")->text(), QString("Ada Lovelace"));
        QSignalSpy loggedOut(&panel, &PanelHeaderOnline::LogOut);
        // Room on every side, so that the menu stands where the panel puts it.
        panel.move(300, 100);
        QStringList seen;
        QPoint at;
        QPoint expected;
        // Position and width are read while the menu is open, since it is closed again before the
        // click returns.
        QVERIFY(ClickWithMenu(&panel, [&](QMenu* menu) {
            seen = ActionNames(menu);
            at = menu->pos();
            auto* name = panel.findChild<QLabel*>("fullNameLabel");
            const QPoint corner = name->mapToGlobal(QPoint(0, name->height()));
            // The menu starts 4 pixels below the name label, with three quarters of its width to
            // the left of the label's left edge. With a menu 200 wide and the label's lower left
            // corner at (400, 130), that is (250, 134).
            expected = QPoint(corner.x() - (menu->width() * 3) / 4, corner.y() + 4);
        }));
        QCOMPARE(seen, entries);
        QCOMPARE(at, expected);
        // Opening the menu and closing it without a choice must not log anybody out.
        QCOMPARE(loggedOut.size(), 0);

        // A consumer who logs out and comes back as a partner loses the edit entry, and back again.
        panel.hide();
        // Now the account of the other kind. Both branches are converted to the base pointer
        // because the conditional operator needs one common type.
        auto other = partner ? std::unique_ptr<AccountModel>(std::make_unique<AzureAccountModel>())
                             : std::unique_ptr<AccountModel>(std::make_unique<SalesforceAccountModel>());
        other->SetName("Grace", "Hopper");
        other->SetLoggedIn();
        panel.OnChangedAccountModel(other.get());
        panel.show();
        QVERIFY(ClickWithMenu(&panel, [&](QMenu* menu) { seen = ActionNames(menu); }));
        // The expectation is turned round: the row that began as a partner now has a consumer, who
        // may edit the profile, and the consumer row now has a partner, who may not.
        QCOMPARE(seen.contains("EditProfileAction"), partner);
        QCOMPARE(seen.last(), QString("LogOutAction"));
    }

    void ForbiddenLogOutCannotBeChosen()
    {
        InstallShippedLanguages();
        AzureAccountModel model;
        model.SetName("Ada", "Lovelace");
        model.SetLoggedIn();
        PanelHeaderOnline panel;
        panel.OnChangedAccountModel(&model);
        panel.show();
        panel.OnAllowingLogout(false);
        QSignalSpy loggedOut(&panel, &PanelHeaderOnline::LogOut);
        QVERIFY(ClickWithMenu(&panel, [&](QMenu* menu) {
            // Inside the lambda a failing QVERIFY leaves only the lambda, so ClickWithMenu still
            // closes the menu and the test does not hang.
            QVERIFY(!panel.LogOutAction()->isEnabled());
            // A real click on the entry's place in the menu, rather than a trigger() on the
            // action, so the menu's own handling of disabled entries is tested as well.
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(panel.LogOutAction()).center());
        }));
        QCOMPARE(loggedOut.size(), 0);

        panel.OnAllowingLogout(true);
        // The same click with log-out allowed again must work, which also shows that the first one
        // was aimed at the right spot.
        QVERIFY(ClickWithMenu(&panel, [&](QMenu* menu) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(panel.LogOutAction()).center());
        }));
        QCOMPARE(loggedOut.size(), 1);
    }

    void EditOpensTheProfilePageInTheCurrentLanguage()
    {
        // Starting in Dutch is what puts "nl" into the expected address.
        InstallShippedLanguages(1043);
        settings->SetValue("accountServer", "https://accounts.quelix.test/");
        AzureAccountModel model;
        model.SetName("Ada", "Lovelace");
        model.SetLoggedIn();
        PanelHeaderOnline panel;
        auto desktop = std::make_unique<RecordingDesktopServices>();
        // Kept before the move, as the panel takes over the object while the test still has to
        // read the recorded addresses.
        RecordingDesktopServices* opened = desktop.get();
        panel.SetDesktopServices(std::move(desktop));
        panel.OnChangedAccountModel(&model);
        panel.EditAction()->trigger();
        QCOMPARE(opened->openedUrls, QList<QUrl> { QUrl("https://accounts.quelix.test/nl/profile") });
        // An address set without its closing slash still leads to the profile page.
        settings->SetValue("accountServer", "https://accounts.quelix.test");
        // The same panel is used again, so the address has to be read from the settings at each
        // use. With or without the closing slash, exactly one slash must stand before "nl".
        panel.EditAction()->trigger();
        QCOMPARE(opened->openedUrls.last(), QUrl("https://accounts.quelix.test/nl/profile"));
    }

    void LanguageSwitchRetranslatesTheAccountPanel()
    {
        InstallShippedLanguages();
        AzureAccountModel anonymous;
        anonymous.SetLoggedOut();
        PanelHeaderOnline panel;
        // Retranslate() runs through this connection, made by the test, so each SwitchLanguage()
        // below reaches the panel before the next check.
        connect(Controller(), &LanguageController::LanguageChanged, &panel, &PanelHeaderOnline::Retranslate);
        panel.OnChangedAccountModel(&anonymous);
        auto* name = panel.findChild<QLabel*>("fullNameLabel");
        QCOMPARE(panel.EditAction()->text(), QString("Edit profile"));

        QVERIFY(Languages::Instance()->SwitchLanguage(1043));
        QCOMPARE(panel.EditAction()->text(), QString("Profiel bewerken"));
        QCOMPARE(panel.LogOutAction()->text(), QString("Uitloggen"));
        QCOMPARE(name->text(), QString("Terug"));

        // A name stays a name.
        AzureAccountModel named;
        named.SetName("Ada", "Lovelace");
        named.SetLoggedIn();
        panel.OnChangedAccountModel(&named);
        QVERIFY(Languages::Instance()->SwitchLanguage(1041));
        QCOMPARE(name->text(), QString("Ada Lovelace"));
        QCOMPARE(panel.LogOutAction()->text(), QString("ログアウト"));
    }

    void SessionNoticeIsTranslatedOnceAndCloses()
    {
        InstallShippedLanguages();
        // A QPointer becomes null once its object is deleted, which is how the end of the test
        // sees that the dialog is really gone and not merely hidden.
        QPointer<SessionHasExpiredDialog> dialog = new SessionHasExpiredDialog();
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        auto* label = dialog->findChild<QLabel*>("tuvoLabel_SessionHasExpired");
        QCOMPARE(label->text(), QString("Your session has expired. Please log in again."));
        QCOMPARE(dialog->windowTitle(), QString("Session expired"));
        // The notice is a plain window that stays on top without blocking the others, so the user
        // can go on working behind it.
        QCOMPARE(dialog->windowType(), Qt::Window);
        QVERIFY(dialog->windowFlags().testFlag(Qt::WindowTitleHint));
        QVERIFY(dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(!dialog->isModal());

        QVERIFY(Languages::Instance()->SwitchLanguage(1043));
        // The text was translated when the notice was made, so an open notice keeps its English
        // text after the switch to Dutch.
        QCOMPARE(label->text(), QString("Your session has expired. Please log in again."));

        auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
        QCOMPARE(buttons->standardButtons(), QDialogButtonBox::StandardButtons(QDialogButtonBox::Ok));
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        // Deletion on close is deferred to the event loop, hence the polling.
        QTRY_VERIFY(dialog.isNull());
    }

    void HeaderLanguageChoiceRetranslatesTheWindow()
    {
        InstallShippedLanguages();
        StartWindow();
        auto* combo = window->findChild<QComboBox*>("languageChoices");
        QVERIFY(combo && combo->isVisible());
        auto* title = window->findChild<QLabel*>("labelSelectTitle");
        auto* help = window->findChild<QLabel*>("tuvoLabel_HelpLink");
        QCOMPARE(title->text(), Languages::Instance()->Translate("tuvoLabel_SelectDevice"));
        const QString englishTitle = title->text();

        combo->setCurrentIndex(IndexOf(combo, "Nederlands"));
        QCOMPARE(Languages::Instance()->GetCurrentLanguage(), 1043);
        // Comparing with the translation alone would also pass if both languages had the same
        // text, so the title must have changed as well.
        QVERIFY(title->text() != englishTitle);
        QCOMPARE(title->text(), Languages::Instance()->Translate("tuvoLabel_SelectDevice"));
        QCOMPARE(help->text(), Languages::Instance()->Translate("tuvoLabel_HelpLink"));
        QCOMPARE(window->HelpUrl().toString(), QString("https://help.quelix.example/s/?language=nl_NL"));

        // The account panel of anonymous work follows as well.
        window->GetBackOffice()->OnChangedAccountHandler(&anonymous);
        // Choosing this tile leaves the device choice and brings up the account panel in the
        // header, which the rest of the test works on.
        QTest::mouseClick(window->findChild<CustomPushButton*>("pbTarvoAndTransponder"), Qt::LeftButton);
        auto* account = window->findChild<PanelHeaderOnline*>("PanelHeaderOnline");
        QVERIFY(account->isVisible());
        auto* name = account->findChild<QLabel*>("fullNameLabel");
        QCOMPARE(name->text(), QString("Terug"));
        combo->setCurrentIndex(IndexOf(combo, "English"));
        QCOMPARE(name->text(), QString("Back"));
        QCOMPARE(account->LogOutAction()->text(), QString("Log out"));

        // Its click is the way back to the choice.
        QTest::mouseClick(account, Qt::LeftButton);
        QVERIFY(qobject_cast<DeviceSelect*>(window->CurrentScreen()));
        QVERIFY(!account->isVisible());
    }

    void SessionExpiryLeavesANoticeAboveTheChoice()
    {
        InstallShippedLanguages();
        StartWindow();
        // The choice has to be left first; otherwise finding it on screen after the expiry would
        // prove nothing.
        QTest::mouseClick(window->findChild<CustomPushButton*>("pbTarvoAndTransponder"), Qt::LeftButton);
        QVERIFY(!qobject_cast<DeviceSelect*>(window->CurrentScreen()));

        Q_EMIT window->GetBackOffice()->SessionHasExpired();
        // Sent twice on purpose: each signal puts up a notice of its own instead of reusing the
        // open one.
        Q_EMIT window->GetBackOffice()->SessionHasExpired();
        QList<SessionHasExpiredDialog*> notices;
        // This goes through the top-level widgets of the whole application, so a notice that
        // another test left open would spoil the count.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* notice = qobject_cast<SessionHasExpiredDialog*>(widget)) {
                notices.append(notice);
            }
        }
        QCOMPARE(notices.size(), 2);
        for (SessionHasExpiredDialog* notice : std::as_const(notices)) {
            QVERIFY(notice->isVisible());
            QVERIFY(notice->testAttribute(Qt::WA_DeleteOnClose));
        }
        // The choice behind the notices is usable at once.
        QVERIFY(qobject_cast<DeviceSelect*>(window->CurrentScreen()));
        QVERIFY(window->isEnabled());
        QVERIFY(!window->findChild<PanelHeaderOnline*>("PanelHeaderOnline")->isVisible());
        // Closing also deletes the notices, as checked above, so none is left for a later test.
        // Their pointers must not be used after this loop.
        for (SessionHasExpiredDialog* notice : std::as_const(notices)) {
            notice->close();
        }
    }

    void ShiftOnTheTarvoTileRunsTheDiagnosticsDialog()
    {
        InstallShippedLanguages();
        StartWindow();
        QString shown;
        bool modal = false;
        // Queued before the click because the dialog runs modally inside it. If no dialog came up,
        // modal stays false and shown stays empty, and both checks after the click fail.
        QTimer::singleShot(0, window.get(), [&] {
            DiagnosticsDialog* dialog = nullptr;
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                dialog = dialog ? dialog : qobject_cast<DiagnosticsDialog*>(widget);
            }
            if (!dialog) {
                return;
            }
            modal = dialog->isVisible() && dialog->isModal();
            auto* progress = dialog->findChild<QLabel*>("tarvoProgress");
            if (QTest::qWaitFor([&] { return progress->text().isEmpty(); }, 20000)) {
                shown = dialog->findChild<QLabel*>("tarvoDiagnostics")->text();
            }
            // Closes the dialog even when the wait timed out, since the click below returns only
            // after that.
            dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Close)->click();
        });
        QTest::mouseClick(window->findChild<CustomPushButton*>("pbTarvo"), Qt::LeftButton, Qt::ShiftModifier);
        QVERIFY(modal);
        QCOMPARE(shown, QString("No connected Tarvo found"));
        // Nothing else happened: the choice is still the screen, no frame was laid out.
        QVERIFY(qobject_cast<DeviceSelect*>(window->CurrentScreen()));
        auto* frame = window->findChild<FrameDevices*>();
        QVERIFY(frame);
        QVERIFY(!frame->isVisible());
        QVERIFY(!frame->IsPinging());
    }

private:
    // Brings up the whole application window on a fake back end. It needs the settings from init()
    // and an installed language service, so tests call InstallShippedLanguages() first.
    void StartWindow()
    {
        SkipUpgradeCheck();
        backEnd = std::make_unique<FakeBackEnd>();
        QVERIFY(backEnd->Start());
        backEnd->SetResponse("time", FakeResponse::Json({ { "timeUtc", "2026-12-20T01:02:03.5" } }));
        // The back end must be running by now, as the settings and the network are pointed at it
        // here, before the window exists and starts to use them.
        UseBackEndNetwork(settings, *backEnd);
        factory = std::make_unique<TestFactory>();
        factory->OverrideInterval(ServerHeartBeat::IntervalMs, 50);
        // Shortens only the timers of 400 ms, to 20 ms; other intervals pass through unchanged.
        // Together with the 50 ms heartbeat this keeps the tests short.
        factory->Timers().SetIntervalPolicy([](int ms) { return ms == 400 ? 20 : ms; });
        window = std::make_unique<MainWindow>(factory.get(), std::make_unique<RecordingPowerNotifier>());
        window->Start();
        QVERIFY(window->isVisible());
    }

    // Nothing of the machine's own serial ports reaches the window.
    UsbTestbed bed;
    // Borrowed from MemorySettings::Install(), and set anew by init() for each test; after
    // cleanup() the pointer must not be used.
    MemorySettings* settings = nullptr;
    // Outlives the window, whose back office may point to it.
    AnonymousHandler anonymous;
    // These three are declared in the order StartWindow() builds them, so that even without
    // cleanup() the window would be destroyed before the factory, and the factory before the back
    // end.
    std::unique_ptr<FakeBackEnd> backEnd;
    std::unique_ptr<TestFactory> factory;
    std::unique_ptr<MainWindow> window;
};

QC_TEST_MAIN(TestHeaderPanels)
#include "tst_headerpanels.moc"
