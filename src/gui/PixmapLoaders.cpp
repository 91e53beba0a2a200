/*
 * Turns image resources into pixmaps that carry a device pixel ratio, so that they keep their
 * logical size on dense screens. Vector images are drawn at the needed size, while bitmaps are
 * picked from variants by file name and scaled if no variant fits.
 */
#include "gui/PixmapLoaders.h"

#include "core/LogCategories.h"

#include <QGuiApplication>
#include <QPaintDevice>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <vector>

QPixmap RenderSvgPixmap(const QSize& size, const QString& path)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;

    QSvgRenderer renderer(path);
    if (!renderer.isValid()) {
        qCWarning(LogCategoryGeneral) << "Image" << path << "doesn't exist";
    }
    // The pixmap is sized in device pixels: 264 by 90 at a ratio of 1.5 gives 396 by 135. Its
    // ratio is set only after painting, so the painter works in those pixels and fills the whole
    // pixmap.
    QPixmap pixmap(static_cast<int>(std::round(size.width() * ratio)),
        static_cast<int>(std::round(size.height() * ratio)));
    pixmap.fill(Qt::transparent);
    if (renderer.isValid()) {
        QPainter painter(&pixmap);
        renderer.render(&painter);
    }
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

static QString VariantPath(const QString& path, qreal ratio)
{
    if (ratio <= 1.0) {
        return path;
    }
    return path + QStringLiteral("@") + QString::number(ratio, 'g', 6) + QStringLiteral("x");
}

QPixmap LoadScaledPixmap(const QPaintDevice* device, const QString& path)
{
    const qreal ratio = device ? device->devicePixelRatioF() : 1.0;
    const QString exactPath = VariantPath(path, ratio);
    QPixmap pixmap(exactPath);
    if (!pixmap.isNull()) {
        pixmap.setDevicePixelRatio(ratio);
        return pixmap;
    }

    // The resources carry whole-number variants only; a fractional ratio takes the nearest one,
    // the sharper of two equally near, and scales it, rather than showing nothing.
    std::vector<int> candidates { 1, 2, 3 };
    std::stable_sort(candidates.begin(), candidates.end(), [ratio](int a, int b) {
        const qreal da = std::abs(a - ratio);
        // At 1.5 the variants 1 and 2 are equally near, so the order is 2, 1, 3; at 1.25 it is 1,
        // 2, 3. One is added to both distances because qFuzzyCompare() is unreliable near zero.
        const qreal db = std::abs(b - ratio);
        return da < db || (qFuzzyCompare(da + 1.0, db + 1.0) && a > b);
    });
    for (const int variant : candidates) {
        const QString variantPath = VariantPath(path, variant);
        if (variantPath == exactPath) {
            continue;
        }
        QPixmap source(variantPath);
        if (source.isNull()) {
            continue;
        }
        // A 200 by 100 bitmap of variant 2 has a logical size of 100 by 50, which at 1.5 becomes
        // 150 by 75.
        const QSize logical = source.size() / variant;
        const QSize target(static_cast<int>(std::round(logical.width() * ratio)),
            static_cast<int>(std::round(logical.height() * ratio)));
        pixmap = source.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        pixmap.setDevicePixelRatio(ratio);
        return pixmap;
    }

    // No variant could be loaded, so the caller gets a null pixmap.
    qCWarning(LogCategoryGeneral) << "Image" << exactPath << "doesn't exist";
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}
