// Developer tool (scripts/screenshots.sh): the consumer and the partner login screens in the real
// main window, showing the sign-in pages of loopback stand-ins for both identity services, in each
// language; then a refused sign-in, also in each language. Writes PNGs into the folder named on
// the command line.
#include "support/FakeBackEnd.h"
#include "support/FakeIdentityServices.h"
#include "support/TestEnvironment.h"

#include "ScreenshotSupport.h"

#include "app/Factory.h"
#include "gui/AzureLogin.h"
#include "gui/InfoBarController.h"
#include "gui/MainWindow.h"
#include "gui/PanelHeaderOnline.h"
#include "gui/SalesForceLogin.h"
#include "platform/PowerNotifierInterface.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QWebEngineView>

#include <cstdio>
#include <functional>

namespace {

using Screenshots::Save;
using Screenshots::Settle;
using Screenshots::WaitFor;

// Pictures the window in each language, named NAME-english, NAME-dutch and NAME-japanese.
void SaveInEveryLanguage(MainWindow* window, const QString& name)
{
    const QList<QPair<int, QString>> languages { { 1033, "english" }, { 1043, "dutch" },
        { 1041, "japanese" } };
    for (const auto& [id, language] : languages) {
        Languages::Instance()->SwitchLanguage(id);
        Settle(800);
        Save(window->grab(), name + QLatin1Char('-') + language);
    }
    Languages::Instance()->SwitchLanguage(1033);
}

// Waits for the login widget's page to be loaded, then pictures the window in each language.
void ShootInEveryLanguage(MainWindow* window, BrowserLogin* login, const QString& name)
{
    bool loaded = false;
    const QMetaObject::Connection watch = QObject::connect(
        login->WebView(), &QWebEngineView::loadFinished, window, [&loaded] { loaded = true; });
    const bool ok = WaitFor([&] { return loaded; }, 20000);
    QObject::disconnect(watch);
    if (!ok) {
        std::fprintf(stderr, "%s: the sign-in page did not load\n", qPrintable(name));
        ++Screenshots::Failures();
    }
    SaveInEveryLanguage(window, name);
}

} // namespace

int main(int argc, char** argv)
{
    PrepareWebEngine();
    QApplication app(argc, argv);
    if (!Screenshots::Start(argc, argv, "qc_loginscreenshots")) {
        return 2;
    }
    QTemporaryDir appFolder;
    Screenshots::UseApplicationFolder(appFolder.path());

    FakeBackEnd backEnd;
    FakeConsumerIdentity consumer;
    FakePartnerPortal partner;
    if (!backEnd.Start() || !consumer.Start() || !partner.Start()) {
        return 1;
    }
    consumer.autoSubmit = false;
    partner.autoSubmit = false;
    backEnd.SetResponse(
        QStringLiteral("time"), FakeResponse::Json({ { "timeUtc", "2026-12-20T10:02:03.5" } }));
    Screenshots::StartServices(backEnd.BaseAddress());
    Settings::Instance()->SetValue(QStringLiteral("azure/login"), consumer.TenantAddress());
    Settings::Instance()->SetValue(QStringLiteral("azure/callback"), backEnd.Url(QStringLiteral("callback")));
    Settings::Instance()->SetValue(QStringLiteral("salesforce/login"), partner.PortalAddress());

    {
        Factory factory;
        MainWindow window(&factory, std::make_unique<RecordingPowerNotifier>());
        window.Start();

        window.OnAzureLogin();
        ShootInEveryLanguage(
            &window, window.GetAzureLoginManager()->GetLogin(), QStringLiteral("30-consumer-login"));

        // Back to the device-family choice as the header's back button goes.
        Q_EMIT window.findChild<PanelHeaderOnline*>()->LogOut();
        window.OnSalesForceLogin();
        ShootInEveryLanguage(
            &window, window.GetSalesforceLoginManager()->GetLogin(), QStringLiteral("31-partner-login"));

        Q_EMIT window.findChild<PanelHeaderOnline*>()->LogOut();
        window.OnAzureLogin();
        // A sign-in the identity service answers without a code: the error and the reload button.
        consumer.redirect = FakeConsumerIdentity::Redirect::WithoutCode;
        consumer.autoSubmit = true;
        window.GetAzureLoginManager()->LoadWebPage();
        WaitFor([&] { return window.GetInfoBarController()->CurrentMessage() == "tuvoError_LoginFailed"; },
            20000);
        Settle(1000);
        SaveInEveryLanguage(&window, QStringLiteral("32-consumer-login-refused"));
    }
    NetworkManagerInterface::DeleteInstance();
    Settings::DeleteInstance();
    Languages::DeleteInstance();
    return Screenshots::Failures() == 0 ? 0 : 1;
}
