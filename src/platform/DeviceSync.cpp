/*
 * Flushes a file or a folder's entries to the device with fsync and reports failure as false plus
 * the system's error text. The text is written only on failure.
 */
#include "platform/DeviceSync.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
QString ErrnoText(int number) { return QString::fromLocal8Bit(std::strerror(number)); }
}

// The descriptor stays open and remains the caller's. An fsync interrupted by a signal (EINTR) is
// repeated, since that is not a device error.
bool SyncFileToDevice(int fileDescriptor, QString& error)
{
    int result;
    do {
        result = ::fsync(fileDescriptor);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        error = ErrnoText(errno);
        return false;
    }
    return true;
}

bool SyncFolderToDevice(const QString& folder, QString& error)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = ErrnoText(errno);
        return false;
    }
    int result;
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    // Saved before close(), which may overwrite errno. The value is meaningful only when result is
    // not 0.
    const int number = errno;
    ::close(fd);
    // Some file systems cannot sync a folder at all (EINVAL); their entries go out with the file.
    if (result != 0 && number != EINVAL) {
        error = ErrnoText(number);
        return false;
    }
    return true;
}
