// Developer tool: signs in through both login screens of the real main window against loopback
// stand-ins for the identity services and the back end, with the real log. On each screen it
// presses Return and Escape, switches the language (pictures in the output folder) and loses and
// regains the network, logged in and anonymous; then it prints the log and every line that holds
// a code, token or session.
//
//     qc_loginwalk OUTPUT_FOLDER
#include "support/FakeBackEnd.h"
#include "support/FakeIdentityServices.h"
#include "support/TestEnvironment.h"

#include "ScreenshotSupport.h"

#include "app/Factory.h"
#include "core/Logging.h"
#include "gui/FrameDevices.h"
#include "gui/MainWindow.h"
#include "gui/PanelHeaderOnline.h"
#include "network/AccountModelInterface.h"
#include "network/BackOfficeInterface.h"
#include "platform/PowerNotifierInterface.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

using Screenshots::Settle;
using Screenshots::WaitFor;

const QString OfficeToken = QStringLiteral("SECRET-OFFICE-TOKEN-3b8e");

void Note(const QString& what) { std::printf("== %s\n", qPrintable(what)); }

// Prints and counts but does not stop the walk, so one bad step still leaves the pictures and the
// log of the later ones. The count decides the exit code at the end of main.
void Fail(const QString& what)
{
    std::printf("!! %s\n", qPrintable(what));
    ++Screenshots::Failures();
}

// Looks up the focus again for each key, because Return may have moved it before Escape is sent.
// Without a focused widget the window itself gets the keys. sendEvent delivers at once and takes
// no ownership, so the events can live on the stack.
void PressKeys(QWidget* window)
{
    for (const int key : { Qt::Key_Return, Qt::Key_Escape }) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
        Settle(300);
    }
}

// Saves one picture per language under the given name, such as login-01-consumer-page-en, -nl and
// -ja, and goes back to 1033 so that the next stage starts in English again.
void ShootLanguages(QWidget* window, const QString& name)
{
    const std::pair<int, const char*> languages[] = { { 1033, "en" }, { 1043, "nl" }, { 1041, "ja" } };
    for (const auto& [id, code] : languages) {
        Languages::Instance()->SwitchLanguage(id);
        Settle(600);
        Screenshots::Save(window->grab(), name + QLatin1Char('-') + QLatin1String(code));
    }
    Languages::Instance()->SwitchLanguage(1033);
    Settle(200);
}

// Only the answer to "time" changes; the gateway's other answers stay as they are. The loss is
// therefore what the application concludes from its time requests, and each wait of six seconds
// gives it room to ask and to react before the picture.
void LoseAndRegainNetwork(FakeBackEnd& gateway, QWidget* window, const QString& name)
{
    gateway.SetResponse(QStringLiteral("time"), FakeResponse::Closing());
    Settle(6000);
    Screenshots::Save(window->grab(), name + QStringLiteral("-offline"));
    gateway.SetResponse(QStringLiteral("time"),
        FakeResponse::Json({ { "timeUtc", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) } }));
    Settle(6000);
    Screenshots::Save(window->grab(), name + QStringLiteral("-online"));
}

} // namespace

int main(int argc, char** argv)
{
    // Qt WebEngine needs its preparation before the application object exists, so this cannot move
    // below the next line.
    PrepareWebEngine();
    QApplication app(argc, argv);
    if (!Screenshots::Start(argc, argv, "qc_loginwalk")) {
        return 2;
    }
    QTemporaryDir appFolder;
    Screenshots::UseApplicationFolder(appFolder.path());

    FakeBackEnd gateway;
    FakeConsumerIdentity consumer;
    FakePartnerPortal partner;
    if (!gateway.Start() || !consumer.Start() || !partner.Start()) {
        return 1;
    }
    gateway.SetResponse(QStringLiteral("time"),
        FakeResponse::Json({ { "timeUtc", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) } }));
    gateway.SetResponse(QStringLiteral("account/") + consumer.accountId,
        FakeResponse::Json({ { "givenName", "Rita" }, { "surname", "Rider" }, { "avatar", "UE5H" } }));
    gateway.SetResponse(QStringLiteral("auth/salesforce-openid-token"),
        FakeResponse::Json({ { "token", OfficeToken }, { "subject", "partner-7" }, { "validUntil", 99 } }));
    Screenshots::StartServices(gateway.BaseAddress());
    const QString consumerKey = QStringLiteral("consumer-key-from-the-settings");
    Settings::Instance()->SetValue(QStringLiteral("azure/login"), consumer.TenantAddress());
    Settings::Instance()->SetValue(
        QStringLiteral("azure/callback"), gateway.Url(QStringLiteral("desktop/callback")));
    Settings::Instance()->SetValue(QStringLiteral("azure/consumerKey"), consumerKey);
    consumer.clientId = consumerKey;
    Settings::Instance()->SetValue(QStringLiteral("salesforce/login"), partner.PortalAddress());
    auto logSession = std::make_unique<LogSession>();
    qInstallMessageHandler(LogMessageHandler);

    {
        // The inner block ends the window before the log is read and the singletons are deleted.
        // The window is declared after the factory, whose address it receives, and so is destroyed
        // first.
        Factory factory;
        MainWindow window(&factory, std::make_unique<RecordingPowerNotifier>());
        window.Start();
        window.show();
        Settle(3000);
        const auto loggedIn = [&window] {
            AccountModelInterface* account = window.GetBackOffice()->GetAccountModel();
            return account && account->IsLoggedIn();
        };

        Note(QStringLiteral("consumer login page, keys and languages"));
        // With automatic submission off the sign-in page stays open, which leaves time for the
        // keys, the languages and the network loss on the login screen itself.
        consumer.autoSubmit = false;
        window.OnAzureLogin();
        Settle(4000);
        PressKeys(&window);
        ShootLanguages(&window, QStringLiteral("login-01-consumer-page"));
        LoseAndRegainNetwork(gateway, &window, QStringLiteral("login-02-consumer-page"));

        Note(QStringLiteral("consumer signs in"));
        consumer.autoSubmit = true;
        // Qt signals are public, so the walk can emit the header's log-out itself. It comes before
        // the second OnAzureLogin so that the sign-in starts afresh and not from the page left
        // open above.
        Q_EMIT window.findChild<PanelHeaderOnline*>()->LogOut();
        window.OnAzureLogin();
        // Waits for both the account and the devices screen, since the keys and pictures that
        // follow are meant for the screen behind the login. A timeout is counted and the walk goes
        // on.
        if (!WaitFor([&] { return loggedIn() && window.GetDevicesFrame(); }, 30000)) {
            Fail(QStringLiteral("the consumer did not get in"));
        }
        Settle(1000);
        PressKeys(&window);
        ShootLanguages(&window, QStringLiteral("login-03-consumer-in"));
        // Switched off before the network goes, so that a sign-in page shown after the loss cannot
        // log the consumer in again by itself and blur the state reported below.
        consumer.autoSubmit = false;
        LoseAndRegainNetwork(gateway, &window, QStringLiteral("login-04-consumer-in"));
        Note(QStringLiteral("after the network came back the consumer is %1")
                 .arg(loggedIn() ? "logged in" : "logged out"));
        Q_EMIT window.findChild<PanelHeaderOnline*>()->LogOut();
        Settle(1000);

        Note(QStringLiteral("partner signs in"));
        partner.autoSubmit = true;
        window.OnSalesForceLogin();
        if (!WaitFor([&] { return window.IsTimerOverviewActive(); }, 30000)) {
            Fail(QStringLiteral("the partner did not get in"));
        }
        Settle(1000);
        PressKeys(&window);
        ShootLanguages(&window, QStringLiteral("login-05-partner-in"));
        LoseAndRegainNetwork(gateway, &window, QStringLiteral("login-06-partner-in"));
        Q_EMIT window.findChild<PanelHeaderOnline*>()->LogOut();
        Settle(2000);
        Screenshots::Save(window.grab(), QStringLiteral("login-07-after-logout"));
    }
    const QStringList secrets { consumer.code, consumer.IdToken(), partner.idToken, partner.accessToken,
        partner.session, OfficeToken };
    QFile file(LogSession::LogFilePath());
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            std::printf("LOG %s\n", line.constData());
            // Each value is compared as UTF-8 bytes with the raw line. A line that holds two of
            // them is reported and counted twice.
            for (const QString& secret : secrets) {
                if (line.contains(secret.toUtf8())) {
                    Fail(QStringLiteral("a secret in the log: ") + QString::fromUtf8(line));
                }
            }
        }
    }
    // The network manager goes first, while the log session, the settings and the languages still
    // exist.
    NetworkManagerInterface::DeleteInstance();
    logSession.reset();
    Settings::DeleteInstance();
    Languages::DeleteInstance();
    return Screenshots::Failures() == 0 ? 0 : 1;
}
