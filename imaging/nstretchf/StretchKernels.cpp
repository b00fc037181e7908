#include "imaging/nstretchf/StretchKernels.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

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
  return target >= 1 && static_cast<Int64>(source) > Int64{kMaxReductionPerPass} * target;
}

// The width pass of one row at a time; its tables are built once, before any pixel is written.
class TRowResampler {
 public:
  TRowResampler(Integer sourceWidth, Integer targetWidth)
      : sw_(sourceWidth),
        tw_(targetWidth),
        enlarge_(sourceWidth < targetWidth),
        vector_(VectorCodeEnabled()) {
    if (enlarge_) {
      taps_ = CubicTaps(sw_, tw_);
      if (vector_) {
        packed_.reserve(taps_.size());
        for (const TCubicTap& t : taps_) packed_.push_back(PackTap(t));
      }
      // The row with its end pixels repeated (one on the left, two on the right): every tap then reads
      // directly, which is what clamping each tap index gives.
      padded_.resize((static_cast<size_t>(sw_) + 3) * 3 + kVectorSlack);
    } else {
      bounds_ = ReductionBoundaries(sw_, tw_);
      scale_ = ReductionScale(sw_, tw_);
    }
  }

  void Run(const Byte* source, Byte* target) {
    if (sw_ < 1 || tw_ < 1) return;
    if (enlarge_)
      Enlarge(source, target);
    else
      Reduce(source, target);
  }

  // Rows first .. first + count - 1 of source into targets[0 .. count - 1].
  void RunRows(const TPixelPlane& source, Integer first, Integer count, Byte* const* targets) {
    if (sw_ < 1 || tw_ < 1) return;
    Integer i = 0;
    if (vector_ && !enlarge_)
      for (; i + 8 <= count; i += 8)
        if (!ReduceEightRowsVector(source.Row(first + i), source.stride, sw_, bounds_.data(), tw_, scale_,
                                   targets + i))
          break;
    for (; i < count; ++i) Run(source.Row(first + i), targets[i]);
  }

 private:
  void Enlarge(const Byte* s, Byte* d) {
    Byte* p = padded_.data();
    std::memcpy(p + 3, s, static_cast<size_t>(sw_) * 3);
    std::memcpy(p, s, 3);
    const Byte* last = s + static_cast<size_t>(sw_ - 1) * 3;
    std::memcpy(p + static_cast<size_t>(sw_ + 1) * 3, last, 3);
    std::memcpy(p + static_cast<size_t>(sw_ + 2) * 3, last, 3);
    Integer i = vector_ ? EnlargeRowVector(p, packed_.data(), d, tw_) : 0;
    for (; i < tw_; ++i) {
      const TCubicTap& t = taps_[i];
      const Byte* q = p + static_cast<size_t>(t.first + 1) * 3;
      const Integer w0 = t.weight[0], w1 = t.weight[1], w2 = t.weight[2], w3 = t.weight[3];
      for (int c = 0; c < 3; ++c)
        d[3 * static_cast<size_t>(i) + c] =
            CubicByte(kCubicRound + q[c] * w0 + q[3 + c] * w1 + q[6 + c] * w2 + q[9 + c] * w3);
    }
  }

  void Reduce(const Byte* s, Byte* d) const {
    const TBoundary* b = bounds_.data();
    for (Integer k = 0; k < tw_; ++k) {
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
      d[3 * static_cast<size_t>(k)] = ReducedByte(sb, scale_);
      d[3 * static_cast<size_t>(k) + 1] = ReducedByte(sg, scale_);
      d[3 * static_cast<size_t>(k) + 2] = ReducedByte(sr, scale_);
    }
  }

  Integer sw_, tw_;
  bool enlarge_;
  bool vector_;
  std::vector<TCubicTap> taps_;
  std::vector<TPackedTap> packed_;
  std::vector<Byte> padded_;
  std::vector<TBoundary> bounds_;
  Cardinal scale_ = 0;
};

// Rows of a plane as they are.
struct TPlaneRows {
  const TPixelPlane& plane;
  const Byte* operator()(Integer r) const { return plane.Row(r); }
};

// Width-pass rows made on demand, eight at a time, and kept while the height pass may still ask for
// them. The height pass asks for rows in rising order within a window of at most four, which never spans
// more than two groups, so each row is made once. The source may come as bands of rows stacked top to
// bottom.
class TResampledRows {
 public:
  TResampledRows(std::span<const TPixelPlane> bands, TRowResampler& resampler, Integer width)
      : bands_(bands), resampler_(resampler), stride_(static_cast<size_t>(width) * 3 + kVectorSlack) {
    for (const TPixelPlane& b : bands_) height_ += b.height;
    rows_.resize(stride_ * kGroup * 2);
  }
  const Byte* operator()(Integer r) {
    const Integer group = r / kGroup;
    const int half = group & 1;
    Byte* rows = rows_.data() + stride_ * kGroup * half;
    if (made_[half] != group) {
      const Integer first = group * kGroup, end = std::min(first + kGroup, height_);
      Byte* targets[kGroup];
      for (Integer i = 0; i < kGroup; ++i) targets[i] = rows + stride_ * i;
      Integer top = 0;
      for (const TPixelPlane& b : bands_) {
        const Integer lo = std::max(first, top), hi = std::min(end, top + b.height);
        if (lo < hi) resampler_.RunRows(b, lo - top, hi - lo, targets + (lo - first));
        top += b.height;
      }
      made_[half] = group;
    }
    return rows + stride_ * (r - group * kGroup);
  }

 private:
  static constexpr Integer kGroup = 8;
  std::span<const TPixelPlane> bands_;
  TRowResampler& resampler_;
  size_t stride_;
  Integer height_ = 0;
  std::vector<Byte> rows_;
  Integer made_[2] = {-1, -1};
};

// Target rows y0 .. y1 - 1 of the height pass.
template <typename Rows>
void EnlargeColumns(Rows&& rows, Integer sourceHeight, const TPixelPlane& target, Integer y0, Integer y1,
                    TStretchProgressProc progress) {
  const Integer th = target.height;
  const std::vector<TCubicTap> taps = CubicTaps(sourceHeight, th);
  const size_t n = static_cast<size_t>(target.width) * 3;
  const Int64 divisor = 2 * Int64{th} - 2;
  const bool vector = VectorCodeEnabled();
  ReportStretchProgress(50, progress);
  if (sourceHeight < 1) return;
  for (Integer y = y0; y < y1; ++y) {
    const TCubicTap& t = taps[y];
    const Byte* r[4];
    for (int k = 0; k < 4; ++k) r[k] = rows(std::clamp(t.first + k, 0, sourceHeight - 1));
    Byte* d = target.Row(y);
    size_t j = vector ? EnlargeColumnsVector(r, t.weight, d, n) : 0;
    const Integer w0 = t.weight[0], w1 = t.weight[1], w2 = t.weight[2], w3 = t.weight[3];
    for (; j < n; ++j)
      d[j] = CubicByte(kCubicRound + r[0][j] * w0 + r[1][j] * w1 + r[2][j] * w2 + r[3][j] * w3);
    ReportStep(y, divisor, 50, progress);
  }
}

template <typename Rows>
void ReduceColumns(Rows&& rows, Integer sourceHeight, const TPixelPlane& target, Integer y0, Integer y1,
                   TStretchProgressProc progress) {
  const Integer th = target.height;
  const size_t n = static_cast<size_t>(target.width) * 3;
  const std::vector<TBoundary> b = ReductionBoundaries(sourceHeight, th);
  const Cardinal scale = ReductionScale(sourceHeight, th);
  std::vector<Cardinal> sums(n + kVectorSlack);
  const Int64 divisor = 2 * Int64{th} - 2;
  const bool vector = VectorCodeEnabled();
  Cardinal* sum = sums.data();
  ReportStretchProgress(0, progress);
  for (Integer k = y0; k < y1; ++k) {
    const TBoundary lo = b[k], hi = b[k + 1];
    if (lo.fraction != kWhole) {
      const Cardinal first = kWhole - lo.fraction;
      const Byte* r0 = rows(lo.index);
      size_t j = vector ? ReduceFirstRowVector(r0, first, sum, n) : 0;
      for (; j < n; ++j) sum[j] = kReduceRound + r0[j] * first;
    } else {
      std::fill(sum, sum + n, kReduceRound);
    }
    for (Integer r = lo.index + 1; r < hi.index; ++r) {
      const Byte* row = rows(r);
      size_t j = vector ? AddWholeRowVector(row, sum, n) : 0;
      for (; j < n; ++j) sum[j] += static_cast<Cardinal>(row[j]) << 18;
    }
    if (hi.fraction != 0) {
      const Byte* row = rows(hi.index);
      size_t j = vector ? AddPartRowVector(row, hi.fraction, sum, n) : 0;
      for (; j < n; ++j) sum[j] += row[j] * hi.fraction;
    }
    Byte* d = target.Row(k);
    size_t j = vector ? StoreReducedVector(sum, scale, d, n) : 0;
    for (; j < n; ++j) d[j] = ReducedByte(sum[j], scale);
    ReportStep(k, divisor, 50, progress);
  }
}

// The width pass, row by row.
void ResampleRows(const TPixelPlane& source, const TPixelPlane& target, TStretchProgressProc progress) {
  TRowResampler resampler(source.width, target.width);
  ReportStretchProgress(0, progress);
  const Int64 divisor = 2 * Int64{source.height} - 2;
  for (Integer y = 0; y < source.height; y += 8) {
    const Integer count = std::min(8, source.height - y);
    Byte* targets[8];
    for (Integer i = 0; i < count; ++i) targets[i] = target.Row(y + i);
    resampler.RunRows(source, y, count, targets);
    for (Integer i = 0; i < count; ++i) ReportStep(y + i, divisor, 0, progress);
  }
}

void CopyRows(const TPixelPlane& source, const TPixelPlane& target) {
  const size_t n = static_cast<size_t>(source.width) * 3;
  for (Integer y = 0; y < source.height; ++y) std::memcpy(target.Row(y), source.Row(y), n);
}

}  // namespace

TPixelPlane PlaneOf(TBitmap& bitmap) {
  if (bitmap.PixelFormat() == pf24bit && !bitmap.GetEmpty()) bitmap.Bits();  // pixels of its own to write
  return PlaneOf(std::as_const(bitmap));
}

TPixelPlane PlaneOf(const TBitmap& bitmap) {
  if (bitmap.PixelFormat() != pf24bit) throw EInvalidGraphicOperation("Bitmap is not 24-bit");
  if (bitmap.GetEmpty()) return {nullptr, 0, bitmap.GetWidth(), bitmap.GetHeight()};
  return {const_cast<Byte*>(bitmap.ConstScanLine(0)), bitmap.RowBytes(), bitmap.GetWidth(),
          bitmap.GetHeight()};
}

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

// Each pass picks enlarging or reducing from the extents, so a call with the other routine's extents
// still gives the right image.
void EnlargeWidth(const TPixelPlane& source, const TPixelPlane& target, TStretchProgressProc progress) {
  ReduceWidth(source, target, progress);
}

void ReduceWidth(const TPixelPlane& source, const TPixelPlane& target, TStretchProgressProc progress) {
  CheckSameOther(source.height == target.height);
  if (source.width < 1 || target.width < 1) return;
  if (NeedsSplit(source.width, target.width)) {
    TPixelBuffer step(SplitExtent(source.width, target.width), source.height);
    ReduceWidth(source, step.Plane(), nullptr);
    ReduceWidth(step.Plane(), target, progress);
    return;
  }
  ResampleRows(source, target, progress);
}

void EnlargeHeight(const TPixelPlane& source, const TPixelPlane& target, TStretchProgressProc progress) {
  ReduceHeight(source, target, progress);
}

void ReduceHeight(const TPixelPlane& source, const TPixelPlane& target, TStretchProgressProc progress) {
  CheckSameOther(source.width == target.width);
  if (source.height < 1 || target.height < 1) return;
  if (source.height < target.height) {
    EnlargeColumns(TPlaneRows{source}, source.height, target, 0, target.height, progress);
    return;
  }
  if (NeedsSplit(source.height, target.height)) {
    TPixelBuffer step(source.width, SplitExtent(source.height, target.height));
    ReduceHeight(source, step.Plane(), nullptr);
    ReduceHeight(step.Plane(), target, progress);
    return;
  }
  ReduceColumns(TPlaneRows{source}, source.height, target, 0, target.height, progress);
}

void StretchPlane(const TPixelPlane& source, const TPixelPlane& target, TStretchProgressProc progress) {
  auto widthPass = [&](const TPixelPlane& to) {
    (source.width < to.width ? EnlargeWidth : ReduceWidth)(source, to, progress);
  };
  auto heightPass = [&](const TPixelPlane& from) {
    (from.height < target.height ? EnlargeHeight : ReduceHeight)(from, target, progress);
  };
  const bool widthChanges = source.width != target.width, heightChanges = source.height != target.height;
  if (!widthChanges && !heightChanges) {
    CopyRows(source, target);
  } else if (!heightChanges) {
    widthPass(target);
  } else if (!widthChanges) {
    heightPass(source);
  } else if (progress || NeedsSplit(source.width, target.width) || NeedsSplit(source.height, target.height)) {
    // The width pass runs whole before the height pass, as the progress reports describe.
    TPixelBuffer between(target.width, source.height);
    widthPass(between.Plane());
    heightPass(between.Plane());
  } else {
    StretchRows(std::span(&source, 1), target, 0, target.height);
  }
}

bool StretchesRows(Integer sourceWidth, Integer sourceHeight, const TPixelPlane& target) {
  return sourceWidth != target.width && sourceHeight != target.height &&
         !NeedsSplit(sourceWidth, target.width) && !NeedsSplit(sourceHeight, target.height);
}

// Both passes stream: each width-pass row is made when the height pass first needs it and is still in
// cache when used, so no plane of the whole source height between the passes is needed; the result is
// the same byte for byte.
void StretchRows(std::span<const TPixelPlane> bands, const TPixelPlane& target, Integer y0, Integer y1) {
  if (bands.empty()) return;
  Integer height = 0;
  for (const TPixelPlane& b : bands) height += b.height;
  if (!StretchesRows(bands.front().width, height, target))
    throw EInvalidGraphicOperation("Bitmap sizes do not match");
  y0 = std::max(y0, 0);
  y1 = std::min(y1, target.height);
  if (y0 >= y1) return;
  TRowResampler resampler(bands.front().width, target.width);
  TResampledRows rows(bands, resampler, target.width);
  if (height < target.height)
    EnlargeColumns(rows, height, target, y0, y1, nullptr);
  else
    ReduceColumns(rows, height, target, y0, y1, nullptr);
}

}  // namespace nstretchf
