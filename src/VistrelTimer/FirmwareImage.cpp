/*
 * Checks a firmware image's size before an upgrade and logs the reason for a refusal.
 */
#include "VistrelTimer/FirmwareImage.h"

#include "core/LogCategories.h"

bool FirmwareImageFitsBlocks(const QByteArray& image, int blockSize)
{
    // Needs its own test, because a size of 0 would pass the remainder test below.
    if (image.isEmpty()) {
        qCWarning(LogCategoryDeviceUpgrade) << "Not starting the upgrade; firmware file is empty";
        return false;
    }
    // blockSize must not be 0. With blocks of 128 bytes, 1024 bytes pass and 1000 do not.
    if (image.size() % blockSize != 0) {
        qCWarning(LogCategoryDeviceUpgrade)
            << "Not starting the upgrade; firmware file size is incorrectly not aligned to " << blockSize
            << "bytes";
        return false;
    }
    return true;
}
