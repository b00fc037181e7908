/*
 * Resizes 24-bit bitmaps in place and offers the four one-axis passes as separate calls. The
 * in-place path first brings the bitmap to pf24bit, then keeps either the old or the new pixels in
 * a buffer of their own and lets StretchPlane work from one plane to the other. The one-axis calls
 * check their arguments and go straight to the matching kernel.
 */
#include "imaging/nstretchf/nstretchf.h"

#include <cstring>
#include <utility>

#include "imaging/nstretchf/StretchBuffer.h"
#include "imaging/nstretchf/StretchKernels.h"

using nstretchf::TPixelBuffer;
using nstretchf::TPixelPlane;

namespace {

// sameOther is the caller's comparison of the extent its pass leaves alone: the height for width
// passes, the width for height passes.
void CheckPassArguments(const TBitmap& source, const TBitmap& target, bool sameOther) {
  if (source.PixelFormat() != pf24bit || target.PixelFormat() != pf24bit)
    throw EInvalidGraphicOperation("Bitmap is not 24-bit");
  if (!sameOther) throw EInvalidGraphicOperation("Bitmap sizes do not match");
}

// Gives bitmap fresh storage of the new size without copying its old pixels first.
void ResizeStorage(TBitmap& bitmap, Integer width, Integer height) {
  bitmap.SetSize(0, 0);
  bitmap.SetSize(width, height);
}

void CopyRows(const TPixelPlane& from, const TPixelPlane& to) {
  // Three bytes per pixel, without row padding, so the two planes may space their rows
  // differently.
  const size_t n = static_cast<size_t>(from.width) * 3;
  for (Integer y = 0; y < from.height; ++y) std::memcpy(to.Row(y), from.Row(y), n);
}

void CopyInto(TBitmap& bitmap, const TPixelPlane& from) {
  ResizeStorage(bitmap, from.width, from.height);
  CopyRows(from, nstretchf::PlaneOf(bitmap));
}

}  // namespace

std::array<Integer, 4> CubicWeights(Integer scale, Extended x) {
  const Extended s = scale;
  // Adding 0.5 before truncation rounds positive values to nearest and moves negative ones toward
  // zero. With scale 256 and x = 1.5 the weights are -15, 144, 144 and -15, so their sum, 258,
  // need not equal the scale.
  auto weight = [s](Extended v) { return TruncInt(v * s + 0.5L); };
  return {weight(-(x - 1) * (x - 2) * (x - 3) / 6), weight(x * (x - 2) * (x - 3) / 2),
          weight(-x * (x - 1) * (x - 3) / 2), weight(x * (x - 1) * (x - 2) / 6)};
}

void StretchBitmap(TBitmap* bitmap, Integer newWidth, Integer newHeight) {
  StretchBitmapWithProgress(bitmap, newWidth, newHeight, nullptr);
}

void StretchBitmapWithProgress(TBitmap* bitmap, Integer newWidth, Integer newHeight,
                               TStretchProgressProc progress) {
  // This comes before the size check, so a null or empty bitmap returns quietly even with a bad
  // size.
  if (!bitmap || bitmap->GetEmpty()) return;
  if (newWidth < 1 || newHeight < 1) throw EInvalidGraphic(msg::kInvalidGraphic);
  if (bitmap->PixelFormat() != pf24bit) {
    bitmap->SetPixelFormat(pf24bit);
    DeleteObject(bitmap->ReleasePalette());
  }
  const Integer width = bitmap->GetWidth(), height = bitmap->GetHeight();
  if (newWidth == width && newHeight == height) return;
  // The passes need the old pixels while they write the new ones: whichever of the two is smaller goes
  // into storage of its own. The bitmap takes the result only once it is complete, so a failure leaves
  // it as it was.
  if (Int64{width} * height <= Int64{newWidth} * newHeight) {
    // A tie also lands here: 100 x 100 to 200 x 50 is 10000 pixels both ways.
    TPixelBuffer old(width, height);
    CopyRows(nstretchf::PlaneOf(std::as_const(*bitmap)), old.Plane());
    try {
      ResizeStorage(*bitmap, newWidth, newHeight);
    } catch (...) {
      // ResizeStorage empties the bitmap before it allocates, so a failure there has already lost
      // the pixels; the saved copy puts them back. A second failure is swallowed so that the
      // caller sees the first one.
      try {
        CopyInto(*bitmap, old.Plane());
      } catch (...) {
      }
      throw;
    }
    nstretchf::StretchPlane(old.Plane(), nstretchf::PlaneOf(*bitmap), progress);
  } else {
    TPixelBuffer result(newWidth, newHeight);
    nstretchf::StretchPlane(nstretchf::PlaneOf(std::as_const(*bitmap)), result.Plane(), progress);
    CopyInto(*bitmap, result.Plane());
  }
}

void StretchWidthUp(const TBitmap& source, TBitmap& target, TStretchProgressProc progress) {
  CheckPassArguments(source, target, source.GetHeight() == target.GetHeight());
  nstretchf::EnlargeWidth(nstretchf::PlaneOf(source), nstretchf::PlaneOf(target), progress);
}

void StretchWidthDown(const TBitmap& source, TBitmap& target, TStretchProgressProc progress) {
  CheckPassArguments(source, target, source.GetHeight() == target.GetHeight());
  nstretchf::ReduceWidth(nstretchf::PlaneOf(source), nstretchf::PlaneOf(target), progress);
}

void StretchHeightUp(const TBitmap& source, TBitmap& target, TStretchProgressProc progress) {
  CheckPassArguments(source, target, source.GetWidth() == target.GetWidth());
  nstretchf::EnlargeHeight(nstretchf::PlaneOf(source), nstretchf::PlaneOf(target), progress);
}

void StretchHeightDown(const TBitmap& source, TBitmap& target, TStretchProgressProc progress) {
  CheckPassArguments(source, target, source.GetWidth() == target.GetWidth());
  nstretchf::ReduceHeight(nstretchf::PlaneOf(source), nstretchf::PlaneOf(target), progress);
}
