#pragma once

#include <QString>

// What one firmware is called locally and on the back end: its group in "firmwares.ini", the path
// under the gateway address that answers the version request, and the file name in the application
// folder.
class Target {
public:
    Target(const QString& name, const QString& versionPath, const QString& fileName)
        : m_name(name)
        , m_versionPath(versionPath)
        , m_fileName(fileName)
    {
    }
    virtual ~Target() = default;

    const QString& GetName() const { return m_name; }
    const QString& GetVersionPath() const { return m_versionPath; }
    const QString& GetFileName() const { return m_fileName; }

private:
    const QString m_name;
    const QString m_versionPath;
    const QString m_fileName;
};

// The Tarvo and transponder share the ledger group "Default"; neither of their flows writes it.
class TarvoTarget : public Target {
public:
    TarvoTarget()
        : Target(QStringLiteral("Default"), QStringLiteral("version/V9BrinFirmware/v9key"),
            QStringLiteral("v9_tarvo.dat"))
    {
    }
};

class TransponderTarget : public Target {
public:
    TransponderTarget()
        : Target(QStringLiteral("Default"), QStringLiteral("version/V9BrinFirmware/transponder"),
            QStringLiteral("v9_transponder.dat"))
    {
    }
};

class BelmixTarget : public Target {
public:
    BelmixTarget()
        : Target(QStringLiteral("Belmix"), QStringLiteral("version/V9BrinFirmware/belmix"),
            QStringLiteral("firmware_belmix.dat"))
    {
    }
};

class CorvaneCCTarget : public Target {
public:
    CorvaneCCTarget()
        : Target(QStringLiteral("CorvaneCC"), QStringLiteral("version/V9BrinFirmware/corvanecc"),
            QStringLiteral("firmware_corvane_cc.dat"))
    {
    }
};

class CorvaneBLTarget : public Target {
public:
    CorvaneBLTarget()
        : Target(QStringLiteral("CorvaneBL"), QStringLiteral("version/V9BrinFirmware/corvanebl"),
            QStringLiteral("firmware_corvane_bl.dat"))
    {
    }
};

class VistrelTimerCommunicatorTarget : public Target {
public:
    VistrelTimerCommunicatorTarget()
        : Target(QStringLiteral("VistrelTimerCommunicator"),
            QStringLiteral("version/vistrelTimer/communicator"),
            QStringLiteral("vistreltimer_communicator.upd"))
    {
    }
};

class VistrelTimerTransponderTarget : public Target {
public:
    VistrelTimerTransponderTarget()
        : Target(QStringLiteral("VistrelTimer"), QStringLiteral("version/vistrelTimer/transponder"),
            QStringLiteral("vistreltimer_transponder.upd"))
    {
    }
};
