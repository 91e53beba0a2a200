#pragma once

#include <QString>
#include <QThread>

// Copies a downloaded Tarvo firmware file from the application folder onto the Tarvo drive, where
// the Tarvo takes it from the root under a fixed name. Runs on its own thread and touches only its
// own members and the file system; read the result after the thread has finished.
class FirmwareCopier : public QThread {
    Q_OBJECT
public:
    static const QString TARGET_FILE_NAME;

    FirmwareCopier(const QString& drivePath, const QString& firmwareFileName, QObject* parent = nullptr);
    ~FirmwareCopier() override;

    bool Result() const { return m_result; }

protected:
    void run() override;

private:
    bool RemoveOldTarget(const QString& target);
    bool CopyToDrive(const QString& source, const QString& target);

    const QString m_drivePath;
    const QString m_firmwareFileName;
    // Resolved on the creating thread: the application folder is not the worker's to read.
    const QString m_sourcePath;
    bool m_result = false;
};
