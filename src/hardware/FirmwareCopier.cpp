/*
 * Moves a firmware file onto a drive from a worker thread. The drive and the source are checked
 * first, then the old target is removed, the copy is made in chunks, and the source is deleted.
 * Success is reported only after the file and its folder have been synced, and a failed copy
 * removes its partial target. An interruption request is noticed between chunks.
 */
#include "hardware/FirmwareCopier.h"

#include "core/LogCategories.h"
#include "core/Paths.h"
#include "platform/DeviceSync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

const QString FirmwareCopier::TARGET_FILE_NAME = QStringLiteral("v9keyv2.dat");

namespace {
constexpr qint64 CHUNK_SIZE = 64 * 1024;
}

FirmwareCopier::FirmwareCopier(const QString& drivePath, const QString& firmwareFileName, QObject* parent)
    : QThread(parent)
    , m_drivePath(drivePath)
    , m_firmwareFileName(firmwareFileName)
    , m_sourcePath(AppDirFile(firmwareFileName))
{
    setObjectName(QStringLiteral("FirmwareCopier"));
}

FirmwareCopier::~FirmwareCopier()
{
    // Never leave the copy running on a thread whose object is gone.
    requestInterruption();
    // Destroying a QThread that still runs ends the program, so this blocks until run has
    // returned, which can take as long as the current chunk or sync.
    wait();
}

void FirmwareCopier::run()
{
    m_result = false;
    const QFileInfo drive(m_drivePath);
    if (!drive.isDir() || !drive.isReadable()) {
        qCWarning(LogCategoryDeviceUpgrade) << "Tarvo drive" << m_drivePath << "is not a readable folder";
        return;
    }
    {
        // Opened only to prove it readable before the old target is deleted: an unreadable source
        // leaves the drive as it was. The scope closes the handle again before the copy and the
        // removal.
        QFile source(m_sourcePath);
        if (!source.open(QIODevice::ReadOnly)) {
            qCWarning(LogCategoryDeviceUpgrade)
                << "Tarvo firmware" << m_sourcePath << "cannot be read:" << source.errorString();
            return;
        }
    }
    const QString target = QDir(m_drivePath).filePath(TARGET_FILE_NAME);
    if (RemoveOldTarget(target)) {
        m_result = CopyToDrive(m_sourcePath, target);
    }
    // The source goes whether or not the copy worked, so another attempt needs the file put in
    // place again. The early returns above leave it there.
    if (!QFile::remove(m_sourcePath)) {
        qCWarning(LogCategoryDeviceUpgrade) << "Tarvo firmware" << m_sourcePath << "could not be removed";
    }
}

bool FirmwareCopier::RemoveOldTarget(const QString& target)
{
    // exists() follows links and is false for a link to nowhere. Such a link still occupies the
    // name and would make the NewOnly open fail, hence the second test.
    if (!QFileInfo::exists(target) && !QFileInfo(target).isSymLink()) {
        return true;
    }
    if (QFileInfo(target).isDir()) {
        qCWarning(LogCategoryDeviceUpgrade) << "Tarvo drive holds a folder named" << target;
        return false;
    }
    if (QFile::remove(target)) {
        return true;
    }
    // A write-protected old file: make it writable for its owner only and try once more.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    if (QFile::remove(target)) {
        return true;
    }
    qCWarning(LogCategoryDeviceUpgrade) << "Old Tarvo firmware" << target << "cannot be removed";
    return false;
}

bool FirmwareCopier::CopyToDrive(const QString& sourcePath, const QString& targetPath)
{
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly)) {
        qCWarning(LogCategoryDeviceUpgrade)
            << "Tarvo firmware" << sourcePath << "cannot be read:" << source.errorString();
        return false;
    }
    QFile target(targetPath);
    if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        qCWarning(LogCategoryDeviceUpgrade)
            << "Tarvo firmware" << targetPath << "cannot be created:" << target.errorString();
        return false;
    }
    // Doubles as the failure flag: the first text set here ends the loop and skips the later flush
    // and syncs.
    QString problem;
    while (problem.isEmpty() && !source.atEnd()) {
        if (isInterruptionRequested()) {
            problem = QStringLiteral("the copy was stopped");
            break;
        }
        const QByteArray chunk = source.read(CHUNK_SIZE);
        // An empty chunk counts as a failure only with an error set. A short write, as on a full
        // drive, fails in the next branch.
        if (chunk.isEmpty() && source.error() != QFileDevice::NoError) {
            problem = source.errorString();
        } else if (target.write(chunk) != chunk.size()) {
            problem = target.errorString();
        }
    }
    // The Tarvo must find the whole file on its medium once this reports success, even when the
    // drive is unplugged right after.
    if (problem.isEmpty() && !target.flush()) {
        problem = target.errorString();
    }
    // flush only hands Qt's buffer to the system, so the sync comes after it, and before close
    // while the handle is still valid.
    if (problem.isEmpty()) {
        SyncFileToDevice(target.handle(), problem);
    }
    target.close();
    if (problem.isEmpty()) {
        // The new file's name is an entry in the folder, which is synced separately from the
        // file's contents.
        SyncFolderToDevice(QFileInfo(targetPath).absolutePath(), problem);
    }
    if (!problem.isEmpty()) {
        qCWarning(LogCategoryDeviceUpgrade) << "Tarvo firmware copy to" << targetPath << "failed:" << problem;
        // A partial file is worse than none: the Tarvo would take it for firmware.
        QFile::remove(targetPath);
        return false;
    }
    qCInfo(LogCategoryDeviceUpgrade) << "Tarvo firmware copied to" << targetPath;
    return true;
}
