/*
 * Runs log sessions against a temporary data folder and reads the resulting files back to check
 * names, line format, filtering, appending, thread use and the removal of old files. Most tests
 * open a HandlerScope, log through Qt's categories, call End and only then read the file. The
 * message handler, the filter rules and the settings are shared by the whole process, so each test
 * has to put them back or start them afresh.
 */
#include "support/TestEnvironment.h"

#include "core/LogCategories.h"
#include "core/Logging.h"
#include "core/SettingHandler.h"

#include <QRegularExpression>
#include <QSettings>
#include <QThread>

#include <memory>

namespace {
// A file that can't be opened gives an empty list, just like an empty file; a test that cares
// about the difference checks for existence as well. Empty parts are skipped because every line
// ends in a newline: "a\nb\n" counts as two lines, not three.
QStringList ReadLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

// The session under test with its handler installed; the previous handler (QtTest's) comes back
// when it ends.
class HandlerScope {
public:
    // Members are initialised in the order they are declared, so the session exists before the
    // handler that writes to it is installed. Swapping the two declarations would reverse that.
    explicit HandlerScope(const QDateTime& start = QDateTime::currentDateTime())
        : m_session(std::make_unique<LogSession>(start))
        , m_previous(qInstallMessageHandler(LogMessageHandler))
    {
    }
    ~HandlerScope() { End(); }
    // Works in the opposite order to the constructor: the handler goes first, then the session.
    // The check lets a test end the session early to read the file, after which the destructor
    // finds nothing left to do.
    void End()
    {
        if (m_session) {
            qInstallMessageHandler(m_previous);
            m_session.reset();
        }
    }

private:
    std::unique_ptr<LogSession> m_session;
    QtMessageHandler m_previous;
};

}

class TestLogging : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        TestEnvironment::ClearFolders();
        Settings::ResetForTests();
        SetSettingsInstance();
    }

    // Filter rules belong to the process, not to a session. An empty string clears them, so the
    // rules of one test don't decide what the next one logs.
    void cleanup() { QLoggingCategory::setFilterRules(QString()); }

    void FileIsNamedAfterTheStartDay()
    {
        // Two seconds before midnight on a day long past: the message is logged now, yet has to
        // land in the file named after the start, with the day first, then month and year.
        const QDateTime start(QDate(2021, 3, 4), QTime(23, 59, 58));
        HandlerScope scope(start);
        const QString folder = TestEnvironment::AppDataFolder() + "/Log";
        QCOMPARE(LogSession::LogFolderPath(), folder);
        QCOMPARE(LogSession::LogFilePath(), folder + "/04-03-2021.txt");
        qCInfo(LogCategoryGeneral) << "written to the start day's file";
        scope.End();
        QCOMPARE(ReadLines(folder + "/04-03-2021.txt").size(), 1);
    }

    void LineFormatAndLevelTags()
    {
        // Has to be set before the scope starts its session, since debug lines are hidden by
        // default and the first expected line is one.
        Settings::Instance()->SetValue("enableCustomizedLogging", true);
        HandlerScope scope;
        qCDebug(LogCategoryGeneral) << "Loaded" << QStringLiteral("Nederlands") << "language";
        qCInfo(LogCategoryServer) << "info" << 7;
        qCWarning(LogCategoryDevice) << "warning";
        qCCritical(LogCategoryCradle) << "critical";
        qInfo() << "no category";
        scope.End();

        const QStringList lines = ReadLines(LogSession::LogFilePath());
        const QStringList expected = {
            "DBG kx.general: Loaded \"Nederlands\" language",
            "INF kx.server: info 7",
            "WRN kx.device: warning",
            "CRT kx.cradle: critical",
            "INF default: no category",
        };
        QCOMPARE(lines.size(), expected.size());
        const QRegularExpression stamp("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} ");
        for (int i = 0; i < lines.size(); ++i) {
            QVERIFY2(stamp.match(lines[i]).hasMatch(), qPrintable(lines[i]));
            // The stamp takes 24 characters: 10 for the date, a blank, 12 for the time with
            // milliseconds, and another blank.
            QCOMPARE(lines[i].mid(24), expected[i]);
        }
    }

    void FormatOfEveryLevel_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("tag");
        QTest::newRow("debug") << int(QtDebugMsg) << "DBG";
        QTest::newRow("info") << int(QtInfoMsg) << "INF";
        QTest::newRow("warning") << int(QtWarningMsg) << "WRN";
        QTest::newRow("critical") << int(QtCriticalMsg) << "CRT";
        QTest::newRow("fatal") << int(QtFatalMsg) << "FTL";
    }

    void FormatOfEveryLevel()
    {
        QFETCH(int, type);
        QFETCH(QString, tag);
        const QDateTime time(QDate(2030, 12, 31), QTime(8, 5, 3, 7));
        // Formatting is called directly because logging a real fatal message would end the
        // process. The single-digit time parts show the padding: 8, 5, 3 and 7 become
        // 08:05:03.007.
        QCOMPARE(FormatLogLine(QtMsgType(type), "kx.serial", "text", time),
            "2030-12-31 08:05:03.007 " + tag + " kx.serial: text");
    }

    // The qt.test debug line is logged in every row and expected in none, while its warning is
    // expected in all four. The last row shows that stored rules count only when customising is
    // switched on.
    void FilterRules_data()
    {
        QTest::addColumn<QByteArray>("store");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("default hides debug")
            << QByteArray()
            << QStringList { "INF kx.general: info", "INF kx.serial: info", "WRN qt.test: warning" };
        QTest::newRow("customised with the default rules")
            << QByteArray("[General]\nenableCustomizedLogging=true\n")
            << QStringList { "DBG kx.general: debug", "INF kx.general: info", "INF kx.serial: info",
                   "WRN qt.test: warning" };
        QTest::newRow("customised rules")
            << QByteArray("[General]\nenableCustomizedLogging=true\nloggingFilterRules=kx.serial.debug="
                          "true\\nkx.general=false\n")
            << QStringList { "DBG kx.serial: debug", "INF kx.serial: info", "WRN qt.test: warning" };
        QTest::newRow("rules ignored while customising is off")
            << QByteArray("[General]\nloggingFilterRules=kx.serial.debug=true\n")
            << QStringList { "INF kx.general: info", "INF kx.serial: info", "WRN qt.test: warning" };
    }

    void FilterRules()
    {
        QFETCH(QByteArray, store);
        QFETCH(QStringList, expected);
        // The row without a store writes no file at all, so it tests the built-in defaults.
        if (!store.isEmpty()) {
            WriteTestFile(TestEnvironment::SettingsStorePath(), store);
        }
        static const QLoggingCategory qtCategory("qt.test");
        HandlerScope scope;
        qCDebug(LogCategoryGeneral) << "debug";
        qCInfo(LogCategoryGeneral) << "info";
        qCDebug(LogCategorySerial) << "debug";
        qCInfo(LogCategorySerial) << "info";
        qCDebug(qtCategory) << "debug";
        qCWarning(qtCategory) << "warning";
        scope.End();

        QStringList lines = ReadLines(LogSession::LogFilePath());
        for (QString& line : lines) {
            line = line.mid(24);
        }
        // Joining the lines makes a failure show the complete output instead of the first line
        // that differs.
        QCOMPARE(lines.join(" | "), expected.join(" | "));
    }

    // The runs start at 8:00 and 9:00 on one day and so share a file name. The second has to add
    // to the file; truncating it would leave one line.
    void SameDayStartsAppend()
    {
        const QDateTime morning(QDate(2021, 5, 6), QTime(8, 0));
        {
            HandlerScope scope(morning);
            qCInfo(LogCategoryGeneral) << "first run";
        }
        {
            HandlerScope scope(morning.addSecs(3600));
            qCInfo(LogCategoryGeneral) << "second run";
        }
        const QStringList lines = ReadLines(LogSession::LogFilePath());
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].endsWith("first run"));
        QVERIFY(lines[1].endsWith("second run"));
    }

    void MessagesAfterTheSessionAreLost()
    {
        {
            LogSession session;
        }
        // The handler stays installed past the session, as in the application.
        const QtMessageHandler previous = qInstallMessageHandler(LogMessageHandler);
        qCWarning(LogCategoryGeneral) << "after the end";
        qInstallMessageHandler(previous);
        // The file exists although nothing was written to it, so starting a session is enough to
        // create it.
        QVERIFY(QFile::exists(LogSession::LogFilePath()));
        QVERIFY(ReadLines(LogSession::LogFilePath()).isEmpty());
    }

    void ThreadsNeverInterleave()
    {
        HandlerScope scope;
        constexpr int Threads = 4;
        constexpr int LinesPerThread = 300;
        std::vector<std::unique_ptr<QThread>> threads;
        for (int t = 0; t < Threads; ++t) {
            // The number is captured by value, because the loop changes it while earlier threads
            // are still running.
            threads.emplace_back(QThread::create([t] {
                for (int i = 0; i < LinesPerThread; ++i) {
                    qCInfo(LogCategorySerial).noquote() << QString(40, QChar('a' + t)) << i;
                }
            }));
            threads.back()->start();
        }
        for (auto& thread : threads) {
            // All threads have to finish before the session ends, since messages that arrive after
            // it are lost and the count would fall short of 1200.
            QVERIFY(thread->wait(30000));
        }
        scope.End();
        const QStringList lines = ReadLines(LogSession::LogFilePath());
        QCOMPARE(lines.size(), Threads * LinesPerThread);
        // The back-reference requires 40 equal letters in a row. Two threads writing into one line
        // would break the run or change the number of lines.
        const QRegularExpression whole("^\\S+ \\S+ INF kx\\.serial: ([a-d])\\1{39} \\d+$");
        for (const QString& line : lines) {
            QVERIFY2(whole.match(line).hasMatch(), qPrintable(line));
        }
    }

    // Age is counted in calendar days, not in elapsed time. Seen from the start, one second past
    // midnight, keep-365-late is 365 days and one second old and drop-366 only one second older,
    // yet the first stays and the second goes. Names and extensions play no part, hidden files are
    // included, and a file without a known birth time is kept.
    void PurgeKeepsAYearAndDeletesOlder()
    {
        const QString folder = TestEnvironment::Root() + "/purge";
        QDir().mkpath(folder + "/sub");
        const QDateTime start(QDate(2032, 3, 1), QTime(0, 0, 1));
        const QMap<QString, QDateTime> born = {
            { "keep-365.txt", start.addDays(-365) },
            { "keep-365-late.txt", QDateTime(start.date().addDays(-365), QTime(0, 0)) },
            { "drop-366.txt", QDateTime(start.date().addDays(-366), QTime(23, 59, 59)) },
            { "drop-old.log", start.addDays(-800) },
            { "drop-any-name", start.addDays(-366) },
            { ".drop-hidden", start.addDays(-400) },
            { "keep-today.txt", start },
            { "keep-unknown.txt", QDateTime() },
        };
        for (auto it = born.begin(); it != born.end(); ++it) {
            WriteTestFile(folder + '/' + it.key(), "x");
        }
        WriteTestFile(folder + "/sub/inside-a-subfolder.txt", "x");

        // Birth times can't be set on real files, so the callback supplies them. The file in the
        // subfolder is given an age of 1000 days, so it survives only if subfolders aren't
        // entered.
        PurgeOldLogFiles(folder, start, [&](const QFileInfo& info) {
            return info.fileName() == "inside-a-subfolder.txt" ? start.addDays(-1000)
                                                               : born.value(info.fileName());
        });

        // Hidden files are listed too; otherwise a surviving .drop-hidden would go unnoticed.
        QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        left.sort();
        QCOMPARE(
            left, QStringList({ "keep-365-late.txt", "keep-365.txt", "keep-today.txt", "keep-unknown.txt" }));
        QVERIFY(QFile::exists(folder + "/sub/inside-a-subfolder.txt"));
    }

    void SessionEndPurgesTheLogFolder()
    {
        const QString folder = TestEnvironment::AppDataFolder() + "/Log";
        WriteTestFile(folder + "/01-01-2000.txt", "old");
        QFileInfo info(folder + "/01-01-2000.txt");
        if (!info.birthTime().isValid()) {
            QSKIP("the file system here keeps no birth times");
        }
        // The file was born now; a start more than a year later makes it old.
        {
            // The purge runs when the session is destroyed at the end of this block. The date in
            // the file name has no effect here; the 367 days between birth and start do.
            LogSession session(QDateTime::currentDateTime().addDays(367));
        }
        QVERIFY(!QFile::exists(folder + "/01-01-2000.txt"));
    }
};

QC_TEST_MAIN(TestLogging)
#include "tst_logging.moc"
