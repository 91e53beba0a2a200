/*
 * Creates one temporary root folder per test process and points the environment variables and the
 * application folder override below it. Setup stores the root in a function-local static; the path
 * getters derive their results from it, so they are meaningful only after Setup. The QC_TEST_MAIN
 * macros call Setup before the application object exists and Teardown after the test object is
 * gone.
 */
#include "support/TestEnvironment.h"

#include "core/Paths.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cstdlib>
#include <unistd.h>

namespace {
QString& RootSlot()
{
    static QString root;
    return root;
}

void SetEnv(const char* name, const QString& value)
{
    ::setenv(name, QFile::encodeName(value).constData(), 1);
}

QString Sub(const char* name) { return RootSlot() + QLatin1Char('/') + QLatin1String(name); }

void RemoveContents(const QString& folder)
{
    QDir dir(folder);
    // Hidden and System are needed so that dot files and dangling links are listed too; a plain
    // listing would leave them behind.
    const auto entries
        = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // isDir follows links, so a link to a folder must be told apart: the link itself is
        // removed and its target keeps its contents.
        if (entry.isDir() && !entry.isSymLink()) {
            QDir(entry.absoluteFilePath()).removeRecursively();
        } else {
            QFile::remove(entry.absoluteFilePath());
        }
    }
}
}

void TestEnvironment::Setup()
{
    // Read before TMPDIR is redirected below; unset and empty both fall back to /tmp.
    const char* base = std::getenv("TMPDIR");
    QByteArray pattern = QByteArray(base && *base ? base : "/tmp") + "/qc-test-XXXXXX";
    // mkdtemp replaces the six X in place, so afterwards the pattern holds the real folder name.
    if (!::mkdtemp(pattern.data())) {
        qFatal("cannot create the test folder below %s", pattern.constData());
    }
    RootSlot() = QFile::decodeName(pattern);
    for (const char* name : { "home", "config", "data", "cache", "tmp", "runtime", "app" }) {
        QDir().mkpath(Sub(name));
    }
    // The XDG rules ask for a runtime folder that only its owner can access (mode 0700).
    QFile::setPermissions(Sub("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    SetEnv("HOME", Sub("home"));
    SetEnv("XDG_CONFIG_HOME", Sub("config"));
    SetEnv("XDG_DATA_HOME", Sub("data"));
    SetEnv("XDG_CACHE_HOME", Sub("cache"));
    SetEnv("XDG_RUNTIME_DIR", Sub("runtime"));
    SetEnv("TMPDIR", Sub("tmp"));
    if (!std::getenv("QT_QPA_PLATFORM")) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    // The logging rules of the user's shell would override what the code under test sets.
    ::unsetenv("QT_LOGGING_RULES");
    SetApplicationFolderOverride(Sub("app"));
}

void TestEnvironment::Teardown()
{
    // An empty root means Setup never ran, and QDir with an empty path would mean the current
    // directory.
    if (RootSlot().isEmpty() || std::getenv("QC_KEEP_TEST_FOLDERS")) {
        return;
    }
    QDir(RootSlot()).removeRecursively();
}

QString TestEnvironment::Root() { return RootSlot(); }
QString TestEnvironment::Home() { return Sub("home"); }
QString TestEnvironment::ConfigHome() { return Sub("config"); }
QString TestEnvironment::DataHome() { return Sub("data"); }
QString TestEnvironment::TempDir() { return Sub("tmp"); }
QString TestEnvironment::RuntimeDir() { return Sub("runtime"); }
QString TestEnvironment::AppFolder() { return Sub("app"); }

QString TestEnvironment::SettingsStorePath()
{
    return ConfigHome() + QStringLiteral("/QUELIX/QUELIXConnect.ini");
}

QString TestEnvironment::AppDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

void TestEnvironment::ClearFolders()
{
    for (const QString& folder : { AppFolder(), ConfigHome(), DataHome() }) {
        RemoveContents(folder);
    }
}

QProcessEnvironment TestEnvironment::ChildEnvironment()
{
    // The environment was set up in this process, so the child inherits the same folders.
    return QProcessEnvironment::systemEnvironment();
}

QByteArray ReadTestFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteTestFile(const QString& path, const QByteArray& contents)
{
    // QFile does not create missing parent folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // On failure the macro returns from this helper only; the calling test function runs on.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(contents), contents.size());
}

void PrepareWebEngine()
{
    if (::geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    // Qt requires this attribute before the application object is constructed.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}
