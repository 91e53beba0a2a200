#pragma once

#include <QByteArray>

// Whether an image can be sent in blocks of `blockSize` bytes: not empty and a whole number of
// blocks. Says why in the log when it cannot.
bool FirmwareImageFitsBlocks(const QByteArray& image, int blockSize);
