/*
 * Checks that the path helpers build on the test environment's own application folder and that the
 * settings service, once reset, answers with an invalid value even when a default is passed.
 */
#include "support/TestEnvironment.h"

#include "core/Paths.h"
#include "core/SettingsInterface.h"

class TestPaths : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void AppFolderIsTheTestsOwn()
    {
        QCOMPARE(ApplicationFolder(), TestEnvironment::AppFolder());
        QCOMPARE(AppDirFile(QStringLiteral("settings.ini")), TestEnvironment::AppFolder() + "/settings.ini");
        QCOMPARE(AppDirPathWithSlash(), TestEnvironment::AppFolder() + "/");
    }

    void UninstalledSettingsAnswerInvalid()
    {
        Settings::ResetForTests();
        QVERIFY(!Settings::Instance()->Value("gatewayAPI", "x", false).isValid());
    }
};

QC_TEST_MAIN(TestPaths)
#include "tst_paths.moc"
