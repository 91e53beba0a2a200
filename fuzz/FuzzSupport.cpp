#include "fuzz/FuzzSupport.h"

#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstdlib>

namespace {
void DropMessage(QtMsgType, const QMessageLogContext&, const QString&) { }
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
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
