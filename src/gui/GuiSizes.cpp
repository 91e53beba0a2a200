#include "gui/GuiSizes.h"

#include <QWidget>

namespace GuiSizes {

void ApplyDeviceFrameGeometry(QWidget* widget)
{
    if (!widget) {
        return;
    }
    // At most 970 x 520; in the window's layout it gives up height to an open message bar (its
    // contents scroll) rather than reaching under the window's edge.
    widget->setMinimumSize(970, 0);
    widget->setMaximumSize(970, 520);
    widget->resize(970, 520);
    widget->move(0, 80);
}

} // namespace GuiSizes
