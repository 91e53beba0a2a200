/*
 * Turns a binary language file into a LanguageFileContents, or reports why it can't. Read handles
 * the file, its size limits and short reads, then passes the bytes to Parse, which walks them once
 * from front to back through a Reader. The Reader's position is the only parsing state, so fields
 * must be read in exactly the order they are stored, and the first failed read ends the parse.
 */
#include "core/LanguageFile.h"

#include <QFile>

namespace {

// A forward-only cursor over the data. A failed ReadText may already have consumed the length, so
// reading must not go on after a failure.
class Reader {
public:
    explicit Reader(const QByteArray& data)
        : m_data(data)
    {
    }

    qint64 Remaining() const { return m_data.size() - m_position; }

    bool ReadInt(qint32* value)
    {
        if (Remaining() < 4) {
            return false;
        }
        const auto* bytes = reinterpret_cast<const uchar*>(m_data.constData() + m_position);
        // Assembled byte by byte, so the result depends on neither the machine's byte order nor
        // alignment. Bytes 11 04 00 00 in hexadecimal give 17 + 4 * 256 = 1041. The casts come
        // before the shifts because a byte would otherwise be promoted to signed int, where a
        // shift by 24 can overflow.
        const quint32 raw = quint32(bytes[0]) | (quint32(bytes[1]) << 8) | (quint32(bytes[2]) << 16)
            | (quint32(bytes[3]) << 24);
        *value = static_cast<qint32>(raw);
        m_position += 4;
        return true;
    }

    // A length-prefixed UTF-8 text whose length must be non-negative and fit the data left.
    bool ReadText(QString* text)
    {
        qint32 length = 0;
        if (!ReadInt(&length) || length < 0 || length > Remaining()) {
            return false;
        }
        *text = QString::fromUtf8(m_data.constData() + m_position, length);
        m_position += length;
        return true;
    }

private:
    // A reference, not a copy: the array must outlive the Reader.
    const QByteArray& m_data;
    qint64 m_position = 0;
};

// Always returns false, so callers can report and leave in one statement; a null error pointer is
// allowed.
bool Fail(QString* error, const char* reason)
{
    if (error) {
        *error = QString::fromLatin1(reason);
    }
    return false;
}

}

namespace LanguageFile {

bool Parse(const QByteArray& data, LanguageFileContents* contents, QString* error)
{
    Reader reader(data);
    // Filled locally and moved out only at the end, so a failed parse leaves the caller's contents
    // untouched.
    LanguageFileContents read;
    if (!reader.ReadInt(&read.headerValue) || !reader.ReadInt(&read.languageId)) {
        return Fail(error, "truncated header");
    }
    if (!reader.ReadText(&read.displayName)) {
        return Fail(error, "display name runs past the end");
    }
    qint32 signedCount = 0;
    if (!reader.ReadInt(&signedCount)) {
        return Fail(error, "entry count missing");
    }
    // The count is unsigned in the file; every entry takes at least its two lengths.
    const quint32 count = static_cast<quint32>(signedCount);
    // With 80 bytes left, 10 entries can fit and 11 are refused. A stored -1 becomes 4294967295
    // and is refused too. Without this test, reserve below could ask for a huge amount of memory
    // on the word of a damaged file.
    if (count > reader.Remaining() / 8) {
        return Fail(error, "entry count larger than the file can hold");
    }
    read.entries.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        QString key;
        QString value;
        if (!reader.ReadText(&key)) {
            return Fail(error, "entry key runs past the end");
        }
        if (!reader.ReadText(&value)) {
            return Fail(error, "entry value runs past the end");
        }
        read.entries.append({ key, value });
    }
    *contents = std::move(read);
    // Bytes after the last entry are ignored.
    return true;
}

Result_t Read(const QString& path, LanguageFileContents* contents, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return Result_t::Unreadable;
    }
    const qint64 size = file.size();
    if (size == 0) {
        return Result_t::Empty;
    }
    // Tested before reading, so an oversized file is never loaded into memory.
    if (size > MaximumSize) {
        Fail(error, "larger than a language file can be");
        return Result_t::Corrupt;
    }
    const QByteArray data = file.read(size);
    // A short read is reported as Unreadable, with no reason set, and not parsed as if the file
    // were damaged.
    if (data.size() != size) {
        return Result_t::Unreadable;
    }
    return Parse(data, contents, error) ? Result_t::Ok : Result_t::Corrupt;
}

}
