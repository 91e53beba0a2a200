/*
 * Runs the main window with its embedded browser against local servers that play the back end, the
 * consumer identity provider and the partner portal, and follows sign-in, refusal, expiry,
 * connection loss and log-out. The servers are started and their addresses written to in-memory
 * settings before each test; a test then adjusts the answers and starts the window itself. The
 * servers record their requests, so a step is proved by what reached them as well as by what the
 * window shows. After each test the captured log is searched for secrets before the servers are
 * taken down. The interceptor test needs no window: it loads addresses in a browser profile of its
 * own and counts the interceptor's signals.
 */
#include "support/FakeBackEnd.h"
#include "support/FakeIdentityServices.h"
#include "support/LogCapture.h"
#include "support/RecordingDesktopServices.h"
#include "support/TestEnvironment.h"
#include "support/TestFactory.h"

#include "FakeLanguage.h"
#include "GuiTestSetup.h"
#include "core/AppSettingsInterface.h"
#include "gui/AccessDeniedDialog.h"
#include "gui/AzureLogin.h"
#include "gui/DeviceSelect.h"
#include "gui/FrameDevices.h"
#include "gui/InfoBarController.h"
#include "gui/MainWindow.h"
#include "gui/PanelHeaderOnline.h"
#include "gui/PanelRegisterNew.h"
#include "gui/SalesForceLogin.h"
#include "gui/SessionHasExpiredDialog.h"
#include "network/AccountHandlerInterface.h"
#include "network/AccountModel.h"
#include "network/LoginRequestInterceptor.h"
#include "network/SalesforceAccountHandler.h"
#include "network/ServerHeartBeat.h"
#include "platform/PowerNotifierInterface.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace {

// Goes both into the settings and into the fake provider, and is compared with the client_id that
// the browser really sends.
const QString ConsumerKey = QStringLiteral("consumer-key-from-the-settings");
// A distinctive text, so that cleanup() can find it should it turn up in a log line.
const QString OfficeToken = QStringLiteral("SECRET-OFFICE-TOKEN-3b8e");
// A path on the gateway, so a redirect that was not caught in the browser would be counted there.
const QString CallbackPath = QStringLiteral("desktop/callback");

// The answer of a back end that can be reached. The connection-loss test replaces it by a closed
// connection and later puts it back.
FakeResponse TimeAnswer() { return FakeResponse::Json({ { "timeUtc", "2026-12-20T01:02:03.5" } }); }

// Gives null when another kind of screen is current, so it serves both to fetch a screen and to
// ask whether it is showing.
template <typename Screen> Screen* Current(MainWindow* window)
{
    return qobject_cast<Screen*>(window->CurrentScreen());
}

} // namespace

class TestLogins : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        // Comes first so that messages from the set-up are captured too and take part in the
        // search for secrets.
        log = std::make_unique<LogCapture>();
        FakeLanguage::Install();
        // This state hangs on a singleton that outlives the test; without the reset a connection
        // lost in one test would carry over into the next.
        AppSettingsInterface::Instance()->GetServerConnectionState()->Reset();
        settings = MemorySettings::Install();
        SkipUpgradeCheck();
        gateway = std::make_unique<FakeBackEnd>();
        consumer = std::make_unique<FakeConsumerIdentity>();
        partner = std::make_unique<FakePartnerPortal>();
        // The servers have to run before the settings are filled, because the addresses written
        // there are asked from them.
        QVERIFY(gateway->Start());
        QVERIFY(consumer->Start());
        QVERIFY(partner->Start());
        gateway->SetResponse("time", TimeAnswer());
        // The consumer test expects these fields back as the display name "Rita Rider" and as
        // picture bytes.
        gateway->SetResponse("account/" + consumer->accountId,
            FakeResponse::Json({ { "givenName", "Rita" }, { "surname", "Rider" }, { "avatar", "UE5H" } }));
        gateway->SetResponse("auth/salesforce-openid-token",
            FakeResponse::Json(
                { { "token", OfficeToken }, { "subject", "partner-7" }, { "validUntil", 99 } }));
        UseBackEndNetwork(settings, *gateway);
        settings->SetValue("azure/login", consumer->TenantAddress());
        settings->SetValue("azure/callback", gateway->Url(CallbackPath));
        settings->SetValue("azure/consumerKey", ConsumerKey);
        consumer->clientId = ConsumerKey;
        settings->SetValue("salesforce/login", partner->PortalAddress());
        factory = std::make_unique<TestFactory>();
        // With a beat of 50 ms a changed "time" answer is noticed well within the timeouts of the
        // tests.
        factory->OverrideInterval(ServerHeartBeat::IntervalMs, 50);
        // Only timers of 400 ms are shortened, to 20 ms; other intervals pass through unchanged.
        factory->Timers().SetIntervalPolicy([](int ms) { return ms == 400 ? 20 : ms; });
    }

    void cleanup()
    {
        // Gathered while the servers still exist, because most of these values are read from them.
        QStringList secrets { consumer->code, consumer->IdToken(), partner->idToken, partner->accessToken,
            partner->session, OfficeToken };
        // The application makes up a code verifier for a sign-in by itself, so the test can learn
        // it only from the recorded token requests.
        for (const RecordedRequest& request :
            consumer->Server().RequestsTo(FakeConsumerIdentity::TokenPath())) {
            secrets << request.QueryItems().queryItemValue("code_verifier");
        }
        // The window goes first: it was given a plain pointer to the factory and talks to the
        // servers, so these have to outlive it.
        window.reset();
        NetworkManagerInterface::DeleteInstance();
        // Stands after the window and the network manager have gone, so that messages logged
        // during their shutdown are searched as well. On failure the comparison shows the
        // offending lines.
        QCOMPARE(log->LinesContainingAny(secrets), QStringList());
        log.reset();
        factory.reset();
        gateway.reset();
        consumer.reset();
        partner.reset();
        Settings::ResetForTests();
    }

    // The interceptors' rules, with addresses as the browser really requests them. The redirect
    // address is a path of the page server, so a request that got through would be seen there.
    void InterceptorsCatchOnlyTheirRedirect_data()
    {
        // The consumer flow returns its result in the query, after "?", and the partner flow in
        // the fragment, after "#". Both have to bring back the state "S" that the test announces
        // to the interceptor.
        QTest::addColumn<bool>("partnerFlow");
        QTest::addColumn<QString>(
            "address"); // {R} the redirect address, {B} the page server, {L} a lookalike
        QTest::addColumn<QString>("outcome"); // caught, refused, ignored; steered, error page, denied

        // %2B is an escaped plus sign: the model has to end up with "abc+1", neither the escaped
        // form nor a blank in its place.
        QTest::newRow("consumer: exact redirect") << false << "{R}?code=abc%2B1&state=S"
                                                  << "caught";
        QTest::newRow("consumer: error instead of a code") << false << "{R}?error=access_denied&state=S"
                                                           << "refused";
        QTest::newRow("consumer: wrong state") << false << "{R}?code=abc&state=forged"
                                               << "refused";
        QTest::newRow("consumer: no state") << false << "{R}?code=abc"
                                            << "refused";
        // Here the redirect address is merely a value within another page's query, with its own
        // "?", "=" and "&" escaped. Searching the whole address for the redirect would wrongly
        // catch it.
        QTest::newRow("consumer: redirect inside a query")
            << false << "{B}page?next={R}%3Fcode%3Dabc%26state%3DS"
            << "ignored";
        // The path becomes "oauth2callbackx", which begins with the redirect address, so comparing
        // just the beginning would not be enough.
        QTest::newRow("consumer: longer path") << false << "{R}x?code=abc&state=S"
                                               << "ignored";
        QTest::newRow("partner: exact redirect") << true << "{R}#access_token=at&id_token=it&state=S"
                                                 << "caught";
        // The state is right, but an access token without an id token is not accepted as a
        // sign-in.
        QTest::newRow("partner: missing id token") << true << "{R}#access_token=at&state=S"
                                                   << "refused";
        QTest::newRow("partner: wrong state") << true << "{R}#access_token=at&id_token=it&state=forged"
                                              << "refused";
        QTest::newRow("partner: redirect inside a query")
            << true << "{B}services/oauth2/authorize?redirect_uri={R}&state=S#access_token=at&id_token=it"
            << "ignored";
        QTest::newRow("portal login page") << true << "{B}portal/s/login/"
                                           << "steered";
        QTest::newRow("portal error page") << false << "{B}s/RemoteAccessErrorPage"
                                           << "error page";
        QTest::newRow("access denied") << true << "{B}error?code=OAUTH_APP_ACCESS_DENIED"
                                       << "denied";
        // Path and port are the same and "localhost" leads to the same machine, yet a different
        // host name makes it a different address.
        QTest::newRow("partner: lookalike host") << true << "{L}#access_token=at&id_token=it&state=S"
                                                 << "ignored";
    }

    void InterceptorsCatchOnlyTheirRedirect()
    {
        QFETCH(bool, partnerFlow);
        QFETCH(QString, address);
        QFETCH(QString, outcome);
        FakeBackEnd pages;
        QVERIFY(pages.Start());
        // Gives addresses without an answer of their own a page, so rows that are let through load
        // normally and their requests are counted.
        pages.SetDefaultResponse(FakeResponse::Text("<html><body>page</body></html>", 200, "text/html"));
        const QString redirect = pages.Url("oauth2callback");
        // Both models exist in each row, so the checks at the end can show that a row without a
        // catch left no token in either.
        SalesforceAccountModel partnerModel;
        AzureAccountModel consumerModel;
        std::unique_ptr<LoginRequestInterceptor> interceptor;
        if (partnerFlow) {
            interceptor = std::make_unique<SalesforceRequestInterceptor>(&partnerModel, redirect, nullptr);
        } else {
            interceptor = std::make_unique<AzureRequestInterceptor>(&consumerModel, redirect, nullptr);
        }
        // Has to precede the page load, since a redirect is judged by the state announced here.
        interceptor->ExpectState("S");
        address.replace("{R}", redirect).replace("{B}", pages.BaseAddress());
        // Same port, another host name for the same machine.
        address.replace("{L}", QString(redirect).replace("127.0.0.1", "localhost"));

        // The two signals belong to different subclasses while the pointer is to their base, so
        // they are named by SIGNAL() and looked up in the real object at run time.
        QSignalSpy caught(interceptor.get(),
            partnerFlow ? SIGNAL(ExtractedOathToken()) : SIGNAL(ExtractedAuthorizationCode()));
        QSignalSpy refused(interceptor.get(), &LoginRequestInterceptor::ServerErrorOccurred);
        QSignalSpy reload(interceptor.get(), &LoginRequestInterceptor::ReloadLoginPage);
        QSignalSpy errorPage(interceptor.get(), &LoginRequestInterceptor::ShowReloadButton);
        QSignalSpy denied(interceptor.get(), &LoginRequestInterceptor::ApplicationAccessDenied);
        QWebEngineProfile profile;
        profile.setUrlRequestInterceptor(interceptor.get());
        // Declared after the profile so that it is destroyed before it: a web page must not
        // outlive its profile.
        QWebEnginePage page(&profile);
        QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
        page.setUrl(QUrl(address));
        // loadFinished is emitted for failed loads too, so a request that the interceptor blocks
        // also ends this wait.
        QVERIFY(loaded.wait(20000));

        // The outcomes exclude each other: the signal that belongs to the row comes once and the
        // other four do not come. An ignored address raises none of them.
        QCOMPARE(caught.size(), outcome == "caught" ? 1 : 0);
        QCOMPARE(refused.size(), outcome == "refused" ? 1 : 0);
        QCOMPARE(errorPage.size(), outcome == "error page" ? 1 : 0);
        QCOMPARE(denied.size(), outcome == "denied" ? 1 : 0);
        // The portal's own login page is reloaded once and shown at its login section.
        QCOMPARE(reload.size(), outcome == "steered" ? 1 : 0);
        if (outcome == "steered") {
            QCOMPARE(page.url().fragment(), QString("login_section"));
        }
        // A caught or refused redirect never reaches the redirect address.
        if (outcome != "ignored") {
            QCOMPARE(pages.Count("oauth2callback"), 0);
        }
        if (outcome == "caught") {
            if (partnerFlow) {
                QCOMPARE(
                    partnerModel.GetToken(AccountModelInterface::SALESFORCE_ACCESS_TOKEN), QString("at"));
                QCOMPARE(partnerModel.GetToken(AccountModelInterface::SALESFORCE_ID_TOKEN), QString("it"));
            } else {
                QCOMPARE(consumerModel.GetToken(AccountModelInterface::AZURE_AUTHORIZATION_CODE),
                    QString("abc+1"));
            }
        } else {
            QVERIFY(partnerModel.GetToken(AccountModelInterface::SALESFORCE_ACCESS_TOKEN).isEmpty());
            QVERIFY(consumerModel.GetToken(AccountModelInterface::AZURE_AUTHORIZATION_CODE).isEmpty());
        }
        // The profile does not own the interceptor, so it is detached while both still exist.
        profile.setUrlRequestInterceptor(nullptr);
    }

    // A consumer signs in through the real browser, works in the V9 frame and logs out.
    void ConsumerLogsInWorksAndLogsOut()
    {
        StartWindow();
        // The one action done by hand in this sign-in; the fake provider's login page submits
        // itself as long as autoSubmit is on.
        QTest::mouseClick(window->findChild<QWidget*>("pbTarvo"), Qt::LeftButton);
        QVERIFY(Current<AzureLoginManager>(window.get()));
        QCOMPARE(window->size(), QSize(600, 650));

        QTRY_VERIFY_WITH_TIMEOUT(Current<FrameDevices>(window.get()), 30000);
        // The window may take its new size a little after the screen has changed, so the size is
        // waited for too.
        QTRY_COMPARE_WITH_TIMEOUT(window->size(), QSize(970, 600), 5000);
        FrameDevices* frame = Current<FrameDevices>(window.get());
        QVERIFY(frame->findChild<PanelRegisterNew*>()->isVisible());

        const RecordedRequest authorize
            = consumer->Server().RequestsTo(FakeConsumerIdentity::AuthorizePath()).first();
        QCOMPARE(authorize.QueryItems().queryItemValue("client_id"), ConsumerKey);
        // S256 means that this request carries just a hash of the code verifier. The verifier
        // itself follows in the token request, where cleanup() picks it up.
        QCOMPARE(authorize.QueryItems().queryItemValue("code_challenge_method"), QString("S256"));
        QCOMPARE(consumer->Server().Count(FakeConsumerIdentity::TokenPath()), 1);
        // The redirect with the code is caught inside the browser, so its address is not requested
        // from the gateway.
        QCOMPARE(gateway->Count(CallbackPath), 0);
        const RecordedRequest profile = gateway->RequestsTo("account/" + consumer->accountId).first();
        QCOMPARE(profile.Header("Authorization"), "Bearer " + consumer->IdToken().toLatin1());

        AccountModelInterface* model = window->GetBackOffice()->GetAccountModel();
        QVERIFY(model->IsAzure() && model->IsLoggedIn());
        QCOMPARE(model->GetDisplayName(), QString("Rita Rider"));
        QCOMPARE(model->GetPicture(), QByteArray("PNG"));
        QCOMPARE(log->Count("Logged in successfully", "kx.server"), 1);

        // Switched off before logging out, because the login page is loaded afresh and would
        // otherwise sign the same person in again during the checks.
        consumer->autoSubmit = false;
        // Taken before the log-out, so that the fresh load can be told apart from those of the
        // first sign-in.
        const int loads = consumer->Server().Count(FakeConsumerIdentity::AuthorizePath());
        Q_EMIT window->findChild<PanelHeaderOnline*>()->LogOut();
        QVERIFY(Current<DeviceSelect>(window.get()));
        QVERIFY(!window->GetDevicesFrame());
        QVERIFY(model->IsLoggedOut());
        QVERIFY(model->GetToken(AccountModelInterface::BACKOFFICE_TOKEN).isEmpty());
        // The kept login page is loaded afresh for the next person.
        QVERIFY(
            consumer->Server().WaitForRequestsTo(FakeConsumerIdentity::AuthorizePath(), loads + 1, 20000));
    }

    // A refused token request leaves the user on the login page with the error in the info bar
    // and the reload button to try again.
    void ConsumerTokenFailureStaysOnTheLoginPage()
    {
        consumer->tokenStatus = 400;
        StartWindow();
        window->OnAzureLogin();
        QVERIFY(consumer->Server().WaitForRequestsTo(FakeConsumerIdentity::TokenPath(), 1, 30000));
        // The provider has recorded the request before the window has dealt with the refusal, so
        // the message has to be waited for.
        QTRY_COMPARE_WITH_TIMEOUT(
            window->GetInfoBarController()->CurrentMessage(), QString("tuvoError_ReplyFromServer"), 10000);
        QVERIFY(window->GetAzureLoginManager()->findChild<QPushButton*>("tuvoButton_Reload")->isVisible());
        // Without an id token there is nothing to ask the account with, so the chain stops before
        // the back end.
        QCOMPARE(gateway->Count("account/" + consumer->accountId), 0);
        QVERIFY(Current<AzureLoginManager>(window.get()));
    }

    // A partner signs in, the portal's identity and the back-office token are fetched, and the
    // window hands over to the partner's work; log-out revokes the token and forgets the portal
    // session, so the next sign-in page asks again.
    void PartnerLogsInAndLogOutForgetsThePortalSession()
    {
        StartWindow();
        window->OnSalesForceLogin();
        auto* manager = Current<SalesforceLoginManager>(window.get());
        QVERIFY(manager);
        // Created before the sign-in gets under way, because cookieAdded reports a cookie at the
        // moment it is stored.
        QSignalSpy cookies(
            manager->GetLogin()->Profile()->cookieStore(), &QWebEngineCookieStore::cookieAdded);
        QTRY_VERIFY_WITH_TIMEOUT(window->IsTimerOverviewActive(), 30000);
        QVERIFY(gateway->WaitForRequestsTo("auth/salesforce-openid-token", 1, 10000));
        AccountModelInterface* model = window->GetBackOffice()->GetAccountModel();
        // The gateway has seen the request at this point, but the model holds the token only after
        // the reply has been handled.
        QTRY_COMPARE(model->GetToken(AccountModelInterface::BACKOFFICE_TOKEN), OfficeToken);
        // Two tokens go to two places: the back end receives the id token, and the portal's
        // identity address the access token.
        QCOMPARE(gateway->RequestsTo("auth/salesforce-openid-token").first().Header("Authorization"),
            "Bearer " + partner->idToken.toLatin1());
        QCOMPARE(
            partner->Server().RequestsTo(FakePartnerPortal::IdentityPath()).first().Header("Authorization"),
            "Bearer " + partner->accessToken.toLatin1());
        QCOMPARE(model->GetDisplayName(), QString("Pia Partner"));
        QVERIFY(window->windowFlags() & Qt::WindowMaximizeButtonHint);
        QVERIFY(window->HelpUrl().path().endsWith("/s/downloads-vistrel-timing-system"));
        QVERIFY(!manager->isVisible());
        // Proves that the portal's "sid" cookie really was stored. Without that, the check at the
        // end that the session is forgotten would pass even if nothing had been removed.
        bool sessionStored = false;
        for (const QList<QVariant>& added : std::as_const(cookies)) {
            sessionStored |= added.first().value<QNetworkCookie>().name() == "sid";
        }
        QVERIFY(sessionStored);

        partner->autoSubmit = false;
        const int loads = partner->Server().Count(FakePartnerPortal::AuthorizePath());
        Q_EMIT window->findChild<PanelHeaderOnline*>()->LogOut();
        QVERIFY(Current<DeviceSelect>(window.get()));
        QVERIFY(!window->IsTimerOverviewActive());
        QVERIFY(partner->Server().WaitForRequestsTo(FakePartnerPortal::RevokePath(), 1));
        // The token travels escaped in the request, so it has to be fully decoded before it can
        // equal the original.
        QCOMPARE(partner->Server()
                     .RequestsTo(FakePartnerPortal::RevokePath())
                     .first()
                     .QueryItems()
                     .queryItemValue("token", QUrl::FullyDecoded),
            partner->accessToken);
        QVERIFY(partner->Server().WaitForRequestsTo(FakePartnerPortal::AuthorizePath(), loads + 1, 20000));
        // Looks at the last sign-in request, the one made after the log-out: had the cookie
        // survived, the portal would still know the partner.
        QVERIFY(
            !partner->HadSession(partner->Server().RequestsTo(FakePartnerPortal::AuthorizePath()).last()));
    }

    // A portal that refuses the application for this account: the window says so in its own
    // dialog over the login screen and loads the sign-in page afresh.
    void PartnerRefusedSeesTheAccessDeniedDialog()
    {
        partner->redirect = FakePartnerPortal::Redirect::AccessDenied;
        // Sent once by hand: the page loaded afresh after the refusal waits for the user.
        partner->autoSubmit = false;
        StartWindow();
        window->OnSalesForceLogin();
        auto* manager = Current<SalesforceLoginManager>(window.get());
        QVERIFY(manager);
        QWebEngineView* view = manager->GetLogin()->WebView();
        // The script needs the element "signin", so it may run only after the page has loaded,
        // which its title shows.
        QTRY_COMPARE_WITH_TIMEOUT(view->title(), QString("Quelix partner portal"), 30000);
        view->page()->runJavaScript("document.getElementById('signin').submit()");
        QVERIFY(partner->Server().WaitForRequestsTo(FakePartnerPortal::DeniedPath(), 1, 30000));
        QPointer<AccessDeniedDialog> dialog;
        // Assigns and tests in one expression, so that each retry searches for the dialog again
        // until it exists.
        QTRY_VERIFY_WITH_TIMEOUT((dialog = window->findChild<AccessDeniedDialog*>()), 10000);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->Header()->text(), QString("tuvoLabel_HeaderAccessDenied"));
        QCOMPARE(dialog->ContentLine(1)->text(), QString("tuvoLabel_AccessDenied"));
        QVERIFY(!dialog->ContentLine(2)->isVisible());
        // The widget below is blocked while the dialog is open. The last check of this test makes
        // sure that closing the dialog enables the manager again.
        QVERIFY(!dialog->parentWidget()->isEnabled());
        // The refused sign-in does not log in, and the page is asked for again.
        QVERIFY(partner->Server().WaitForRequestsTo(FakePartnerPortal::AuthorizePath(), 2, 20000));
        QVERIFY(!window->IsTimerOverviewActive());
        // Refused again while the dialog is still open: the same dialog stays, none is added, and
        // the page is asked for once more.
        manager->GetLogin()->OnAccessDenied();
        QCOMPARE(window->findChildren<AccessDeniedDialog*>().size(), 1);
        // The third load: one when the screen opened, one after the first refusal and one after
        // the second.
        QVERIFY(partner->Server().WaitForRequestsTo(FakePartnerPortal::AuthorizePath(), 3, 20000));
        QTest::mousePress(dialog->Button(), Qt::LeftButton);
        // The pointer turns null only when the dialog is deleted, so hiding it would not satisfy
        // this.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, 5000);
        QVERIFY(manager->isEnabled());
    }

    // The portal's "become a partner" page goes to the user's browser, and the sign-in page comes
    // back; an address that is no web page is never handed to the desktop.
    void BecomeAPartnerOpensOnlyWebPagesOutside()
    {
        partner->autoSubmit = false;
        StartWindow();
        window->OnSalesForceLogin();
        QVERIFY(partner->Server().WaitForRequestsTo(FakePartnerPortal::AuthorizePath(), 1, 20000));
        BrowserLogin* login = window->GetSalesforceLoginManager()->GetLogin();
        // Navigates within the page, so the address passes through the interceptor as a followed
        // link would.
        login->WebView()->page()->setUrl(QUrl(partner->Server().Url("s/become-a-partner")));
        QTRY_COMPARE_WITH_TIMEOUT(desktop->openedUrls.size(), 1, 20000);
        QCOMPARE(desktop->openedUrls.first().path(), QString("/s/become-a-partner"));
        QVERIFY(partner->Server().WaitForRequestsTo(FakePartnerPortal::AuthorizePath(), 2, 20000));

        // The cast relies on the partner login having been created with this kind of account
        // handler.
        auto* handler = static_cast<SalesforceAccountHandler*>(login->GetAccountHandler());
        // Emitted straight from the interceptor, so the receiver's own check is tested apart from
        // what the interceptor would let through. Both addresses name the partner page, and it is
        // the scheme that rules them out.
        Q_EMIT handler->GetRequestInterceptor()->OpenInBrowser(QUrl("file:///etc/become-a-partner"));
        Q_EMIT handler->GetRequestInterceptor()->OpenInBrowser(QUrl("javascript:become-a-partner()"));
        QCOMPARE(desktop->openedUrls.size(), 1);
    }

    // The back end refuses the partner's session (405): the notice, the device-family choice.
    void PartnerSessionExpiryReturnsToTheChoice()
    {
        // Set before the window starts, so that the first token request after the portal's sign-in
        // is already refused.
        gateway->SetResponse("auth/salesforce-openid-token", FakeResponse::Status(405));
        StartWindow();
        window->OnSalesForceLogin();
        QTRY_VERIFY_WITH_TIMEOUT(FindExpiredNotice(), 30000);
        QVERIFY(Current<DeviceSelect>(window.get()));
        QVERIFY(!window->IsTimerOverviewActive());
        QVERIFY(window->GetBackOffice()->GetAccountModel()->IsLoggedOut());
        QVERIFY(partner->Server().WaitForRequestsTo(FakePartnerPortal::RevokePath(), 1));
        // Removed by the test itself, so that the search in a later test cannot come upon a notice
        // left over from this one.
        delete FindExpiredNotice();
    }

    // Working offline leads to the timer overview without a sign-in: the account stays logged out
    // and the back end is not asked for a token.
    void PartnerWorksOfflineWithoutTheBackEnd()
    {
        StartWindow();
        window->OnSalesForceLogin();
        auto* manager = Current<SalesforceLoginManager>(window.get());
        QTest::mouseClick(manager->findChild<QPushButton*>("tuvoButton_WorkOffline"), Qt::LeftButton);
        QVERIFY(window->IsTimerOverviewActive());
        QVERIFY(window->GetBackOffice()->GetAccountModel()->IsLoggedOut());
        QCOMPARE(gateway->Count("auth/salesforce-openid-token"), 0);
    }

    // Losing the back end while logged in: the consumer keeps the V9 frame in its offline layout,
    // the partner's work ends.
    void ConnectionLossWhileLoggedIn()
    {
        StartWindow();
        window->OnAzureLogin();
        QTRY_VERIFY_WITH_TIMEOUT(Current<FrameDevices>(window.get()), 30000);
        FrameDevices* frame = Current<FrameDevices>(window.get());
        // Keeps a login page that is loaded again from signing the consumer straight back in,
        // which would hide the loss.
        consumer->autoSubmit = false;
        gateway->SetResponse("time", FakeResponse::Closing());
        QTRY_VERIFY_WITH_TIMEOUT(window->GetBackOffice()->GetAccountModel()->IsLoggedOut(), 10000);
        // The same pointer as before the loss: the frame is kept and changes its layout, and is
        // not replaced by a new one.
        QCOMPARE(Current<FrameDevices>(window.get()), frame);
        QVERIFY(!frame->findChild<PanelRegisterNew*>()->isVisible());

        gateway->SetResponse("time", TimeAnswer());
        // The window has to have noticed the returned back end before the partner signs in, or
        // that sign-in would start under the old loss.
        QTRY_COMPARE_WITH_TIMEOUT(
            window->GetInfoBarController()->CurrentMessage(), QString("tuvoLabel_InternetAvailable"), 10000);
        Q_EMIT window->findChild<PanelHeaderOnline*>()->LogOut();
        window->OnSalesForceLogin();
        QTRY_VERIFY_WITH_TIMEOUT(window->IsTimerOverviewActive(), 30000);
        gateway->SetResponse("time", FakeResponse::Closing());
        QTRY_VERIFY_WITH_TIMEOUT(Current<DeviceSelect>(window.get()), 10000);
        QVERIFY(!window->IsTimerOverviewActive());
    }

    // Asleep, no page loads; the resume notice reloads once, 2 s later, however often it came.
    void SuspendHoldsReloadsUntilResume()
    {
        StartWindow();
        window->OnAzureLogin();
        QVERIFY(consumer->Server().WaitForRequestsTo(FakeConsumerIdentity::AuthorizePath(), 1, 20000));
        consumer->autoSubmit = false;
        const int loads = consumer->Server().Count(FakeConsumerIdentity::AuthorizePath());
        BrowserLogin* login = window->GetAzureLoginManager()->GetLogin();
        Q_EMIT power->GoingToSleep();
        // Asked for while asleep, so this load is held back. Together with the two notices below
        // it has to result in a single request.
        window->GetAzureLoginManager()->LoadWebPage();
        QVERIFY(login->IsSleeping());
        QSignalSpy finished(login->WebView(), &QWebEngineView::loadFinished);
        Q_EMIT power->WakingUp();
        Q_EMIT power->WakingUp();
        // The sleep ends only after the delay that follows the notice, so the limit is longer than
        // those 2 s.
        QTRY_VERIFY_WITH_TIMEOUT(!login->IsSleeping(), 5000);
        QVERIFY(
            consumer->Server().WaitForRequestsTo(FakeConsumerIdentity::AuthorizePath(), loads + 1, 20000));
        // Two pending reloads would both have fired before the first page was done.
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 20000);
        QCOMPARE(consumer->Server().Count(FakeConsumerIdentity::AuthorizePath()), loads + 1);
    }

private:
    // Called by the tests and not by init(), so that a test can first change what the servers will
    // answer, and rows that need no window do without one.
    void StartWindow()
    {
        auto notifier = std::make_unique<RecordingPowerNotifier>();
        // Taken before the ownership moves to the window; the tests use it to play the system's
        // sleep and resume notices.
        power = notifier.get();
        window = std::make_unique<MainWindow>(factory.get(), std::move(notifier));
        auto recording = std::make_unique<RecordingDesktopServices>();
        desktop = recording.get();
        // Exchanged before Start(), so that an address the window opens outside is recorded and
        // does not reach the machine's real browser.
        window->SetDesktopServices(std::move(recording));
        window->Start();
        QVERIFY(Current<DeviceSelect>(window.get()));
    }

    // Returns the first notice among the application's top-level windows, or null while there is
    // none, which makes it fit for a check that is retried.
    static SessionHasExpiredDialog* FindExpiredNotice()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* notice = qobject_cast<SessionHasExpiredDialog*>(widget)) {
                return notice;
            }
        }
        return nullptr;
    }

    // cleanup() resets these in an order of its own. Whatever is still set when the test object
    // goes is destroyed in reverse order of declaration, again with the window before the factory
    // and the servers.
    std::unique_ptr<LogCapture> log;
    MemorySettings* settings = nullptr;
    std::unique_ptr<FakeBackEnd> gateway;
    std::unique_ptr<FakeConsumerIdentity> consumer;
    std::unique_ptr<FakePartnerPortal> partner;
    std::unique_ptr<TestFactory> factory;
    std::unique_ptr<MainWindow> window;
    // Both this and the next pointer refer to objects owned by the window, so they may be used
    // only between StartWindow() and cleanup().
    RecordingPowerNotifier* power = nullptr;
    RecordingDesktopServices* desktop = nullptr;
};

QC_WEBENGINE_TEST_MAIN(TestLogins)
#include "tst_logins.moc"
