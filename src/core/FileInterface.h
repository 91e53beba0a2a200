/*
 * Abstracts one file, named at construction, so that callers can run against something other than
 * a disk. The order is Open, then ReadAll or Write, then Close.
 */
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

class FileInterface {
public:
    explicit FileInterface(const QString& path)
        : m_path(path)
    {
    }
    virtual ~FileInterface() = default;

    virtual bool Open(QIODevice::OpenMode mode) = 0;
    virtual bool Exists() const = 0;
    virtual QByteArray ReadAll() = 0;
    virtual void Close() = 0;
    // Bytes written, negative on failure.
    virtual qint64 Write(const QByteArray& data) = 0;

    // The path as given, neither resolved nor checked.
    const QString& Path() const { return m_path; }

protected:
    QString m_path;
};
