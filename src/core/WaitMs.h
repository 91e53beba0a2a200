#pragma once

// Blocks the caller for the given time while the thread's event loop keeps delivering events
// (signals, timers, replies, repaints). Needs a thread with an event dispatcher.
void WaitMs(int milliseconds);
