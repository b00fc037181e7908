// The renderer's rules and pixel work: the part of the image a zoomed view reads, the filter, and the
// drawing of that part into the display buffer.
#include "viewer/Unit1/Rendering.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>

#include "imaging/BigBitmap/BigBitmap.h"
#include "imaging/nstretchf/BitmapUtils.h"
#include "imaging/nstretchf/StretchBuffer.h"
#include "imaging/nstretchf/StretchKernels.h"
#include "platform/graphics/Canvas.h"

namespace {
// Keep the entries ascending: NextPresetZoom takes the first larger one or the last smaller one.
// PresetZoomItem uses the same index into kPresetItems, so an entry added here needs its partner
// there.
constexpr Integer kPresets[] = {4, 8, 16, 25, 33, 50, 75, 100, 150, 200, 400, 800};
constexpr const char* kPresetItems[] = {"N41",  "N81",   "N161",  "N251",  "N331",  "N501",
                                        "N751", "N1001", "N1501", "N2001", "N4001", "N8001"};
// Sources beyond this many pixels always take the plain stretched copy.
constexpr Integer kMaxFilteredSource = 40000;

// Throws instead of wrapping, which is why callers do their sums in Int64 and narrow only the
// result.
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
  // View 800 at scale 0.5 asks for 1601 source pixels, the extra one covering a partly visible
  // last pixel.
  s = origin;
  n = SourceExtent(view, e);
  // Image 1000, extent 201 and origin 900 would end at 1101, so the start moves back to 799. With
  // a pad of 32 it moves to 831 and the last 32 columns lie beyond the image.
  if (Int64{s} + n > image) s = ToInteger(Int64{image} + pad - n);
  // Still negative means the image does not fill the view. The view shrinks first and the extent
  // is then derived from it without the extra pixel: image 100 at 0.5 in a view of 800 gives view
  // 50, extent 100.
  if (s < 0) {
    reset = true;
    origin = 0;
    view = ToInteger(Trunc(static_cast<Extended>(e) * image));
    n = ToInteger(Trunc(view / static_cast<Extended>(e)));
    s = 0;
  }
}

// A rectangle of a 24-bit bitmap as a pixel plane; it must lie inside the bitmap.
nstretchf::TPixelPlane SubPlane(TBitmap& bitmap, Integer x, Integer y, Integer w, Integer h) {
  // No pixels are copied. Only start and size change, so Row still steps by the full bitmap's
  // rows, and the bitmap must outlive the plane.
  nstretchf::TPixelPlane p = nstretchf::PlaneOf(bitmap);
  p.bits = p.Row(y) + static_cast<std::ptrdiff_t>(x) * 3;
  p.width = w;
  p.height = h;
  return p;
}

// The ends are summed in Int64 so that a large start plus extent cannot overflow and pass as
// inside.
bool InsideImage(const TRenderPlan& p, Integer w, Integer h) {
  return p.SourceX >= 0 && p.SourceY >= 0 && Int64{p.SourceX} + p.SourceWidth <= w &&
         Int64{p.SourceY} + p.SourceHeight <= h;
}

// A copy of the plan's source part, with padColor where it reaches beyond the image.
std::unique_ptr<TBitmap> CopySource(TBitmap& image, const TRenderPlan& p, TColor padColor) {
  auto part = std::make_unique<TBitmap>(p.SourceWidth, p.SourceHeight, pf24bit);
  const TColor pad = ColorToRGB(padColor);
  // Rows of a 24-bit bitmap store blue first, so the colour is taken apart in that order.
  const Byte fill[3] = {GetBValue(pad), GetGValue(pad), GetRValue(pad)};
  const Integer x0 = std::max(p.SourceX, 0), y0 = std::max(p.SourceY, 0);
  const Integer x1 = ToInteger(std::min<Int64>(Int64{p.SourceX} + p.SourceWidth, image.Width()));
  const Integer y1 = ToInteger(std::min<Int64>(Int64{p.SourceY} + p.SourceHeight, image.Height()));
  for (Integer y = 0; y < p.SourceHeight; ++y) {
    Byte* out = part->ScanLine(y);
    const Integer iy = p.SourceY + y;
    // Rows above or below the image leave both at 0, which makes the loop below pad the whole row.
    Integer from = 0, to = 0;  // image columns copied, as part columns
    if (iy >= y0 && iy < y1 && x0 < x1) {
      from = x0 - p.SourceX;
      to = x1 - p.SourceX;
      std::memcpy(out + static_cast<size_t>(from) * 3, image.ScanLine(iy) + static_cast<size_t>(x0) * 3,
                  static_cast<size_t>(to - from) * 3);
    }
    for (Integer x = 0; x < p.SourceWidth; ++x) {
      // Jumps over the copied columns; the loop's own increment then lands on the first one after
      // them. Start 90, width 20 and image width 100 copy part columns 0 to 9 and pad 10 to 19.
      if (x == from && to > from) {
        x = to - 1;
        continue;
      }
      std::memcpy(out + static_cast<size_t>(x) * 3, fill, 3);
    }
  }
  return part;
}

// Copies the top-left of a resampled result into dest, clipped to dest.
void PutResult(const nstretchf::TPixelPlane& result, TBitmap& dest) {
  const Integer w = std::min(result.width, dest.Width()), h = std::min(result.height, dest.Height());
  for (Integer y = 0; y < h; ++y) std::memcpy(dest.ScanLine(y), result.Row(y), static_cast<size_t>(w) * 3);
  // The rows were written directly rather than through the canvas, so the bitmap has to be told
  // that it changed.
  dest.Changed(&dest);
}

void Resample(const nstretchf::TPixelPlane& source, const TRenderPlan& p, TBitmap& dest) {
  const nstretchf::TPixelPlane* from = &source;
  // Declared outside the block because from points into it until the second stretch is done.
  std::unique_ptr<nstretchf::TPixelBuffer> twice;
  // The first stretch stops at twice the target size and the second one halves it: a source 20000
  // wide goes to 400, then to 200.
  if (p.TwoSteps) {
    twice = std::make_unique<nstretchf::TPixelBuffer>(ToInteger(Int64{p.DestWidth} * 2),
                                                      ToInteger(Int64{p.DestHeight} * 2));
    nstretchf::StretchPlane(source, twice->Plane(), nullptr);
    from = &twice->Plane();
  }
  nstretchf::TPixelBuffer result(p.DestWidth, p.DestHeight);
  nstretchf::StretchPlane(*from, result.Plane(), nullptr);
  PutResult(result.Plane(), dest);
}

// In this mode a shrinking stretch drops rows and columns instead of combining them. It belongs to
// the device context, so it is set before each stretched copy.
void SetColorOnColor(TBitmap& dest) { SetStretchBltMode(dest.Canvas().Handle(), COLORONCOLOR); }
}  // namespace

// The pad is in source pixels and falls as the zoom rises, which keeps it at about 12 to 20 pixels
// on screen: 512 at 4 % gives 20, 32 at 50 % and 2 at 800 % both give 16. Zooms not listed get
// none.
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
  // A fit zoom may be fractional and replaces the whole percentage, except for big images. Zero
  // means that no fit is active.
  const double e = in.Big || in.FitZoom == 0.0 ? static_cast<double>(in.ZoomPercent / 100.0L)
                                               : static_cast<double>(in.FitZoom / 100.0L);
  p.Scale = e;
  // PlanAxis may zero these copies; the caller learns of it only through OriginXReset and
  // OriginYReset.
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
  // 0 is the plain stretched copy, 1 the resampler and 2 the area average. The choice follows
  // ZoomPercent even when the scale came from FitZoom.
  p.Filter = in.ZoomPercent < 100 ? 1 : in.ZoomPercent > 100 ? extend : 0;
  if (p.SourceWidth > kMaxFilteredSource || p.SourceHeight > kMaxFilteredSource) p.Filter = 0;

  p.DestWidth = ToInteger(Trunc(static_cast<Extended>(e) * p.SourceWidth));
  p.DestHeight = ToInteger(Trunc(static_cast<Extended>(e) * p.SourceHeight));
  // An image 20 wide at 4 % truncates to a view and a source of 0. Both become 1 here, as
  // DrawPlannedView skips an empty source. For big images the source stays 0 and
  // DrawPlannedBigView raises it.
  if (p.DestWidth == 0) {
    p.DestWidth = 1;
    if (!in.Big) ++p.SourceWidth;
  }
  if (p.DestHeight == 0) {
    p.DestHeight = 1;
    if (!in.Big) ++p.SourceHeight;
  }
  // Must come after the source limit above, because a result one pixel wide or high takes the area
  // average even where that limit had chosen the plain copy.
  if (p.DestWidth < 2 || p.DestHeight < 2) p.Filter = 2;
  p.TwoSteps = in.ZoomPercent == 1;
  return p;
}

void DrawPlannedView(TBitmap& image, const TRenderPlan& p, TColor padColor, TBitmap& dest) {
  // Returns without touching dest, which keeps its previous content.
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
      StretchBlt(dest.Canvas().Handle(), 0, 0, p.DestWidth, p.DestHeight, image.Canvas().Handle(), p.SourceX,
                 p.SourceY, p.SourceWidth, p.SourceHeight, SRCCOPY);
      break;
    }
    case 1: {
      // A part wholly inside is read in place; only one that reaches past the edge pays for a
      // padded copy.
      if (inside) {
        Resample(SubPlane(image, p.SourceX, p.SourceY, p.SourceWidth, p.SourceHeight), p, dest);
      } else {
        std::unique_ptr<TBitmap> part = CopySource(image, p, padColor);
        Resample(nstretchf::PlaneOf(*part), p, dest);
      }
      break;
    }
    case 2: {
      // The area average takes a whole bitmap rather than a plane, so the part is copied even when
      // it lies inside.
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
  // The planner may leave a big image's extent at 0; one pixel is the least that can be read.
  const Integer sw = std::max(p.SourceWidth, 1), sh = std::max(p.SourceHeight, 1);
  const TRect source{p.SourceX, p.SourceY, p.SourceX + sw, p.SourceY + sh};
  // Serves both as the plain path and as the fallback when the filtered one throws.
  auto copy = [&] {
    SetColorOnColor(dest);
    CopyRectBigBitmap(TRect{0, 0, p.DestWidth, p.DestHeight}, dest.Canvas(), source, image);
  };
  // Only 0 is told apart here: filters 1 and 2 both go through Resample.
  if (p.Filter == 0) {
    copy();
    return;
  }
  try {
    // Created inside the try so that a failed allocation for a large part also reaches the
    // fallback.
    TBitmap part(sw, sh, pf24bit);
    // Rows can be copied byte for byte only from 24-bit strips and only inside the image. Other
    // formats and overlapping parts go through CopyRectBigBitmap.
    if (image.PixelFormat() == bbpf24bit && p.SourceX >= 0 && p.SourceY >= 0 &&
        Int64{p.SourceX} + sw <= image.Width() && Int64{p.SourceY} + sh <= image.Height()) {
      // 1:1 straight from the strips' rows.
      for (Integer y = 0; y < sh; ++y)
        std::memcpy(part.ScanLine(y), image.GetScanline(p.SourceY + y) + static_cast<size_t>(p.SourceX) * 3,
                    static_cast<size_t>(sw) * 3);
    } else {
      CopyRectBigBitmap(TRect{0, 0, sw, sh}, part.Canvas(), source, image);
    }
    Resample(nstretchf::PlaneOf(part), p, dest);
  } catch (const std::exception&) {
    // Without the fallback the caller gets the exception; with it, the unfiltered copy is drawn
    // instead.
    if (!fallBack) throw;
    copy();
  }
}

// From 120, a positive direction gives 150 and any other gives 100.
Integer NextPresetZoom(Integer zoom, Integer direction) {
  if (direction > 0) {
    for (Integer preset : kPresets)
      if (preset > zoom) return preset;
    // Reached only from 800 upwards, so a zoom of 1000 comes back as 800.
    return zoom >= 800 ? 800 : zoom;
  }
  // At or below the smallest preset there is nothing to step down to, so the zoom stays as it is.
  if (zoom <= 4) return zoom;
  Integer next = 4;
  for (Integer preset : kPresets)
    if (preset < zoom) next = preset;
  return next;
}

// Matches exactly: 100 gives "N1001", while a zoom between presets, such as 120, gives nullptr.
const char* PresetZoomItem(Integer zoom) {
  for (size_t i = 0; i < std::size(kPresets); ++i)
    if (kPresets[i] == zoom) return kPresetItems[i];
  return nullptr;
}

std::string FormatZoomText(Integer zoom, double fitZoom) {
  if (fitZoom == 0.0) return std::to_string(zoom) + "%";
  // A fractional fit shows six decimals, 37.5 as "37.500000%", while a whole one shows none.
  // to_chars writes a point whatever the locale.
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
  // The hidden part is turned back into source pixels: 4000 zoomed in a view of 800 at 400 % gives
  // 3200 / 4 + 4 = 804. Below 100 % the added term is 0.
  if (viewExtent < zoomedExtent) max = Trunc((zoomedExtent - viewExtent) / scale) + Trunc(scale);
  max += otherBar;
  // Comes last because it also drops the allowance for the other bar.
  if (zoomedExtent < limit) max = 0;
  return ToInteger(max);
}

void FillButtonFace(TBitmap& bitmap, const TRect& r) {
  TCanvas& c = bitmap.Canvas();
  c.Brush().Color = clBtnFace;
  c.Brush().Style = bsSolid;
  c.FillRect(r);
}

// The corners passed in are inclusive, whereas the canvas stops before right and bottom, hence the
// + 1.
void FrameRectOnBitmap(TBitmap* bitmap, Integer left, Integer top, Integer right, Integer bottom,
                       TColor color) {
  TCanvas& c = bitmap->Canvas();
  c.Brush().Color = color;
  c.FrameRect(TRect{left, top, right + 1, bottom + 1});
}

// Pen and brush share the colour so that the rectangle's outline does not stand out from its
// inside.
void FillRectOnBigBitmap(TBigBitmap* bitmap, Integer left, Integer top, Integer right, Integer bottom,
                         TColor color) {
  TBigBitmapCanvas& c = bitmap->Canvas();
  c.Pen().Color = color;
  c.Brush().Color = color;
  c.Rectangle(left, top, right + 1, bottom + 1);
}

// The end point goes to LineTo as given, without the + 1 of the rectangle helpers.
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
