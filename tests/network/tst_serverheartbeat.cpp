/*
 * Runs a real heartbeat against a loopback back end, or a stub client that fails each request, and
 * checks how each kind of answer is judged. A case points the gateway setting at an address,
 * starts a heartbeat with its interval cut to 50 ms, and lets several beats pass to tell "once"
 * from "on each beat". Results are read from signal spies, captured log lines and a three-valued
 * connection state. That state lives in the process-wide application settings, so init() resets
 * it. Spies are attached right after the start, before the event loop runs again, so no network
 * answer can arrive ahead of them.
 */
#include "MemorySettings.h"
#include "core/AppSettingsInterface.h"
#include "core/SettingKeys.h"
#include "network/BackOfficeController.h"
#include "network/FailedReply.h"
#include "network/NetworkManager.h"
#include "network/ServerHeartBeat.h"
#include "support/FakeBackEnd.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/TestFactory.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTimeZone>

namespace {
// The text goes into the answer unchanged, so a case can also serve a time that cannot be parsed.
FakeResponse TimeAnswer(const QString& time) { return FakeResponse::Json({ { "timeUtc", time } }); }

// An HTTP client on which every request fails with one error, for the errors a loopback server
// cannot produce.
class FailingNetwork : public AbstractNetworkManagerInterface {
public:
    explicit FailingNetwork(QNetworkReply::NetworkError error)
        : m_error(error)
    {
    }
    // Completes the request within the call, with no socket and no waiting.
    void SendRequest(const QNetworkRequest& request, RegisterReplyCallback callback) override
    {
        auto* reply = new FailedReply(
            request, QNetworkAccessManager::GetOperation, m_error, QStringLiteral("failed"), this);
        // The callback gets the reply while it is still pending, so handlers it connects are in
        // place when Fail() runs. In the other order a failure signalled by Fail() would find
        // nobody connected.
        callback(reply);
        reply->Fail();
        // Counted last, so a count of 3 means that Fail() has already run for three requests.
        ++requests;
    }
    int requests = 0;

private:
    QNetworkReply::NetworkError m_error;
};
}

class TestServerHeartBeat : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parseServerTime_data()
    {
        // Each row pairs a text with the moment it stands for; an invalid QDateTime means that the
        // text must be rejected.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");
        const QDate day(2026, 12, 20);
        const auto utc = [day](int h, int m, int s, int ms) {
            return QDateTime(day, QTime(h, m, s, ms), QTimeZone::utc());
        };
        // The digits are a decimal fraction of a second, not a count of milliseconds: ".5" is 500
        // ms and ".05" is 50 ms.
        QTest::newRow("one digit") << QStringLiteral("2026-12-20T01:02:03.5") << utc(1, 2, 3, 500);
        QTest::newRow("two digits") << QStringLiteral("2026-12-20T01:02:03.05") << utc(1, 2, 3, 50);
        QTest::newRow("three digits") << QStringLiteral("2026-12-20T01:02:03.123") << utc(1, 2, 3, 123);
        // QDateTime holds whole milliseconds, so .1234567 comes out as 123 ms.
        QTest::newRow("seven digits, Z")
            << QStringLiteral("2026-12-20T01:02:03.1234567Z") << utc(1, 2, 3, 123);
        // A text without a zone is taken as UTC and gives the same moment as the row with a Z.
        QTest::newRow("no fraction") << QStringLiteral("2026-12-20T01:02:03") << utc(1, 2, 3, 0);
        QTest::newRow("no fraction, Z") << QStringLiteral("2026-12-20T01:02:03Z") << utc(1, 2, 3, 0);
        // The offset is subtracted: 03:02:03.250 at +02:00 is 01:02:03.250 UTC.
        QTest::newRow("offset") << QStringLiteral("2026-12-20T03:02:03.250+02:00") << utc(1, 2, 3, 250);
        QTest::newRow("no T") << QStringLiteral("2026-12-20 01:02:03") << QDateTime();
        QTest::newRow("bad date") << QStringLiteral("2026-13-20T01:02:03") << QDateTime();
        QTest::newRow("bad time") << QStringLiteral("2026-12-20T25:02:03") << QDateTime();
        QTest::newRow("words") << QStringLiteral("sometime") << QDateTime();
        QTest::newRow("empty") << QString() << QDateTime();
    }

    void parseServerTime()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const QDateTime parsed = ServerHeartBeat::ParseServerTime(text);
        // Validity is compared first, because for the rejected texts there is no moment to
        // compare.
        QCOMPARE(parsed.isValid(), expected.isValid());
        if (expected.isValid()) {
            QCOMPARE(parsed, expected);
            // QDateTime equality compares moments, so a local time for the same instant would pass
            // the line above. The spec needs its own check.
            QCOMPARE(parsed.timeSpec(), Qt::UTC);
        }
    }

    void init()
    {
        // One application-settings object per process: give each case an undecided flag and
        // today's date, as a fresh start has.
        ConnectionState()->Reset();
        AppSettingsInterface::Instance()->SetServerDate(QDate::currentDate());
        m_settings = MemorySettings::Install();
        m_factory = std::make_unique<TestFactory>();
        // Short enough for a case to see several beats within its time limit.
        m_factory->OverrideInterval(ServerHeartBeat::IntervalMs, 50);
        m_backEnd = std::make_unique<FakeBackEnd>();
        QVERIFY(m_backEnd->Start());
        // Needs m_settings from Install() and a started back end, so it comes after both.
        UseGateway(m_backEnd->BaseAddress());
        m_manager = std::make_unique<NetworkManager>();
        m_backOffice = std::make_unique<BackOfficeController>(m_factory.get());
    }

    void cleanup()
    {
        // The heartbeat was given plain pointers to the manager, the back office and the factory,
        // so it goes first. The rest follows in the reverse order of init().
        m_heartBeat.reset();
        m_backOffice.reset();
        m_manager.reset();
        m_backEnd.reset();
        m_factory.reset();
        Settings::ResetForTests();
    }

    void goodAnswersEstablishOnceAndSetTheClock()
    {
        m_backEnd->SetResponse(QStringLiteral("time"), TimeAnswer(QStringLiteral("2026-12-20T01:02:03.5")));
        LogCapture log;
        StartHeartBeat();
        QSignalSpy established(m_heartBeat.get(), &ServerHeartBeat::ServerConnectionEstablished);
        QSignalSpy times(m_heartBeat.get(), &ServerHeartBeat::ReceivedServerTime);
        // Three times received means three good answers, so the counts of one below show that
        // later answers announce nothing new.
        QTRY_VERIFY_WITH_TIMEOUT(times.size() >= 3, 10000);
        QCOMPARE(established.size(), 1);
        QCOMPARE(log.Count(QStringLiteral("Connection established"), QStringLiteral("kx.server")), 1);
        QVERIFY(ConnectionState()->IsTrue());
        QCOMPARE(times.at(0).at(0).toDateTime(),
            QDateTime(QDate(2026, 12, 20), QTime(1, 2, 3, 500), QTimeZone::utc()));
        // Only a lower bound, so a server clock that has moved on since the answer still passes.
        QVERIFY(m_backOffice->GetServerTime()
            >= QDateTime(QDate(2026, 12, 20), QTime(1, 2, 3, 500), QTimeZone::utc()));

        const auto requests = m_backEnd->RequestsTo(QStringLiteral("time"));
        QCOMPARE(requests.at(0).method, QByteArray("GET"));
        // A beat is a bare GET: no body type and no credentials.
        QVERIFY(!requests.at(0).HasHeader("Content-Type"));
        QVERIFY(!requests.at(0).HasHeader("X-QUELIX-Auth-Token"));
        QVERIFY(!requests.at(0).HasHeader("Authorization"));
    }

    void lostAndRestoredAreLoggedOnceEach()
    {
        m_backEnd->SetResponse(QStringLiteral("time"), TimeAnswer(QStringLiteral("2026-12-20T01:02:03.5")));
        ClosingServer closing;
        QVERIFY(closing.Start());
        LogCapture log;
        StartHeartBeat();
        QSignalSpy established(m_heartBeat.get(), &ServerHeartBeat::ServerConnectionEstablished);
        QSignalSpy lost(m_heartBeat.get(), &ServerHeartBeat::ServerConnectionLost);
        QTRY_COMPARE_WITH_TIMEOUT(established.size(), 1, 10000);

        // Moves the running heartbeat through the setting alone; the same object has to pick up
        // the new address on a later beat.
        UseGateway(closing.BaseAddress());
        QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 10000);
        QVERIFY(ConnectionState()->IsFalse());
        // A baseline taken at the moment of loss: if 2 connections were accepted by then, the wait
        // lasts until 5, and the loss must still have been announced once.
        const int acceptedWhenLost = closing.Accepted();
        QTRY_VERIFY_WITH_TIMEOUT(closing.Accepted() >= acceptedWhenLost + 3, 10000);
        QCOMPARE(lost.size(), 1);

        UseGateway(m_backEnd->BaseAddress());
        // The spy has counted since the start, so the second announcement brings it to 2.
        QTRY_COMPARE_WITH_TIMEOUT(established.size(), 2, 10000);
        QVERIFY(ConnectionState()->IsTrue());
        QCOMPARE(log.Count(QStringLiteral("Connection established"), QStringLiteral("kx.server")), 2);
        QCOMPARE(log.Count(QStringLiteral("Connection lost"), QStringLiteral("kx.server")), 1);
        QCOMPARE(lost.size(), 1);
    }

    void anUnreachableBackEndIsALostConnection_data()
    {
        QTest::addColumn<QString>("gateway");
        // The reserved top-level name never resolves: Qt reports HostNotFoundError.
        QTest::newRow("host not found") << QStringLiteral("https://gateway.invalid/");
        // A back end that is down: nothing listens on its port any more.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        // Read before close(), since serverPort() returns 0 on a server that is not listening.
        const quint16 port = closed.serverPort();
        closed.close();
        QTest::newRow("connection refused") << QStringLiteral("http://127.0.0.1:%1/").arg(port);
    }

    // Goes from reachable to unreachable and back, so the loss is a change from an established
    // state and the return must be announced again.
    void anUnreachableBackEndIsALostConnection()
    {
        QFETCH(QString, gateway);
        m_backEnd->SetResponse(QStringLiteral("time"), TimeAnswer(QStringLiteral("2026-12-20T01:02:03.5")));
        LogCapture log;
        StartHeartBeat();
        QSignalSpy established(m_heartBeat.get(), &ServerHeartBeat::ServerConnectionEstablished);
        QSignalSpy lost(m_heartBeat.get(), &ServerHeartBeat::ServerConnectionLost);
        QTRY_COMPARE_WITH_TIMEOUT(established.size(), 1, 10000);

        UseGateway(gateway);
        // The longer limit leaves room for a slow name lookup.
        QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 20000);
        QVERIFY(ConnectionState()->IsFalse());

        UseGateway(m_backEnd->BaseAddress());
        QTRY_COMPARE_WITH_TIMEOUT(established.size(), 2, 10000);
        QCOMPARE(lost.size(), 1);
        QCOMPARE(log.Count(QStringLiteral("Connection lost"), QStringLiteral("kx.server")), 1);
        QCOMPARE(log.Count(QStringLiteral("Connection established"), QStringLiteral("kx.server")), 2);
    }

    void failuresWithoutAnAnswer_data()
    {
        QTest::addColumn<QNetworkReply::NetworkError>("error");
        QTest::addColumn<bool>("lost");
        // The column says whether the error counts as a lost connection. The two time-out rows do
        // not: they leave the state undecided.
        QTest::newRow("unknown network error") << QNetworkReply::UnknownNetworkError << true;
        QTest::newRow("host not found") << QNetworkReply::HostNotFoundError << true;
        QTest::newRow("connection refused") << QNetworkReply::ConnectionRefusedError << true;
        QTest::newRow("cancelled (transfer time-out)") << QNetworkReply::OperationCanceledError << false;
        QTest::newRow("timed out") << QNetworkReply::TimeoutError << false;
    }

    void failuresWithoutAnAnswer()
    {
        QFETCH(QNetworkReply::NetworkError, error);
        QFETCH(bool, lost);
        FailingNetwork network(error);
        // Declared after the network it uses, so it is destroyed before it.
        ServerHeartBeat heartBeat(&network, m_backOffice.get(), m_factory.get());
        QSignalSpy lostSpy(&heartBeat, &ServerHeartBeat::ServerConnectionLost);
        QSignalSpy established(&heartBeat, &ServerHeartBeat::ServerConnectionEstablished);
        QTRY_VERIFY_WITH_TIMEOUT(network.requests >= 3, 10000);
        // Lets events still pending from the last failure run before the counts are read.
        QCoreApplication::processEvents();
        QCOMPARE(lostSpy.size(), lost ? 1 : 0);
        QCOMPARE(established.size(), 0);
        // A loss must turn the undecided state to false; otherwise it has to stay unknown, not
        // merely differ from false.
        QCOMPARE(ConnectionState()->IsFalse(), lost);
        QCOMPARE(ConnectionState()->IsUnknown(), !lost);
    }

    void answersThatCountNeitherWay_data()
    {
        QTest::addColumn<int>("status");
        // An HTTP error status shows that something answered, yet it neither establishes nor loses
        // the connection.
        QTest::newRow("405") << 405;
        QTest::newRow("500") << 500;
        QTest::newRow("404") << 404;
    }

    void answersThatCountNeitherWay()
    {
        QFETCH(int, status);
        m_backEnd->SetResponse(QStringLiteral("time"), FakeResponse::Status(status));
        StartHeartBeat();
        QSignalSpy established(m_heartBeat.get(), &ServerHeartBeat::ServerConnectionEstablished);
        QSignalSpy lost(m_heartBeat.get(), &ServerHeartBeat::ServerConnectionLost);
        QVERIFY(m_backEnd->WaitForRequestsTo(QStringLiteral("time"), 4));
        // Sizes cannot be negative, so a sum of 0 means that neither signal was sent.
        QCOMPARE(established.size() + lost.size(), 0);
        QVERIFY(ConnectionState()->IsUnknown());
    }

    void selfSignedBackEndNeverCountsAsEstablished()
    {
        FakeBackEnd secure(FakeBackEnd::Scheme::Https);
        QVERIFY(secure.Start());
        secure.SetResponse(QStringLiteral("time"), TimeAnswer(QStringLiteral("2026-12-20T01:02:03.5")));
        UseGateway(secure.BaseAddress());
        LogCapture log;
        StartHeartBeat();
        QSignalSpy established(m_heartBeat.get(), &ServerHeartBeat::ServerConnectionEstablished);
        // Waiting for three logged errors proves that beats were attempted; without it the zero
        // counts below would also hold for an idle heartbeat.
        QTRY_VERIFY_WITH_TIMEOUT(log.Count(QStringLiteral("Received SSL error")) >= 3, 15000);
        QCOMPARE(established.size(), 0);
        QVERIFY(ConnectionState()->IsUnknown());
        // The TLS handshake ends before any HTTP request is sent, so the back end records none.
        QCOMPARE(secure.Count(QStringLiteral("time")), 0);
        QVERIFY(!m_backOffice->GetServerTime().isValid());
    }

    void unusableTimesStillCountAsReachable()
    {
        // The queued answer, with no time field, serves the first request; the unreadable text
        // serves the later ones.
        m_backEnd->EnqueueResponse(QStringLiteral("time"), FakeResponse::Json({ { "other", 1 } }));
        m_backEnd->SetResponse(QStringLiteral("time"), TimeAnswer(QStringLiteral("20 December 2026")));
        LogCapture log;
        StartHeartBeat();
        QSignalSpy established(m_heartBeat.get(), &ServerHeartBeat::ServerConnectionEstablished);
        QSignalSpy times(m_heartBeat.get(), &ServerHeartBeat::ReceivedServerTime);
        QSignalSpy dates(m_heartBeat.get(), &ServerHeartBeat::ServerDateChanged);
        QVERIFY(m_backEnd->WaitForRequestsTo(QStringLiteral("time"), 4));
        QTRY_COMPARE_WITH_TIMEOUT(established.size(), 1, 10000);
        QCOMPARE(times.size(), 0);
        QCOMPARE(dates.size(), 0);
        // Still the date that init() set.
        QCOMPARE(AppSettingsInterface::Instance()->GetServerDate(), QDate::currentDate());
        QVERIFY(!m_backOffice->GetServerTime().isValid());
        // Several beats bring the same unreadable text, but it is logged once.
        QCOMPARE(log.Count(QStringLiteral("Ignored an unreadable server time")), 1);
    }

    void serverDateChangeIsAnnouncedOnce()
    {
        // Relative to today because init() sets the server date to today; a fixed date could match
        // it and change nothing.
        const QDate tomorrow = QDate::currentDate().addDays(1);
        // One second past midnight UTC is still the day before in zones behind UTC, so the
        // expected date is the UTC one.
        m_backEnd->SetResponse(QStringLiteral("time"),
            TimeAnswer(tomorrow.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T00:00:01.000Z")));
        StartHeartBeat();
        QSignalSpy dates(m_heartBeat.get(), &ServerHeartBeat::ServerDateChanged);
        QSignalSpy times(m_heartBeat.get(), &ServerHeartBeat::ReceivedServerTime);
        QTRY_VERIFY_WITH_TIMEOUT(times.size() >= 3, 10000);
        // The first answer moves the date from today to tomorrow; the later ones repeat it and
        // must stay silent.
        QCOMPARE(dates.size(), 1);
        QCOMPARE(AppSettingsInterface::Instance()->GetServerDate(), tomorrow);
    }

private:
    static TriState* ConnectionState()
    {
        return AppSettingsInterface::Instance()->GetServerConnectionState();
    }

    // Also works while a heartbeat runs, which is how the cases switch back ends.
    void UseGateway(const QString& address)
    {
        m_settings->SetValue(QString::fromUtf8(SettingKeys::GatewayApi.key), address);
    }

    void StartHeartBeat()
    {
        m_heartBeat = std::make_unique<ServerHeartBeat>(m_manager.get(), m_backOffice.get(), m_factory.get());
    }

    MemorySettings* m_settings = nullptr;
    // Members are destroyed in reverse order, so even without cleanup() the heartbeat goes before
    // the objects it points to.
    std::unique_ptr<TestFactory> m_factory;
    std::unique_ptr<FakeBackEnd> m_backEnd;
    std::unique_ptr<NetworkManager> m_manager;
    std::unique_ptr<BackOfficeController> m_backOffice;
    std::unique_ptr<ServerHeartBeat> m_heartBeat;
};

QC_TEST_MAIN(TestServerHeartBeat)
#include "tst_serverheartbeat.moc"
