/*
 * Checks NetworkManager against a fake server created anew for each test: when and on which thread
 * requests go out, how failures are reported, and that secrets in addresses stay out of the log.
 * Most tests pass a Recorder() callback, which connects to the reply once it is issued and copies
 * the result into a shared Outcome. The test then runs the event loop until finished is set and
 * compares the Outcome, the requests the server recorded and the captured log lines.
 */
#include "core/LanguageInterface.h"
#include "network/NetworkErrorName.h"
#include "network/NetworkManager.h"
#include "support/FakeBackEnd.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QThread>

namespace {
// Gives a fixed language code, so the expected Accept-Language header does not depend on the
// machine that runs the test.
class DutchLanguage : public LanguageInterface {
public:
    QString GetCurrentLanguageCode() override { return QStringLiteral("nl"); }
};

// Held by shared_ptr in both the test and the callbacks, so a reply that finishes after a failed
// test has returned still writes to existing memory.
struct Outcome {
    bool finished = false;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    // Stays 0 when no HTTP answer arrived, because the status attribute is then invalid and
    // converts to 0.
    int status = 0;
    QByteArray body;
    // Null until the callback runs, so a callback that did not run cannot pass a comparison with
    // the current thread.
    QThread* callbackThread = nullptr;
};

// Wires a reply the way callers do and records what became of it.
RegisterReplyCallback Recorder(
    std::shared_ptr<Outcome> outcome, const char* requestType = nullptr, NetworkManager* manager = nullptr)
{
    // Runs when the manager hands over the reply. The connections are made here because its
    // signals arrive later through the event loop.
    return [outcome, requestType, manager](QNetworkReply* reply) {
        outcome->callbackThread = QThread::currentThread();
        // OnError takes the name for its log line from this property; without it the error is
        // logged in another form.
        if (requestType) {
            reply->setProperty("RequestType", QString::fromLatin1(requestType));
        }
        // Error logging is wired up by the caller and not by the manager itself, so tests that
        // check no error line leave the manager out.
        if (manager) {
            QObject::connect(reply, &QNetworkReply::errorOccurred, manager, &NetworkManager::OnError);
        }
        // The reply is also the context object, so the connection ends together with it and the
        // raw pointer is not used after its deletion.
        QObject::connect(reply, &QNetworkReply::finished, reply, [outcome, reply] {
            outcome->finished = true;
            outcome->error = reply->error();
            outcome->status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // An aborted reply may already be closed, and reading a closed device makes Qt print a
            // warning.
            outcome->body = reply->isOpen() ? reply->readAll() : QByteArray();
        });
    };
}
}

class TestNetworkManager : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_backEnd = std::make_unique<FakeBackEnd>();
        QVERIFY(m_backEnd->Start());
        m_manager = std::make_unique<NetworkManager>();
    }

    void cleanup()
    {
        // The manager goes before the server it talks to. The two resets below undo what single
        // tests install globally, such as the Dutch language.
        m_manager.reset();
        m_backEnd.reset();
        NetworkManagerInterface::ResetForTests();
        Languages::ResetForTests();
    }

    void nullObjectUntilInstalled()
    {
        // init() makes its manager directly and does not install it, so Instance() returns the
        // null object here. That one gives an empty request and drops the callback without calling
        // it.
        AbstractNetworkManagerInterface* bare = NetworkManagerInterface::Instance();
        QVERIFY(!qobject_cast<NetworkManager*>(bare));
        QVERIFY(bare->CreateRequest(QStringLiteral("https://x.example/")).url().isEmpty());
        bool called = false;
        bare->SendRequest(QNetworkRequest(), [&called](QNetworkReply*) { called = true; });
        QCoreApplication::processEvents();
        QVERIFY(!called);

        NetworkManagerInterface::ResetForTests();
        InitializeNetworkManager();
        QVERIFY(qobject_cast<NetworkManager*>(NetworkManagerInterface::Instance()));
    }

    void requestIsIssuedLaterOnTheGuiThread()
    {
        m_backEnd->SetResponse(QStringLiteral("time"), FakeResponse::Json({ { "timeUtc", "x" } }));
        Languages::Install([] { return new DutchLanguage(); });
        auto outcome = std::make_shared<Outcome>();
        bool callbackRan = false;
        auto recorder = Recorder(outcome);
        m_manager->SendRequest(m_manager->CreateRequest(m_backEnd->Url(QStringLiteral("time"))),
            [&callbackRan, recorder](QNetworkReply* reply) {
                callbackRan = true;
                recorder(reply);
            });
        // The event loop has not run since SendRequest(), so this shows that the callback is
        // deferred and not called from within the call.
        QVERIFY(!callbackRan);
        QTRY_VERIFY_WITH_TIMEOUT(outcome->finished, 10000);
        QCOMPARE(outcome->error, QNetworkReply::NoError);
        QCOMPARE(outcome->callbackThread, QThread::currentThread());

        const auto requests = m_backEnd->RequestsTo(QStringLiteral("time"));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QByteArray("GET"));
        // CreateRequest() sets this header even for a GET, whereas GetSimpleRequest() in the next
        // test sends none.
        QCOMPARE(requests[0].Header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(requests[0].Header("Accept-Language"), QByteArray("nl"));
    }

    void requestsFromAnotherThreadRunOnTheGuiThread()
    {
        m_backEnd->SetResponse(QStringLiteral("diagnostics/"), FakeResponse::Status(201));
        auto posted = std::make_shared<Outcome>();
        auto put = std::make_shared<Outcome>();
        auto simple = std::make_shared<Outcome>();
        const QString address = m_backEnd->Url(QStringLiteral("diagnostics/"));
        // The worker gets a copy of this pointer and of the other locals, so its lambda does not
        // touch the members of the test object.
        NetworkManager* manager = m_manager.get();
        std::unique_ptr<QThread> worker(QThread::create([=] {
            manager->PostData(manager->CreateRequest(address), "{\"a\":1}", Recorder(posted));
            manager->PutData(manager->CreateRequest(address), "put-body", Recorder(put));
            manager->GetSimpleRequest(address + QStringLiteral("?x=1"), Recorder(simple));
        }));
        worker->start();
        // Waiting here blocks the event loop of the GUI thread, so the worker must be able to
        // queue its three requests without waiting for an answer.
        QVERIFY(worker->wait(10000));
        QTRY_VERIFY_WITH_TIMEOUT(posted->finished && put->finished && simple->finished, 10000);
        for (const auto& outcome : { posted, put, simple }) {
            QCOMPARE(outcome->callbackThread, QThread::currentThread());
            QCOMPARE(outcome->status, 201);
        }
        // Three requests sent together may reach the server in a different order, so they are
        // looked up by method instead of by position.
        QMap<QByteArray, RecordedRequest> byMethod;
        for (const auto& request : m_backEnd->Requests()) {
            byMethod.insert(request.method, request);
        }
        QCOMPARE(byMethod.value("POST").body, QByteArray("{\"a\":1}"));
        QCOMPARE(byMethod.value("PUT").body, QByteArray("put-body"));
        QCOMPARE(byMethod.value("GET").query, QStringLiteral("x=1"));
        QVERIFY(!byMethod.value("GET").HasHeader("Content-Type"));
    }

    void silentServerIsAbortedAfterTheTransferTimeout()
    {
        m_backEnd->SetResponse(QStringLiteral("time"), FakeResponse::NoAnswer());
        // Set before sending, so that it applies to this request. The 15 seconds below merely
        // bound the test; the abort is due after 300 ms without progress.
        m_manager->SetTransferTimeout(300);
        auto outcome = std::make_shared<Outcome>();
        m_manager->SendRequest(
            QNetworkRequest(QUrl(m_backEnd->Url(QStringLiteral("time")))), Recorder(outcome));
        QTRY_VERIFY_WITH_TIMEOUT(outcome->finished, 15000);
        QCOMPARE(outcome->error, QNetworkReply::OperationCanceledError);
    }

    void selfSignedCertificateIsAbortedAndLogged()
    {
        FakeBackEnd secure(FakeBackEnd::Scheme::Https);
        QVERIFY(secure.Start());
        secure.SetResponse(QStringLiteral("time"), FakeResponse::Json({ { "timeUtc", "x" } }));
        LogCapture log;
        auto outcome = std::make_shared<Outcome>();
        m_manager->SendRequest(QNetworkRequest(QUrl(secure.Url(QStringLiteral("time")))), Recorder(outcome));
        QTRY_VERIFY_WITH_TIMEOUT(outcome->finished, 15000);
        // A rejected certificate ends in the same error as a timeout, so the log line is what
        // tells the two apart.
        QCOMPARE(outcome->error, QNetworkReply::OperationCanceledError);
        // Qt may report several SSL errors for a single certificate, hence at least one line and
        // not exactly one.
        QVERIFY(log.Count(QStringLiteral("Received SSL error"), QStringLiteral("kx.server")) >= 1);
        // The handshake was aborted before the HTTP request was sent, so the server has no record
        // of it.
        QCOMPARE(secure.Count(QStringLiteral("time")), 0);
    }

    void plainHttpToAnotherHostIsRefused()
    {
        LogCapture log;
        auto outcome = std::make_shared<Outcome>();
        // The host is from a range reserved for documentation. Plain HTTP to the local fake server
        // works in the other tests, so it is the foreign host that causes the refusal.
        m_manager->PostData(
            m_manager->CreateRequest(QStringLiteral("http://192.0.2.7/diagnostics/?token=SECRET")), "body",
            Recorder(outcome, "PostDiagnosticsReport", m_manager.get()));
        // Even a refused request yields a reply that finishes, so callers handle it in the same
        // way as a network failure.
        QTRY_VERIFY_WITH_TIMEOUT(outcome->finished, 10000);
        QCOMPARE(outcome->error, QNetworkReply::ProtocolUnknownError);
        QCOMPARE(
            log.Count(QStringLiteral("Refused a plain-HTTP request to"), QStringLiteral("kx.server")), 1);
        QVERIFY(log.LinesContainingAny({ QStringLiteral("SECRET") }).isEmpty());
    }

    void errorsAreLoggedWithoutTheQuery_data()
    {
        QTest::addColumn<bool>("withRequestType");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        const QString plain = QStringLiteral("account/x?code=SECRETCODE#id_token=SECRETTOKEN");
        // Qt quotes the address decoded: the blank would end the address in the error text.
        const QString blank = QStringLiteral("account/x?name=a%20b&code=SECRETCODE#id_token=SECRETTOKEN");
        QTest::newRow("named") << true << plain << QStringLiteral("while in state \"Probe\"");
        QTest::newRow("unnamed") << false << plain << QStringLiteral("NetworkError:  ContentNotFoundError");
        QTest::newRow("encoded blank, named") << true << blank << QStringLiteral("while in state \"Probe\"");
        QTest::newRow("encoded blank, unnamed")
            << false << blank << QStringLiteral("NetworkError:  ContentNotFoundError");
    }

    void errorsAreLoggedWithoutTheQuery()
    {
        QFETCH(bool, withRequestType);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        LogCapture log;
        auto outcome = std::make_shared<Outcome>();
        // No answer is registered for this path, and the fake server then replies with 404, which
        // Qt reports as ContentNotFoundError.
        m_manager->SendRequest(QNetworkRequest(QUrl(m_backEnd->Url(path))),
            Recorder(outcome, withRequestType ? "Probe" : nullptr, m_manager.get()));
        QTRY_VERIFY_WITH_TIMEOUT(outcome->finished, 10000);
        QCOMPARE(outcome->error, QNetworkReply::ContentNotFoundError);
        QCOMPARE(log.Count(QStringLiteral("Received ContentNotFoundError"), QStringLiteral("kx.server")), 1);
        QCOMPARE(log.Count(expected), 1);
        QCOMPARE(log.LinesContainingAny({ QStringLiteral("SECRETCODE"), QStringLiteral("SECRETTOKEN") }),
            QStringList());
        // The blank after the path is part of the match: it shows that the logged address ends
        // there, with no question mark or fragment following.
        QCOMPARE(log.Count(QStringLiteral("/account/x ")), 1);
        // The error line comes alone, without complaints of Qt's own about how it was made.
        QCOMPARE(log.Count(QStringLiteral("QUrl")), 0);
    }

    void networkErrorNames()
    {
        QCOMPARE(
            QByteArray(NetworkErrorName(QNetworkReply::HostNotFoundError)), QByteArray("HostNotFoundError"));
        // A value outside the enum gets a fallback name, so the log still has a readable text for
        // it.
        QCOMPARE(QByteArray(NetworkErrorName(static_cast<QNetworkReply::NetworkError>(4242))),
            QByteArray("UnknownNetworkError"));
    }

    void statusCodesBecomeNetworkErrors_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QNetworkReply::NetworkError>("error");
        QTest::newRow("200") << 200 << QNetworkReply::NoError;
        QTest::newRow("401") << 401 << QNetworkReply::AuthenticationRequiredError;
        QTest::newRow("403") << 403 << QNetworkReply::ContentAccessDenied;
        QTest::newRow("404") << 404 << QNetworkReply::ContentNotFoundError;
        QTest::newRow("405") << 405 << QNetworkReply::ContentOperationNotPermittedError;
        QTest::newRow("500") << 500 << QNetworkReply::InternalServerError;
    }

    void statusCodesBecomeNetworkErrors()
    {
        QFETCH(int, status);
        QFETCH(QNetworkReply::NetworkError, error);
        // A slow answer is still an answer: only a transfer without progress is aborted.
        m_backEnd->SetResponse(QStringLiteral("x"), FakeResponse::Text("body", status).Delayed(200));
        // Far above the delay of 200 ms, so the slow answer arrives well before an abort is due.
        m_manager->SetTransferTimeout(10000);
        auto outcome = std::make_shared<Outcome>();
        m_manager->SendRequest(QNetworkRequest(QUrl(m_backEnd->Url(QStringLiteral("x")))), Recorder(outcome));
        QTRY_VERIFY_WITH_TIMEOUT(outcome->finished, 10000);
        QCOMPARE(outcome->error, error);
        // The HTTP status stays readable next to the error: the 404 row has both
        // ContentNotFoundError and 404.
        QCOMPARE(outcome->status, status);
    }

    void lostConnectionIsRemoteHostClosed()
    {
        ClosingServer closing;
        QVERIFY(closing.Start());
        m_backEnd->SetResponse(QStringLiteral("close"), FakeResponse::Closing());
        // Covers two servers that drop the connection, one that does nothing else and the fake
        // back end; callers see the same error for both.
        for (const QString& address : { closing.BaseAddress(), m_backEnd->Url(QStringLiteral("close")) }) {
            // Made anew in each round, because a finished flag left from the first would end the
            // second wait at once.
            auto outcome = std::make_shared<Outcome>();
            m_manager->SendRequest(QNetworkRequest(QUrl(address)), Recorder(outcome));
            QTRY_VERIFY_WITH_TIMEOUT(outcome->finished, 10000);
            QCOMPARE(outcome->error, QNetworkReply::RemoteHostClosedError);
        }
    }

    void jsonReaders_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("members");
        QTest::newRow("object") << QByteArray(R"({"a":1,"b":"x"})") << 2;
        // A valid array, broken text and no data all give an empty object, so a caller sees
        // missing members and not a separate parse error.
        QTest::newRow("array") << QByteArray("[1,2]") << 0;
        QTest::newRow("not json") << QByteArray("<html>") << 0;
        QTest::newRow("empty") << QByteArray() << 0;
    }

    void jsonReaders()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, members);
        QCOMPARE(m_manager->JsonObjectFromByteArray(body).size(), members);
        // The buffer works on body itself without copying it, so body has to stay alive and
        // unchanged while the buffer is in use.
        QBuffer buffer(&body);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QCOMPARE(m_manager->ReadJsonObject(&buffer).size(), members);
    }

private:
    // Declared before the manager, so that it is destroyed after it, the same order as in
    // cleanup().
    std::unique_ptr<FakeBackEnd> m_backEnd;
    std::unique_ptr<NetworkManager> m_manager;
};

QC_TEST_MAIN(TestNetworkManager)
#include "tst_networkmanager.moc"
