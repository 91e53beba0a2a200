#include "core/SingleInstanceGuard.h"

#include "core/LogCategories.h"
#include "platform/RuntimeFolder.h"

#include <QCryptographicHash>

namespace {
constexpr qsizetype SegmentSize = 8;
}

SingleInstanceGuard::SingleInstanceGuard(const QString& key)
    : m_key(key)
    , m_lockKey(HashKey(key, QStringLiteral("_memLockKey")))
    , m_sharedMemoryKey(HashKey(key, QStringLiteral("_sharedmemKey")))
    , m_folder(PerUserRuntimeFolder())
    , m_lock(m_folder + QLatin1Char('/') + m_lockKey)
{
    if (!m_lock.IsValid()) {
        // The check still runs, only unserialised against a second start at the same moment.
        qCWarning(LogCategoryGeneral)
            << "Cannot open the single-instance lock" << m_folder + QLatin1Char('/') + m_lockKey;
    }
    m_segment.setNativeKey(m_folder + QLatin1Char('/') + m_sharedMemoryKey);
    // A segment outlives a process that was killed. Attaching and detaching once removes it when
    // nobody else is attached; a running instance stays attached and keeps it.
    QSharedMemory stale;
    stale.setNativeKey(m_segment.nativeKey());
    if (stale.attach()) {
        stale.detach();
    }
}

SingleInstanceGuard::~SingleInstanceGuard() { Release(); }

bool SingleInstanceGuard::TryAcquire()
{
    // This object already holds the segment: asking again must not give it up.
    if (m_segment.isAttached()) {
        return true;
    }
    m_lock.Acquire();
    const bool otherInstance = m_segment.attach();
    if (otherInstance) {
        m_segment.detach();
    }
    m_lock.Release();
    if (otherInstance) {
        return false;
    }

    m_lock.Acquire();
    const bool created = m_segment.create(SegmentSize);
    m_lock.Release();
    if (created) {
        return true;
    }
    if (m_segment.error() != QSharedMemory::AlreadyExists) {
        // Not another instance: say what went wrong, since the start is refused all the same.
        qCWarning(LogCategoryGeneral)
            << "Cannot create the single-instance segment" << m_segment.errorString();
    }
    Release();
    return false;
}

void SingleInstanceGuard::Release()
{
    m_lock.Acquire();
    if (m_segment.isAttached()) {
        m_segment.detach();
    }
    m_lock.Release();
}

QString SingleInstanceGuard::HashKey(const QString& key, const QString& suffix)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(key.toUtf8() + suffix.toUtf8(), QCryptographicHash::Sha1).toHex());
}
