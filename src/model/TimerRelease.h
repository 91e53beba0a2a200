#pragma once

#include <QThread>
#include <QTimer>

// A timer is stopped and deleted only on its own thread: the owner may be destroyed on another
// thread, and then the timer goes once control is back in its event loop.
inline void ReleaseTimer(QTimer* timer)
{
    timer->setParent(nullptr);
    if (QThread::currentThread() == timer->thread()) {
        delete timer;
    } else {
        timer->deleteLater();
    }
}
