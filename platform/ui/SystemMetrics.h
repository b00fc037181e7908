#pragma once
// GetSystemMetrics with fixed defaults (96 pixels per inch, frame 4, caption 23, menu 20) that tests and
// the window layer may replace; the screen size comes from the primary monitor, the virtual screen is
// the box around all monitors, and the maximum track size (the largest window) is the virtual screen
// plus the frame on both sides.

#include "platform/core/Pascal.h"

constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXVSCROLL = 2, SM_CYHSCROLL = 3, SM_CYCAPTION = 4,
              SM_CXBORDER = 5, SM_CYBORDER = 6, SM_CXDLGFRAME = 7, SM_CYDLGFRAME = 8, SM_CYMENU = 15,
              SM_CXFULLSCREEN = 16, SM_CYFULLSCREEN = 17, SM_CXFRAME = 32, SM_CYFRAME = 33,
              SM_CXMAXTRACK = 59, SM_CYMAXTRACK = 60, SM_CXVIRTUALSCREEN = 78, SM_CYVIRTUALSCREEN = 79,
              SM_CMONITORS = 80;

Integer GetSystemMetrics(int index);
// Replaces one value (for example a measured caption height); ResetSystemMetrics restores the defaults.
void SetSystemMetric(int index, Integer value);
void ResetSystemMetrics();
Integer ScreenPixelsPerInch();  // 96
// Takes the frame, caption and menu-bar sizes from a mapped window once the window manager has framed
// it (margins of zero, as without a window manager, change nothing). Values set by SetSystemMetric win.
void MeasureWindowMetrics(Integer frameLeft, Integer frameTop, Integer frameBottom, Integer menuBarHeight);
