#pragma once

// Registers the timer screens' images (a static library's resources need it once per process).
void InitTimerViewResources();
