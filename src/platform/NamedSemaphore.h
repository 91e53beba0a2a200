#pragma once

#include <QString>

// A named lock between the processes of one user, for short critical sections: an exclusive
// advisory lock (flock) on a key file. The kernel drops the lock when its holder ends, so a process
// that crashes inside the section never blocks the next one, and nothing stays behind to clean up.
// Not nestable within one object.
class NamedSemaphore {
public:
    // keyFile is created when missing (mode 0600) and kept for the next process.
    explicit NamedSemaphore(const QString& keyFile);
    ~NamedSemaphore();

    NamedSemaphore(const NamedSemaphore&) = delete;
    NamedSemaphore& operator=(const NamedSemaphore&) = delete;

    bool IsValid() const { return m_fd >= 0; }
    // Blocks until the lock is held. False when the key file could not be opened.
    bool Acquire();
    bool Release();

private:
    int m_fd = -1;
};
