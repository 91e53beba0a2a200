/*
 * Checks the application settings against two stores: settings.ini in the application folder,
 * which holds language, user name and account server, and the shared Settings object, which holds
 * the gateway address. Most cases write the files first and build a FreshAppSettings afterwards,
 * so that it reads exactly those contents. They then look at the getters and at the bytes left on
 * disk. The rest cover the connection flag, its three-state type and the single shared instance.
 */
#include "support/TestEnvironment.h"

#include "core/AppSettingsInterface.h"
#include "core/SettingHandler.h"
#include "core/SettingKeys.h"

#include <QSettings>

namespace {
// A fresh object per case; the process-wide one reads its files only once.
class FreshAppSettings : public AppSettingsInterface { };

QString SettingsIni() { return TestEnvironment::AppFolder() + QStringLiteral("/settings.ini"); }

}

class TestAppSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The folders are emptied before the shared Settings object is set up again, so no value from
    // an earlier case is carried over.
    void init()
    {
        TestEnvironment::ClearFolders();
        Settings::ResetForTests();
        SetSettingsInstance();
    }

    void DefaultsWithoutFiles()
    {
        FreshAppSettings settings;
        QCOMPARE(settings.GetLanguage(), 1033);
        QCOMPARE(settings.GetUserName(), QString());
        QCOMPARE(settings.GetAccountServerUrl(), SettingKeys::DefaultAccountServer());
        QCOMPARE(settings.GetGatewayUrl(), SettingKeys::GatewayApi.defaultValue().toString());
        // No slash is added in this expression: the default gateway address already ends in one.
        QCOMPARE(settings.GetVersionCheckUrl(),
            SettingKeys::GatewayApi.defaultValue().toString() + "version/QUELIXConnect/windows");
        QCOMPARE(settings.GetServerDate(), QDate::currentDate());
        QVERIFY(settings.ShouldCheckForUpgrade());
        QCOMPARE(settings.GetSettingsPath(), SettingsIni());
        // Reading defaults must not create either file.
        QVERIFY(!QFile::exists(SettingsIni()));
        QVERIFY(!QFile::exists(TestEnvironment::SettingsStorePath()));
    }

    void ValuesFromTheFiles()
    {
        // The addresses are stored without a final slash and come back with one, so paths such as
        // version/... can be appended directly.
        WriteTestFile(
            SettingsIni(), "[General]\nlanguage=1043\nusername=Anna\naccountserver=https://acc.test/me\n");
        Settings::Instance()->SetValue("gatewayAPI", "https://gw.test/api");
        FreshAppSettings settings;
        QCOMPARE(settings.GetLanguage(), 1043);
        QCOMPARE(settings.GetUserName(), QStringLiteral("Anna"));
        QCOMPARE(settings.GetAccountServerUrl(), QStringLiteral("https://acc.test/me/"));
        QCOMPARE(settings.GetGatewayUrl(), QStringLiteral("https://gw.test/api/"));
        QCOMPARE(settings.GetVersionCheckUrl(),
            QStringLiteral("https://gw.test/api/version/QUELIXConnect/windows"));
    }

    void AddressesKeepASlashTheyAlreadyHave()
    {
        WriteTestFile(SettingsIni(), "[General]\naccountserver=https://acc.test/\n");
        Settings::Instance()->SetValue("gatewayAPI", "https://gw.test/");
        FreshAppSettings settings;
        QCOMPARE(settings.GetAccountServerUrl(), QStringLiteral("https://acc.test/"));
        QCOMPARE(settings.GetGatewayUrl(), QStringLiteral("https://gw.test/"));
    }

    void InvalidLanguageFallsBackToEnglish()
    {
        WriteTestFile(SettingsIni(), "[General]\nlanguage=dutch\n");
        // Has to be announced before the object exists, since the message may come as soon as the
        // file is read. The case also fails if the warning never appears.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Ignoring invalid language \"dutch\" in "));
        FreshAppSettings settings;
        QCOMPARE(settings.GetLanguage(), 1033);
    }

    // The comment survives only as long as Qt has not rewritten the file.
    void SetLanguageWritesOnlyAChange()
    {
        const QByteArray contents = "; kept while nothing is written\n[General]\nlanguage=1043\n";
        WriteTestFile(SettingsIni(), contents);
        FreshAppSettings settings;
        settings.SetLanguage(1043);
        // Comparing bytes rather than values reveals even a rewrite with the same language,
        // because Qt would drop the comment line.
        QCOMPARE(ReadTestFile(SettingsIni()), contents);

        settings.SetLanguage(1041);
        QCOMPARE(settings.GetLanguage(), 1041);
        // A separate QSettings reads the file anew, which shows that the change reached the disk
        // and not only the object.
        QCOMPARE(QSettings(SettingsIni(), QSettings::IniFormat).value("language").toInt(), 1041);
    }

    void SetLanguageCreatesAMissingFile()
    {
        FreshAppSettings settings;
        // 1043 differs from the default 1033 and so counts as a change even without a file.
        settings.SetLanguage(1043);
        QCOMPARE(QSettings(SettingsIni(), QSettings::IniFormat).value("language").toInt(), 1043);
    }

    void SetUserNameWritesOnlyWhenTheFileDiffers()
    {
        const QByteArray contents = "; kept while nothing is written\n[General]\nusername=Anna\n";
        WriteTestFile(SettingsIni(), contents);
        FreshAppSettings settings;
        settings.SetUserName("Anna");
        QCOMPARE(ReadTestFile(SettingsIni()), contents);

        settings.SetUserName("Bert");
        QCOMPARE(settings.GetUserName(), QStringLiteral("Bert"));
        QCOMPARE(QSettings(SettingsIni(), QSettings::IniFormat).value("username").toString(),
            QStringLiteral("Bert"));

        // Another process changed the file behind our back: the stored name is written again.
        WriteTestFile(SettingsIni(), "[General]\nusername=Carla\n");
        // The object already holds Bert, so a comparison with its own value would skip the write.
        // The name is compared with the file, which says Carla by now.
        settings.SetUserName("Bert");
        QCOMPARE(QSettings(SettingsIni(), QSettings::IniFormat).value("username").toString(),
            QStringLiteral("Bert"));
    }

    void BrokenSettingsIniIsNotOverwritten()
    {
        // The last line has no equals sign, which makes QSettings report a format error. The
        // entries it could read still count, so the language is 1043.
        const QByteArray contents = "[General]\nlanguage=1043\nnot an entry\n";
        WriteTestFile(SettingsIni(), contents);
        QTest::ignoreMessage(QtCriticalMsg, "Error occurred while reading settings FormatError");
        FreshAppSettings settings;
        QCOMPARE(settings.GetLanguage(), 1043);
        // One announcement covers one message, so it is repeated before each call that touches the
        // broken file.
        QTest::ignoreMessage(QtCriticalMsg, "Error occurred while reading settings FormatError");
        settings.SetLanguage(1033);
        QTest::ignoreMessage(QtCriticalMsg, "Error occurred while reading settings FormatError");
        settings.SetUserName("Anna");
        QCOMPARE(ReadTestFile(SettingsIni()), contents);
        // The new language holds for the running object although it was not saved.
        QCOMPARE(settings.GetLanguage(), 1033);
    }

    // One object sees all three states of the file, unlike the language, which is not looked up
    // again. A missing file means that the check is wanted.
    void SkipCheckForUpgradeIsReadOnEveryCall()
    {
        FreshAppSettings settings;
        QVERIFY(settings.ShouldCheckForUpgrade());
        WriteTestFile(SettingsIni(), "[General]\nSkipCheckForUpgrade=true\n");
        QVERIFY(!settings.ShouldCheckForUpgrade());
        WriteTestFile(SettingsIni(), "[General]\nSkipCheckForUpgrade=false\n");
        QVERIFY(settings.ShouldCheckForUpgrade());
    }

    void ServerDateReportsAChange()
    {
        FreshAppSettings settings;
        // The date starts as today, so setting today is no change. The return value is true only
        // if the stored date differs: once for 2030, and false for the repeat.
        QVERIFY(!settings.SetServerDate(QDate::currentDate()));
        QVERIFY(settings.SetServerDate(QDate(2030, 1, 2)));
        QVERIFY(!settings.SetServerDate(QDate(2030, 1, 2)));
        QCOMPARE(settings.GetServerDate(), QDate(2030, 1, 2));
    }

    void ConnectivityFlag()
    {
        FreshAppSettings settings;
        TriState* flag = settings.GetServerConnectionState();
        // Unknown counts as online, so nothing is held back before a first result is in. Only an
        // explicit false means offline.
        QVERIFY(flag->IsUnknown());
        QVERIFY(settings.IsOnline());
        QVERIFY(!settings.IsOffline());
        // The pointer leads to the live flag: a change made through it shows in IsOnline() at
        // once.
        flag->SetFalse();
        QVERIFY(!settings.IsOnline());
        QVERIFY(settings.IsOffline());
        flag->SetTrue();
        QVERIFY(settings.IsOnline());
        QVERIFY(!settings.IsOffline());
    }

    // Each setter returns whether the state changed. Leaving unknown is a change in either
    // direction, which is why SetFalse() after Reset() returns true.
    void TriStateSettersReportChanges()
    {
        TriState flag;
        QVERIFY(flag.IsUnknown() && !flag.IsTrue() && !flag.IsFalse());
        QVERIFY(flag.SetTrue());
        QVERIFY(!flag.SetTrue());
        QVERIFY(flag.IsTrue());
        QVERIFY(flag.Set(false));
        QVERIFY(!flag.SetFalse());
        QVERIFY(flag.IsFalse());
        flag.Reset();
        QVERIFY(flag.IsUnknown());
        QVERIFY(flag.SetFalse());
        QVERIFY(flag.Set(true));
    }

    void InstanceIsOneObject()
    {
        AppSettingsInterface* first = AppSettingsInterface::Instance();
        QCOMPARE(AppSettingsInterface::Instance(), first);
        // Changes the shared object for the rest of the process. The other cases use objects of
        // their own and do not see it.
        first->GetServerConnectionState()->SetTrue();
        QVERIFY(AppSettingsInterface::Instance()->GetServerConnectionState()->IsTrue());
    }
};

QC_TEST_MAIN(TestAppSettings)
#include "tst_appsettings.moc"
