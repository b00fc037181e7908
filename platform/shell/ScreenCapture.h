#pragma once
// A copy of what a monitor shows, from the X root window.

#include <functional>

class TBitmap;

// Monitor index in the order of Monitors(); false (out untouched) for a missing monitor or an empty or
// failed capture.
bool CaptureMonitor(int index, TBitmap& out);
// Tests replace the capture (nullptr restores the screen's).
void SetCaptureSource(std::function<bool(int index, TBitmap& out)> source);
