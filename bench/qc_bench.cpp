// The benchmarks (scripts/bench.sh). Without arguments it runs every scenario below in a child
// process of its own and prints one table; "--scenario NAME" runs one and prints its rows.
// Runs under umockdev-wrapper, which lets the scenarios add emulated USB serial devices.
#include "BenchSupport.h"
#include "Scenarios.h"

#include "support/TestEnvironment.h"

#include "core/AppIdentity.h"

#include <QApplication>
#include <QProcess>

#include <cstdio>
#include <cstring>

namespace {

// A parent process walks a table of named function pointers, starts this same executable once per
// entry and reads the child's standard output as tab-separated lines. Lines tagged ROW become
// table rows, lines tagged FAIL become failures, and other output is dropped. The child takes the
// other branch of main, finds its entry by name and calls the function. Both sides rely on the
// same names, exit codes and field counts, so a change to the line format has to be made on both.
struct Scenario {
    const char* name;
    void (*run)();
    // Emulated USB devices: the scenario runs with umockdev's library loaded, and sees only the
    // ports it adds. Without them it sees the machine's own ports, as the application does.
    bool emulatedUsb;
};

// A device family adds its scenarios here (declared in Scenarios.h).
const Scenario Scenarios[] = {
    { "v9-flash-transponder", V9FlashTransponder, true },
    { "v9-flash-tarvo", V9FlashTarvo, true },
    { "v9-walk", V9Walk, true },
    { "idle-start-screen", IdleStartScreen, false },
    { "v9-frame", V9FramePinging, true },
    { "timer-flash-cradle", TimerCradleFlash, true },
    { "timer-flash-transponder", TimerTransponderFlash, true },
    { "timer-cradle-100", TimerCradle100, true },
    { "timer-cradle-500", TimerCradle500, true },
};

// A scenario function returns nothing, so 0 says only that one was found and ran; trouble inside
// it has to reach the parent as a FAIL line. An unknown name leaves 2, which RunAll counts as a
// failure.
int RunOne(int argc, char** argv, const char* name)
{
    TestEnvironment::Setup();
    int result = 2;
    {
        // The inner block destroys the application before Teardown runs, just as Setup ran before
        // it was built.
        QApplication app(argc, argv);
        QApplication::setOrganizationName(AppIdentity::OrganizationName);
        QApplication::setOrganizationDomain(AppIdentity::OrganizationDomain);
        QApplication::setApplicationName(AppIdentity::ApplicationName);
        for (const Scenario& scenario : Scenarios) {
            if (std::strcmp(scenario.name, name) == 0) {
                scenario.run();
                result = 0;
            }
        }
    }
    TestEnvironment::Teardown();
    if (result != 0) {
        std::fprintf(stderr, "no scenario %s\n", name);
    }
    return result;
}

QString Cell(const QString& text, int width) { return text.leftJustified(width); }

int RunAll(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QList<QStringList> rows;
    QStringList failures;
    for (const Scenario& scenario : Scenarios) {
        std::fprintf(stderr, "running %s\n", scenario.name);
        QProcess child;
        // A child inherits this process's environment unless it is given one, so only these
        // scenarios need an edited copy.
        if (!scenario.emulatedUsb) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.remove(QStringLiteral("LD_PRELOAD"));
            environment.remove(QStringLiteral("UMOCKDEV_DIR"));
            child.setProcessEnvironment(environment);
        }
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.setStandardErrorFile(QProcess::nullDevice());
        child.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--scenario"), QString::fromLatin1(scenario.name) });
        // False also when the child could not start or is still running after ten minutes. The
        // output is read regardless, so rows printed before a crash stay in the table.
        if (!child.waitForFinished(10 * 60 * 1000) || child.exitStatus() != QProcess::NormalExit
            || child.exitCode() != 0) {
            failures.append(QStringLiteral("%1: the scenario did not finish (%2)")
                                .arg(QLatin1String(scenario.name), child.errorString()));
        }
        for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
            const QStringList fields = QString::fromUtf8(line).split(QLatin1Char('\t'));
            // The tag and seven cells make eight fields, and mid(1) leaves one cell for each
            // header column. A tab inside a cell would raise the count and lose the row. The empty
            // piece after the last newline matches neither tag.
            if (fields.first() == QLatin1String("ROW") && fields.size() == 8) {
                rows.append(fields.mid(1));
            } else if (fields.first() == QLatin1String("FAIL") && fields.size() == 3) {
                failures.append(fields.at(1) + QStringLiteral(": ") + fields.at(2));
            }
        }
    }
    const QStringList header { QStringLiteral("What"), QStringLiteral("Measured"),
        QStringLiteral("Reference"), QStringLiteral("Ratio"), QStringLiteral("Target"), QStringLiteral("Met"),
        QStringLiteral("Note") };
    // Starting from the header's own length keeps the table well formed when no row arrived. With
    // "What" (4) and a longest cell of 20, the column becomes 20 wide.
    QList<int> widths;
    for (int column = 0; column < header.size(); ++column) {
        int width = header.at(column).size();
        for (const QStringList& row : std::as_const(rows)) {
            width = qMax(width, int(row.at(column).size()));
        }
        widths.append(width);
    }
    auto print = [&](const QStringList& row) {
        QStringList cells;
        for (int column = 0; column < row.size(); ++column) {
            cells.append(Cell(row.at(column), widths.at(column)));
        }
        std::printf("| %s |\n", cells.join(QStringLiteral(" | ")).toUtf8().constData());
    };
    print(header);
    QStringList rule;
    for (const int width : std::as_const(widths)) {
        rule.append(QString(width, QLatin1Char('-')));
    }
    print(rule);
    for (const QStringList& row : std::as_const(rows)) {
        print(row);
    }
    for (const QString& failure : std::as_const(failures)) {
        std::printf("FAILED: %s\n", failure.toUtf8().constData());
    }
    // A row that missed its target does not change the exit code; only failures do.
    return failures.isEmpty() ? 0 : 1;
}

}

int main(int argc, char** argv)
{
    // Any other argument list, even "--scenario" without a name, runs the whole table.
    if (argc == 3 && std::strcmp(argv[1], "--scenario") == 0) {
        return RunOne(argc, argv, argv[2]);
    }
    return RunAll(argc, argv);
}
