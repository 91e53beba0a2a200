/*
 * Computes MD5 digests as hexadecimal text, from bytes in memory or from a file.
 */
#include "core/Md5.h"

#include <QCryptographicHash>
#include <QFile>

QString Md5Hex(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

QString FileMd5Hex(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    // A read error midway discards the partial digest.
    if (!hash.addData(&file)) {
        return {};
    }
    return QString::fromLatin1(hash.result().toHex());
}
