#include "imaging/nstretchf/StretchKernels.h"

#include <algorithm>
#include <cstring>

#include "imaging/nstretchf/StretchBuffer.h"
#include "imaging/nstretchf/StretchVector.h"

namespace nstretchf {

namespace {

constexpr Integer kCubicScale = 0x100000;  // 2^20
constexpr Integer kCubicRound = 0x80000;
constexpr Integer kCubicMax = 0xFF00000;  // 255 * 2^20
constexpr Cardinal kWhole = 0x40000;      // one source pixel, 2^18
constexpr Cardinal kReduceRound = 0x20000;

void CheckSameOther(bool same) {
  if (!same) throw EInvalidGraphicOperation("Bitmap sizes do not match");
}

// y * 100 div divisor (+ offset), or nothing where the divisor is 0 (a single row or target row).
void ReportStep(Int64 step, Int64 divisor, Integer offset, TStretchProgressProc progress) {
  if (!progress || divisor <= 0) return;
  ReportStretchProgress(static_cast<Integer>(step * 100 / divisor) + offset, progress);
}

inline Byte CubicByte(Integer sum) {
  if (sum < 0) return 0;
  if (sum > kCubicMax) return 255;
  return static_cast<Byte>(sum >> 20);
}

// Bits 40..47 of sum * scale; saturated, so that a call outside the reduction contract cannot wrap white
// to black.
inline Byte ReducedByte(Cardinal sum, Cardinal scale) {
  const UInt64 v = (static_cast<UInt64>(sum) * scale) >> 40;
  return static_cast<Byte>(v > 255 ? 255 : v);
}

// The intermediate extent of a reduction too large for one pass: an integer multiple of the target, so
// that the last pass averages whole blocks, and at most kMaxReductionPerPass below the source.
Integer SplitExtent(Integer source, Integer target) {
  const Int64 factor = (static_cast<Int64>(source) + Int64{kMaxReductionPerPass} * target - 1) /
                       (Int64{kMaxReductionPerPass} * target);
  return static_cast<Integer>(factor * target);
}

bool NeedsSplit(Integer source, Integer target) {
  return static_cast<Int64>(source) > Int64{kMaxReductionPerPass} * target;
}

void EnlargeWidthRows(const TPixelPlane& source, const TPixelPlane& target,
                      const std::vector<TCubicTap>& taps, TStretchProgressProc progress) {
  const Integer sw = source.width, tw = target.width, h = source.height;
  // The row with its end pixels repeated (one on the left, two on the right): every tap then reads
  // directly, which is what clamping each tap index gives.
  std::vector<Byte> padded((static_cast<size_t>(sw) + 3) * 3 + kVectorSlack);
  const Int64 divisor = 2 * Int64{h} - 2;
  const bool vector = VectorCodeEnabled();
  std::vector<TPackedTap> packed;
  if (vector) {
    packed.reserve(taps.size());
    for (const TCubicTap& t : taps) packed.push_back(PackTap(t));
  }
  for (Integer y = 0; y < h; ++y) {
    const Byte* s = source.Row(y);
    Byte* p = padded.data();
    std::memcpy(p + 3, s, static_cast<size_t>(sw) * 3);
    std::memcpy(p, s, 3);
    const Byte* last = s + static_cast<size_t>(sw - 1) * 3;
    std::memcpy(p + static_cast<size_t>(sw + 1) * 3, last, 3);
    std::memcpy(p + static_cast<size_t>(sw + 2) * 3, last, 3);
    Byte* d = target.Row(y);
    Integer i = vector ? EnlargeRowVector(p, packed.data(), d, tw) : 0;
    for (; i < tw; ++i) {
      const TCubicTap& t = taps[i];
      const Byte* q = p + static_cast<size_t>(t.first + 1) * 3;
      const Integer w0 = t.weight[0], w1 = t.weight[1], w2 = t.weight[2], w3 = t.weight[3];
      for (int c = 0; c < 3; ++c)
        d[3 * static_cast<size_t>(i) + c] =
            CubicByte(kCubicRound + q[c] * w0 + q[3 + c] * w1 + q[6 + c] * w2 + q[9 + c] * w3);
    }
    ReportStep(y, divisor, 0, progress);
  }
}

void ReduceWidthRows(const TPixelPlane& source, const TPixelPlane& target, TStretchProgressProc progress) {
  const Integer tw = target.width, h = source.height;
  const std::vector<TBoundary> b = ReductionBoundaries(source.width, tw);
  const Cardinal scale = ReductionScale(source.width, tw);
  const Int64 divisor = 2 * Int64{h} - 2;
  for (Integer y = 0; y < h; ++y) {
    const Byte* s = source.Row(y);
    Byte* d = target.Row(y);
    for (Integer k = 0; k < tw; ++k) {
      const TBoundary lo = b[k], hi = b[k + 1];
      Cardinal sb = kReduceRound, sg = kReduceRound, sr = kReduceRound;
      if (lo.fraction != kWhole) {
        const Cardinal w = kWhole - lo.fraction;
        const Byte* p = s + static_cast<size_t>(lo.index) * 3;
        sb += p[0] * w;
        sg += p[1] * w;
        sr += p[2] * w;
      }
      // Whole pixels: their plain sum times 2^18 is the same 32-bit value as adding each times 2^18.
      Cardinal ab = 0, ag = 0, ar = 0;
      for (const Byte *p = s + (static_cast<size_t>(lo.index) + 1) * 3,
                      *e = s + static_cast<size_t>(hi.index) * 3;
           p < e; p += 3) {
        ab += p[0];
        ag += p[1];
        ar += p[2];
      }
      sb += ab << 18;
      sg += ag << 18;
      sr += ar << 18;
      if (hi.fraction != 0) {
        const Byte* p = s + static_cast<size_t>(hi.index) * 3;
        sb += p[0] * hi.fraction;
        sg += p[1] * hi.fraction;
        sr += p[2] * hi.fraction;
      }
      d[3 * static_cast<size_t>(k)] = ReducedByte(sb, scale);
      d[3 * static_cast<size_t>(k) + 1] = ReducedByte(sg, scale);
      d[3 * static_cast<size_t>(k) + 2] = ReducedByte(sr, scale);
    }
    ReportStep(y, divisor, 0, progress);
  }
}

void ReduceHeightRows(const TPixelPlane& source, const TPixelPlane& target, TStretchProgressProc progress) {
  const Integer th = target.height;
  const size_t n = static_cast<size_t>(target.width) * 3;
  const std::vector<TBoundary> b = ReductionBoundaries(source.height, th);
  const Cardinal scale = ReductionScale(source.height, th);
  std::vector<Cardinal> sums(n + kVectorSlack);
  const Int64 divisor = 2 * Int64{th} - 2;
  const bool vector = VectorCodeEnabled();
  Cardinal* sum = sums.data();
  for (Integer k = 0; k < th; ++k) {
    const TBoundary lo = b[k], hi = b[k + 1];
    const Cardinal first = lo.fraction != kWhole ? kWhole - lo.fraction : 0;
    const Byte* r0 = source.Row(std::min(lo.index, source.height - 1));
    size_t j = vector ? ReduceFirstRowVector(r0, first, sum, n) : 0;
    for (; j < n; ++j) sum[j] = kReduceRound + r0[j] * first;
    for (Integer r = lo.index + 1; r < hi.index; ++r) {
      const Byte* row = source.Row(r);
      j = vector ? AddWholeRowVector(row, sum, n) : 0;
      for (; j < n; ++j) sum[j] += static_cast<Cardinal>(row[j]) << 18;
    }
    if (hi.fraction != 0) {
      const Byte* row = source.Row(hi.index);
      j = vector ? AddPartRowVector(row, hi.fraction, sum, n) : 0;
      for (; j < n; ++j) sum[j] += row[j] * hi.fraction;
    }
    Byte* d = target.Row(k);
    j = vector ? StoreReducedVector(sum, scale, d, n) : 0;
    for (; j < n; ++j) d[j] = ReducedByte(sum[j], scale);
    ReportStep(k, divisor, 50, progress);
  }
}

void EnlargeHeightRows(const TPixelPlane& source, const TPixelPlane& target,
                       const std::vector<TCubicTap>& taps, TStretchProgressProc progress) {
  const Integer sh = source.height, th = target.height;
  const size_t n = static_cast<size_t>(target.width) * 3;
  const Int64 divisor = 2 * Int64{th} - 2;
  const bool vector = VectorCodeEnabled();
  ReportStretchProgress(50, progress);
  for (Integer y = 0; y < th; ++y) {
    const TCubicTap& t = taps[y];
    const Byte* r[4];
    for (int k = 0; k < 4; ++k) r[k] = source.Row(std::clamp(t.first + k, 0, sh - 1));
    Byte* d = target.Row(y);
    size_t j = vector ? EnlargeColumnsVector(r, t.weight, d, n) : 0;
    const Integer w0 = t.weight[0], w1 = t.weight[1], w2 = t.weight[2], w3 = t.weight[3];
    for (; j < n; ++j)
      d[j] = CubicByte(kCubicRound + r[0][j] * w0 + r[1][j] * w1 + r[2][j] * w2 + r[3][j] * w3);
    ReportStep(y, divisor, 50, progress);
  }
}

}  // namespace

TPixelPlane PlaneOf(TBitmap& bitmap) {
  if (bitmap.PixelFormat() != pf24bit) throw EInvalidGraphicOperation("Bitmap is not 24-bit");
  if (bitmap.GetEmpty()) return {nullptr, 0, bitmap.GetWidth(), bitmap.GetHeight()};
  return {bitmap.ScanLine(0), bitmap.RowBytes(), bitmap.GetWidth(), bitmap.GetHeight()};
}

TPixelPlane PlaneOf(const TBitmap& bitmap) { return PlaneOf(const_cast<TBitmap&>(bitmap)); }

std::vector<TCubicTap> CubicTaps(Integer sourceExtent, Integer targetExtent) {
  std::vector<TCubicTap> taps(static_cast<size_t>(std::max(targetExtent, 0)));
  const Int64 span = Int64{sourceExtent} - 1;
  const Extended divisor = static_cast<Extended>(Int64{targetExtent} - 1);
  for (Integer i = 0; i < targetExtent; ++i) {
    // First and last pixels of source and target coincide; a one-pixel target takes the first.
    const Extended pos = targetExtent > 1 ? static_cast<Extended>(span * i) / divisor : 0.0L;
    const std::array<Integer, 4> w = CubicWeights(kCubicScale, Frac(pos) + 1.0L);
    TCubicTap& t = taps[static_cast<size_t>(i)];
    t.first = TruncInt(pos) - 1;
    std::copy(w.begin(), w.end(), t.weight);
  }
  return taps;
}

std::vector<TBoundary> ReductionBoundaries(Integer sourceExtent, Integer targetExtent) {
  std::vector<TBoundary> b(static_cast<size_t>(std::max(targetExtent, 0)) + 1);
  for (Integer k = 0; k <= targetExtent; ++k) {
    const Extended p = static_cast<Extended>(Int64{sourceExtent} * k) / static_cast<Extended>(targetExtent);
    b[static_cast<size_t>(k)].index = TruncInt(p);
    b[static_cast<size_t>(k)].fraction = static_cast<Cardinal>(TruncInt(Frac(p) * 262144.0L + 0.5L));
  }
  return b;
}

Cardinal ReductionScale(Integer sourceExtent, Integer targetExtent) {
  const Int64 s =
      Trunc(4194304.0L / (static_cast<Extended>(sourceExtent) / static_cast<Extended>(targetExtent)) + 0.5L);
  if (s < 0 || s > static_cast<Int64>(UINT32_MAX)) throw ERangeError("Range check error");
  return static_cast<Cardinal>(s);
}

void EnlargeWidth(const TPixelPlane& source, const TPixelPlane& target, TStretchProgressProc progress) {
  CheckSameOther(source.height == target.height);
  const std::vector<TCubicTap> taps = CubicTaps(source.width, target.width);
  ReportStretchProgress(0, progress);
  if (source.width < 1) return;
  EnlargeWidthRows(source, target, taps, progress);
}

void ReduceWidth(const TPixelPlane& source, const TPixelPlane& target, TStretchProgressProc progress) {
  CheckSameOther(source.height == target.height);
  if (target.width < 1 || source.width < 1) return;
  if (NeedsSplit(source.width, target.width)) {
    TPixelBuffer step(SplitExtent(source.width, target.width), source.height);
    ReduceWidth(source, step.Plane(), nullptr);
    ReduceWidth(step.Plane(), target, progress);
    return;
  }
  ReportStretchProgress(0, progress);
  ReduceWidthRows(source, target, progress);
}

void EnlargeHeight(const TPixelPlane& source, const TPixelPlane& target, TStretchProgressProc progress) {
  CheckSameOther(source.width == target.width);
  const std::vector<TCubicTap> taps = CubicTaps(source.height, target.height);
  if (source.height < 1) return;
  EnlargeHeightRows(source, target, taps, progress);
}

void ReduceHeight(const TPixelPlane& source, const TPixelPlane& target, TStretchProgressProc progress) {
  CheckSameOther(source.width == target.width);
  if (target.height < 1 || source.height < 1) return;
  if (NeedsSplit(source.height, target.height)) {
    TPixelBuffer step(source.width, SplitExtent(source.height, target.height));
    ReduceHeight(source, step.Plane(), nullptr);
    ReduceHeight(step.Plane(), target, progress);
    return;
  }
  ReportStretchProgress(0, progress);
  ReduceHeightRows(source, target, progress);
}

void StretchPlane(const TPixelPlane& source, const TPixelPlane& target, TStretchProgressProc progress) {
  auto widthPass = [&](const TPixelPlane& to) {
    if (source.width < to.width)
      EnlargeWidth(source, to, progress);
    else
      ReduceWidth(source, to, progress);
  };
  auto heightPass = [&](const TPixelPlane& from) {
    if (from.height < target.height)
      EnlargeHeight(from, target, progress);
    else
      ReduceHeight(from, target, progress);
  };
  if (source.width != target.width && source.height != target.height) {
    TPixelBuffer between(target.width, source.height);
    widthPass(between.Plane());
    heightPass(between.Plane());
  } else if (source.width != target.width) {
    widthPass(target);
  } else if (source.height != target.height) {
    heightPass(source);
  } else {
    CheckSameOther(true);
    const size_t n = static_cast<size_t>(source.width) * 3;
    for (Integer y = 0; y < source.height; ++y) std::memcpy(target.Row(y), source.Row(y), n);
  }
}

}  // namespace nstretchf
