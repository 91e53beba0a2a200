#pragma once

#include <QString>

// Pushes what was written to a file on a removable drive out to the device itself, so that the
// drive can be unplugged as soon as the write is reported done.
bool SyncFileToDevice(int fileDescriptor, QString& error);

// Pushes a folder's entries (a file just created or removed in it) out to the device.
bool SyncFolderToDevice(const QString& folder, QString& error);
