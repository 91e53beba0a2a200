/*
 * Runs the consumer and partner account handlers against a fake back end and checks what a login
 * or logout leaves behind. Each test gets a new log capture, in-memory settings and server, and
 * the settings point both login addresses and the gateway at that server or, for failure cases, at
 * a host that cannot resolve. A test puts a code or token in the handler's model, calls the
 * handler directly, and then judges the emitted signals, the model, the log and the requests the
 * server recorded. After each test the captured log is searched for the secret values.
 */
#include "MemorySettings.h"
#include "core/LanguageInterface.h"
#include "network/AccountModel.h"
#include "network/AzureAccountHandler.h"
#include "network/NetworkManager.h"
#include "network/SalesforceAccountHandler.h"
#include "support/FakeBackEnd.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>

namespace {
// The two secrets are distinctive texts, so finding either in a log line can only mean that a
// handler wrote it there.
const QString Code = QStringLiteral("SECRET-CODE-0b1c");
const QString AccessToken = QStringLiteral("SECRET-ACCESS-1d2e");
}

class TestAccountHandlers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        log = std::make_unique<LogCapture>();
        settings = MemorySettings::Install();
        server = std::make_unique<FakeBackEnd>();
        QVERIFY(server->Start());
        settings->SetValue("azure/login", server->BaseAddress());
        settings->SetValue("gatewayAPI", server->BaseAddress());
        settings->SetValue("salesforce/login", server->BaseAddress());
        InitializeNetworkManager();
    }

    // The log is searched while the capture still exists, but the result is compared last. A
    // failing QCOMPARE returns from the function at once, so an earlier comparison would skip the
    // resets and leave this test's global services to the next one.
    void cleanup()
    {
        const QStringList leaked = log->LinesContainingAny({ Code, AccessToken });
        NetworkManagerInterface::ResetForTests();
        server.reset();
        Settings::ResetForTests();
        log.reset();
        QCOMPARE(leaked, QStringList());
    }

    void ConsumerTokenFailuresBecomeScreenTexts_data()
    {
        QTest::addColumn<int>("status"); // 0: the host does not resolve
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("logged");
        QTest::newRow("host not found") << 0 << "tuvoError_ServerNotFound"
                                        << "Host not found";
        QTest::newRow("401") << 401 << "tuvoLabel_InvalidUsername"
                             << "Invalid user name or password";
        QTest::newRow("404") << 404 << ""
                             << "Content not found";
        QTest::newRow("500") << 500 << ""
                             << "Internal server error";
        QTest::newRow("400") << 400 << "tuvoError_ReplyFromServer"
                             << "Received unhandled error:";
    }

    void ConsumerTokenFailuresBecomeScreenTexts()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        QFETCH(QString, logged);
        // Names under the reserved top-level domain "invalid" never resolve, so this row gets a
        // lookup error instead of an HTTP status. The response set below is then never requested.
        if (status == 0) {
            settings->SetValue("azure/login", "https://identity.invalid/");
        }
        server->SetResponse("B2C_1A_SIGNUP_SIGNIN/oauth2/v2.0/token", FakeResponse::Status(status));
        AzureAccountHandler handler(
            new AzureAccountModel(), NetworkManagerInterface::Instance(), "https://cb/", this);
        QSignalSpy errors(&handler, &AccountHandlerInterface::ServerErrorOccurred);
        QSignalSpy loggedIn(&handler, &AccountHandlerInterface::SuccessfullyLoggedIn);
        handler.GetAccountModel()->SetToken(AccountModelInterface::AZURE_AUTHORIZATION_CODE, Code);
        handler.OnReceivedAuthorizationCode();
        QVERIFY(errors.wait(15000));
        QCOMPARE(errors.first().first().toString(), text);
        QCOMPARE(log->Count(logged, "kx.server"), 1);
        QCOMPARE(loggedIn.size(), 0);
        // A failed token request ends the login: there is no success signal, and nothing is asked
        // of the account address.
        QCOMPARE(server->Count("account/"), 0);
    }

    // Whatever the portal's lookups give, the login completes once, and the access token goes to
    // the portal's own host only.
    void PartnerLookupsCompleteTheLoginOnce_data()
    {
        QTest::addColumn<int>("servicesStatus");
        QTest::addColumn<QString>("identity"); // "{P}" is the portal
        QTest::addColumn<QString>("names");
        QTest::newRow("identity on the portal") << 200 << "{P}id/1"
                                                << "Pia Partner";
        // This address carries the fake server's own port under the name localhost, so the path is
        // one the server answers and counts. The expected empty name and zero requests show that
        // the handler compares hosts before it sends the token.
        QTest::newRow("identity elsewhere") << 200 << "http://localhost:{port}/id/1"
                                            << "";
        QTest::newRow("no identity") << 200 << ""
                                     << "";
        QTest::newRow("services fail") << 500 << "{P}id/1"
                                       << "";
    }

    void PartnerLookupsCompleteTheLoginOnce()
    {
        QFETCH(int, servicesStatus);
        QFETCH(QString, identity);
        QFETCH(QString, names);
        identity.replace("{P}", server->BaseAddress()).replace("{port}", QString::number(server->Port()));
        server->SetResponse(
            "services/data/v42.0/", FakeResponse::Json({ { "identity", identity } }, servicesStatus));
        server->SetResponse(
            "id/1", FakeResponse::Json({ { "first_name", "Pia" }, { "last_name", "Partner" } }));
        SalesforceAccountHandler handler(new SalesforceAccountModel(), NetworkManagerInterface::Instance(),
            "http://localhost:3278/cb", this);
        AccountModelInterface* model = handler.GetAccountModel();
        model->SetToken(AccountModelInterface::SALESFORCE_ACCESS_TOKEN, AccessToken);
        model->SetLoggedIn();
        QSignalSpy loggedIn(&handler, &AccountHandlerInterface::SuccessfullyLoggedIn);
        handler.OnReceivedOauthToken();
        QVERIFY(loggedIn.wait(15000));
        // Without a name the model shows the translated "tuvoButton_Back" text, which is mapped to
        // an empty string here so that it can be compared with the empty names column.
        QCOMPARE(
            model->GetDisplayName().trimmed() == Tr("tuvoButton_Back") ? QString() : model->GetDisplayName(),
            names);
        for (const RecordedRequest& request : server->RequestsTo("id/1")) {
            QCOMPARE(request.Header("Authorization"), "Bearer " + AccessToken.toLatin1());
        }
        QCOMPARE(server->Count("id/1"), names.isEmpty() ? 0 : 1);
        // The first wait ends at the first signal, so a second completion could still be under
        // way. Another 300 ms of event loop gives it time to show up before the count is taken.
        QVERIFY(!loggedIn.wait(300));
        QCOMPARE(loggedIn.size(), 1);
    }

    void PartnerLogOutDoesNotWaitForTheRevocation()
    {
        settings->SetValue("salesforce/login", "https://portal.invalid/");
        SalesforceAccountHandler handler(new SalesforceAccountModel(), NetworkManagerInterface::Instance(),
            "http://localhost:3278/cb", this);
        AccountModelInterface* model = handler.GetAccountModel();
        model->SetToken(AccountModelInterface::SALESFORCE_ACCESS_TOKEN, AccessToken);
        model->SetLoggedIn();
        QSignalSpy loggedOut(&handler, &AccountHandlerInterface::SuccessfullyLoggedOut);
        handler.LogOut();
        // No event loop runs between LogOut and this check, so the signal must have been emitted
        // inside the call, before any network answer could arrive.
        QCOMPARE(loggedOut.size(), 1);
        QVERIFY(model->IsLoggedOut());
        QVERIFY(model->GetToken(AccountModelInterface::SALESFORCE_ACCESS_TOKEN).isEmpty());
        // The revocation still runs in the background, and its failure is only logged. Waiting for
        // that line also keeps the handler alive until the reply has been handled.
        QTRY_COMPARE_WITH_TIMEOUT(log->Count("while in revoking the access token", "kx.server"), 1, 15000);
    }

private:
    static QString Tr(const char* key) { return Languages::Instance()->Translate(QString::fromLatin1(key)); }

    std::unique_ptr<LogCapture> log;
    MemorySettings* settings = nullptr;
    std::unique_ptr<FakeBackEnd> server;
};

QC_TEST_MAIN(TestAccountHandlers)
#include "tst_accounthandlers.moc"
