/*
 * Hands the URL to Qt and returns its answer unchanged.
 */
#include "platform/QtDesktopServices.h"

#include <QDesktopServices>

bool QtDesktopServices::OpenUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }
