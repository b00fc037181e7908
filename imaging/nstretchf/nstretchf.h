#pragma once
// In-place resampling of 24-bit bitmaps for zoomed display, slideshow tiles and previews: first the width,
// then the height; each pass enlarges by four-tap cubic (Lagrange) interpolation or reduces by area
// averaging, all in integer fixed point.

#include <array>

#include "platform/graphics/Bitmap.h"

// Percentage done, 0 to 100.
using TStretchProgressProc = void (*)(Integer percent);

// Resizes bitmap in place; it is pf24bit afterwards. Nil and empty bitmaps are left as they are.
void StretchBitmap(TBitmap* bitmap, Integer newWidth, Integer newHeight);
void StretchBitmapWithProgress(TBitmap* bitmap, Integer newWidth, Integer newHeight,
                               TStretchProgressProc progress);

// One axis each: fill every pixel of target (pf24bit, already of the new size) from source (pf24bit); the
// other extent is equal in both.
void StretchWidthUp(const TBitmap& source, TBitmap& target, TStretchProgressProc progress);
void StretchWidthDown(const TBitmap& source, TBitmap& target, TStretchProgressProc progress);
void StretchHeightUp(const TBitmap& source, TBitmap& target, TStretchProgressProc progress);
void StretchHeightDown(const TBitmap& source, TBitmap& target, TStretchProgressProc progress);

// The four Lagrange weights for a position x (1 <= x < 2) relative to the first tap, each
// Trunc(value * scale + 0.5).
std::array<Integer, 4> CubicWeights(Integer scale, Extended x);

// Calls progress at most every 50 ms; percent 0 only restarts the clock.
void ReportStretchProgress(Integer percent, TStretchProgressProc progress);

// The millisecond tick source of the progress throttle; nullptr restores the system clock. Returns the
// previous source. Tests drive the throttle with it.
using TStretchTickSource = Cardinal (*)();
TStretchTickSource SetStretchTickSource(TStretchTickSource source);
