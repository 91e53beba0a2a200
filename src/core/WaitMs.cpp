#include "core/WaitMs.h"

#include <QEventLoop>
#include <QTimer>

void WaitMs(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds < 0 ? 0 : milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}
