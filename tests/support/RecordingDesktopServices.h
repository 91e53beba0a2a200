#pragma once

#include "platform/DesktopServicesInterface.h"

#include <QList>
#include <QUrl>

// Records what the code asked the desktop to open and opens nothing.
class RecordingDesktopServices : public DesktopServicesInterface {
public:
    bool OpenUrl(const QUrl& url) override
    {
        openedUrls.append(url);
        return result;
    }

    QList<QUrl> openedUrls;
    // What OpenUrl answers.
    bool result = true;
};
