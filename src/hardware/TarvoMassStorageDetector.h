#pragma once

#include "hardware/DeviceBase.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class FirmwareCopier;
class RemovableDisksInterface;
class TarvoScsi;

// Finds the Tarvo among the machine's removable drives by the vendor and model texts it reports,
// tells a first-generation key apart (reported once per appearance), keeps the Tarvo drive open
// for its vendor SCSI commands and copies Tarvo firmware onto it. GUI thread, except the copy.
class TarvoMassStorageDetector : public DeviceBase {
    Q_OBJECT
public:
    // Uses the machine's own removable disks.
    explicit TarvoMassStorageDetector(QObject* parent = nullptr);
    TarvoMassStorageDetector(std::unique_ptr<RemovableDisksInterface> disks, QObject* parent = nullptr);
    ~TarvoMassStorageDetector() override;

    // Looks for the Tarvo drive; true when it is there.
    bool ScanDrives();
    // Forgets the drive and the flags, so that the next scan finds everything anew.
    void Reset();
    // Lets a first-generation key that shows up later be reported again.
    void ClearV1Flag();
    // The key information table, then the transponder table when the Tarvo holds a record.
    // Empty when the key information could not be read.
    QStringList GetKeyInfoLines();

    TarvoScsi* GetScsi() const { return m_scsi.get(); }
    // Where the Tarvo drive is mounted; empty while no Tarvo drive is known or it is not mounted.
    QString DrivePath() const { return m_drivePath; }
    // The Tarvo drive's kernel name ("sdb"); empty while none is known.
    QString DiskName() const { return m_diskName; }
    bool IsFound() const { return m_found; }
    bool IsV1Flagged() const { return m_v1Flag; }
    bool IsCopying() const { return m_copier != nullptr; }

public slots:
    // Copies the named file from the application folder onto the Tarvo drive; ends with
    // UploadingDone.
    void LoadFirmwareFileToTarvo(const QString& FirmwareFileName);

signals:
    void tarvoV1Found();
    void UploadingDone(bool Success);

private:
    bool NotFound(bool v1Seen);
    // Logs a problem with one disk when it is new, not at every scan.
    void ReportDiskProblem(const QString& name, const QString& problem);

    std::unique_ptr<RemovableDisksInterface> m_disks;
    std::unique_ptr<TarvoScsi> m_scsi;
    QString m_diskName;
    QString m_drivePath;
    bool m_v1Flag = false;
    bool m_found = false;
    FirmwareCopier* m_copier = nullptr;
    QHash<QString, QString> m_reportedProblems;
    // Tarvo drives whose commands the system refused, skipped while they stay plugged in.
    QSet<QString> m_notPermitted;
};
