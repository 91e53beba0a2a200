/*
 * Runs a BackOfficeController against a local fake server and watches it from outside: through
 * signal spies, the recorded requests and the captured log. Each test hands the controller an
 * account handler, emits that handler's login signal, and checks what is forwarded and whether the
 * partner's ID token is traded for a back office token. Setup rebuilds the settings, network
 * manager, factory, controller and two handlers for each test, because the settings and the
 * network manager are global state. Teardown also fails a test whose log shows one of the tokens.
 */
#include "FakeDevices.h"
#include "MemorySettings.h"
#include "core/SettingKeys.h"
#include "network/AccountModel.h"
#include "network/BackOfficeController.h"
#include "network/BaseAccountHandler.h"
#include "network/DiagnosticsUploader.h"
#include "network/NetworkManager.h"
#include "network/SalesforceTokenExchange.h"
#include "support/FakeBackEnd.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/TestFactory.h"

#include <QElapsedTimer>
#include <QSignalSpy>

namespace {
// The four token texts differ, so a comparison tells which token was sent or kept, and a log
// search for one cannot match another.
const QString IdToken = QStringLiteral("SECRET-PARTNER-ID-TOKEN");
const QString AccessToken = QStringLiteral("SECRET-PARTNER-ACCESS-TOKEN");
const QString OfficeToken = QStringLiteral("SECRET-OFFICE-TOKEN");
const QString OldOfficeToken = QStringLiteral("SECRET-OLD-OFFICE-TOKEN");
// Written without a leading slash, as the fake server's calls take it; the recorded request path
// has the slash in front.
const QString ExchangePath = QStringLiteral("auth/salesforce-openid-token");

// A handler whose model may be missing, as a handler under construction or a broken one is.
class ModelLessHandler : public AccountHandlerInterface {
public:
    void LogOut() override { }
    // With no model to ask, callers have to cope with null even though a handler is set.
    AccountModelInterface* GetAccountModel() override { return nullptr; }
};
}

class TestBackOffice : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_log = std::make_unique<LogCapture>();
        m_settings = MemorySettings::Install();
        m_backEnd = std::make_unique<FakeBackEnd>();
        QVERIFY(m_backEnd->Start());
        m_backEnd->SetResponse(ExchangePath,
            FakeResponse::Json(
                { { "token", OfficeToken }, { "subject", "partner-7" }, { "validUntil", 1234 } }));
        m_backEnd->SetResponse(QStringLiteral("marker"), FakeResponse::Status(200));
        // The gateway address is stored before the network manager and the controller are created,
        // so it is already there whether they read it at creation or later.
        m_settings->SetValue(QString::fromUtf8(SettingKeys::GatewayApi.key), m_backEnd->BaseAddress());
        InitializeNetworkManager();
        m_factory = std::make_unique<TestFactory>();
        // The cast is unchecked: it relies on the factory making a BackOfficeController. The tests
        // need the concrete type for calls such as GetTokenExchange.
        m_backOffice.reset(static_cast<BackOfficeController*>(m_factory->CreateBackOfficeController()));
        m_partner = std::make_unique<BaseAccountHandler>(
            new SalesforceAccountModel(), NetworkManagerInterface::Instance());
        m_consumer = std::make_unique<BaseAccountHandler>(
            new AzureAccountModel(), NetworkManagerInterface::Instance());
        AccountModelInterface* partner = m_partner->GetAccountModel();
        partner->SetToken(AccountModelInterface::SALESFORCE_ID_TOKEN, IdToken);
        partner->SetToken(AccountModelInterface::SALESFORCE_ACCESS_TOKEN, AccessToken);
        // An older office token is in place from the start, so a test can tell a token that was
        // replaced from one that was left alone.
        partner->SetToken(AccountModelInterface::BACKOFFICE_TOKEN, OldOfficeToken);
    }

    void cleanup()
    {
        // Gathered first, because the capture is destroyed below.
        const QStringList leaked
            = m_log->LinesContainingAny({ IdToken, AccessToken, OfficeToken, OldOfficeToken });
        // The controller goes before the handlers it may still follow, and the handlers before the
        // network manager they were given. The server outlives all of these.
        m_backOffice.reset();
        m_partner.reset();
        m_consumer.reset();
        m_factory.reset();
        NetworkManagerInterface::ResetForTests();
        m_backEnd.reset();
        Settings::ResetForTests();
        m_log.reset();
        // The comparison comes last because a failing QCOMPARE returns from the function at once;
        // placed earlier, it would skip the resets and leave global state to the next test.
        QCOMPARE(leaked, QStringList());
    }

    // Switches from the consumer to the partner handler, then shows that signals of the former are
    // ignored and that a logout goes to the latter.
    void followsOnlyTheCurrentHandler()
    {
        QSignalSpy changed(m_backOffice.get(), &BackOfficeInterface::ChangedAccountModel);
        QSignalSpy loggedIn(m_backOffice.get(), &BackOfficeInterface::SuccessfullyLoggedIn);
        m_backOffice->OnChangedAccountHandler(m_consumer.get());
        m_backOffice->OnChangedAccountHandler(m_partner.get());
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed.at(1).at(0).value<AccountModelInterface*>(), m_partner->GetAccountModel());
        QCOMPARE(m_backOffice->GetAccountModel(), m_partner->GetAccountModel());
        // The consumer was replaced above, so its login must not be passed on.
        Q_EMIT m_consumer->SuccessfullyLoggedIn();
        QCOMPARE(loggedIn.size(), 0);

        QSignalSpy loggedOut(m_partner.get(), &AccountHandlerInterface::SuccessfullyLoggedOut);
        m_partner->GetAccountModel()->SetLoggedIn();
        QVERIFY(m_backOffice->IsLoggedIn());
        m_backOffice->LogOut();
        // The controller's LogOut acts through the current handler: the partner's own signal fires
        // once, and the login state follows.
        QCOMPARE(loggedOut.size(), 1);
        QVERIFY(!m_backOffice->IsLoggedIn());
    }

    // Covers three ways to have no model: no handler yet, a handler that returns null, and a
    // handler that has been destroyed.
    void withoutAHandlerOrModelNothingIsLoggedIn()
    {
        QVERIFY(!m_backOffice->IsLoggedIn());
        QVERIFY(!m_backOffice->GetAccountModel());
        // Nothing to compare here; the call only has to get through without a handler.
        m_backOffice->LogOut();

        ModelLessHandler modelLess;
        QSignalSpy loggedIn(m_backOffice.get(), &BackOfficeInterface::SuccessfullyLoggedIn);
        m_backOffice->OnChangedAccountHandler(&modelLess);
        Q_EMIT modelLess.SuccessfullyLoggedIn();
        // The login signal is forwarded even without a model, while IsLoggedIn stays false: the
        // two are independent.
        QCOMPARE(loggedIn.size(), 1);
        QVERIFY(!m_backOffice->IsLoggedIn());

        // The login screens own their handlers: one that goes leaves no dangling handler behind.
        auto handler = std::make_unique<BaseAccountHandler>(new AzureAccountModel(), nullptr);
        m_backOffice->OnChangedAccountHandler(handler.get());
        handler->GetAccountModel()->SetLoggedIn();
        QVERIFY(m_backOffice->IsLoggedIn());
        // Destroyed without telling the controller first. The controller must notice by itself, or
        // the calls below would use a dead pointer.
        handler.reset();
        QVERIFY(!m_backOffice->GetAccountModel());
        QVERIFY(!m_backOffice->IsLoggedIn());
        m_backOffice->LogOut();
    }

    void partnerLoginTradesTheIdToken()
    {
        m_backOffice->OnChangedAccountHandler(m_partner.get());
        AccountModelInterface* model = m_partner->GetAccountModel();
        model->SetLoggedIn();
        QSignalSpy loggedIn(m_backOffice.get(), &BackOfficeInterface::SuccessfullyLoggedIn);
        // The spy is created after setup has stored its tokens, so it counts just the update that
        // the exchange brings.
        QSignalSpy tokens(model, &AccountModelInterface::TokenUpdated);
        Q_EMIT m_partner->SuccessfullyLoggedIn();
        // Forwarding is immediate, so it is checked without waiting. The new token needs a round
        // trip to the server and is polled for.
        QCOMPARE(loggedIn.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(tokens.size(), 1, 10000);
        QCOMPARE(model->GetToken(AccountModelInterface::BACKOFFICE_TOKEN), OfficeToken);

        const auto requests = m_backEnd->RequestsTo(ExchangePath);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QByteArray("GET"));
        QCOMPARE(requests[0].path, QStringLiteral("/") + ExchangePath);
        // It is the ID token that is sent as bearer, not the access token the model also holds.
        QCOMPARE(requests[0].Header("Authorization"), "Bearer " + IdToken.toLatin1());
        QCOMPARE(m_log->Count(QStringLiteral("SalesForceOpenID"), QStringLiteral("kx.server")), 1);
        // The validity is served as the number 1234 but logged as quoted text, hence the quotes in
        // the expected line.
        QCOMPARE(m_log->Count(QStringLiteral("ProcessOpenIdResponse: \"partner-7\" \"1234\"")), 1);
    }

    // A broken answer is dropped: the token the model holds stays.
    void unusableExchangeAnswerKeepsTheToken_data()
    {
        // Each body is served with status 200 and a JSON content type, so only the content can
        // make the answer unusable.
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no token") << QByteArray(R"({"subject": "partner-7"})");
        QTest::newRow("token not a text") << QByteArray(R"({"token": 42})");
        QTest::newRow("empty token") << QByteArray(R"({"token": ""})");
        QTest::newRow("not JSON") << QByteArray("<html>maintenance</html>");
    }

    void unusableExchangeAnswerKeepsTheToken()
    {
        QFETCH(QByteArray, body);
        m_backEnd->SetResponse(ExchangePath, FakeResponse::Text(body, 200, "application/json"));
        m_backOffice->OnChangedAccountHandler(m_partner.get());
        AccountModelInterface* model = m_partner->GetAccountModel();
        model->SetLoggedIn();
        QSignalSpy tokens(model, &AccountModelInterface::TokenUpdated);
        Q_EMIT m_partner->SuccessfullyLoggedIn();
        // No signal marks a dropped answer, so the log line is what shows that it was processed.
        // Checking for zero updates earlier would pass without proving anything.
        QTRY_COMPARE_WITH_TIMEOUT(
            m_log->Count(QStringLiteral("ProcessOpenIdResponse: the answer holds no token"),
                QStringLiteral("kx.server")),
            1, 10000);
        QCOMPARE(tokens.size(), 0);
        QCOMPARE(model->GetToken(AccountModelInterface::BACKOFFICE_TOKEN), OldOfficeToken);
    }

    void noExchangeWithoutALoggedInPartner_data()
    {
        QTest::addColumn<bool>("partner");
        // Each row lacks exactly one condition: the consumer is logged in but is no partner, the
        // partner is not logged in.
        QTest::newRow("consumer, logged in") << false;
        QTest::newRow("partner offline") << true;
    }

    void noExchangeWithoutALoggedInPartner()
    {
        QFETCH(bool, partner);
        BaseAccountHandler* handler = partner ? m_partner.get() : m_consumer.get();
        if (!partner) {
            handler->GetAccountModel()->SetLoggedIn();
        }
        m_backOffice->OnChangedAccountHandler(handler);
        QSignalSpy loggedIn(m_backOffice.get(), &BackOfficeInterface::SuccessfullyLoggedIn);
        Q_EMIT handler->SuccessfullyLoggedIn();
        // The login is still announced in both rows; only the exchange is left out.
        QCOMPARE(loggedIn.size(), 1);
        // Requests go out in order; once a later one arrived, an exchange would have been sent.
        NetworkManagerInterface::Instance()->SendRequest(
            QNetworkRequest(QUrl(m_backEnd->Url(QStringLiteral("marker")))), [](QNetworkReply*) {});
        QVERIFY(m_backEnd->WaitForRequestsTo(QStringLiteral("marker"), 1));
        QCOMPARE(m_backEnd->Count(ExchangePath), 0);
    }

    void exchangeFailures_data()
    {
        // "expired" is the expected number of SessionHasExpired signals, and an empty "dialog"
        // means that no error dialog is asked for.
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("expired");
        QTest::addColumn<QString>("dialog");
        QTest::newRow("405: session expired") << 405 << 1 << QString();
        // The 401 is Qt's number for QNetworkReply::InternalServerError, not an HTTP status; the
        // served status 500 follows after "code:".
        QTest::newRow("500") << 500 << 0 << QStringLiteral("Received unhandled error:401 with code:500");
        QTest::newRow("404: nothing") << 404 << 0 << QString();
    }

    void exchangeFailures()
    {
        QFETCH(int, status);
        QFETCH(int, expired);
        QFETCH(QString, dialog);
        // Even the failing answers carry a usable token, so the old token staying in the model
        // shows that the status decides and not the body.
        m_backEnd->SetResponse(ExchangePath, FakeResponse::Json({ { "token", OfficeToken } }, status));
        m_backOffice->OnChangedAccountHandler(m_partner.get());
        m_partner->GetAccountModel()->SetLoggedIn();
        QSignalSpy sessionExpired(m_backOffice.get(), &BackOfficeInterface::SessionHasExpired);
        QSignalSpy dialogs(m_backOffice->GetTokenExchange(), &SalesforceTokenExchange::ShowErrorDialog);
        Q_EMIT m_partner->SuccessfullyLoggedIn();
        // This line is logged for each of the three statuses, including 404, which raises neither
        // signal, so all rows can wait for it.
        QTRY_VERIFY_WITH_TIMEOUT(
            m_log->Count(QStringLiteral("while in \"ProcessOpenIdResponse\"")) == 1, 10000);
        QCOMPARE(sessionExpired.size(), expired);
        QCOMPARE(dialogs.size(), dialog.isEmpty() ? 0 : 1);
        if (!dialog.isEmpty()) {
            QCOMPARE(dialogs.at(0).at(0).toString(), dialog);
        }
        QCOMPARE(
            m_partner->GetAccountModel()->GetToken(AccountModelInterface::BACKOFFICE_TOKEN), OldOfficeToken);
        QCOMPARE(
            m_log->Count(QStringLiteral("QUELIX Token has expired"), QStringLiteral("kx.server")), expired);
    }

    // The server time is invalid until it is set, then moves on from the value given, and setting
    // it again starts afresh.
    void serverClockRunsOnTheLocalClock()
    {
        QVERIFY(!m_backOffice->GetServerTime().isValid());
        const QDateTime noon(QDate(2026, 12, 20), QTime(12, 0), Qt::UTC);
        QElapsedTimer elapsed;
        elapsed.start();
        m_backOffice->SetServerTime(noon);
        QTRY_VERIFY_WITH_TIMEOUT(m_backOffice->GetServerTime() >= noon.addMSecs(300), 10000);
        const qint64 advanced = noon.msecsTo(m_backOffice->GetServerTime());
        // The stopwatch started before the time was set and is read after the advance was taken,
        // so it is an upper bound: if 310 ms were gained, at least 310 ms have passed.
        QVERIFY(advanced <= elapsed.elapsed());
        m_backOffice->SetServerTime(noon);
        // The clock had gained at least 300 ms above, so a smaller gain now shows that the second
        // call discarded it.
        QVERIFY(noon.msecsTo(m_backOffice->GetServerTime()) < 300);
    }

    void scannerDevicesReachTheUploader()
    {
        FakeRegistry registry;
        // The device is registered before it is announced, since the scanner's signal carries just
        // the number 5 and the rest has to be looked up.
        DeviceControllerInterface* controller = registry.AddDevice(5);
        FakeScanner scanner(&registry);
        m_backEnd->SetResponse(QStringLiteral("diagnostics/"), FakeResponse::Status(201));
        m_backOffice->OnDeviceScannerInterfaceDetected(&scanner);
        Q_EMIT scanner.FoundNewDevice(5);
        // The upload is asked for through the device's controller, which works only if the
        // announcement above connected it to the uploader.
        Q_EMIT controller->UploadDiagnostics();
        QVERIFY(m_backEnd->WaitForRequestsTo(QStringLiteral("diagnostics/"), 1));
        QVERIFY(m_backEnd->Requests().last().body.contains(KeyedDeviceModel::Key(5).toLatin1()));
    }

private:
    std::unique_ptr<LogCapture> m_log;
    // Not deleted here; cleanup calls Settings::ResetForTests instead.
    MemorySettings* m_settings = nullptr;
    std::unique_ptr<FakeBackEnd> m_backEnd;
    std::unique_ptr<TestFactory> m_factory;
    std::unique_ptr<BackOfficeController> m_backOffice;
    std::unique_ptr<BaseAccountHandler> m_partner;
    std::unique_ptr<BaseAccountHandler> m_consumer;
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// after it.
QC_TEST_MAIN(TestBackOffice)
#include "tst_backoffice.moc"
