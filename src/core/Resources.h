#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// Images built into the executable, below ":/res/".
QIcon ResourceIcon(const QString& name);
// An empty pixmap when the resource is missing.
QPixmap ResourcePixmap(const QString& name);
