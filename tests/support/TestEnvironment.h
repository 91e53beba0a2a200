#pragma once

#include <QApplication>
#include <QString>
#include <QtTest>

// Gives a test process folders of its own: HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME,
// XDG_RUNTIME_DIR, TMPDIR and the application folder all point below one fresh temporary root, so
// tests run in parallel and never touch the user's files. Set up before the QApplication exists.
class TestEnvironment {
public:
    static void Setup();
    static void Teardown();

    static QString Root();
    static QString Home();
    static QString ConfigHome();
    static QString DataHome();
    static QString TempDir();
    static QString RuntimeDir();
    static QString AppFolder();
    // The user-scope settings store ($XDG_CONFIG_HOME/QUELIX/QUELIXConnect.ini).
    static QString SettingsStorePath();
    // The application data folder (QStandardPaths::AppDataLocation for QUELIX/QUELIXConnect).
    static QString AppDataFolder();

    // Empties the application folder, the configuration and the data folders, for a test case
    // that needs to start from nothing.
    static void ClearFolders();

    // The process environment for a child process (the application under test) that shares
    // these folders.
    static QProcessEnvironment ChildEnvironment();
};

// A whole file's bytes, empty when it cannot be read.
QByteArray ReadTestFile(const QString& path);
// Writes a file, creating its folder; a failure fails the running test case.
void WriteTestFile(const QString& path, const QByteArray& contents);

// Qt WebEngine refuses to start as root unless its sandbox is switched off; only then is it.
void PrepareWebEngine();

// Like QTEST_MAIN, with the per-test folders and the application's names set as main sets them.
#define QC_TEST_MAIN(TestObject) QC_TEST_MAIN_PREPARED(TestObject, )

// The same for a test that shows web pages.
#define QC_WEBENGINE_TEST_MAIN(TestObject) QC_TEST_MAIN_PREPARED(TestObject, PrepareWebEngine();)

// Like QC_TEST_MAIN, running the statement before the application object exists.
#define QC_TEST_MAIN_PREPARED(TestObject, prepare)                                                           \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        TestEnvironment::Setup();                                                                            \
        prepare QApplication app(argc, argv);                                                                \
        QApplication::setOrganizationName(QStringLiteral("QUELIX"));                                         \
        QApplication::setOrganizationDomain(QStringLiteral("quelix.example"));                               \
        QApplication::setApplicationName(QStringLiteral("QUELIXConnect"));                                   \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                             \
        int result = 0;                                                                                      \
        {                                                                                                    \
            TestObject tc;                                                                                   \
            QTEST_SET_MAIN_SOURCE_PATH                                                                       \
            result = QTest::qExec(&tc, argc, argv);                                                          \
        }                                                                                                    \
        TestEnvironment::Teardown();                                                                         \
        return result;                                                                                       \
    }
