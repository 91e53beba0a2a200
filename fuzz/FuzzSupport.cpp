#include "fuzz/FuzzSupport.h"

#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstdlib>
#include <unistd.h>

namespace {
void DropMessage(QtMsgType, const QMessageLogContext&, const QString&) { }
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // The folders live in memory where the system offers it: a target that writes files (the
    // ledger's QSettings syncs each save to disk) would otherwise wait on the disk for every input.
    if (::access("/dev/shm", W_OK | X_OK) == 0) {
        ::setenv("TMPDIR", "/dev/shm", 1);
    }
    // With TZ unset, glibc reads the zone file again at every local-time conversion (QSettings
    // converts each file time it checks); a set TZ naming the same zone is read once.
    if (!std::getenv("TZ")) {
        ::setenv("TZ", ":/etc/localtime", 1);
    }
    TestEnvironment::Setup();
    std::atexit(TestEnvironment::Teardown);
    static QCoreApplication app(*argc, *argv);
    QCoreApplication::setOrganizationName(QStringLiteral("QUELIX"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("quelix.example"));
    QCoreApplication::setApplicationName(QStringLiteral("QUELIXConnect"));
    // Our categories at every level, Qt's own at its defaults: the formatting of what a parser
    // logs about bad input is part of what is tried.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true\nqt.*.debug=false"));
    qInstallMessageHandler(DropMessage);
    return 0;
}
