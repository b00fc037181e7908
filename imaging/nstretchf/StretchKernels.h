#pragma once
// The resampling passes over plain 24-bit pixel planes, so that a caller can resample a rectangle of a
// larger bitmap straight into another without copying it out first.

#include <cstddef>
#include <span>
#include <vector>

#include "imaging/nstretchf/nstretchf.h"

namespace nstretchf {

// 24-bit pixels (blue, green, red), rows `stride` bytes apart, row 0 at `bits`.
struct TPixelPlane {
  Byte* bits = nullptr;
  std::ptrdiff_t stride = 0;
  Integer width = 0;
  Integer height = 0;
  Byte* Row(Integer y) const { return bits + static_cast<std::ptrdiff_t>(y) * stride; }
};

// The whole of a pf24bit bitmap.
TPixelPlane PlaneOf(TBitmap& bitmap);
TPixelPlane PlaneOf(const TBitmap& bitmap);  // read only, whatever the type says

// Cubic taps of one target position: source pixels first .. first + 3 (clamped to the source at the
// ends) with weights scaled by 2^20.
struct TCubicTap {
  Integer first;
  Integer weight[4];
};
std::vector<TCubicTap> CubicTaps(Integer sourceExtent, Integer targetExtent);

// Reduction boundary k: source position sourceExtent * k / targetExtent as a whole index and a
// fraction scaled by 2^18 (0 .. 0x40000). targetExtent + 1 entries.
struct TBoundary {
  Integer index;
  Cardinal fraction;
};
std::vector<TBoundary> ReductionBoundaries(Integer sourceExtent, Integer targetExtent);
// Target / source scaled by 2^22, rounded.
Cardinal ReductionScale(Integer sourceExtent, Integer targetExtent);

// A target pixel of one reducing pass may cover at most this many source pixels; the 32-bit sums hold
// 255 * 2^18 * 64 + 2^17. Larger reductions run as several passes.
constexpr Integer kMaxReductionPerPass = 64;

// One axis; the other extent of source and target must be equal. Progress as the bitmap passes report
// it (width 0..50, height 50..100).
void EnlargeWidth(const TPixelPlane& source, const TPixelPlane& target, TStretchProgressProc progress);
void ReduceWidth(const TPixelPlane& source, const TPixelPlane& target, TStretchProgressProc progress);
void EnlargeHeight(const TPixelPlane& source, const TPixelPlane& target, TStretchProgressProc progress);
void ReduceHeight(const TPixelPlane& source, const TPixelPlane& target, TStretchProgressProc progress);

// Width then height, as StretchBitmap does, from source into target (which may be a part of another
// bitmap); same result byte for byte. Source and target must not overlap.
void StretchPlane(const TPixelPlane& source, const TPixelPlane& target, TStretchProgressProc progress);

// Whether StretchRows can make a target of this size from a source of that size: both extents change and
// each pass is a single one.
bool StretchesRows(Integer sourceWidth, Integer sourceHeight, const TPixelPlane& target);
// Rows y0 .. y1 - 1 of what StretchPlane writes into target, from a source given as bands of rows stacked
// top to bottom (all of one width), holding only a few rows between the passes. Parts of one target may
// run on different threads at once. Only where StretchesRows holds.
void StretchRows(std::span<const TPixelPlane> bands, const TPixelPlane& target, Integer y0, Integer y1);

// Off: the portable loops only, whatever the processor offers. Returns the previous setting. Tests
// compare both paths with it.
bool SetStretchVectorCode(bool enabled);

}  // namespace nstretchf
