#include "VistrelTimer/View/TimerViewResources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must not be used inside a namespace.
static void InitTimerViewResourcesOutsideNamespace() { Q_INIT_RESOURCE(timerview); }

void InitTimerViewResources()
{
    static const bool done = [] {
        InitTimerViewResourcesOutsideNamespace();
        return true;
    }();
    Q_UNUSED(done)
}
