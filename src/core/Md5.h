#pragma once

#include <QByteArray>
#include <QString>

// Firmware and setup files are checked against the back end's "md5sum": lower-case hexadecimal.
QString Md5Hex(const QByteArray& data);

// The MD5 hex of the whole file at path, read in pieces; empty when it cannot be read.
QString FileMd5Hex(const QString& path);
