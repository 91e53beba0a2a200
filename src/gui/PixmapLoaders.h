#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

class QPaintDevice;

// Renders an SVG resource at a logical size, sharp at the primary screen's pixel ratio. A missing
// or broken resource gives a transparent pixmap of that size and one warning.
QPixmap RenderSvgPixmap(const QSize& size, const QString& path);

// Loads the bitmap variant ("name@2x") that matches the device's pixel ratio. At a ratio for which
// the resources hold no variant (1.25, 1.5) the nearest variant is scaled to that ratio.
QPixmap LoadScaledPixmap(const QPaintDevice* device, const QString& path);
