#pragma once

#include "platform/NamedSemaphore.h"

#include <QSharedMemory>
#include <QString>

// Keeps a second instance of the application from running for the same user. An 8-byte shared
// memory segment, never read or written, marks the running instance; a lock between processes
// serialises the check and the creation. The key files of both live in the user's runtime folder.
class SingleInstanceGuard {
public:
    explicit SingleInstanceGuard(const QString& key);
    ~SingleInstanceGuard();

    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    // True when this process now is the only instance.
    bool TryAcquire();

    // The lower-case hexadecimal SHA-1 of the UTF-8 bytes of key followed by those of suffix.
    static QString HashKey(const QString& key, const QString& suffix);

private:
    void Release();

    const QString m_key;
    const QString m_lockKey;
    const QString m_sharedMemoryKey;
    // The user's runtime folder, which holds the key files.
    const QString m_folder;
    QSharedMemory m_segment;
    NamedSemaphore m_lock;
};
