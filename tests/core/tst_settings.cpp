/*
 * Exercises the settings service against a real ini file in the test environment's folder. Values
 * go in or out through the service, and many checks then look at the same file through a plain
 * QSettings or as raw bytes, which shows what reached the disk. The slots whose names end in _data
 * supply the rows for the test of the same name.
 */
#include "support/TestEnvironment.h"

#include "core/SettingHandler.h"
#include "core/SettingKeys.h"

#include <QSettings>

Q_DECLARE_METATYPE(const SettingKey*)

class TestSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this before every test function and every data row, so no row sees values
    // stored by another.
    void init()
    {
        TestEnvironment::ClearFolders();
        Settings::ResetForTests();
        SetSettingsInstance();
    }

    void HandlerMakesIniTheDefaultFormat()
    {
        // Starting from the other format means the check can pass only if Instance() changes it.
        // The plain QSettings objects in these tests need that change to open the same file.
        QSettings::setDefaultFormat(QSettings::NativeFormat);
        Settings::Instance();
        QCOMPARE(QSettings::defaultFormat(), QSettings::IniFormat);
        QCOMPARE(QSettings().fileName(), TestEnvironment::SettingsStorePath());
    }

    void MissingKeyIsWrittenBackOnlyWhenAsked()
    {
        SettingsInterface* settings = Settings::Instance();
        // The last argument asks for write-back: with false, 17 is returned and not even an empty
        // file may appear; with true, 42 is returned and stored.
        QCOMPARE(settings->Value("noWriteBack", 17, false).toInt(), 17);
        QVERIFY(!QFile::exists(TestEnvironment::SettingsStorePath()));

        QCOMPARE(settings->Value("group/withWriteBack", 42, true).toInt(), 42);
        QCOMPARE(QSettings().value("group/withWriteBack").toInt(), 42);
        QVERIFY(!QSettings().contains("noWriteBack"));
    }

    void StoredValueWinsAndIsLeftAsWritten()
    {
        // The note is the probe: QSettings drops ini comments when it rewrites a file, so
        // identical bytes prove that reading a stored value wrote nothing.
        const QByteArray contents = "; the user's note\n[General]\nscanQuelixDevicesIntervalMs=250\n";
        WriteTestFile(TestEnvironment::SettingsStorePath(), contents);
        QCOMPARE(ReadSetting(SettingKeys::ScanQuelixDevicesIntervalMs).toInt(), 250);
        QCOMPARE(ReadTestFile(TestEnvironment::SettingsStorePath()), contents);
    }

    void SetValueAndRemoveReachTheFile()
    {
        SettingsInterface* settings = Settings::Instance();
        settings->SetValue("vistreltimer/excludeOtherTimers", true);
        // The raw file is read straight after the call, so the change must already be on disk. The
        // ini format puts the group in a section header, hence the search for the bare key.
        QVERIFY(ReadTestFile(TestEnvironment::SettingsStorePath()).contains("excludeOtherTimers=true"));
        QCOMPARE(settings->Value("vistreltimer/excludeOtherTimers", false, false).toBool(), true);
        settings->Remove("vistreltimer/excludeOtherTimers");
        QVERIFY(!ReadTestFile(TestEnvironment::SettingsStorePath()).contains("excludeOtherTimers"));
        // The stored value was true, so false can only be the default passed here.
        QCOMPARE(settings->Value("vistreltimer/excludeOtherTimers", false, false).toBool(), false);
    }

    // Qt drops every line it cannot parse when it writes the file, so a broken file must never be
    // written: the read logs the error and answers with what could be read.
    void BrokenFileIsLoggedAndNeverOverwritten()
    {
        const QByteArray contents = "[General]\nthis line has no value\n\xff\xfe\x01\n";
        WriteTestFile(TestEnvironment::SettingsStorePath(), contents);
        SettingsInterface* settings = Settings::Instance();

        // Each ignoreMessage swallows one matching message and fails the test if none arrives, so
        // the read, SetValue and Remove each need their own.
        QTest::ignoreMessage(QtCriticalMsg, "Error occurred while reading settings FormatError");
        QCOMPARE(ReadSetting(SettingKeys::ProductManagerTimeout).toInt(), 5000);
        QTest::ignoreMessage(QtCriticalMsg, "Error occurred while reading settings FormatError");
        settings->SetValue("vistreltimer/excludeOtherTimers", true);
        QTest::ignoreMessage(QtCriticalMsg, "Error occurred while reading settings FormatError");
        settings->Remove("gatewayAPI");

        QCOMPARE(ReadTestFile(TestEnvironment::SettingsStorePath()), contents);
    }

    void KeysUseTheirWriteBackRule_data()
    {
        QTest::addColumn<const SettingKey*>("entry");
        QTest::addColumn<bool>("written");
        // The row keeps the key's address, not a copy, so a key passed here must outlive the
        // table.
        const auto row
            = [](const SettingKey& key, bool written) { QTest::newRow(key.key) << &key << written; };
        row(SettingKeys::ScanQuelixDevicesIntervalMs, true);
        row(SettingKeys::ProductManagerConnectorHost, true);
        row(SettingKeys::ProductManagerConnectorPort, true);
        row(SettingKeys::ProductManagerTimeout, true);
        row(SettingKeys::VistrelTimerExcludeOtherTimers, true);
        row(SettingKeys::GatewayApi, false);
        row(SettingKeys::EnableCustomizedLogging, false);
        row(SettingKeys::VistrelTimerMaxVistrels, false);
        row(SettingKeys::CollectDiagnosticsTimeoutMs, false);
    }

    void KeysUseTheirWriteBackRule()
    {
        QFETCH(const SettingKey*, entry);
        QFETCH(bool, written);
        const SettingKey& key = *entry;
        // The read has to come first, since it is what triggers the write-back checked next.
        QCOMPARE(ReadSetting(key), key.defaultValue());
        QCOMPARE(QSettings().contains(key.key), written);
        if (written) {
            // Ini values come back as text, so both sides are compared as strings: a default of
            // 5000 is stored as "5000".
            QCOMPARE(QSettings().value(key.key).toString(), key.defaultValue().toString());
        }
    }

    void DefaultsOfTheStore()
    {
        QCOMPARE(ReadSetting(SettingKeys::LoggingFilterRules).toString(),
            QStringLiteral("*.debug = true\nqt*.debug = false\nkx.serial.debug = false"));
        QCOMPARE(ReadSetting(SettingKeys::ProductManagerConnectorPort).toString(), QStringLiteral("6666"));
        QCOMPARE(ReadSetting(SettingKeys::AzureConsumerKey).toString(),
            QStringLiteral("5c0d7a31-92e8-4f6b-b3a4-1e27c9d08f55"));
        for (const SettingKey* address :
            { &SettingKeys::GatewayApi, &SettingKeys::SalesforceLogin, &SettingKeys::AccountServer }) {
            // The message names the key, as the loop would otherwise not tell which address
            // failed.
            QVERIFY2(address->defaultValue().toString().endsWith('/'), address->key);
        }
    }

    // Endings of "api", "api/" and "api//" must all be read back as "api/".
    void BaseAddressGetsExactlyOneSlash_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("without") << "https://gw.test/api";
        QTest::newRow("with") << "https://gw.test/api/";
        QTest::newRow("doubled") << "https://gw.test/api//";
    }

    void BaseAddressGetsExactlyOneSlash()
    {
        QFETCH(QString, stored);
        Settings::Instance()->SetValue("gatewayAPI", stored);
        QCOMPARE(ReadBaseAddress(SettingKeys::GatewayApi), QStringLiteral("https://gw.test/api/"));
    }
};

QC_TEST_MAIN(TestSettings)
#include "tst_settings.moc"
