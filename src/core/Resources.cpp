/*
 * Loads icons and pixmaps from the embedded resources, building each path from the bare name.
 */
#include "core/Resources.h"

#include <QImage>

namespace {
QString ResourcePath(const QString& name) { return QStringLiteral(":/res/") + name; }
}

QIcon ResourceIcon(const QString& name) { return QIcon(ResourcePath(name)); }

QPixmap ResourcePixmap(const QString& name) { return QPixmap::fromImage(QImage(ResourcePath(name))); }
