/*
 * Registers the gui resources on the first call; later calls do nothing.
 */
#include "gui/GuiResources.h"

#include <QtGlobal>

static void InitResourcesOutsideNamespace() { Q_INIT_RESOURCE(gui); }

void InitGuiResources()
{
    static const bool done = [] {
        InitResourcesOutsideNamespace();
        return true;
    }();
    Q_UNUSED(done)
}
