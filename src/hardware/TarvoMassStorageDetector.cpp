#include "hardware/TarvoMassStorageDetector.h"

#include "core/LogCategories.h"
#include "hardware/FirmwareCopier.h"
#include "hardware/TarvoScsi.h"
#include "platform/LinuxRemovableDisks.h"

#include <QEventLoop>
#include <QPointer>
#include <QSet>

namespace {

const QString TARVO_VENDOR = QStringLiteral("quelix");
const QString TARVO_PRODUCT = QStringLiteral("v9 tarvo");
const QString V1_KEY_PRODUCT = QStringLiteral("v9 license key");

// The key under which a failed listing is remembered; no disk has an empty name.
const QString LISTING = QString();

}

TarvoMassStorageDetector::TarvoMassStorageDetector(QObject* parent)
    : TarvoMassStorageDetector(std::make_unique<LinuxRemovableDisks>(), parent)
{
}

TarvoMassStorageDetector::TarvoMassStorageDetector(
    std::unique_ptr<RemovableDisksInterface> disks, QObject* parent)
    : DeviceBase(parent)
    , m_disks(std::move(disks))
    , m_scsi(std::make_unique<TarvoScsi>())
{
    setObjectName(QStringLiteral("TarvoMassStorageDetector"));
}

TarvoMassStorageDetector::~TarvoMassStorageDetector()
{
    // A copy still running is stopped and joined before anything it was given goes away.
    delete m_copier;
    m_copier = nullptr;
}

void TarvoMassStorageDetector::ReportDiskProblem(const QString& name, const QString& problem)
{
    auto known = m_reportedProblems.find(name);
    if (known != m_reportedProblems.end() && known.value() == problem) {
        return;
    }
    m_reportedProblems.insert(name, problem);
    if (name.isEmpty()) {
        qCWarning(LogCategoryDeviceTarvo) << "Removable drives cannot be listed:" << problem;
    } else {
        qCWarning(LogCategoryDeviceTarvo) << "Removable drive" << name << "skipped:" << problem;
    }
}

bool TarvoMassStorageDetector::ScanDrives()
{
    QStringList names;
    QString error;
    bool v1Seen = false;
    if (!m_disks->ListRemovableDisks(names, error)) {
        ReportDiskProblem(LISTING, error);
        return NotFound(v1Seen);
    }
    // Problems of drives that went away are forgotten, so that they are told again when back.
    const QSet<QString> present(names.cbegin(), names.cend());
    for (auto it = m_reportedProblems.begin(); it != m_reportedProblems.end();) {
        it = (it.key().isEmpty() || !present.contains(it.key())) ? m_reportedProblems.erase(it)
                                                                 : std::next(it);
    }
    for (auto it = m_notPermitted.begin(); it != m_notPermitted.end();) {
        it = present.contains(*it) ? std::next(it) : m_notPermitted.erase(it);
    }

    for (const QString& name : names) {
        QString vendor;
        QString model;
        // One drive that cannot be asked must not hide a Tarvo further down the list.
        if (!m_disks->ReadIdentity(name, vendor, model, error)) {
            ReportDiskProblem(name, error);
            continue;
        }
        vendor = vendor.trimmed().toLower();
        model = model.trimmed().toLower();
        if (!vendor.startsWith(TARVO_VENDOR)) {
            continue;
        }
        if (model.startsWith(V1_KEY_PRODUCT)) {
            v1Seen = true;
            continue;
        }
        if (!model.startsWith(TARVO_PRODUCT)) {
            continue;
        }
        if (m_notPermitted.contains(name)) {
            continue;
        }
        if (m_diskName != name || !m_scsi->HasDisk()) {
            std::unique_ptr<ScsiDiskInterface> disk = m_disks->Open(name, error);
            if (!disk) {
                ReportDiskProblem(name, error);
                continue;
            }
            if (!m_diskName.isEmpty() && m_diskName != name) {
                qCInfo(LogCategoryDeviceTarvo) << "Tarvo drive moved from" << m_diskName << "to" << name;
            }
            m_diskName = name;
            m_scsi->DumpStorageProperties(std::move(disk));
        }
        if (!m_found) {
            m_scsi->ReadClockValid();
            if (m_scsi->LastCommandNotPermitted()) {
                // Without the right to send its commands the drive would pass for a broken key.
                // It stays skipped until it is unplugged: that right does not come while it is in.
                ReportDiskProblem(
                    name, QStringLiteral("vendor SCSI commands not permitted: ") + m_scsi->LastError());
                m_notPermitted.insert(name);
                m_scsi->Close();
                m_diskName.clear();
                continue;
            }
            m_found = true;
            qCInfo(LogCategoryDeviceTarvo) << "Tarvo drive found:" << name;
        }
        m_reportedProblems.remove(name);
        // The desktop may mount the drive some time after it appeared.
        m_drivePath = m_disks->MountPoint(name);
        m_v1Flag = false;
        return true;
    }
    return NotFound(v1Seen);
}

bool TarvoMassStorageDetector::NotFound(bool v1Seen)
{
    ClearDetected();
    m_diskName.clear();
    m_drivePath.clear();
    // A vanished drive's device stays held while it is open; let it go.
    m_scsi->Close();
    if (v1Seen && !m_v1Flag) {
        qCInfo(LogCategoryDeviceTarvo) << "First-generation Tarvo key found; it is not supported";
        emit tarvoV1Found();
    }
    m_v1Flag = v1Seen;
    m_found = false;
    return false;
}

void TarvoMassStorageDetector::Reset()
{
    ClearDetected();
    m_v1Flag = false;
    m_found = false;
    m_diskName.clear();
    m_drivePath.clear();
    m_scsi->Close();
}

void TarvoMassStorageDetector::ClearV1Flag() { m_v1Flag = false; }

QStringList TarvoMassStorageDetector::GetKeyInfoLines()
{
    const QString transponder = m_scsi->ReadTransponderInfo();
    const QString key = m_scsi->ReadKeyInfo();
    if (key.isEmpty()) {
        return QStringList();
    }
    QStringList lines { key };
    if (!transponder.isEmpty()) {
        lines.append(transponder);
    }
    return lines;
}

void TarvoMassStorageDetector::LoadFirmwareFileToTarvo(const QString& FirmwareFileName)
{
    if (m_copier) {
        // Two copies onto the same file would spoil each other; the running one answers.
        qCWarning(LogCategoryDeviceUpgrade)
            << "Tarvo firmware copy of" << FirmwareFileName << "ignored: a copy is running";
        return;
    }
    if (!m_diskName.isEmpty()) {
        m_drivePath = m_disks->MountPoint(m_diskName);
    }
    if (m_drivePath.isEmpty()) {
        qCWarning(LogCategoryDeviceUpgrade) << "No mounted Tarvo drive to copy" << FirmwareFileName << "onto";
        emit UploadingDone(false);
        return;
    }

    m_copier = new FirmwareCopier(m_drivePath, FirmwareFileName);
    QPointer<TarvoMassStorageDetector> self(this);
    QEventLoop loop;
    connect(m_copier, &QThread::finished, &loop, &QEventLoop::quit);
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    m_copier->start();
    // The ping and the network go on while the copy runs.
    loop.exec();
    if (!self) {
        return;
    }
    m_copier->wait();
    const bool success = m_copier->Result();
    delete m_copier;
    m_copier = nullptr;
    emit UploadingDone(success);
}
