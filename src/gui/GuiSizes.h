#pragma once

#include <QSize>

class QWidget;

// The main window's fixed sizes and the V9 device frame's place and size limits in it.
namespace GuiSizes {
inline constexpr QSize SmallWindowSize { 600, 650 };
inline constexpr QSize LargeWindowSize { 970, 600 };
void ApplyDeviceFrameGeometry(QWidget* widget);
}
