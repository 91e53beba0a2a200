/*
 * Starts the built application as a child process and judges it from outside: by its exit code,
 * its log files, its output and the key file of its single-instance guard. Each case begins with
 * cleared folders, launches instances through Start() and polls until the log or a file shows the
 * state it needs. It then ends them with a signal and checks the result through Finish().
 * Processes stay in m_processes, so cleanup() can kill whatever a failed case leaves running.
 */
#include "support/TestEnvironment.h"

#include "core/SingleInstanceGuard.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <csignal>
#include <memory>
#include <vector>

namespace {
// Upper limit in milliseconds for each wait. The waits end as soon as their condition holds, so a
// high value costs time only on failure.
constexpr int Generous = 20000;

const QString StartLine = QStringLiteral("INF kx.general: Starting QUELIXConnect \"5.3.0 (build eb1a64b5)\"");
const QString RefusalLine
    = QStringLiteral("WRN kx.general: Shutdown QUELIXConnect. A instance is already running");

// Without QC_BUILD_DIR the path starts at /src, and initTestCase() is then expected to stop the
// run with that path in its message.
QString BuiltBinary()
{
    return qEnvironmentVariable("QC_BUILD_DIR") + QStringLiteral("/src/app/QuelixConnect");
}

QString LogFolder() { return TestEnvironment::AppDataFolder() + QStringLiteral("/Log"); }

// The lines of every log file, without their time stamps.
// The process's own start and stop lines; the window and its services log lines of their own
// in between.
QStringList LogLines(bool everyLine = false)
{
    QStringList lines;
    // A missing folder gives an empty list, so the tests can poll before the application has made
    // it. Sorting by name keeps the order of files stable.
    const QStringList files = QDir(LogFolder()).entryList(QDir::Files, QDir::Name);
    for (const QString& name : files) {
        QFile file(LogFolder() + '/' + name);
        if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            for (const QString& line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
                if (everyLine || line.contains(QStringLiteral("QUELIXConnect"))) {
                    // Cuts the first 24 characters, the time stamp, so that lines can be compared
                    // as fixed text.
                    lines << line.mid(24);
                }
            }
        }
    }
    return lines;
}

// The key file of the running instance's segment, which exists while an instance holds it.
QString SegmentKeyFile()
{
    // Built with the same HashKey() as the guard; the two strings have to match those the
    // application uses, or the waits on this file time out.
    return TestEnvironment::RuntimeDir() + '/'
        + SingleInstanceGuard::HashKey("Quelix-Connect", "_sharedmemKey");
}
}

class TestStartup : public QObject {
    Q_OBJECT

    std::vector<std::unique_ptr<QProcess>> m_processes;

    // Launches a child and returns a pointer that m_processes owns, valid until cleanup(). A later
    // Start() may move the unique_ptr in the vector but not the process itself. A failed launch
    // only logs a warning, and the case then fails at its next check.
    QProcess* Start(const QString& program = BuiltBinary(),
        const QProcessEnvironment& environment = TestEnvironment::ChildEnvironment())
    {
        auto process = std::make_unique<QProcess>();
        process->setProgram(program);
        process->setProcessEnvironment(environment);
        process->setWorkingDirectory(TestEnvironment::Root());
        process->start();
        if (!process->waitForStarted(Generous)) {
            qWarning() << "cannot start" << program << process->errorString();
        }
        m_processes.push_back(std::move(process));
        return m_processes.back().get();
    }

    // The state is asked first because waitForFinished() returns false for a process that has
    // already ended.
    static bool Finish(QProcess* process)
    {
        return process->state() == QProcess::NotRunning || process->waitForFinished(Generous);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(QFileInfo(BuiltBinary()).isExecutable(), qPrintable(BuiltBinary())); }

    // Runs before each case, so counts of log lines start from zero.
    void init() { TestEnvironment::ClearFolders(); }

    // Runs after each case, a failed one too. Waiting after the kill keeps an old instance from
    // reaching into the next case.
    void cleanup()
    {
        for (auto& process : m_processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(Generous);
            }
        }
        m_processes.clear();
    }

    void TerminationSignalRunsTheNormalShutdown_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
    }

    void TerminationSignalRunsTheNormalShutdown()
    {
        QFETCH(int, signalNumber);
        QProcess* app = Start();
        // The signal is sent only after the start line is in the log, so that it does not hit a
        // process still loading.
        QTRY_VERIFY_WITH_TIMEOUT(LogLines().contains(StartLine), Generous);
        QCOMPARE(::kill(app->processId(), signalNumber), 0);
        QVERIFY(Finish(app));
        // A process ended by the signal itself would report CrashExit. NormalExit with 128 plus
        // the number, 143 for SIGTERM and 130 for SIGINT, shows that the application caught it and
        // left on its own.
        QCOMPARE(app->exitStatus(), QProcess::NormalExit);
        QCOMPARE(app->exitCode(), 128 + signalNumber);

        const QStringList lines = LogLines();
        QCOMPARE(lines.first(), StartLine);
        QCOMPARE(
            lines.last(), QStringLiteral("INF kx.general: Closed QUELIXConnect %1").arg(128 + signalNumber));
        // The style list is written before the log file exists.
        QVERIFY(app->readAllStandardError().contains("Available styles:"));
        QVERIFY(!LogLines(true).join('\n').contains("Available styles"));
        // The instance gave its segment back.
        QVERIFY(!QFile::exists(SegmentKeyFile()));
    }

    void SecondInstanceEndsAtOnceAndTheFirstRunsOn()
    {
        QProcess* first = Start();
        // The start line alone does not prove that the guard is held, as a refused instance writes
        // it too. Only with the key file present is the second start sure to meet a running first
        // one.
        QTRY_VERIFY_WITH_TIMEOUT(LogLines().contains(StartLine) && QFile::exists(SegmentKeyFile()), Generous);

        QElapsedTimer clock;
        clock.start();
        QProcess* second = Start();
        QVERIFY(Finish(second));
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QVERIFY2(elapsed < 1000, qPrintable(QStringLiteral("took %1 ms").arg(elapsed)));
        // The second instance logs its start before it is refused, hence two start lines. It adds
        // no closing line.
        QCOMPARE(LogLines(), QStringList({ StartLine, StartLine, RefusalLine }));

        QCOMPARE(first->state(), QProcess::Running);
        first->terminate();
        QVERIFY(Finish(first));
        QCOMPARE(first->exitCode(), 128 + SIGTERM);
        QCOMPARE(LogLines().last(), QStringLiteral("INF kx.general: Closed QUELIXConnect 143"));
    }

    void KilledInstanceDoesNotBlockTheNextStart()
    {
        QProcess* killed = Start();
        QTRY_VERIFY_WITH_TIMEOUT(LogLines().contains(StartLine) && QFile::exists(SegmentKeyFile()), Generous);
        // SIGKILL cannot be caught, so none of the shutdown code runs, and the log gets no closing
        // line.
        killed->kill();
        QVERIFY(Finish(killed));
        QCOMPARE(killed->exitStatus(), QProcess::CrashExit);

        // A refused start would end with exit code 0 at once; a running one waits for the signal.
        QProcess* next = Start();
        QTRY_VERIFY_WITH_TIMEOUT(LogLines().count(StartLine) == 2, Generous);
        next->terminate();
        QVERIFY(Finish(next));
        QCOMPARE(next->exitCode(), 128 + SIGTERM);
        // The exact list rules out a refusal. The wait for two start lines would not do so,
        // because a refused instance logs one as well.
        QCOMPARE(LogLines(),
            QStringList(
                { StartLine, StartLine, QStringLiteral("INF kx.general: Closed QUELIXConnect 143") }));
    }

    // Each user's session has a runtime folder of its own, and so a guard of its own.
    void InstancesOfTwoUsersRunSideBySide()
    {
        const QString otherRuntime = TestEnvironment::Root() + "/runtime-other";
        QDir().mkpath(otherRuntime);
        // Access for the owner alone, as the XDG rules demand of a runtime folder.
        QFile::setPermissions(otherRuntime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment otherUser = TestEnvironment::ChildEnvironment();
        // Only the runtime folder differs. The log folder is still shared, which is why both start
        // lines can be counted in one place.
        otherUser.insert("XDG_RUNTIME_DIR", otherRuntime);

        QProcess* first = Start();
        QTRY_VERIFY_WITH_TIMEOUT(LogLines().contains(StartLine) && QFile::exists(SegmentKeyFile()), Generous);
        QProcess* second = Start(BuiltBinary(), otherUser);
        QTRY_VERIFY_WITH_TIMEOUT(LogLines().count(StartLine) == 2, Generous);
        for (QProcess* process : { second, first }) {
            process->terminate();
            QVERIFY(Finish(process));
            QCOMPARE(process->exitCode(), 128 + SIGTERM);
        }
        QVERIFY(!LogLines().contains(RefusalLine));
    }

    // Without a session's runtime folder the guard uses the private folder Qt makes below the
    // temporary folder, and still refuses a second instance.
    void GuardWorksWithoutARuntimeFolder()
    {
        QProcessEnvironment environment = TestEnvironment::ChildEnvironment();
        environment.remove("XDG_RUNTIME_DIR");
        // Looks for the same key file name in the one runtime-* folder below the temporary folder.
        // None or several such folders count as not found, so the wait goes on.
        const auto segmentKeyFileInFallback = [] {
            const QDir temp(TestEnvironment::TempDir());
            const QStringList folders = temp.entryList({ "runtime-*" }, QDir::Dirs);
            return folders.size() == 1
                && QFile::exists(
                    temp.filePath(folders.first()) + '/' + QFileInfo(SegmentKeyFile()).fileName());
        };
        QProcess* first = Start(BuiltBinary(), environment);
        QTRY_VERIFY_WITH_TIMEOUT(LogLines().contains(StartLine) && segmentKeyFileInFallback(), Generous);
        // Uses the same environment as the first, so that both fall back to the same folder.
        QProcess* second = Start(BuiltBinary(), environment);
        QVERIFY(Finish(second));
        QCOMPARE(second->exitCode(), 0);
        QVERIFY(LogLines().contains(RefusalLine));
        QCOMPARE(first->state(), QProcess::Running);
        first->terminate();
        QVERIFY(Finish(first));
        QCOMPARE(first->exitCode(), 128 + SIGTERM);
    }

    // The application folder is the executable's, so the test runs a copy in its own folder.
    void LeftOverSetupFileIsDeleted()
    {
        const QString copy = TestEnvironment::AppFolder() + "/QuelixConnect";
        QVERIFY(QFile::copy(BuiltBinary(), copy));
        const QString setup = TestEnvironment::AppFolder() + "/QuelixConnectSetup.exe";
        QFile file(setup);
        // The file has to exist before the start, since its disappearance is the sign that the
        // application removed it.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("left over");
        file.close();

        QProcess* app = Start(copy);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(setup), Generous);
        app->terminate();
        QVERIFY(Finish(app));
        QCOMPARE(app->exitCode(), 128 + SIGTERM);
    }

    void UnopenableLogFileDoesNotStopTheStart()
    {
        // A plain file where the log folder belongs: the folder cannot be made, even by root.
        QDir().mkpath(TestEnvironment::AppDataFolder());
        QFile blocker(LogFolder());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        QProcess* app = Start();
        // The folder is escaped because a path may hold characters with a meaning in a pattern.
        // The anchors demand that this message is all there is on standard output, apart from a
        // final line break.
        const QRegularExpression message("^Failed to open logfile:" + QRegularExpression::escape(LogFolder())
            + "/\\d\\d-\\d\\d-\\d{4}\\.txt$");
        QByteArray output;
        // Each read empties the pipe and the message may arrive in pieces, so the polled
        // expression appends to output before matching. The log cannot show the start here, as it
        // could not be opened.
        QTRY_VERIFY_WITH_TIMEOUT(
            message.match(QString::fromLocal8Bit(output += app->readAllStandardOutput())).hasMatch(),
            Generous);
        QCOMPARE(app->state(), QProcess::Running);
        app->terminate();
        QVERIFY(Finish(app));
        QCOMPARE(app->exitStatus(), QProcess::NormalExit);
        QCOMPARE(app->exitCode(), 128 + SIGTERM);
    }
};

QC_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
