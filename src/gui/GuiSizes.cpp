#include "gui/GuiSizes.h"

#include <QWidget>

namespace GuiSizes {

void ApplyDeviceFrameGeometry(QWidget* widget)
{
    if (!widget) {
        return;
    }
    widget->setFixedSize(970, 520);
    widget->setMaximumSize(970, 520);
    widget->move(0, 80);
}

} // namespace GuiSizes
