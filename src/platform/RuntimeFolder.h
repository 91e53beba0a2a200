#pragma once

#include <QString>

// A folder that belongs to the current user alone and is emptied when the user's session ends:
// $XDG_RUNTIME_DIR, or the fallback Qt makes below the temporary folder (owned by the user, mode
// 0700), or as a last resort the user's application data folder. Process-wide named objects (the
// single-instance guard) keep their key files here, so two users never share one.
QString PerUserRuntimeFolder();
