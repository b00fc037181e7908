#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "imaging/nstretchf/BitmapUtils.h"
#include "imaging/nstretchf/StretchKernels.h"

namespace {

// Where the assertions of this unit have always pointed; callers and logs know these texts.
constexpr const char* kAssertSource = "common\\BitmapUtils";

// The source cells under one target interval [lo, hi] of one axis and the length of each overlap.
struct TCoverage {
  std::vector<Integer> first;  // per target position: first source cell
  std::vector<Integer> count;  // per target position: number of cells
  std::vector<size_t> start;   // per target position: index into part
  std::vector<double> part;
};

// The overlap of cell [c, c + 1] with [lo, hi], as the four cases of the rule state it.
double Overlap(Integer c, double lo, double hi) {
  const bool after = c > lo, before = c + 1 < hi;
  if (after && before) return 1;
  if (!after && before) return static_cast<double>(static_cast<Extended>(c) + 1 - lo);
  if (after) return static_cast<double>(hi - static_cast<Extended>(c));
  return static_cast<double>(static_cast<Extended>(hi) - lo);
}

TCoverage Cover(Integer sourceExtent, Integer targetExtent, double step) {
  TCoverage c;
  c.first.resize(static_cast<size_t>(targetExtent));
  c.count.resize(static_cast<size_t>(targetExtent));
  c.start.resize(static_cast<size_t>(targetExtent));
  for (Integer t = 0; t < targetExtent; ++t) {
    const double lo = static_cast<double>(static_cast<Extended>(t) * step);
    // The interval is shortened by a millionth, so that a boundary on a whole position takes no sliver
    // of the next cell.
    const double hi = static_cast<double>(static_cast<Extended>(t + 1) * step - 1e-6L);
    const Integer a = static_cast<Integer>(std::max<Int64>(Trunc(std::floor(static_cast<Extended>(lo))), 0));
    // Never past the last cell, whatever the rounding of step.
    const Integer b = static_cast<Integer>(
        std::min<Int64>(Trunc(std::floor(static_cast<Extended>(hi))), Int64{sourceExtent} - 1));
    c.first[t] = a;
    c.count[t] = b >= a ? b - a + 1 : 0;
    c.start[t] = c.part.size();
    for (Integer i = a; i <= b; ++i) c.part.push_back(Overlap(i, lo, hi));
  }
  return c;
}

// Round with ties to even, as Round does, for a value that must land in a byte. Adding 2^63 leaves no
// fraction bits in the 64-bit mantissa, so the sum is rounded to an integer in the default mode, and the
// integer is the low part of that mantissa: no library call and no switch of the x87 rounding mode per
// channel.
inline Byte RoundToByte(Extended v) {
  if (!(v >= 0)) return 0;
  if (v >= 255.5L) return 255;
  if constexpr (std::numeric_limits<Extended>::digits == 64) {
    const Extended shifted = v + 0x1p63L;
    UInt64 mantissa;
    std::memcpy(&mantissa, &shifted, sizeof mantissa);
    return static_cast<Byte>(mantissa - (UInt64{1} << 63));
  } else {
    return static_cast<Byte>(Round(v));
  }
}

// Bytes as reals without an integer round trip through memory for each term.
struct TByteReals {
  Extended value[256];
  TByteReals() {
    for (int i = 0; i < 256; ++i) value[i] = i;
  }
};

}  // namespace

std::unique_ptr<TBitmap> ResizeBitmapAreaAverage(const TBitmap* bitmap, Integer newWidth, Integer newHeight) {
  const Integer w = bitmap ? bitmap->GetWidth() : 0, h = bitmap ? bitmap->GetHeight() : 0;
  if (!(w > 0 && h > 0)) RaiseAssertionFailed(kAssertSource, 942);
  if (newWidth < 1 || newHeight < 1) throw EInvalidGraphic(msg::kInvalidGraphic);
  const Single area =
      static_cast<Single>(static_cast<Extended>(Int64{w} * h) / static_cast<Extended>(newWidth) / newHeight);
  const double sx = static_cast<double>(static_cast<Extended>(w) / newWidth);
  const double sy = static_cast<double>(static_cast<Extended>(h) / newHeight);

  auto result = std::make_unique<TBitmap>(newWidth, newHeight, pf24bit);
  // A private 24-bit copy only where the source is of another format.
  std::unique_ptr<TBitmap> copy;
  const TBitmap* source = bitmap;
  if (bitmap->PixelFormat() != pf24bit) {
    copy = std::make_unique<TBitmap>();
    copy->Assign(const_cast<TBitmap*>(bitmap));
    copy->SetPixelFormat(pf24bit);
    source = copy.get();
  }
  const nstretchf::TPixelPlane from = nstretchf::PlaneOf(*source);
  const nstretchf::TPixelPlane to = nstretchf::PlaneOf(*result);
  const TCoverage cols = Cover(w, newWidth, sx);
  const TCoverage rows = Cover(h, newHeight, sy);

  static const TByteReals real;
  const Extended* b = real.value;
  for (Integer y = 0; y < newHeight; ++y) {
    Byte* d = to.Row(y);
    for (Integer x = 0; x < newWidth; ++x) {
      double sum[3] = {0, 0, 0};
      const double* fxs = cols.part.data() + cols.start[x];
      const Integer c0 = cols.first[x], nc = cols.count[x];
      for (Integer i = 0; i < rows.count[y]; ++i) {
        const double fy = rows.part[rows.start[y] + i];
        const Byte* s = from.Row(rows.first[y] + i) + static_cast<size_t>(c0) * 3;
        for (Integer j = 0; j < nc; ++j, s += 3) {
          const Extended f = static_cast<Extended>(fxs[j]) * fy;
          sum[0] = static_cast<double>(sum[0] + f * b[s[0]]);
          sum[1] = static_cast<double>(sum[1] + f * b[s[1]]);
          sum[2] = static_cast<double>(sum[2] + f * b[s[2]]);
        }
      }
      for (int ch = 0; ch < 3; ++ch)
        d[3 * static_cast<size_t>(x) + ch] = RoundToByte(static_cast<Extended>(sum[ch]) / area);
    }
  }
  return result;
}
