// The renderer's rules and pixel work: the part of the image a zoomed view reads, the filter, and the
// drawing of that part into the display buffer.
#include "viewer/view/Rendering.h"

#include <QThreadPool>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>
#include <functional>
#include <latch>
#include <memory>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "imaging/BigBitmap/BigBitmap.h"
#include "imaging/nstretchf/BitmapUtils.h"
#include "imaging/nstretchf/StretchBuffer.h"
#include "imaging/nstretchf/StretchKernels.h"
#include "platform/graphics/Canvas.h"

namespace {
constexpr Integer kPresets[] = {4, 8, 16, 25, 33, 50, 75, 100, 150, 200, 400, 800};
constexpr TMenuId kPresetItems[] = {mi::N41,  mi::N81,   mi::N161,  mi::N251,  mi::N331,  mi::N501,
                                    mi::N751, mi::N1001, mi::N1501, mi::N2001, mi::N4001, mi::N8001};
// Sources beyond this many pixels always take the plain stretched copy.
constexpr Integer kMaxFilteredSource = 40000;

Integer ToInteger(Int64 v) {
  if (v < INT32_MIN || v > INT32_MAX) throw ERangeError("Range check error");
  return static_cast<Integer>(v);
}

// Source extent that fills a view extent at scale e: Trunc(view / e) + 1.
Integer SourceExtent(Integer view, double e) { return ToInteger(Trunc(view / static_cast<Extended>(e)) + 1); }

// Step of one axis: the source start and extent, pulled back from the far edge and to the image when
// the image is smaller than the view.
void PlanAxis(Integer image, Integer pad, double e, Integer& origin, Integer& view, Integer& s, Integer& n,
              bool& reset) {
  s = origin;
  n = SourceExtent(view, e);
  if (Int64{s} + n > image) {
    // Pulled back so that the view ends at the padded edge. A view that holds the whole extent is
    // never pushed forward past its origin: its first columns would be lost at every scroll position.
    const Int64 back = Int64{image} + pad - n;
    s = ToInteger(n >= image ? std::min<Int64>(s, back) : back);
  }
  if (s < 0) {
    reset = true;
    origin = 0;
    view = ToInteger(Trunc(static_cast<Extended>(e) * image));
    n = ToInteger(Trunc(view / static_cast<Extended>(e)));
    s = 0;
  }
}

// A rectangle of a 24-bit bitmap as a pixel plane; it must lie inside the bitmap.
nstretchf::TPixelPlane SubPlane(const TBitmap& bitmap, Integer x, Integer y, Integer w, Integer h) {
  nstretchf::TPixelPlane p = nstretchf::PlaneOf(bitmap);
  p.bits = p.Row(y) + static_cast<std::ptrdiff_t>(x) * 3;
  p.width = w;
  p.height = h;
  return p;
}

bool InsideImage(const TRenderPlan& p, Integer w, Integer h) {
  return p.SourceX >= 0 && p.SourceY >= 0 && Int64{p.SourceX} + p.SourceWidth <= w &&
         Int64{p.SourceY} + p.SourceHeight <= h;
}

// The plan's source part copied into out (its size), with padColor where it reaches beyond the image.
void CopySourceInto(const TBitmap& image, const TRenderPlan& p, TColor padColor,
                    const nstretchf::TPixelPlane& out) {
  const TColor pad = ColorToRGB(padColor);
  const Byte fill[3] = {GetBValue(pad), GetGValue(pad), GetRValue(pad)};
  const Integer x0 = std::max(p.SourceX, 0), y0 = std::max(p.SourceY, 0);
  const Integer x1 = ToInteger(std::min<Int64>(Int64{p.SourceX} + p.SourceWidth, image.Width()));
  const Integer y1 = ToInteger(std::min<Int64>(Int64{p.SourceY} + p.SourceHeight, image.Height()));
  for (Integer y = 0; y < p.SourceHeight; ++y) {
    Byte* row = out.Row(y);
    const Integer iy = p.SourceY + y;
    Integer from = 0, to = 0;  // image columns copied, as part columns
    if (iy >= y0 && iy < y1 && x0 < x1) {
      from = x0 - p.SourceX;
      to = x1 - p.SourceX;
      std::memcpy(row + static_cast<size_t>(from) * 3, image.ConstScanLine(iy) + static_cast<size_t>(x0) * 3,
                  static_cast<size_t>(to - from) * 3);
    }
    for (Integer x = 0; x < p.SourceWidth; ++x) {
      if (x == from && to > from) {
        x = to - 1;
        continue;
      }
      std::memcpy(row + static_cast<size_t>(x) * 3, fill, 3);
    }
  }
}

std::unique_ptr<TBitmap> CopySource(const TBitmap& image, const TRenderPlan& p, TColor padColor) {
  auto part = std::make_unique<TBitmap>(p.SourceWidth, p.SourceHeight, pf24bit);
  CopySourceInto(image, p, padColor, nstretchf::PlaneOf(*part));
  return part;
}

// Copies the top-left of a resampled result into dest, clipped to dest.
void PutResult(const nstretchf::TPixelPlane& result, TBitmap& dest) {
  const Integer w = std::min(result.width, dest.Width()), h = std::min(result.height, dest.Height());
  for (Integer y = 0; y < h; ++y) std::memcpy(dest.ScanLine(y), result.Row(y), static_cast<size_t>(w) * 3);
  dest.Changed(&dest);
}

// Rows r0 .. r1 - 1, or columns c0 .. c1 - 1, of a plane.
nstretchf::TPixelPlane RowBand(const nstretchf::TPixelPlane& p, Integer r0, Integer r1) {
  return {p.Row(r0), p.stride, p.width, r1 - r0};
}
nstretchf::TPixelPlane ColumnBand(const nstretchf::TPixelPlane& p, Integer c0, Integer c1) {
  return {p.bits + static_cast<std::ptrdiff_t>(c0) * 3, p.stride, c1 - c0, p.height};
}

// Runs body(0) .. body(parts - 1) at once, body(0) on this thread and the others on the application's
// pool threads (kept between renders); the first exception is passed on once all have ended.
void RunParts(Integer parts, const std::function<void(Integer)>& body) {
  std::vector<std::exception_ptr> errors(static_cast<size_t>(parts));
  auto run = [&](Integer i) {
    try {
      body(i);
    } catch (...) {
      errors[static_cast<size_t>(i)] = std::current_exception();
    }
  };
  std::latch done(parts - 1);
  for (Integer i = 1; i < parts; ++i)
    QThreadPool::globalInstance()->start([&, i] {
      run(i);
      done.count_down();
    });
  run(0);
  done.wait();
  for (auto& e : errors)
    if (e) std::rethrow_exception(e);
}

// A buffer kept for the next render of the same size (up to a size) rather than taken fresh from the
// system each time: first touches of fresh memory cost as much as the resampling.
nstretchf::TPixelPlane KeptPlane(std::unique_ptr<nstretchf::TPixelBuffer>& kept, Integer width,
                                 Integer height, std::unique_ptr<nstretchf::TPixelBuffer>& own) {
  constexpr Int64 kKeptBytes = Int64{64} << 20;
  if (kept && kept->Plane().width == width && kept->Plane().height == height) return kept->Plane();
  own = std::make_unique<nstretchf::TPixelBuffer>(width, height);
  if (Int64{width} * height * 3 > kKeptBytes) return own->Plane();
  kept = std::move(own);
  return kept->Plane();
}
}  // namespace

namespace {
Integer StretchThreads(Int64 sourcePixels, const nstretchf::TPixelPlane& target) {
  constexpr Int64 kPixelsPerThread = 1 << 17;
  const Int64 work = std::max(sourcePixels, Int64{target.width} * target.height);
  const Integer cores = static_cast<Integer>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
  return static_cast<Integer>(std::min<Int64>(cores, work / kPixelsPerThread));
}

Integer Split(Integer extent, Integer parts, Integer i) {
  return static_cast<Integer>(Int64{extent} * i / parts);
}

// Rows r0 .. r1 - 1 of a source stacked from bands: each band's part through the width pass (a copy
// where the width stays) into the same rows of out.
void StretchBandRows(std::span<const nstretchf::TPixelPlane> bands, Integer r0, Integer r1,
                     const nstretchf::TPixelPlane& out) {
  Integer top = 0;
  for (const nstretchf::TPixelPlane& b : bands) {
    const Integer lo = std::max(r0, top), hi = std::min(r1, top + b.height);
    if (lo < hi) nstretchf::StretchPlane(RowBand(b, lo - top, hi - top), RowBand(out, lo, hi), nullptr);
    top += b.height;
  }
}

// The height pass in bands of columns, from middle (of target's width) into target.
void StretchColumns(const nstretchf::TPixelPlane& middle, const nstretchf::TPixelPlane& target,
                    Integer threads) {
  const Integer parts = std::max(1, std::min(threads, target.width));
  RunParts(parts, [&](Integer i) {
    const Integer c0 = Split(target.width, parts, i), c1 = Split(target.width, parts, i + 1);
    nstretchf::StretchPlane(ColumnBand(middle, c0, c1), ColumnBand(target, c0, c1), nullptr);
  });
}
}  // namespace

// Every pixel of the width pass depends only on its own row and every pixel of the height pass only on
// its own column, so the width pass runs in bands of rows and the height pass in bands of columns. Where
// both extents change in single passes, each thread makes a band of target rows from the few width-pass
// rows it reads, and no plane of the whole source height lies between the passes.
void ParallelStretch(std::span<const nstretchf::TPixelPlane> bands, const nstretchf::TPixelPlane& target) {
  if (bands.empty()) return;
  Integer height = 0;
  for (const nstretchf::TPixelPlane& b : bands) height += b.height;
  const Integer width = bands.front().width;
  const Integer threads = StretchThreads(Int64{width} * height, target);
  if (nstretchf::StretchesRows(width, height, target)) {
    const Integer parts = std::max(1, std::min(threads, target.height));
    RunParts(parts, [&](Integer i) {
      nstretchf::StretchRows(bands, target, Split(target.height, parts, i),
                             Split(target.height, parts, i + 1));
    });
    return;
  }
  const bool widthChanges = width != target.width, heightChanges = height != target.height;
  if (bands.size() == 1 && (threads < 2 || !(widthChanges || heightChanges))) {
    nstretchf::StretchPlane(bands.front(), target, nullptr);
    return;
  }
  // The width pass (a copy where the width stays) gathers the bands into one plane for the height pass;
  // a single band whose width stays is read as it is.
  thread_local std::unique_ptr<nstretchf::TPixelBuffer> keptBetween;
  std::unique_ptr<nstretchf::TPixelBuffer> between;
  nstretchf::TPixelPlane middle = bands.front();
  if (widthChanges || bands.size() > 1) {
    middle = heightChanges ? KeptPlane(keptBetween, target.width, height, between) : target;
    const Integer parts = std::max(1, std::min(threads, height));
    RunParts(parts, [&](Integer i) {
      StretchBandRows(bands, Split(height, parts, i), Split(height, parts, i + 1), middle);
    });
  }
  if (heightChanges) StretchColumns(middle, target, std::max(1, threads));
}

void ParallelStretch(const nstretchf::TPixelPlane& source, const nstretchf::TPixelPlane& target) {
  ParallelStretch(std::span(&source, 1), target);
}

namespace {
// The source may come in bands of rows stacked top to bottom (the strips of a big image).
void Resample(std::span<const nstretchf::TPixelPlane> source, const TRenderPlan& p, TBitmap& dest) {
  std::span<const nstretchf::TPixelPlane> from = source;
  std::unique_ptr<nstretchf::TPixelBuffer> ownTwice, own;
  nstretchf::TPixelPlane twice;
  if (p.TwoSteps) {
    thread_local std::unique_ptr<nstretchf::TPixelBuffer> keptTwice;
    twice =
        KeptPlane(keptTwice, ToInteger(Int64{p.DestWidth} * 2), ToInteger(Int64{p.DestHeight} * 2), ownTwice);
    ParallelStretch(source, twice);
    from = std::span(&twice, 1);
  }
  thread_local std::unique_ptr<nstretchf::TPixelBuffer> kept;
  const nstretchf::TPixelPlane result = KeptPlane(kept, p.DestWidth, p.DestHeight, own);
  ParallelStretch(from, result);
  PutResult(result, dest);
}

void Resample(const nstretchf::TPixelPlane& source, const TRenderPlan& p, TBitmap& dest) {
  Resample(std::span(&source, 1), p, dest);
}

void SetColorOnColor(TBitmap& dest) { SetStretchBltMode(dest.Canvas().Handle(), COLORONCOLOR); }

// StretchBlt (SRCCOPY, COLORONCOLOR) of a 24-bit rectangle to (0, 0, dw, dh) of a 24-bit bitmap, as a
// straight loop: destination pixel (c, r) takes source (sx + c * sw / dw, sy + r * sh / dh); pixels
// whose source lies outside the image are left as they are.
void StretchNearest(const TBitmap& image, const TRenderPlan& p, TBitmap& dest) {
  const Integer iw = image.Width(), ih = image.Height();
  const Integer cols = std::min(p.DestWidth, dest.Width()), rows = std::min(p.DestHeight, dest.Height());
  std::vector<size_t> xs;  // byte offsets in a source row, for columns c0 .. c0 + n - 1
  xs.reserve(static_cast<size_t>(std::max(cols, 0)));
  Integer c0 = -1;
  for (Integer c = 0; c < cols; ++c) {
    const Int64 sx = p.SourceX + Int64{c} * p.SourceWidth / p.DestWidth;
    if (sx >= 0 && sx < iw) {
      if (c0 < 0) c0 = c;
      xs.push_back(static_cast<size_t>(sx) * 3);
    } else if (c0 >= 0) {
      break;
    }
  }
  if (xs.empty()) return;
  const size_t n = xs.size();
  // Four-byte moves where both the read and the write stay inside their rows; the next pixel overwrites
  // the fourth byte.
  size_t quads = 0;
  while (quads + 1 < n && xs[quads] + 4 <= static_cast<size_t>(image.RowBytes())) ++quads;
  Int64 lastRow = -1;
  Byte* lastOut = nullptr;
  for (Integer r = 0; r < rows; ++r) {
    const Int64 sy = p.SourceY + Int64{r} * p.SourceHeight / p.DestHeight;
    if (sy < 0 || sy >= ih) continue;
    Byte* out = dest.ScanLine(r) + static_cast<size_t>(c0) * 3;
    if (sy == lastRow) {
      std::memcpy(out, lastOut, n * 3);
    } else {
      const Byte* in = image.ConstScanLine(static_cast<Integer>(sy));
      size_t i = 0;
      for (; i < quads; ++i) std::memcpy(out + 3 * i, in + xs[i], 4);
      for (; i < n; ++i) std::memcpy(out + 3 * i, in + xs[i], 3);
    }
    lastRow = sy;
    lastOut = out;
  }
  dest.Changed(&dest);
}
}  // namespace

Integer EdgePad(Integer zoom) {
  switch (zoom) {
    case 4:
      return 512;
    case 8:
      return 256;
    case 16:
      return 128;
    case 25:
      return 64;
    case 50:
      return 32;
    case 75:
      return 16;
    case 200:
      return 8;
    case 400:
      return 4;
    case 800:
      return 2;
    default:
      return 0;
  }
}

TRenderPlan PlanZoomedView(const TZoomedView& in) {
  TRenderPlan p;
  const double e = in.Big || in.FitZoom == 0.0 ? static_cast<double>(in.ZoomPercent / 100.0L)
                                               : static_cast<double>(in.FitZoom / 100.0L);
  p.Scale = e;
  Integer originX = in.OriginX, originY = in.OriginY;
  p.ViewWidth = in.ViewWidth;
  p.ViewHeight = in.ViewHeight;
  const Integer pad = in.Big ? 0 : EdgePad(in.ZoomPercent);
  PlanAxis(in.ImageWidth, in.HorzBarVisible ? pad : 0, e, originX, p.ViewWidth, p.SourceX, p.SourceWidth,
           p.OriginXReset);
  PlanAxis(in.ImageHeight, in.VertBarVisible ? pad : 0, e, originY, p.ViewHeight, p.SourceY, p.SourceHeight,
           p.OriginYReset);

  // Values of "CgExtendMode" other than 0 and 1 smooth nothing rather than draw nothing.
  const Integer extend = in.ExtendMode == 1 ? 1 : 0;
  p.Filter = in.ZoomPercent < 100 ? 1 : in.ZoomPercent > 100 ? extend : 0;
  if (p.SourceWidth > kMaxFilteredSource || p.SourceHeight > kMaxFilteredSource) p.Filter = 0;

  p.DestWidth = ToInteger(Trunc(static_cast<Extended>(e) * p.SourceWidth));
  p.DestHeight = ToInteger(Trunc(static_cast<Extended>(e) * p.SourceHeight));
  if (p.DestWidth == 0) {
    p.DestWidth = 1;
    if (!in.Big) ++p.SourceWidth;
  }
  if (p.DestHeight == 0) {
    p.DestHeight = 1;
    if (!in.Big) ++p.SourceHeight;
  }
  if (p.DestWidth < 2 || p.DestHeight < 2) p.Filter = 2;
  p.TwoSteps = in.ZoomPercent == 1;
  return p;
}

void DrawPlannedView(const TBitmap& image, const TRenderPlan& p, TColor padColor, TBitmap& dest) {
  if (p.SourceWidth < 1 || p.SourceHeight < 1 || image.GetEmpty()) return;
  const bool inside = InsideImage(p, image.Width(), image.Height());
  switch (p.Filter) {
    case 0: {
      // Destination pixels whose source lies beyond the image keep this fill: the edge pad.
      if (!inside) {
        dest.Canvas().Brush().Color = padColor;
        dest.Canvas().Brush().Style = bsSolid;
        dest.Canvas().FillRect(TRect{0, 0, p.DestWidth, p.DestHeight});
      }
      SetColorOnColor(dest);
      if (dest.PixelFormat() == pf24bit && image.PixelFormat() == pf24bit)
        StretchNearest(image, p, dest);
      else
        StretchBlt(dest.Canvas().Handle(), 0, 0, p.DestWidth, p.DestHeight,
                   const_cast<TBitmap&>(image).Canvas().Handle(), p.SourceX, p.SourceY, p.SourceWidth,
                   p.SourceHeight, SRCCOPY);
      break;
    }
    case 1: {
      if (inside) {
        Resample(SubPlane(image, p.SourceX, p.SourceY, p.SourceWidth, p.SourceHeight), p, dest);
      } else {
        // Kept between renders, as the resampler's own buffers are.
        thread_local std::unique_ptr<nstretchf::TPixelBuffer> keptSource;
        std::unique_ptr<nstretchf::TPixelBuffer> own;
        const nstretchf::TPixelPlane part = KeptPlane(keptSource, p.SourceWidth, p.SourceHeight, own);
        CopySourceInto(image, p, padColor, part);
        Resample(part, p, dest);
      }
      break;
    }
    case 2: {
      std::unique_ptr<TBitmap> part = CopySource(image, p, padColor);
      std::unique_ptr<TBitmap> result = ResizeBitmapAreaAverage(part.get(), p.DestWidth, p.DestHeight);
      PutResult(nstretchf::PlaneOf(*result), dest);
      break;
    }
    default:
      break;
  }
}

void DrawPlannedBigView(TBigBitmap& image, const TRenderPlan& p, TBitmap& dest, bool fallBack) {
  if (image.GetEmpty()) return;
  const Integer sw = std::max(p.SourceWidth, 1), sh = std::max(p.SourceHeight, 1);
  const TRect source{p.SourceX, p.SourceY, p.SourceX + sw, p.SourceY + sh};
  auto copy = [&] {
    SetColorOnColor(dest);
    CopyRectBigBitmap(TRect{0, 0, p.DestWidth, p.DestHeight}, dest.Canvas(), source, image);
  };
  if (p.Filter == 0) {
    copy();
    return;
  }
  try {
    if (image.PixelFormat() == bbpf24bit && p.SourceX >= 0 && p.SourceY >= 0 &&
        Int64{p.SourceX} + sw <= image.Width() && Int64{p.SourceY} + sh <= image.Height()) {
      // Read where the strips hold it: no copy of the part first.
      std::vector<nstretchf::TPixelPlane> bands;
      const Integer stripRows = image.StripHeight();
      for (Integer y = p.SourceY; y < p.SourceY + sh;) {
        TBitmap& strip = *image.Strips()[static_cast<size_t>(y / stripRows)];
        const Integer first = y % stripRows, rows = std::min(strip.Height() - first, p.SourceY + sh - y);
        nstretchf::TPixelPlane band = nstretchf::PlaneOf(std::as_const(strip));
        band.bits = band.Row(first) + static_cast<std::ptrdiff_t>(p.SourceX) * 3;
        band.width = sw;
        band.height = rows;
        bands.push_back(band);
        y += rows;
      }
      Resample(bands, p, dest);
    } else {
      TBitmap part(sw, sh, pf24bit);
      CopyRectBigBitmap(TRect{0, 0, sw, sh}, part.Canvas(), source, image);
      Resample(nstretchf::PlaneOf(part), p, dest);
    }
  } catch (const std::exception&) {
    if (!fallBack) throw;
    copy();
  }
}

void CopyBigView(TBigBitmap& image, Integer x, Integer y, Integer w, Integer h, TBitmap& dest) {
  if (image.GetEmpty()) return;
  if (image.PixelFormat() != bbpf24bit || dest.PixelFormat() != pf24bit) {
    CopyRectBigBitmap(TRect{0, 0, w, h}, dest.Canvas(), Bounds(x, y, w, h), image);
    return;
  }
  // 1:1 the sampled tiles are a plain copy of the rows that lie inside both.
  const Integer x0 = std::max(x, 0), y0 = std::max(y, 0);
  const Int64 x1 = std::min<Int64>({Int64{x} + w, image.Width(), Int64{x} + dest.Width()});
  const Int64 y1 = std::min<Int64>({Int64{y} + h, image.Height(), Int64{y} + dest.Height()});
  if (x1 <= x0 || y1 <= y0) return;
  for (Integer row = y0; row < y1; ++row)
    std::memcpy(dest.ScanLine(row - y) + static_cast<size_t>(x0 - x) * 3,
                image.GetScanline(row) + static_cast<size_t>(x0) * 3, static_cast<size_t>(x1 - x0) * 3);
  dest.Changed(&dest);
}

Integer NextPresetZoom(Integer zoom, Integer direction) {
  if (direction > 0) {
    for (Integer preset : kPresets)
      if (preset > zoom) return preset;
    return zoom >= 800 ? 800 : zoom;
  }
  if (zoom <= 4) return zoom;
  Integer next = 4;
  for (Integer preset : kPresets)
    if (preset < zoom) next = preset;
  return next;
}

TMenuId PresetZoomItem(Integer zoom) {
  for (size_t i = 0; i < std::size(kPresets); ++i)
    if (kPresets[i] == zoom) return kPresetItems[i];
  return {};
}

std::string FormatZoomText(Integer zoom, double fitZoom) {
  if (fitZoom == 0.0) return std::to_string(zoom) + "%";
  if (Frac(fitZoom) != 0.0L) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, fitZoom, std::chars_format::fixed, 6);
    return std::string(buf, r.ptr) + "%";
  }
  return std::to_string(Trunc(fitZoom)) + "%";
}

Integer ScrollBarMax(Integer zoomedExtent, Integer viewExtent, Integer otherBar, Integer limit,
                     Integer zoom) {
  const Extended scale = zoom / 100.0L;
  Int64 max = 0;
  if (viewExtent < zoomedExtent) max = Trunc((zoomedExtent - viewExtent) / scale) + Trunc(scale);
  max += otherBar;
  if (zoomedExtent < limit) max = 0;
  return ToInteger(max);
}

void FillButtonFace(TBitmap& bitmap, const TRect& r) {
  TCanvas& c = bitmap.Canvas();
  c.Brush().Color = clBtnFace;
  c.Brush().Style = bsSolid;
  c.FillRect(r);
}

void FrameRectOnBitmap(TBitmap* bitmap, Integer left, Integer top, Integer right, Integer bottom,
                       TColor color) {
  TCanvas& c = bitmap->Canvas();
  c.Brush().Color = color;
  c.FrameRect(TRect{left, top, right + 1, bottom + 1});
}

void FillRectOnBigBitmap(TBigBitmap* bitmap, Integer left, Integer top, Integer right, Integer bottom,
                         TColor color) {
  TBigBitmapCanvas& c = bitmap->Canvas();
  c.Pen().Color = color;
  c.Brush().Color = color;
  c.Rectangle(left, top, right + 1, bottom + 1);
}

void DrawLineOnBitmap(TBitmap* bitmap, Integer x1, Integer y1, Integer x2, Integer y2, TColor color) {
  TCanvas& c = bitmap->Canvas();
  c.Pen().Color = color;
  c.MoveTo(x1, y1);
  c.LineTo(x2, y2);
}

void DrawLineOnBigBitmap(TBigBitmap* bitmap, Integer x1, Integer y1, Integer x2, Integer y2, TColor color) {
  TBigBitmapCanvas& c = bitmap->Canvas();
  c.Pen().Color = color;
  c.MoveTo(x1, y1);
  c.LineTo(x2, y2);
}
