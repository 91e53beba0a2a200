// The firmware ledger "firmwares.ini" in the application folder, as a damaged or hand-edited
// file may hold it: read by every firmware target, and written by one without harming the others.
#include "fuzz/FuzzSupport.h"

#include "core/File.h"
#include "core/Paths.h"
#include "core/SettingHandler.h"
#include "network/DownloadTarget.h"
#include "network/FirmwareTargets.h"
#include "network/UpgradeHandler.h"

#include <QFile>
#include <QJsonObject>
#include <QSettings>

#include <cstdlib>
#include <memory>

namespace {
void WriteFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size()) {
        std::abort();
    }
}

// Qt keeps the files it parsed in a cache of its own (ten small files fill it: each costs at
// least a tenth), and the writability check parses a copy under a fresh name every time. Reading
// ten small files of our own pushes out what this input left there, so every input ends with the
// same state: the ledger is parsed afresh by the next one, and libFuzzer, which sees as many
// allocations freed as made, need not search for a leak after each input. The cache drops its
// oldest entries first, and after a pass they are in the order of the pass: the next pass goes the
// other way, so the files still cached are touched first and only those pushed out are parsed again.
void FlushSettingsCache()
{
    static const QStringList paths = [] {
        QStringList list;
        for (int i = 0; i < 10; ++i) {
            list << AppDirFile(QStringLiteral("flush%1.ini").arg(i));
            WriteFile(list.last(), QByteArray("; kept out of the cache\n"));
        }
        return list;
    }();
    static bool forward = true;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        QSettings settings(paths.at(forward ? i : paths.size() - 1 - i), QSettings::IniFormat);
        (void)settings.allKeys();
    }
    forward = !forward;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const quint8 choice = input.Byte();
    const QByteArray ledger = input.Rest();
    // A fresh file each time: QSettings keeps what it read of a path while the file looks the same.
    QFile::remove(DownloadTarget::LedgerPath());
    WriteFile(DownloadTarget::LedgerPath(), ledger);
    static const bool fileWritten = [] {
        WriteFile(AppDirFile(QStringLiteral("v9_transponder.dat")), QByteArray("image"));
        return true;
    }();
    (void)fileWritten;

    std::unique_ptr<DownloadTarget> targets[] = {
        std::make_unique<DownloadTarget>(new TarvoTarget()),
        std::make_unique<DownloadTarget>(new TransponderTarget()),
        std::make_unique<DownloadTarget>(new BelmixTarget()),
        std::make_unique<DownloadTarget>(new CorvaneCCTarget()),
        std::make_unique<DownloadTarget>(new CorvaneBLTarget()),
    };
    for (const auto& target : targets) {
        const QString version = target->GetLocalVersion();
        const QString checksum = target->ReadValue(QStringLiteral("checksum"));
        (void)version.toInt();
        File file(AppDirFile(target->GetFileName()));
        (void)UpgradeHandler::FileHasChecksum(&file, checksum);
        target->ParseServerVersion(QJsonObject { { QStringLiteral("number"), version },
            { QStringLiteral("md5sum"), checksum }, { QStringLiteral("url"), QString() } });
        (void)target->IsNewVersionAvailable();
    }

    // One target records a download; every value the ledger held for another group stays. (A
    // value may appear where there was none: QSettings writes a malformed section header back in a
    // form that reads as another group.)
    DownloadTarget& writer = *targets[choice % 5];
    QStringList before;
    for (const auto& target : targets) {
        if (target->GetName() != writer.GetName()) {
            before << target->GetLocalVersion() << target->ReadValue(QStringLiteral("checksum"));
        }
    }
    const bool writable = [] {
        QSettings settings(DownloadTarget::LedgerPath(), QSettings::IniFormat);
        return SettingsFileWritable(settings);
    }();
    writer.ParseServerVersion(QJsonObject { { QStringLiteral("number"), QStringLiteral("42") },
        { QStringLiteral("md5sum"), QStringLiteral("0123456789abcdef0123456789abcdef") } });
    writer.StoreDownloadedVersion();
    QStringList after;
    for (const auto& target : targets) {
        if (target->GetName() != writer.GetName()) {
            after << target->GetLocalVersion() << target->ReadValue(QStringLiteral("checksum"));
        }
    }
    // A ledger Qt cannot read whole is left as it is, byte for byte (rewriting it would drop the
    // lines it could not read); any other gets the download recorded.
    QFile written(DownloadTarget::LedgerPath());
    const bool unchanged = written.open(QIODevice::ReadOnly) && written.readAll() == ledger;
    if (!writable && !unchanged) {
        std::abort();
    }
    if ((writable && writer.GetLocalVersion() != QStringLiteral("42")) || before.size() != after.size()) {
        std::abort();
    }
    for (qsizetype i = 0; i < before.size(); ++i) {
        if (!before.at(i).isEmpty() && before.at(i) != after.at(i)) {
            std::abort();
        }
    }
    FlushSettingsCache();
    return 0;
}
