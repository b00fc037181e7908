#include "imaging/nstretchf/nstretchf.h"

#include <cstring>

#include "imaging/nstretchf/StretchBuffer.h"
#include "imaging/nstretchf/StretchKernels.h"

using nstretchf::TPixelBuffer;
using nstretchf::TPixelPlane;

namespace {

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

void CopyInto(TBitmap& bitmap, const TPixelPlane& from) {
  ResizeStorage(bitmap, from.width, from.height);
  const TPixelPlane to = nstretchf::PlaneOf(bitmap);
  const size_t n = static_cast<size_t>(from.width) * 3;
  for (Integer y = 0; y < from.height; ++y) std::memcpy(to.Row(y), from.Row(y), n);
}

void WidthPass(const TPixelPlane& from, const TPixelPlane& to, TStretchProgressProc progress) {
  if (from.width < to.width)
    nstretchf::EnlargeWidth(from, to, progress);
  else
    nstretchf::ReduceWidth(from, to, progress);
}

void HeightPass(const TPixelPlane& from, const TPixelPlane& to, TStretchProgressProc progress) {
  if (from.height < to.height)
    nstretchf::EnlargeHeight(from, to, progress);
  else
    nstretchf::ReduceHeight(from, to, progress);
}

}  // namespace

std::array<Integer, 4> CubicWeights(Integer scale, Extended x) {
  const Extended s = scale;
  auto weight = [s](Extended v) { return TruncInt(v * s + 0.5L); };
  return {weight(-(x - 1) * (x - 2) * (x - 3) / 6), weight(x * (x - 2) * (x - 3) / 2),
          weight(-x * (x - 1) * (x - 3) / 2), weight(x * (x - 1) * (x - 2) / 6)};
}

void StretchBitmap(TBitmap* bitmap, Integer newWidth, Integer newHeight) {
  StretchBitmapWithProgress(bitmap, newWidth, newHeight, nullptr);
}

void StretchBitmapWithProgress(TBitmap* bitmap, Integer newWidth, Integer newHeight,
                               TStretchProgressProc progress) {
  if (!bitmap || bitmap->GetEmpty()) return;
  if (newWidth < 1 || newHeight < 1) throw EInvalidGraphic(msg::kInvalidGraphic);
  if (bitmap->PixelFormat() != pf24bit) {
    bitmap->SetPixelFormat(pf24bit);
    DeleteObject(bitmap->ReleasePalette());
  }
  const Integer width = bitmap->GetWidth(), height = bitmap->GetHeight();
  // Each pass writes into storage of its own; the bitmap takes the result only once the pass is done,
  // so a failing pass leaves it as it was before that pass.
  if (newWidth != width && newHeight != height) {
    TPixelBuffer between(newWidth, height);
    WidthPass(nstretchf::PlaneOf(*bitmap), between.Plane(), progress);
    try {
      ResizeStorage(*bitmap, newWidth, newHeight);
      HeightPass(between.Plane(), nstretchf::PlaneOf(*bitmap), progress);
    } catch (...) {
      try {
        CopyInto(*bitmap, between.Plane());
      } catch (...) {
      }
      throw;
    }
  } else if (newWidth != width) {
    TPixelBuffer result(newWidth, height);
    WidthPass(nstretchf::PlaneOf(*bitmap), result.Plane(), progress);
    CopyInto(*bitmap, result.Plane());
  } else if (newHeight != height) {
    TPixelBuffer result(width, newHeight);
    HeightPass(nstretchf::PlaneOf(*bitmap), result.Plane(), progress);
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
