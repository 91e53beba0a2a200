#pragma once

#include <QUrl>

// Opens web pages, folders and files with the desktop's default handler.
class DesktopServicesInterface {
public:
    virtual ~DesktopServicesInterface() = default;

    // False when the desktop could not open the address.
    virtual bool OpenUrl(const QUrl& url) = 0;
};
