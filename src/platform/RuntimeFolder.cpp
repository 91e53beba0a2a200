#include "platform/RuntimeFolder.h"

#include <QDir>
#include <QStandardPaths>

QString PerUserRuntimeFolder()
{
    // Qt checks that the folder is owned by the user and closed to others, and answers empty when
    // it is not.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    }
    QDir().mkpath(folder);
    return folder;
}
