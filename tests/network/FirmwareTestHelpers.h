#pragma once

#include "app/Factory.h"
#include "core/File.h"
#include "core/Paths.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonObject>
#include <QSettings>
#include <QString>
#include <QtTest>

// Small helpers shared by the firmware download tests: files in the application folder, their MD5,
// the ledger and the back end's version answer.
namespace FirmwareTest {
inline QString Md5(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

inline void WriteAppFile(const QString& name, const QByteArray& data)
{
    QFile file(AppDirFile(name));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(data), data.size());
}

inline QByteArray ReadAppFile(const QString& name)
{
    QFile file(AppDirFile(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline QString Ledger(const QString& group, const QString& key)
{
    QSettings ledger(AppDirFile(QStringLiteral("firmwares.ini")), QSettings::IniFormat);
    return ledger.value(group + QLatin1Char('/') + key).toString();
}

inline void SetLedger(const QString& group, const QString& version, const QString& checksum)
{
    QSettings ledger(AppDirFile(QStringLiteral("firmwares.ini")), QSettings::IniFormat);
    ledger.setValue(group + QStringLiteral("/version"), version);
    ledger.setValue(group + QStringLiteral("/checksum"), checksum);
}

inline QJsonObject VersionAnswer(const QString& number, const QByteArray& file, const QString& url)
{
    return { { "number", number }, { "md5sum", Md5(file) }, { "url", url } };
}

// A disk that accepts fewer bytes than it says it wrote (a full or failing medium).
class ShortWriteFile : public File {
public:
    using File::File;
    qint64 Write(const QByteArray& data) override
    {
        File::Write(data.left(data.size() / 2));
        return data.size();
    }
};

// A file that can never be opened for writing.
class ReadOnlyFile : public File {
public:
    using File::File;
    bool Open(QIODevice::OpenMode mode) override
    {
        if (mode & QIODevice::WriteOnly) {
            return false;
        }
        return File::Open(mode);
    }
};

// The application's factory with a choice of broken files.
class FileFaultFactory : public Factory {
public:
    enum class Fault { None, ShortWrite, NotWritable };
    Fault fault = Fault::None;

    FileInterface* CreateFile(const QString& path) override
    {
        switch (fault) {
        case Fault::ShortWrite:
            return new ShortWriteFile(path);
        case Fault::NotWritable:
            return new ReadOnlyFile(path);
        case Fault::None:
            break;
        }
        return Factory::CreateFile(path);
    }
};
}
