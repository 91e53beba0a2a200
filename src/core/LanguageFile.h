#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// The binary language file: little-endian 32-bit signed integers, UTF-8 texts without terminator.
//   header value, language identifier, name length N, name (N bytes), entry count M,
//   M times: key length K, key (K bytes), value length V, value (V bytes).
// The reader takes nothing on trust: every length and count is checked against the bytes that
// are really there before anything is allocated or looped over.
struct LanguageFileContents {
    qint32 headerValue = 0;
    qint32 languageId = 0;
    QString displayName;
    QList<QPair<QString, QString>> entries;
};

namespace LanguageFile {
// Larger files are refused unread; real ones are a few tens of kilobytes.
constexpr qint64 MaximumSize = 16 * 1024 * 1024;

enum class Result_t { Ok, Unreadable, Empty, Corrupt };

// False with a reason when the data is not a complete language file.
bool Parse(const QByteArray& data, LanguageFileContents* contents, QString* error);

// Reads and parses the whole file at path. The reason is set for Corrupt (too large included).
Result_t Read(const QString& path, LanguageFileContents* contents, QString* error);
}
