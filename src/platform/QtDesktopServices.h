#pragma once

#include "platform/DesktopServicesInterface.h"

// The desktop's default handlers through QDesktopServices (xdg-open underneath on Linux).
class QtDesktopServices : public DesktopServicesInterface {
public:
    bool OpenUrl(const QUrl& url) override;
};
