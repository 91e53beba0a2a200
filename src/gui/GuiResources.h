#pragma once

// Registers the images of the gui library's resource file. The library is static, so its resource
// initialiser is only linked in when something calls it; the main window and the widget tests do.
void InitGuiResources();
