/*
 * Declares the QFile-backed implementation that Factory::CreateFile returns.
 */
#pragma once

#include "core/FileInterface.h"

#include <QFile>

// A file on disk behind FileInterface.
class File : public FileInterface {
public:
    explicit File(const QString& path);
    ~File() override;

    bool Open(QIODevice::OpenMode mode) override;
    bool Exists() const override;
    QByteArray ReadAll() override;
    void Close() override;
    qint64 Write(const QByteArray& data) override;

private:
    // Its destructor closes the file, so deleting the File also ends an open session.
    QFile m_file;
};
