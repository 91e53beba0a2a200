/*
 * Checks the reports that a DiagnosticsUploader, taken from a BackOfficeController, posts to a
 * local fake server. Reports start in three ways: devices handed over are gathered behind a delay
 * timer and sent together, a device controller's request is sent without that timer, and a device
 * log is posted on demand. The handler the back office follows supplies the user id and, once
 * logged in, the token for the headers. Setup leaves that handler unattached and logged out, so
 * each test chooses its own account state.
 */
#include "FakeDevices.h"
#include "MemorySettings.h"
#include "core/SettingKeys.h"
#include "model/TarvoData.h"
#include "network/AccountModel.h"
#include "network/BackOfficeController.h"
#include "network/BaseAccountHandler.h"
#include "network/DiagnosticsUploader.h"
#include "network/NetworkManager.h"
#include "support/FakeBackEnd.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/TestFactory.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

namespace {
const QString AccountId = QStringLiteral("account-42");

// Builds a token in the three-part form header.payload.signature. The payload is real base64url
// without padding, so the account id can be read from it; the other two parts are plain marker
// texts that cleanup looks for in the log.
QString IdToken()
{
    const QByteArray payload = QJsonDocument(QJsonObject { { "extension_quelixAccountId", AccountId } })
                                   .toJson(QJsonDocument::Compact)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QStringLiteral("SECRETHEADER.") + QString::fromLatin1(payload)
        + QStringLiteral(".SECRETSIGNATURE");
}

// A body that is not a JSON object gives an empty object, so the comparisons on it fail instead of
// crashing.
QJsonObject Body(const RecordedRequest& request) { return QJsonDocument::fromJson(request.body).object(); }
}

class TestDiagnosticsUploader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_log = std::make_unique<LogCapture>();
        m_settings = MemorySettings::Install();
        m_backEnd = std::make_unique<FakeBackEnd>();
        QVERIFY(m_backEnd->Start());
        m_backEnd->SetResponse(QStringLiteral("diagnostics/"), FakeResponse::Status(201));
        m_settings->SetValue(QString::fromUtf8(SettingKeys::GatewayApi.key), m_backEnd->BaseAddress());
        InitializeNetworkManager();
        m_factory = std::make_unique<TestFactory>();
        // Shortens the batch delay to 200 ms, before the controller and its uploader exist. The
        // timer still reports the interval the uploader asked for.
        m_factory->OverrideInterval(DiagnosticsUploader::BatchDelayMs, 200);
        m_backOffice.reset(static_cast<BackOfficeController*>(m_factory->CreateBackOfficeController()));
        // Borrowed from the controller, so it is fetched again for each new one and must not be
        // used after cleanup has reset it.
        m_uploader = m_backOffice->GetDiagnosticsUploader();
        auto* model = new AzureAccountModel();
        // The model holds a token but is not logged in, which lets the tests separate having a
        // token from being allowed to send it.
        model->SetToken(AccountModelInterface::BACKOFFICE_TOKEN, IdToken());
        m_handler = std::make_unique<BaseAccountHandler>(model, NetworkManagerInterface::Instance());
        // A fixed server time makes the time stamps in the reports predictable.
        m_backOffice->SetServerTime(m_serverTime);
    }

    void cleanup()
    {
        const QStringList leaked = m_log->LinesContainingAny({ QStringLiteral("SECRETHEADER"),
            QStringLiteral("SECRETSIGNATURE"), QStringLiteral("SECRETACCESS") });
        m_backOffice.reset();
        m_handler.reset();
        m_factory.reset();
        NetworkManagerInterface::ResetForTests();
        m_backEnd.reset();
        Settings::ResetForTests();
        m_log.reset();
        QCOMPARE(leaked, QStringList());
    }

    void oneReportAfterTheLastHandOver()
    {
        LogIn();
        KeyedDeviceModel a(1), b(2), c(3);
        m_uploader->OnDeviceConnected(&a);
        m_uploader->OnDeviceConnected(&b);
        m_uploader->OnDeviceConnected(&c);
        // Handing over the first device again adds nothing: four calls give three "inserted" lines
        // and one "skipped" line.
        m_uploader->OnDeviceConnected(&a);
        TestTimer* timer = BatchTimer();
        QVERIFY(timer && timer->IsActive());
        // This is the delay the uploader requested; the override of 200 ms changes only how long
        // the test really waits.
        QCOMPARE(timer->RequestedInterval(), 5000);
        QCOMPARE(m_log->Count(QStringLiteral("skipped "), QStringLiteral("kx.general")), 1);
        QCOMPARE(m_log->Count(QStringLiteral("inserted"), QStringLiteral("kx.general")), 3);

        QVERIFY(m_backEnd->WaitForRequestsTo(QStringLiteral("diagnostics/"), 1));
        // The server has the request before the uploader has its answer. Waiting for the success
        // line lets the whole exchange finish before the timer and the count are checked.
        QTRY_VERIFY_WITH_TIMEOUT(m_log->Count(QStringLiteral("Uploaded diagnostics")) == 1, 10000);
        QVERIFY(!timer->IsActive());
        QCOMPARE(m_backEnd->Count(QStringLiteral("diagnostics/")), 1);

        const RecordedRequest request = m_backEnd->RequestsTo(QStringLiteral("diagnostics/")).first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.Header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.Header("X-QUELIX-Auth-Token"), IdToken().toLatin1());
        QVERIFY(request.body.contains('\n')); // the indented form
        const QJsonObject body = Body(request);
        QCOMPARE(body.value("userid").toString(), AccountId);
        const QJsonArray logs = body.value("logs").toArray();
        // The pending devices are merged into a single entry, not listed one by one.
        QCOMPARE(logs.size(), 1);
        const QJsonObject entry = logs.at(0).toObject();
        for (int serial : { 1, 2, 3 }) {
            QCOMPARE(entry.value(KeyedDeviceModel::Key(serial)).toInt(), serial);
        }
        // All three devices write the shared key, and in a merged object it remains once: 3 + 1 +
        // 1 = 5.
        QCOMPARE(entry.size(), 5); // three devices, the key they share, the time stamp
        const qint64 stamp = entry.value("timestamp").toInteger();
        // The server clock keeps running after it was set, so the stamp is checked against a
        // window of one minute and not for equality.
        QVERIFY(stamp >= m_serverTime.toMSecsSinceEpoch());
        QVERIFY(stamp < m_serverTime.toMSecsSinceEpoch() + 60000);
    }

    void authenticationOnlyWhenLoggedIn_data()
    {
        // State 0 gives neither user id nor token, state 1 only the user id, state 2 both.
        QTest::addColumn<int>("state"); // 0 no account, 1 logged out, 2 logged in
        QTest::newRow("no account model") << 0;
        QTest::newRow("logged out") << 1;
        QTest::newRow("logged in") << 2;
    }

    void authenticationOnlyWhenLoggedIn()
    {
        QFETCH(int, state);
        if (state > 0) {
            m_backOffice->OnChangedAccountHandler(m_handler.get());
        }
        if (state == 2) {
            m_handler->GetAccountModel()->SetLoggedIn();
        }
        KeyedDeviceModel a(7);
        m_uploader->OnDeviceConnected(&a);
        QVERIFY(m_backEnd->WaitForRequestsTo(QStringLiteral("diagnostics/"), 1));
        const RecordedRequest request = m_backEnd->RequestsTo(QStringLiteral("diagnostics/")).first();
        QCOMPARE(request.HasHeader("X-QUELIX-Auth-Token"), state == 2);
        // A batch report carries its token in the header of its own, never as a bearer token,
        // whatever the login state.
        QVERIFY(!request.HasHeader("Authorization"));
        // The user id is taken from the stored token even when logged out. A missing value reads
        // as an empty string, which is what state 0 expects.
        QCOMPARE(Body(request).value("userid").toString(), state > 0 ? AccountId : QString());
    }

    void deletedDevicesAreDropped()
    {
        auto a = std::make_unique<KeyedDeviceModel>(1);
        KeyedDeviceModel b(2);
        m_uploader->OnDeviceConnected(a.get());
        m_uploader->OnDeviceConnected(&b);
        // Destroyed while the batch is still waiting; no event loop has run since the hand-over,
        // so the timer cannot have fired yet. The report must skip the device and not touch its
        // memory.
        a.reset();
        QVERIFY(m_backEnd->WaitForRequestsTo(QStringLiteral("diagnostics/"), 1));
        const QJsonObject entry
            = Body(m_backEnd->Requests().first()).value("logs").toArray().at(0).toObject();
        QVERIFY(!entry.contains(KeyedDeviceModel::Key(1)));
        QVERIFY(entry.contains(KeyedDeviceModel::Key(2)));
    }

    // Empties the waiting batch before its timer fires, which makes the uploader fall back to the
    // devices in the registry.
    void withNothingPendingTheRegistryIsReported()
    {
        FakeRegistry registry;
        DeviceControllerInterface* first = registry.AddDevice(11);
        DeviceControllerInterface* second = registry.AddDevice(12);
        m_uploader->SetDevices(&registry);
        auto gone = std::make_unique<KeyedDeviceModel>(1);
        KeyedDeviceModel handedBack(2);
        m_uploader->OnDeviceConnected(gone.get());
        m_uploader->OnDeviceConnected(&handedBack);
        // The two pending devices leave in different ways, one by destruction and one by being
        // handed back, and neither may count as pending afterwards.
        gone.reset();
        m_uploader->OnDeviceDisconnected(&handedBack);
        QVERIFY(m_backEnd->WaitForRequestsTo(QStringLiteral("diagnostics/"), 1));
        const QJsonArray logs = Body(m_backEnd->Requests().first()).value("logs").toArray();
        // Here each registered device has its own entry and the time stamp stands alone in a last
        // one, so two devices give three entries. In a batch of pending devices everything shares
        // one.
        QCOMPARE(logs.size(), 3);
        // QJsonObject returns its keys sorted, so the expected lists have to be in that order too.
        QCOMPARE(logs.at(0).toObject().keys(), QStringList({ KeyedDeviceModel::Key(11), "shared" }));
        QCOMPARE(logs.at(1).toObject().keys(), QStringList({ KeyedDeviceModel::Key(12), "shared" }));
        QCOMPARE(logs.at(2).toObject().keys(), QStringList({ "timestamp" }));
        // A family may delete a lost device's controller and model on its own thread under the map's
        // lock, so the registry's models are read only while it is held.
        for (DeviceControllerInterface* controller : { first, second }) {
            QVERIFY(static_cast<KeyedDeviceModel*>(controller->GetModel())->readUnderMapLock);
        }
    }

    void logOutEndsAWaitingBatch()
    {
        KeyedDeviceModel a(1), b(2);
        m_uploader->OnDeviceConnected(&a);
        // Logging out stops the timer and also forgets the devices gathered so far, as the next
        // report shows.
        m_uploader->OnLogOut();
        QVERIFY(!BatchTimer()->IsActive());
        // The uploader stays usable: a new hand-over starts a new batch that holds only this
        // device.
        m_uploader->OnDeviceConnected(&b);
        QVERIFY(m_backEnd->WaitForRequestsTo(QStringLiteral("diagnostics/"), 1));
        const QJsonObject entry
            = Body(m_backEnd->Requests().first()).value("logs").toArray().at(0).toObject();
        QVERIFY(!entry.contains(KeyedDeviceModel::Key(1)));
        QVERIFY(entry.contains(KeyedDeviceModel::Key(2)));
        QTRY_VERIFY_WITH_TIMEOUT(m_log->Count(QStringLiteral("Uploaded diagnostics")) == 1, 10000);
        QCOMPARE(m_backEnd->Count(QStringLiteral("diagnostics/")), 1);
    }

    void failedReportIsLoggedAndNotResent()
    {
        m_backEnd->SetResponse(QStringLiteral("diagnostics/"), FakeResponse::Status(500));
        KeyedDeviceModel a(1);
        m_uploader->OnDeviceConnected(&a);
        QTRY_VERIFY_WITH_TIMEOUT(
            m_log->Count(QStringLiteral("Received error while "), QStringLiteral("kx.salesforceapi")) == 1,
            10000);
        // A copy of the lines is kept, since the iterator found below must stay valid through the
        // checks.
        const auto lines = m_log->Lines();
        // The search cannot come up empty: the wait above returns from the test unless such a line
        // exists.
        const auto critical = std::find_if(lines.begin(), lines.end(),
            [](const LogCapture::Line& line) { return line.category == QStringLiteral("kx.salesforceapi"); });
        QCOMPARE(critical->type, QtCriticalMsg);
        // The error is logged both by its Qt name and by the HTTP status, 500.
        QVERIFY(
            critical->message.contains(QStringLiteral("uploading diagnostics Error: InternalServerError")));
        QVERIFY(critical->message.contains(QStringLiteral("With: 500  Code")));
        QCOMPARE(m_log->Count(
                     QStringLiteral("while in state \"PostDiagnosticsReport\""), QStringLiteral("kx.server")),
            1);
        // A retry would have started the timer again. It exists by now, since the hand-over
        // started it, so it can be used without a null check.
        QVERIFY(!BatchTimer()->IsActive());
        QCOMPARE(m_backEnd->Count(QStringLiteral("diagnostics/")), 1);
    }

    void controllersAskForReportsOfTheirOwnDevice()
    {
        FakeRegistry registry;
        DeviceControllerInterface* first = registry.AddDevice(21);
        DeviceControllerInterface* second = registry.AddDevice(22);
        FakeScanner scanner(&registry);
        m_backOffice->OnDeviceScannerInterfaceDetected(&scanner);
        Q_EMIT scanner.FoundNewDevice(21);
        Q_EMIT scanner.FoundNewDevice(22);
        Q_EMIT scanner.FoundNewDevice(22); // announced twice, still one report per request

        Q_EMIT first->UploadDiagnostics();
        QVERIFY(m_backEnd->WaitForRequestsTo(QStringLiteral("diagnostics/"), 1));
        QJsonArray logs = Body(m_backEnd->Requests().at(0)).value("logs").toArray();
        QCOMPARE(logs.size(), 1);
        // A report for one device holds its data and the time stamp in the same entry.
        QCOMPARE(
            logs.at(0).toObject().keys(), QStringList({ KeyedDeviceModel::Key(21), "shared", "timestamp" }));

        Q_EMIT scanner.LostDevice(21);
        // Had the lost device still been followed, this would have sent the second request, and
        // the check for the key of device 22 below would fail.
        Q_EMIT first->UploadDiagnostics(); // no longer followed
        Q_EMIT second->UploadDiagnostics();
        QVERIFY(m_backEnd->WaitForRequestsTo(QStringLiteral("diagnostics/"), 2));
        // Both uploads are finished before the requests are counted, so a third one would have had
        // time to show up.
        QTRY_VERIFY_WITH_TIMEOUT(m_log->Count(QStringLiteral("Uploaded diagnostics")) == 2, 10000);
        QCOMPARE(m_backEnd->Count(QStringLiteral("diagnostics/")), 2);
        logs = Body(m_backEnd->Requests().at(1)).value("logs").toArray();
        QVERIFY(logs.at(0).toObject().contains(KeyedDeviceModel::Key(22)));
        QVERIFY(!BatchTimer()); // never started: device reports are not batched
    }

    void tarvoLogUpload_data()
    {
        QTest::addColumn<int>("status");
        // The expected number of finish signals: one for an accepted log, none for a failed one.
        QTest::addColumn<int>("finished");
        QTest::newRow("accepted") << 201 << 1;
        QTest::newRow("failed") << 500 << 0;
    }

    void tarvoLogUpload()
    {
        QFETCH(int, status);
        QFETCH(int, finished);
        m_backEnd->SetResponse(QStringLiteral("diagnostics/"), FakeResponse::Status(status));
        LogIn();
        QSignalSpy done(m_uploader, &DiagnosticsUploader::FinishPostingLogDiagnostics);
        TarvoSpecification tarvo;
        // Posting empties the first model, so a second one is fed the same bytes and provides the
        // records to compare with.
        TarvoSpecification copy;
        // Different fill bytes make the two records distinct, so the final comparison also covers
        // their order.
        for (char fill : { '\x01', '\x02' }) {
            const QByteArray record(TarvoSpecification::LogRecordSize, fill);
            for (TarvoSpecification* deviceModel : { &tarvo, &copy }) {
                // Each record is written at offset 0 and processed before the next one takes the
                // same place.
                deviceModel->PlaceDiagnosticsBytes(0, record.constData(), record.size());
                deviceModel->ProcessDiagnosticsRecord();
            }
        }
        QJsonArray records;
        copy.TakeDiagnostics(records);
        QCOMPARE(records.size(), 2);
        m_uploader->PostLogDiagnostics(&tarvo);
        // The records are taken out at once, before the server has answered, so they are gone from
        // the model even when the upload fails.
        QVERIFY(tarvo.IsDiagnosticsEmpty());
        // Exactly one of the two lines appears, depending on the status, so the sum reaches 1 in
        // both rows.
        QTRY_VERIFY_WITH_TIMEOUT(m_log->Count(QStringLiteral("Uploaded log"))
                    + m_log->Count(QStringLiteral("uploading log"), QStringLiteral("kx.salesforceapi"))
                == 1,
            10000);
        QCOMPARE(done.size(), finished);
        const RecordedRequest request = m_backEnd->RequestsTo(QStringLiteral("diagnostics/")).first();
        // Unlike the device reports, the log upload sends the token as a bearer token.
        QCOMPARE(request.Header("Authorization"), "Bearer " + IdToken().toLatin1());
        const QJsonObject body = Body(request);
        QCOMPARE(body.value("userid").toString(), AccountId);
        QCOMPARE(body.value("logs").toArray(), records);
    }

private:
    // Attaches the handler and then logs its model in, the combination under which tokens are
    // sent.
    void LogIn()
    {
        m_backOffice->OnChangedAccountHandler(m_handler.get());
        m_handler->GetAccountModel()->SetLoggedIn();
    }

    // Looks the timer up by its regular delay, not the shortened one. The result is null as long
    // as no batch was ever started.
    TestTimer* BatchTimer() const { return m_factory->TimerWithInterval(DiagnosticsUploader::BatchDelayMs); }

    const QDateTime m_serverTime { QDate(2026, 12, 20), QTime(12, 0), Qt::UTC };
    std::unique_ptr<LogCapture> m_log;
    MemorySettings* m_settings = nullptr;
    std::unique_ptr<FakeBackEnd> m_backEnd;
    std::unique_ptr<TestFactory> m_factory;
    std::unique_ptr<BackOfficeController> m_backOffice;
    std::unique_ptr<BaseAccountHandler> m_handler;
    DiagnosticsUploader* m_uploader = nullptr;
};

QC_TEST_MAIN(TestDiagnosticsUploader)
#include "tst_diagnosticsuploader.moc"
