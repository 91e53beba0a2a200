/*
 * Checks the account models on their own, without a server: how an account id is taken from a
 * token, how names are shown, what a reset clears and which authentication headers a request
 * receives. Most tests set tokens or names on a local model and read the result back at once. The
 * logged-in state matters throughout, because it decides both the displayed name and whether an
 * authentication header is added. The last test covers the base handler, whose logout resets the
 * model it was given.
 */
#include "core/LanguageInterface.h"
#include "network/AccountModel.h"
#include "network/BaseAccountHandler.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

namespace {
// The "T:" prefix shows that a text went through translation and also which key was used, so the
// checks depend on no language file.
class MarkingLanguage : public LanguageInterface {
public:
    QString Translate(const QString& key) override { return QStringLiteral("T:") + key; }
};

// Builds a token of three parts separated by dots. Only the middle part varies: it is the payload
// as compact JSON in base64url without padding. The outer parts are fixed text, so the signature
// does not match the payload, and the tests that use it rely on the model reading the claim
// without verifying it.
QString Jwt(const QJsonObject& payload)
{
    const QByteArray encoded = QJsonDocument(payload)
                                   .toJson(QJsonDocument::Compact)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QStringLiteral("eyJhbGciOiJSUzI1NiJ9.") + QString::fromLatin1(encoded) + QStringLiteral(".c2ln");
}
}

class TestAccountModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void accountIdBeforeSemicolon_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("id");
        QTest::newRow("with separator") << QStringLiteral("abc;def") << QStringLiteral("abc");
        // Without a semicolon the result is empty and not the whole token, so a malformed token
        // never passes for an account id.
        QTest::newRow("without") << QStringLiteral("abcdef") << QString();
        QTest::newRow("empty") << QString() << QString();
    }

    void accountIdBeforeSemicolon()
    {
        QFETCH(QString, token);
        QFETCH(QString, id);
        SalesforceAccountModel model;
        model.SetToken(AccountModelInterface::BACKOFFICE_TOKEN, token);
        QCOMPARE(model.GetAccountId(AccountModelInterface::BACKOFFICE_TOKEN), id);
    }

    void azureAccountIdFromTheTokenClaim_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("id");
        const QString id = QStringLiteral("acc/ount?#1");
        // Payloads of every length mod 3, so the unpadded base64url forms are all covered.
        QTest::newRow("claim") << Jwt({ { "extension_quelixAccountId", id } }) << id;
        QTest::newRow("claim, longer") << Jwt({ { "extension_quelixAccountId", id }, { "x", "y" } }) << id;
        QTest::newRow("claim, longest") << Jwt({ { "extension_quelixAccountId", id }, { "x", "yz" } }) << id;
        QTest::newRow("no claim") << Jwt({ { "sub", "x" } }) << QString();
        // The claim is still readable in the second part here. The id stays empty because the
        // token has four parts instead of three.
        QTest::newRow("four parts") << Jwt({ { "extension_quelixAccountId", id } }) + QStringLiteral(".x")
                                    << QString();
        QTest::newRow("two parts") << QStringLiteral("a.b") << QString();
        QTest::newRow("garbage payload") << QStringLiteral("a.!!!.c") << QString();
    }

    void azureAccountIdFromTheTokenClaim()
    {
        QFETCH(QString, token);
        QFETCH(QString, id);
        AzureAccountModel model;
        model.SetToken(AccountModelInterface::BACKOFFICE_TOKEN, token);
        QCOMPARE(model.GetAccountId(AccountModelInterface::BACKOFFICE_TOKEN), id);
    }

    // The id must remain a single path segment. Unencoded, the slash would start a new segment,
    // the question mark a query and the hash a fragment; they become %2F, %3F and %23, and the
    // space becomes %20.
    void profileAddressEncodesTheAccountId()
    {
        QCOMPARE(AccountProfileAddress(QStringLiteral("https://api.example/"), QStringLiteral("a/b?c#d e")),
            QStringLiteral("https://api.example/account/a%2Fb%3Fc%23d%20e"));
    }

    // The display name depends on the login state as well as on the name: a name that is set stays
    // hidden until SetLoggedIn, and a logged-in model with no name at all falls back to the same
    // translated text. The language service is global, so it is installed before the model is used
    // and reset at the end.
    void namesAndTranslation()
    {
        Languages::Install([] { return new MarkingLanguage(); });
        AzureAccountModel model;
        model.SetName(QStringLiteral("Ada"), QStringLiteral("Lovelace"));
        QCOMPARE(model.GetDisplayName(), QStringLiteral("T:tuvoButton_Back")); // logged out
        model.SetLoggedIn();
        QCOMPARE(model.GetDisplayName(), QStringLiteral("Ada Lovelace"));
        QCOMPARE(model.GetShortName(), QStringLiteral("A. Lovelace"));
        model.SetName(QString(), QStringLiteral("Lovelace"));
        QCOMPARE(model.GetShortName(), QStringLiteral(" . Lovelace"));
        model.SetName(QString(), QString());
        QCOMPARE(model.GetDisplayName(), QStringLiteral("T:tuvoButton_Back"));
        Languages::ResetForTests();
    }

    void tokensSignalAndReset()
    {
        AzureAccountModel model;
        QVERIFY(model.IsLoggedOut() && model.IsAzure() && !model.IsSalesforce());
        QSignalSpy updated(&model, &AccountModelInterface::TokenUpdated);
        model.SetToken(AccountModelInterface::SALESFORCE_ID_TOKEN, QStringLiteral("x"));
        model.SetToken(AccountModelInterface::SALESFORCE_ID_TOKEN, QStringLiteral("x"));
        // Setting an identical value signals again, so a listener must not take TokenUpdated as
        // proof that the token changed.
        QCOMPARE(updated.size(), 2);
        QCOMPARE(updated.at(0).at(0).value<AccountModelInterface::TokenKey>(),
            AccountModelInterface::SALESFORCE_ID_TOKEN);
        // The picture is handed over as base64 text and read back as the decoded bytes.
        model.SetPicture(QByteArray("aGVsbG8="));
        QCOMPARE(model.GetPicture(), QByteArray("hello"));
        model.SetLoggedIn();
        model.Reset();
        QVERIFY(model.IsLoggedOut());
        QVERIFY(model.GetToken(AccountModelInterface::SALESFORCE_ID_TOKEN).isEmpty());
        QVERIFY(model.GetPicture().isEmpty());
    }

    void authenticationHeaders()
    {
        AzureAccountModel azure;
        SalesforceAccountModel partner;
        // Both models receive both tokens, so the header proves which one each type picks: the
        // consumer model uses the back office token and the partner model the access token. The
        // second call works on the same request and replaces the header left by the first.
        for (AccountModel* model :
            { static_cast<AccountModel*>(&azure), static_cast<AccountModel*>(&partner) }) {
            model->SetToken(AccountModelInterface::BACKOFFICE_TOKEN, QStringLiteral("office"));
            model->SetToken(AccountModelInterface::SALESFORCE_ACCESS_TOKEN, QStringLiteral("access"));
        }
        QNetworkRequest request;
        azure.AddBearerAuthentication(request);
        QCOMPARE(request.rawHeader("Authorization"), QByteArray("Bearer office"));
        partner.AddBearerAuthentication(request);
        QCOMPARE(request.rawHeader("Authorization"), QByteArray("Bearer access"));

        LogCapture log;
        QNetworkRequest loggedOut;
        // The token is present but the model is logged out, so the login state alone keeps the
        // header away.
        azure.AddAuthentication(loggedOut, AccountModelInterface::BACKOFFICE_TOKEN);
        QVERIFY(!loggedOut.hasRawHeader("X-QUELIX-Auth-Token"));
        QCOMPARE(log.Count(QStringLiteral("No authentication added"), QStringLiteral("kx.server")), 1);
        // Anonymous work posts a report at every change of a device: the first one is logged.
        azure.AddAuthentication(loggedOut, AccountModelInterface::BACKOFFICE_TOKEN);
        QCOMPARE(log.Count(QStringLiteral("No authentication added"), QStringLiteral("kx.server")), 1);
        azure.SetLoggedIn();
        QNetworkRequest loggedIn;
        azure.AddAuthentication(loggedIn, AccountModelInterface::BACKOFFICE_TOKEN);
        QCOMPARE(loggedIn.rawHeader("X-QUELIX-Auth-Token"), QByteArray("office"));
        // Logged out again: the next request without authentication is logged again, also after a
        // session in which nothing was sent.
        azure.Reset();
        QNetworkRequest afterLogout;
        azure.AddAuthentication(afterLogout, AccountModelInterface::BACKOFFICE_TOKEN);
        QVERIFY(!afterLogout.hasRawHeader("X-QUELIX-Auth-Token"));
        QCOMPARE(log.Count(QStringLiteral("No authentication added"), QStringLiteral("kx.server")), 2);
        // A login and logout without any request in between must also re-arm the message, which
        // takes the count from 2 to 3. Tying the re-arming to a successfully authenticated request
        // would miss this case.
        azure.SetLoggedIn();
        azure.Reset();
        azure.AddAuthentication(afterLogout, AccountModelInterface::BACKOFFICE_TOKEN);
        QCOMPARE(log.Count(QStringLiteral("No authentication added"), QStringLiteral("kx.server")), 3);
    }

    void handlerLogOutResetsItsModel()
    {
        auto* model = new SalesforceAccountModel();
        BaseAccountHandler handler(model, nullptr);
        model->SetLoggedIn();
        model->SetToken(AccountModelInterface::SALESFORCE_ACCESS_TOKEN, QStringLiteral("x"));
        QSignalSpy loggedOut(&handler, &AccountHandlerInterface::SuccessfullyLoggedOut);
        handler.LogOut();
        // The signal and the reset both happen inside LogOut, since no event loop runs before
        // these checks.
        QCOMPARE(loggedOut.size(), 1);
        QVERIFY(model->IsLoggedOut());
        QVERIFY(model->GetToken(AccountModelInterface::SALESFORCE_ACCESS_TOKEN).isEmpty());
        QCOMPARE(handler.GetAccountModel(), model);
    }
};

QC_TEST_MAIN(TestAccountModel)
#include "tst_accountmodel.moc"
