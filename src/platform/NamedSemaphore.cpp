/*
 * Keeps one descriptor on the key file open for the object's whole life, and takes and drops the
 * flock through it.
 */
#include "platform/NamedSemaphore.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

NamedSemaphore::NamedSemaphore(const QString& keyFile)
{
    const QByteArray path = QFile::encodeName(keyFile);
    // O_NOFOLLOW makes the open fail when the key file's own name is a symbolic link.
    do {
        m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (m_fd < 0 && errno == EINTR);
}

NamedSemaphore::~NamedSemaphore()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool NamedSemaphore::Acquire()
{
    if (m_fd < 0) {
        return false;
    }
    int result;
    do {
        result = ::flock(m_fd, LOCK_EX);
    } while (result < 0 && errno == EINTR);
    return result == 0;
}

bool NamedSemaphore::Release()
{
    if (m_fd < 0) {
        return false;
    }
    return ::flock(m_fd, LOCK_UN) == 0;
}
