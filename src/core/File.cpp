/*
 * Forwards the file operations to one QFile, so its rules apply: open before reading or writing.
 */
#include "core/File.h"

#include "core/LogCategories.h"

File::File(const QString& path)
    : FileInterface(path)
    , m_file(path)
{
    qCDebug(LogCategoryFactory) << "Created File";
}

File::~File() { qCDebug(LogCategoryFactory) << "Destroyed File"; }

bool File::Open(QIODevice::OpenMode mode) { return m_file.open(mode); }

bool File::Exists() const { return m_file.exists(); }

// An empty result can mean an empty file or a failed read.
QByteArray File::ReadAll() { return m_file.readAll(); }

void File::Close() { m_file.close(); }

qint64 File::Write(const QByteArray& data) { return m_file.write(data); }
