/*
 * Plays drawing calls given in logical coordinates onto a QImage by the rules of a Windows device
 * context. Full() joins world, page and target transforms, points are rounded to pixels, and
 * shapes become a Mask of 0, 1 or 2 that Composite() writes through the clip with a paint source
 * and a raster operation. Modes, objects, clip and current position sit in one State that SaveDC()
 * and RestoreDC() stack. Between BeginPath() and EndPath() most figures are added to the State's
 * path instead of being painted. Costly steps first ask Spend() for part of a fixed work budget
 * and give up when refused.
 */
#include "platform/graphics/MetafileDevice.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/graphics/MetafileDeviceInternal.h"

namespace mf {

namespace {

// Each save copies a complete State, so saves beyond this depth are ignored to keep a long run of
// them from using up memory.
constexpr size_t kMaxSaveDepth = 4096;
// Pixels a picture may visit: plenty for 64 full-size layers, a few seconds of work at most.
constexpr int64_t kMinWorkBudget = int64_t{1} << 31;
// Multiplied by the working area and compared with the floor above. The floor wins until the area
// passes 2^25 pixels, since 64 * 2^25 = 2^31.
constexpr int64_t kLayersBudget = 64;
// Fewer rectangles than this are united directly; more go through a coverage grid.
constexpr size_t kDirectUnionLimit = 64;

// Rejects NaN, infinities and entries beyond 1e12, so that later products of transforms stay
// finite. Only the six affine terms are checked.
bool Finite(const QTransform& t) {
  for (double v : {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()})
    if (!std::isfinite(v) || std::abs(v) > 1e12) return false;
  return true;
}

QRgb Gray(int v) { return qRgb(v, v, v); }

// Paths mapped by a wild transform can hold coordinates far beyond any raster.
QPainterPath Clamped(QPainterPath p) {
  // Elements are moved in place, so the number and kind of elements stay the same and curves
  // remain curves.
  for (int i = 0; i < p.elementCount(); ++i) {
    const QPainterPath::Element e = p.elementAt(i);
    const double x = ClampCoord(e.x), y = ClampCoord(e.y);
    if (x != e.x || y != e.y) p.setElementPositionAt(i, x, y);
  }
  return p;
}

// The % operator keeps the sign of the dividend, so a negative remainder is lifted by m: a = -3, m
// = 8 gives -3, then 5. Patterns thus continue evenly to the left of and above their origin. Needs
// m > 0.
int Mod(int64_t a, int m) {
  const int r = static_cast<int>(a % m);
  return r < 0 ? r + m : r;
}

// Rounds p / q to the nearest integer (halves upwards) for q > 0.
int64_t RoundDiv(int64_t p, int64_t q) {
  // Computes floor((2p + q) / 2q). Division truncates towards zero, so a negative inexact quotient
  // is lowered by one: p = -5, q = 3 gives -7 / 6 = -1, then -2. The half case p = -3, q = 2 gives
  // -4 / 4 = -1, which is upwards.
  int64_t n = 2 * p + q, d = 2 * q;
  int64_t r = n / d;
  if ((n % d != 0) && ((n < 0) != (d < 0))) --r;
  return r;
}

}  // namespace

// Gives the source colour for device pixel (x, y). A false result means the pixel must stay
// untouched, which Composite() honours; `out` may have been written even then, so only the return
// value counts.
bool PaintSource::At(int x, int y, QRgb& out) const {
  switch (kind) {
    case Solid:
      out = color;
      return true;
    case Hatch: {
      // Position inside a repeating 8 x 8 cell, counted from the brush origin. Widening before the
      // subtraction keeps distant coordinates from overflowing. With u = 2, v = 5 the sum is 7, so
      // the pixel lies on the rising diagonal.
      const int u = Mod(int64_t{x} - origin.x(), 8), v = Mod(int64_t{y} - origin.y(), 8);
      // HS_HORIZONTAL, HS_VERTICAL, HS_FDIAGONAL (down to the right), HS_BDIAGONAL, HS_CROSS; else
      // HS_DIAGCROSS.
      const bool rows = v == 0, columns = u == 0, down = u == v, up = u + v == 7;
      const bool on = hatch == 0   ? rows
                      : hatch == 1 ? columns
                      : hatch == 2 ? down
                      : hatch == 3 ? up
                      : hatch == 4 ? rows || columns
                                   : down || up;
      if (on) {
        out = color;
        return true;
      }
      // Pixels between the hatch lines are painted only in opaque background mode.
      out = back;
      return backOpaque;
    }
    case Pattern: {
      if (!image || image->isNull()) return false;
      const int u = Mod(int64_t{x} - origin.x(), image->width()),
                v = Mod(int64_t{y} - origin.y(), image->height());
      // Reads the row as 32-bit pixels, so the image must have such a format. Alpha is forced to
      // opaque, and whatever the pattern stored there has no effect.
      const QRgb px = reinterpret_cast<const QRgb*>(image->constScanLine(v))[u] | 0xFF000000u;
      // A monochrome pattern only selects between two colours: black pixels take `color`, anything
      // else takes `back`. BrushSource() sets these to the text and background colours.
      if (mono)
        out = (px & 0xFFFFFFu) == 0 ? color : back;
      else
        out = px;
      return true;
    }
  }
  return false;
}

Device::Device(const Setup& setup) : setup_(setup), state_(std::make_unique<State>()) {
  // Without a given universe the working area is the image's own rectangle; with neither it is
  // empty and nothing can be drawn.
  workRect_ = !setup_.universe.isEmpty()
                  ? setup_.universe
                  : QRect(setup_.workOrigin, setup_.work ? setup_.work->size() : QSize());
  budget_ = std::max(kMinWorkBudget, kLayersBudget * int64_t{workRect_.width()} * workRect_.height());
  // The meta region starts as the given clip cut to the working area, and EffectiveClip()
  // intersects everything with it. Composite() and SetPixel() index image rows without a bounds
  // test of their own, so they depend on this limit.
  S().meta = setup_.clip & QRegion(workRect_);
  // Here the mapping mode and viewport come from the setup and stay fixed: SetMapMode() and the
  // viewport setters return early for `wmf`. Window origin and extent can still change.
  if (setup_.wmf) {
    S().mapMode = MM_ANISOTROPIC;
    S().vpExt = setup_.viewportExt;
    S().winOrg = setup_.windowOrg;
    S().winExt = setup_.windowExt;
  }
}

Device::~Device() = default;

// --- state ---------------------------------------------------------------------------------------

void Device::SaveDC() {
  // A refused save leaves the stack as it is. Otherwise the copy takes in the clip, the recorded
  // path and the current position too, and drawing goes on with the unchanged current State.
  if (saved_.size() >= kMaxSaveDepth) return;
  saved_.push_back(std::make_unique<State>(S()));
}

// A negative value counts back from the newest save, a positive one is an absolute level starting
// at 1. With three saves, -1 gives keep = 2 and restores the third, while 1 gives keep = 0 and
// restores the first. Saves above the chosen one are dropped. Zero or a level that does not exist
// changes nothing.
void Device::RestoreDC(Integer which) {
  size_t keep;  // how many saved states remain after the restore
  if (which < 0) {
    // Widening before the negation matters for the most negative value, whose positive counterpart
    // does not fit the narrower type.
    const size_t back = static_cast<size_t>(-static_cast<int64_t>(which));
    if (back > saved_.size()) return;
    keep = saved_.size() - back;
  } else {
    if (which == 0 || static_cast<size_t>(which) > saved_.size()) return;
    keep = static_cast<size_t>(which) - 1;
  }
  // The state has to be moved out first, because the resize destroys its slot along with the newer
  // ones.
  state_ = std::move(saved_[keep]);
  saved_.resize(keep);
}

void Device::SetTextColor(ColorRef c) { S().textColor = c; }
void Device::SetBkColor(ColorRef c) { S().bkColor = c; }
// An unknown mode leaves the earlier setting in force, as in the setters for raster operation,
// fill mode and arc direction below. Code that reads these fields need not handle stray values.
void Device::SetBkMode(int mode) {
  if (mode == TRANSPARENT || mode == OPAQUE) S().bkMode = mode;
}
void Device::SetRop2(int rop) {
  if (rop >= 1 && rop <= 16) S().rop2 = rop;
}
void Device::SetPolyFillMode(int mode) {
  if (mode == ALTERNATE || mode == WINDING) S().polyFill = mode;
}
void Device::SetTextAlign(Cardinal align) { S().textAlign = align; }
void Device::SetArcDirection(int dir) {
  if (dir == 1 || dir == 2) S().arcDir = dir;
}
// Values below 1 and non-finite ones are ignored, larger ones are capped at 1000. StrokeDevice()
// uses the limit only for mitred joins of wide pens.
void Device::SetMiterLimit(double limit) {
  if (std::isfinite(limit) && limit >= 1) S().miter = std::min(limit, 1000.0);
}
void Device::SetBrushOrg(QPoint org) { S().brushOrg = org; }
void Device::SetTextCharExtra(int extra) { S().charExtra = extra; }
void Device::SelectPen(const LogPen& pen) { S().pen = pen; }
void Device::SelectBrush(const LogBrush& brush) { S().brush = brush; }
void Device::SelectFont(const LogFont& font) { S().font = font; }
void Device::SelectPalette(std::shared_ptr<Palette> palette) { S().palette = std::move(palette); }
const Palette* Device::CurrentPalette() const { return S().palette.get(); }
Byte Device::FontCharSet() const { return S().font.charSet; }

// A top byte of 1 turns the low 16 bits into a palette index: 0x01000005 means entry 5. An index
// past the end, or no palette at all, yields black. Colours are resolved when something is drawn,
// so the palette selected at that moment counts.
QRgb Device::Resolve(ColorRef c) const {
  if ((c >> 24) == 1) {  // PALETTEINDEX
    const Palette* pal = CurrentPalette();
    const size_t i = c & 0xFFFF;
    if (pal && i < pal->colors.size()) return pal->colors[i];
    return Gray(0);
  }
  return FromColorRef(c);
}

// --- mapping -------------------------------------------------------------------------------------

namespace {
// Millimetres per logical unit of the metric modes, for instance 1/1440 inch for MM_TWIPS. Zero
// marks the modes without a physical size, and callers test for > 0 to tell the two groups apart.
double MetricUnitMm(int mode) {
  switch (mode) {
    case MM_LOMETRIC:
      return 0.1;
    case MM_HIMETRIC:
      return 0.01;
    case MM_LOENGLISH:
      return 0.254;
    case MM_HIENGLISH:
      return 0.0254;
    case MM_TWIPS:
      return 25.4 / 1440;
    default:
      return 0;
  }
}
}  // namespace

// Maps logical coordinates to device pixels. It is rebuilt on each call from the current State, so
// a change of mapping takes effect at once and nothing has to be invalidated.
QTransform Device::Full() const {
  const State& s = S();
  double sx = 1, sy = 1;
  if (const double unit = MetricUnitMm(s.mapMode); unit > 0) {
    sx = unit * setup_.pxPerMmX;
    // Logical y grows upwards in the metric modes but downwards in the image, hence the minus
    // sign.
    sy = -unit * setup_.pxPerMmY;
  } else if (s.mapMode == MM_ISOTROPIC || s.mapMode == MM_ANISOTROPIC) {
    // Divides by the window extents, which is why SetWindowExt() refuses zero.
    sx = s.vpExt.x() / s.winExt.x();
    sy = s.vpExt.y() / s.winExt.y();
    // Both axes take the smaller magnitude, while each keeps its own sign so that mirroring
    // survives: 2 and -3 become 2 and -2.
    if (s.mapMode == MM_ISOTROPIC) {
      const double m = std::min(std::abs(sx), std::abs(sy));
      sx = std::copysign(m, sx);
      sy = std::copysign(m, sy);
    }
  }
  // Amounts to (x - winOrg) * scale + vpOrg. With window origin 100, scale 2 and viewport origin
  // 10 the offset is 10 - 200 = -190, so x = 150 lands on 110.
  const QTransform page(sx, 0, 0, sy, s.vpOrg.x() - s.winOrg.x() * sx, s.vpOrg.y() - s.winOrg.y() * sy);
  // Qt applies the left factor first: world, then page, then target. Another order would scale and
  // shift by the wrong amounts.
  return s.world * page * setup_.toTarget;
}

// Clamping here keeps the later rounding to integers and the arithmetic on pixels within range,
// however extreme the transform is.
QPointF Device::ToDevice(QPointF p) const {
  const QPointF d = Full().map(p);
  return {ClampCoord(d.x()), ClampCoord(d.y())};
}

QPoint Device::ToPixel(QPointF p) const {
  const QPointF d = ToDevice(p);
  return {RoundPx(d.x()), RoundPx(d.y())};
}

// Inverse of the full mapping, used to turn the end of an ArcTo back into a logical current
// position. A mapping without an inverse gives the point (0, 0).
QPointF Device::FromDevice(QPointF p) const {
  bool ok = false;
  const QTransform inv = Full().inverted(&ok);
  return ok ? inv.map(p) : QPointF();
}

// True for shear and quarter turns too, in short whenever an axis-parallel box may not stay one.
// Mirroring alone does not count. Callers then leave the pixel-exact box code and work with mapped
// shapes.
bool Device::Rotated() const {
  const QTransform t = Full();
  return t.m12() != 0 || t.m21() != 0;
}

// Length of the mapped unit vector along x, so it is never negative and remains right under
// rotation. ScaleY() does the same for y.
double Device::ScaleX() const {
  const QTransform t = Full();
  return std::hypot(t.m11(), t.m12());
}

double Device::ScaleY() const {
  const QTransform t = Full();
  return std::hypot(t.m21(), t.m22());
}

void Device::SetMapMode(int mode) {
  if (setup_.wmf || mode < MM_TEXT || mode > MM_ANISOTROPIC) return;
  State& s = S();
  // Going between the isotropic and anisotropic modes keeps the extents; only arriving from
  // another mode sets new ones.
  if ((mode == MM_ISOTROPIC || mode == MM_ANISOTROPIC) && s.mapMode != MM_ISOTROPIC &&
      s.mapMode != MM_ANISOTROPIC) {
    // The extents carry the scale of the mode left behind.
    double sx = 1, sy = 1;
    if (const double unit = MetricUnitMm(s.mapMode); unit > 0) {
      sx = unit * setup_.pxPerMmX;
      sy = -unit * setup_.pxPerMmY;
    }
    // The ratio of the extents reproduces the old scale, so the picture does not jump. From
    // MM_LOMETRIC at 4 pixels per mm the scale is 0.4, giving a viewport of (400, -400) over a
    // window of (1000, 1000).
    s.winExt = {1000, 1000};
    s.vpExt = {1000 * sx, 1000 * sy};
  } else if (mode != MM_ISOTROPIC && mode != MM_ANISOTROPIC) {
    s.winExt = s.vpExt = {1, 1};
  }
  s.mapMode = mode;
}

void Device::SetWindowOrg(QPointF p) { S().winOrg = p; }
void Device::OffsetWindowOrg(QPointF d) { S().winOrg += d; }

// Extents can be changed only in the two modes that use them; elsewhere the call has no effect.
void Device::SetWindowExt(QPointF e) {
  State& s = S();
  if (s.mapMode != MM_ISOTROPIC && s.mapMode != MM_ANISOTROPIC) return;
  // Zero would divide by zero in Full(), and a non-finite value would spoil every coordinate after
  // it. The previous extent stays.
  if (e.x() == 0 || e.y() == 0 || !std::isfinite(e.x()) || !std::isfinite(e.y())) return;
  s.winExt = e;
}

void Device::SetViewportOrg(QPointF p) {
  if (!setup_.wmf) S().vpOrg = p;
}
void Device::OffsetViewportOrg(QPointF d) {
  if (!setup_.wmf) S().vpOrg += d;
}

void Device::SetViewportExt(QPointF e) {
  State& s = S();
  if (setup_.wmf || (s.mapMode != MM_ISOTROPIC && s.mapMode != MM_ANISOTROPIC)) return;
  if (e.x() == 0 || e.y() == 0 || !std::isfinite(e.x()) || !std::isfinite(e.y())) return;
  s.vpExt = e;
}

// A zero denominator cancels both axes. The result goes through SetWindowExt(), so its checks on
// mode and value apply: an extent of 1000 scaled by 1/2 becomes 500.
void Device::ScaleWindowExt(double xNum, double xDen, double yNum, double yDen) {
  if (xDen == 0 || yDen == 0) return;
  SetWindowExt({S().winExt.x() * xNum / xDen, S().winExt.y() * yNum / yDen});
}

void Device::ScaleViewportExt(double xNum, double xDen, double yNum, double yDen) {
  if (xDen == 0 || yDen == 0) return;
  SetViewportExt({S().vpExt.x() * xNum / xDen, S().vpExt.y() * yNum / yDen});
}

// A singular or extreme matrix is ignored and the old one kept, since a singular one would flatten
// all figures and could not be inverted by FromDevice().
void Device::SetWorldTransform(const QTransform& t) {
  if (!Finite(t) || t.determinant() == 0) return;
  S().world = t;
}

// Mode 1 resets to identity, 2 puts the new transform before the current one, 3 puts it after, 4
// replaces it; other values do nothing. The product passes the same checks as a direct
// SetWorldTransform(), so a bad one leaves the old transform.
void Device::ModifyWorldTransform(const QTransform& t, int mode) {
  QTransform w;
  switch (mode) {
    case 1:
      w = QTransform();
      break;
    case 2:
      w = t * S().world;
      break;  // the new transform acts first
    case 3:
      w = S().world * t;
      break;
    case 4:
      w = t;
      break;
    default:
      return;
  }
  SetWorldTransform(w);
}

// --- clipping ------------------------------------------------------------------------------------

QRegion Device::Everything() const { return QRegion(workRect_); }

// An absent clip means no restriction beyond the meta region. That differs from a clip that is
// present but empty, which blocks all drawing.
QRegion Device::EffectiveClip() const {
  const State& s = S();
  return s.clip ? (s.meta & *s.clip) : s.meta;
}

QRegion Device::LogicalRectRegion(QRectF r) const {
  // A turned rectangle is no longer a box, so its rounded corners form a polygon that is
  // rasterised into a region.
  if (Rotated()) {
    QPolygonF poly;
    for (QPointF p : {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()})
      poly << QPointF(ToPixel(p));
    QPainterPath path;
    path.addPolygon(poly);
    path.closeSubpath();
    return PathToRegion(path);
  }
  const QPoint a = ToPixel(r.topLeft()), b = ToPixel(r.bottomRight());
  // Right and bottom edges are exclusive while QRect's corner points are inclusive, hence the -1:
  // edges 10 and 20 cover pixels 10 to 19. Min and max allow for mirrored mappings. Two equal
  // edges give an empty rectangle.
  const QRect q(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                QPoint(std::max(a.x(), b.x()) - 1, std::max(a.y(), b.y()) - 1));
  return QRegion(q & workRect_.adjusted(-1, -1, 1, 1));
}

// Unites rectangles, which may overlap or lie outside, into a region within the working area. An
// empty region also results when the work budget refuses the grid.
QRegion Device::BuildRegion(std::vector<QRect> rects) const {
  const QRect limit = workRect_;
  size_t n = 0;
  // Cuts to the working area and packs the survivors at the front of the same vector. The write
  // position cannot overtake the element being read.
  for (QRect& r : rects) {
    r &= limit;
    if (!r.isEmpty()) rects[n++] = r;
  }
  rects.resize(n);
  if (rects.empty()) return {};
  if (rects.size() <= kDirectUnionLimit) {
    QRegion out;
    for (const QRect& r : rects) out |= r;
    return out;
  }
  // Many rectangles (possibly overlapping): a 2D difference grid gives coverage in time linear in the
  // rectangles plus the area, then each row's runs become bands.
  QRect bounds;
  for (const QRect& r : rects) bounds |= r;
  const int w = bounds.width(), h = bounds.height();
  if (!Spend(int64_t{w + 1} * (h + 1) + static_cast<int64_t>(rects.size()))) return {};
  // The extra row and column hold the closing marks of rectangles that touch the right or bottom
  // edge of the bounds.
  std::vector<int32_t> grid(static_cast<size_t>(w + 1) * static_cast<size_t>(h + 1), 0);
  auto at = [&](int x, int y) -> int32_t& {
    return grid[static_cast<size_t>(y) * static_cast<size_t>(w + 1) + static_cast<size_t>(x)];
  };
  // Four marks describe one rectangle. For x 2 to 4 and y 1 to 2 they are +1 at (2,1) and (5,3),
  // and -1 at (5,1) and (2,3). Summed down and then across, they give 1 inside the rectangle and 0
  // outside.
  for (const QRect& r : rects) {
    const int x0 = r.left() - bounds.left(), y0 = r.top() - bounds.top();
    const int x1 = x0 + r.width(), y1 = y0 + r.height();
    ++at(x0, y0);
    --at(x1, y0);
    --at(x0, y1);
    ++at(x1, y1);
  }
  std::vector<QRect> bands;
  std::vector<int32_t> row(static_cast<size_t>(w + 1), 0);
  for (int y = 0; y < h; ++y) {
    int32_t run = 0;
    int start = -1;
    // Runs one step past the last column so that a run reaching the right edge is closed as well.
    for (int x = 0; x <= w; ++x) {
      // `row` carries the sums down the columns from line to line and `run` adds them across, so
      // `run` is the number of rectangles covering this pixel.
      row[static_cast<size_t>(x)] += at(x, y);
      run += row[static_cast<size_t>(x)];
      const bool in = x < w && run > 0;
      if (in && start < 0) start = x;
      if (!in && start >= 0) {
        bands.emplace_back(bounds.left() + start, bounds.top() + y, x - start, 1);
        start = -1;
      }
    }
  }
  QRegion out;
  // setRects() takes its input on trust: sorted by y, then x, without overlap and with equal
  // heights within a band. Scanning row by row with one-pixel bands meets that, so the loop order
  // must stay.
  out.setRects(bands.data(), static_cast<int>(bands.size()));
  return out;
}

QRegion Device::RegionToDevice(const RegionRects& r) const {
  if (Rotated()) {
    QRegion out;
    size_t count = 0;
    for (const QRect& q : r.rects) {
      // Each rectangle is rasterised separately here, so the count is limited to 64 * 16 = 1024 to
      // bound the time.
      if (++count > kDirectUnionLimit * 16) break;
      out |= LogicalRectRegion(QRectF(q));
    }
    return out;
  }
  std::vector<QRect> rects;
  rects.reserve(r.rects.size());
  for (const QRect& q : r.rects) {
    const QPoint a = ToPixel(QPointF(q.left(), q.top()));
    // The far edge is left + width rather than right(), which QRect defines as the last pixel
    // inside: left 10 and width 5 give edge 15, while right() is 14.
    const QPoint b = ToPixel(QPointF(q.left() + q.width(), q.top() + q.height()));
    rects.emplace_back(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                       QPoint(std::max(a.x(), b.x()) - 1, std::max(a.y(), b.y()) - 1));
  }
  return BuildRegion(std::move(rects));
}

// Changes the current clip only and leaves the meta region alone. With no clip set the whole
// working area is the starting operand, so excluding a rectangle leaves everything but that
// rectangle. An unknown mode does nothing.
void Device::Combine(const QRegion& r, int mode) {
  State& s = S();
  const QRegion cur = s.clip ? *s.clip : Everything();
  switch (mode) {
    case RGN_AND:
      s.clip = cur & r;
      break;
    case RGN_OR:
      s.clip = cur | r;
      break;
    case RGN_XOR:
      s.clip = cur ^ r;
      break;
    case RGN_DIFF:
      s.clip = cur - r;
      break;
    case RGN_COPY:
      s.clip = r;
      break;
    default:
      break;
  }
}

void Device::IntersectClipRect(QRectF r) { Combine(LogicalRectRegion(r), RGN_AND); }
void Device::ExcludeClipRect(QRectF r) { Combine(LogicalRectRegion(r), RGN_DIFF); }

void Device::OffsetClipRegion(QPointF d) {
  State& s = S();
  if (!s.clip) return;
  const QTransform t = Full();
  // The offset is a vector, so only the linear part of the transform applies; adding its
  // translation would shift the clip by the origin as well.
  const QPointF v(d.x() * t.m11() + d.y() * t.m21(), d.x() * t.m12() + d.y() * t.m22());
  s.clip = s.clip->translated(RoundPx(v.x()), RoundPx(v.y())) & Everything();
}

void Device::SelectClipDevice(const std::optional<RegionRects>& r, int mode) {
  // A missing region removes the clip in copy mode and has no effect in the other modes.
  if (!r) {
    if (mode == RGN_COPY) S().clip.reset();
    return;
  }
  std::vector<QRect> rects;
  rects.reserve(r->rects.size());
  // These rectangles skip the world and page transforms and are mapped by the target transform
  // alone, unlike those in SelectClipLogical().
  const QTransform& t = setup_.toTarget;
  for (const QRect& q : r->rects) {
    const QPointF a = t.map(QPointF(q.left(), q.top()));
    const QPointF b = t.map(QPointF(q.left() + q.width(), q.top() + q.height()));
    const int x0 = RoundPx(a.x()), y0 = RoundPx(a.y()), x1 = RoundPx(b.x()), y1 = RoundPx(b.y());
    rects.emplace_back(QPoint(std::min(x0, x1), std::min(y0, y1)),
                       QPoint(std::max(x0, x1) - 1, std::max(y0, y1) - 1));
  }
  Combine(BuildRegion(std::move(rects)), mode);
}

void Device::SelectClipLogical(const RegionRects& r) { Combine(RegionToDevice(r), RGN_COPY); }

void Device::SetMetaRegion() {
  State& s = S();
  // The clip must be merged into the meta region before it is dropped. From then on the clip
  // functions cannot widen drawing beyond the result; only RestoreDC() to an earlier State brings
  // the larger region back.
  s.meta = EffectiveClip();
  s.clip.reset();
}

// --- rasterising ---------------------------------------------------------------------------------

bool Device::RasterizePath(const QPainterPath& original, Mask& mask) const {
  const QPainterPath path = Clamped(original);
  // Only the part within the clip's bounding box is rasterised, so a huge shape costs no more than
  // what could be visible. False means nothing is to be drawn: no overlap, budget spent or no
  // memory, and callers simply stop.
  const QRect bounds =
      path.controlPointRect().toAlignedRect().adjusted(-1, -1, 1, 1) & EffectiveClip().boundingRect();
  if (bounds.isEmpty() || !Spend(int64_t{bounds.width()} * bounds.height()) || !mask.Init(bounds))
    return false;
  QImage img(bounds.size(), QImage::Format_Alpha8);
  if (img.isNull()) return false;
  img.fill(0);
  {
    // The inner block ends the painter before the image rows are read back.
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.translate(-bounds.topLeft());
    p.fillPath(path, Qt::black);
  }
  for (int y = 0; y < bounds.height(); ++y) {
    const Byte* line = img.constScanLine(y);
    Byte* out = &mask.v[static_cast<size_t>(y) * static_cast<size_t>(bounds.width())];
    // Without antialiasing a pixel is either in or out, and the threshold merely tells the two
    // apart. In a mask 2 stands for foreground, 1 for the gap of a styled line and 0 for
    // untouched.
    for (int x = 0; x < bounds.width(); ++x) out[x] = line[x] >= 128 ? 2 : 0;
  }
  return true;
}

// Writes a mask into the image. Value 2 takes its colour from `on`, any other non-zero value from
// `gap`; with a null `gap` those pixels keep what they had.
void Device::Composite(const Mask& mask, const PaintSource& on, const PaintSource* gap, int rop) {
  QImage& work = *setup_.work;
  const QPoint o = setup_.workOrigin;
  // The mask covers the clip's bounding box at best, so the exact clip shape is applied here.
  const QRegion region = EffectiveClip() & QRegion(mask.area);
  for (const QRect& r : region) {
    for (int y = r.top(); y <= r.bottom(); ++y) {
      QRgb* line = reinterpret_cast<QRgb*>(work.scanLine(y - o.y()));
      for (int x = r.left(); x <= r.right(); ++x) {
        const Byte m = mask.Get(x, y);
        if (!m) continue;
        const PaintSource* src = m == 2 ? &on : gap;
        QRgb c;
        if (!src || !src->At(x, y, c)) continue;
        QRgb& px = line[x - o.x()];
        // Plain copying skips Rop2() and stores an opaque pixel; other operations combine with the
        // pixel already there.
        px = rop == R2_COPYPEN ? (c | 0xFF000000u) : Rop2(rop, c, px);
      }
    }
  }
}

// Turns a brush into a per-pixel source, resolving colours with the current State. Null brushes
// are not handled here, so callers must leave before calling.
PaintSource Device::BrushSource(const LogBrush& brush) const {
  PaintSource src;
  src.origin = S().brushOrg;
  switch (brush.style) {
    case BS_HATCHED:
      src.kind = PaintSource::Hatch;
      src.color = Resolve(brush.color);
      src.back = Resolve(S().bkColor);
      src.backOpaque = S().bkMode == OPAQUE;
      src.hatch = brush.hatch;
      break;
    case BS_PATTERN:
    case BS_DIBPATTERN:
    case BS_DIBPATTERNPT:
      // A pattern brush with no usable image falls through and paints its plain colour.
      if (brush.pattern && !brush.pattern->isNull()) {
        src.kind = PaintSource::Pattern;
        // The pointer is only borrowed: the brush has to keep its pattern alive until compositing
        // is done.
        src.image = brush.pattern.get();
        src.mono = brush.mono;
        src.color = Resolve(S().textColor);
        src.back = Resolve(S().bkColor);
        break;
      }
      [[fallthrough]];
    default:
      src.kind = PaintSource::Solid;
      src.color = Resolve(brush.color);
      break;
  }
  return src;
}

void Device::FillDevicePath(const QPainterPath& path, const LogBrush& brush) {
  if (brush.style == BS_NULL || path.isEmpty()) return;
  Mask mask;
  if (!RasterizePath(path, mask)) return;
  Composite(mask, BrushSource(brush), nullptr, S().rop2);
}

void Device::FillRegionDevice(const QRegion& r, const PaintSource& src, int rop) {
  // Cutting to the clip first keeps the mask and the charge to the budget down to pixels that can
  // be seen.
  const QRegion region = r & EffectiveClip();
  const QRect bounds = region.boundingRect();
  Mask mask;
  if (bounds.isEmpty() || !Spend(int64_t{bounds.width()} * bounds.height()) || !mask.Init(bounds)) return;
  for (const QRect& q : region)
    for (int y = q.top(); y <= q.bottom(); ++y) std::fill_n(&mask.At(q.left(), y), q.width(), Byte{2});
  Composite(mask, src, nullptr, rop);
}

// Width of the pen in whole pixels, from 1 to 65536. Zero, negative and non-finite widths mean the
// thinnest line.
int Device::PenPixels() const {
  const LogPen& pen = S().pen;
  if (pen.width <= 0 || !std::isfinite(pen.width)) return 1;
  const QTransform t = Full();
  // The root of the determinant gives one average scale for unequal axes: 2 and 8 give 4, so a pen
  // of width 3 becomes 12 pixels in all directions.
  const double scale = std::sqrt(std::abs(t.m11() * t.m22() - t.m12() * t.m21()));
  const double w = pen.width * scale;
  // Written as a negation so that NaN is caught too.
  if (!(w < 65536)) return 65536;
  return std::max(1, RoundPx(w));
}

namespace {

// Dash and gap lengths in pixels of a one-pixel styled pen; empty for solid.
std::vector<int> CosmeticDashes(const LogPen& pen) {
  switch (pen.style & PS_STYLE_MASK) {
    case PS_DASH:
      return {18, 6};
    case PS_DOT:
      return {3, 3};
    case PS_DASHDOT:
      return {9, 6, 3, 6};
    case PS_DASHDOTDOT:
      return {9, 3, 3, 3, 3, 3};
    case PS_ALTERNATE:
      return {1, 1};
    case PS_USERSTYLE: {
      std::vector<int> d;
      int total = 0;
      for (double v : pen.userStyle) {
        // At least one pixel each, so the period cannot be zero, and a ceiling that keeps the
        // total of up to 16 entries within an int.
        const int len = std::clamp(RoundPx(v), 1, 1 << 16);
        d.push_back(len);
        total += len;
        if (d.size() >= 16) break;
      }
      // Even positions are dashes and odd ones gaps, so an odd list repeats its last length to end
      // on a gap: 5, 2, 3 becomes 5, 2, 3, 3.
      if (d.size() % 2) d.push_back(d.back());
      return total > 0 ? d : std::vector<int>{};
    }
    default:
      return {};
  }
}

// One line of a one-pixel pen from a to b into the mask; the end point is left out unless `withEnd`.
// `phase` runs on along the polyline so that styled pens keep their rhythm.
// Returns the steps it took.
int64_t LineIntoMask(Mask& m, QPoint a, QPoint b, bool withEnd, const std::vector<int>& dashes,
                     int64_t& phase) {
  const int64_t dx = int64_t(b.x()) - a.x(), dy = int64_t(b.y()) - a.y();
  // One step per pixel along the longer axis leaves no holes in the line.
  const int64_t n = std::max(std::abs(dx), std::abs(dy));
  const int64_t last = withEnd ? n : n - 1;
  // A segment of zero length without its end point has nothing to draw; the phase stays as it was.
  if (last < 0) return 0;
  const QRect area = m.area;
  // Steps whose pixel can lie inside the mask area.
  double lo = 0, hi = static_cast<double>(last);
  // Narrows [lo, hi] to the steps at which one coordinate crosses the area, with a pixel of slack
  // for rounding. A line from x = 0 to 1000 over an area from 400 to 500 visits steps 399 to 501
  // instead of all 1000. The exact test follows in the loop.
  auto limit = [&](int64_t start, int64_t delta, int min, int max) {
    // A coordinate that does not change is either near the area for the whole line or outside it
    // for good; hi = -1 empties the range.
    if (delta == 0) {
      if (start < min - 1 || start > max + 1) hi = -1;
      return;
    }
    const double t0 = (double(min - 1) - start) * double(n) / double(delta);
    const double t1 = (double(max + 1) - start) * double(n) / double(delta);
    lo = std::max(lo, std::floor(std::min(t0, t1)));
    hi = std::min(hi, std::ceil(std::max(t0, t1)));
  };
  limit(a.x(), dx, area.left(), area.right());
  limit(a.y(), dy, area.top(), area.bottom());
  int64_t period = 0;
  for (int d : dashes) period += d;
  // The unseen segment still advances the phase, otherwise dashes further along would shift with
  // the clip.
  if (lo > hi) {
    phase += n;
    return 0;
  }
  for (int64_t i = static_cast<int64_t>(lo); i <= static_cast<int64_t>(hi); ++i) {
    // Each position is computed from the start, not from the previous step, so no error builds up
    // and starting at `lo` gives the same pixels as a full run. With n = 0 only the single point
    // is drawn.
    const int64_t x = n == 0 ? a.x() : a.x() + RoundDiv(i * dx, n);
    const int64_t y = n == 0 ? a.y() : a.y() + RoundDiv(i * dy, n);
    if (x < area.left() || x > area.right() || y < area.top() || y > area.bottom()) continue;
    Byte value = 2;
    if (period > 0) {
      // Walks through the dash list to find where this step falls. For lengths 18 and 6, step 20
      // is past the first 18, leaving 2, which lies in the second entry: a gap, value 1.
      int64_t p = (phase + i) % period;
      value = 1;
      for (size_t k = 0; k < dashes.size(); ++k) {
        if (p < dashes[k]) {
          value = (k % 2 == 0) ? 2 : 1;
          break;
        }
        p -= dashes[k];
      }
    }
    Byte& cell = m.At(static_cast<int>(x), static_cast<int>(y));
    // Where lines meet or cross, a dash wins over a gap. Each pixel is stored once however often
    // it is crossed, so an XOR mode does not cancel itself at crossings.
    cell = std::max(cell, value);
  }
  phase += n;
  return static_cast<int64_t>(hi - lo) + 1;
}

}  // namespace

// Draws device-pixel lines with the current pen. A one-pixel pen is stepped straight into a mask,
// a wider one is turned into an outline and filled. `closed` may be shorter than `lines`; missing
// entries count as open.
void Device::StrokeDevice(const std::vector<QPolygon>& lines, const std::vector<bool>& closed) {
  const LogPen& pen = S().pen;
  if ((pen.style & PS_STYLE_MASK) == PS_NULL || lines.empty()) return;
  const QRect clipBounds = EffectiveClip().boundingRect();
  PaintSource on;
  on.color = Resolve(pen.color);
  const int width = PenPixels();
  if (width <= 1) {
    QRect bounds;
    for (const QPolygon& l : lines) bounds |= l.boundingRect();
    Mask mask;
    if (!mask.Init(bounds.adjusted(0, 0, 1, 1) & clipBounds)) return;
    const std::vector<int> dashes = CosmeticDashes(pen);
    // The first charge to the budget includes the mask's own area besides the steps of the first
    // line.
    int64_t phase = 0, steps = int64_t{mask.area.width()} * mask.area.height();
    for (size_t k = 0; k < lines.size(); ++k) {
      const QPolygon& l = lines[k];
      if (l.isEmpty()) continue;
      const bool isClosed = k < closed.size() && closed[k];
      // A single point is drawn as a dot with its end included; Arc() relies on this to add the
      // final pixel.
      if (l.size() == 1) {
        steps += LineIntoMask(mask, l[0], l[0], true, dashes, phase);
        continue;
      }
      // Each segment leaves out its end point, which the next one starts with: an open line lacks its
      // last pixel, as GDI's LineTo and Polyline do.
      for (int i = 0; i + 1 < l.size(); ++i)
        steps += LineIntoMask(mask, l[i], l[i + 1], false, dashes, phase) + 1;
      if (isClosed) steps += LineIntoMask(mask, l.back(), l.front(), false, dashes, phase);
      // Lines so far exist only in the mask, so giving up here leaves the image unchanged.
      if (!Spend(steps)) return;
      steps = 0;
    }
    PaintSource gap;
    gap.color = Resolve(S().bkColor);
    // Gaps are filled with the background colour only for a styled pen in opaque mode; otherwise
    // the old pixels show through.
    const bool gaps = !dashes.empty() && S().bkMode == OPAQUE;
    Composite(mask, on, gaps ? &gap : nullptr, S().rop2);
    return;
  }
  QPainterPath path;
  for (size_t k = 0; k < lines.size(); ++k) {
    const QPolygon& l = lines[k];
    if (l.isEmpty()) continue;
    // The half pixel moves the line to pixel centres. A 3-pixel pen along pixel 10 then spans 10.5
    // - 1.5 to 10.5 + 1.5, exactly pixels 9 to 11.
    path.moveTo(QPointF(l[0]) + QPointF(0.5, 0.5));
    for (int i = 1; i < l.size(); ++i) path.lineTo(QPointF(l[i]) + QPointF(0.5, 0.5));
    if (k < closed.size() && closed[k]) path.closeSubpath();
  }
  QPainterPathStroker stroker;
  stroker.setWidth(width);
  switch (pen.style & PS_ENDCAP_MASK) {
    case PS_ENDCAP_SQUARE:
      stroker.setCapStyle(Qt::SquareCap);
      break;
    case PS_ENDCAP_FLAT:
      stroker.setCapStyle(Qt::FlatCap);
      break;
    default:
      stroker.setCapStyle(Qt::RoundCap);
      break;
  }
  switch (pen.style & PS_JOIN_MASK) {
    case PS_JOIN_BEVEL:
      stroker.setJoinStyle(Qt::BevelJoin);
      break;
    case PS_JOIN_MITER:
      stroker.setJoinStyle(Qt::MiterJoin);
      stroker.setMiterLimit(S().miter);
      break;
    default:
      stroker.setJoinStyle(Qt::RoundJoin);
      break;
  }
  const Cardinal style = pen.style & PS_STYLE_MASK;
  // Old-style wide pens draw solid whatever their style; geometric ones keep their dashes, unless the
  // dashes would be beyond counting.
  if ((pen.style & PS_GEOMETRIC) && style >= PS_DASH && style <= PS_DASHDOTDOT) {
    // Qt counts dash lengths in pen widths, so 3 and 1 with a 4-pixel pen mean 12 pixels on and 4
    // off.
    QList<qreal> pattern;
    switch (style) {
      case PS_DASH:
        pattern = {3, 1};
        break;
      case PS_DOT:
        pattern = {1, 1};
        break;
      case PS_DASHDOT:
        pattern = {3, 1, 1, 1};
        break;
      default:
        pattern = {3, 1, 1, 1, 1, 1};
        break;
    }
    if (path.length() / width < 1e5) stroker.setDashPattern(pattern);
  }
  QPainterPath outline = stroker.createStroke(path);
  // A stroke outline can overlap itself at joins and crossings; the winding rule keeps those parts
  // filled where the even-odd rule would cut holes.
  outline.setFillRule(Qt::WindingFill);
  Mask mask;
  if (!RasterizePath(outline, mask)) return;
  Composite(mask, on, nullptr, S().rop2);
}

// --- geometry ------------------------------------------------------------------------------------

QPolygon Device::Flatten(const QPainterPath& path) const {
  // Joins all subpaths into one polyline, which suits shapes made of a single subpath.
  // PathToLines() keeps them apart. Neighbouring points that round to the same pixel are merged.
  QPolygon out;
  for (const QPolygonF& poly : path.toSubpathPolygons()) {
    for (const QPointF& p : poly) {
      const QPoint q(RoundPx(p.x()), RoundPx(p.y()));
      if (out.isEmpty() || out.back() != q) out << q;
    }
  }
  return out;
}

void Device::PathToLines(const QPainterPath& path, std::vector<QPolygon>& lines,
                         std::vector<bool>& closed) const {
  for (const QPolygonF& poly : path.toSubpathPolygons()) {
    QPolygon line;
    for (const QPointF& p : poly) {
      const QPoint q(RoundPx(p.x()), RoundPx(p.y()));
      if (line.isEmpty() || line.back() != q) line << q;
    }
    bool isClosed = poly.size() > 2 && poly.isClosed();
    // StrokeDevice() adds the closing segment itself, so the repeated first point goes: (0,0),
    // (5,0), (5,5), (0,0) leaves three points and the closed flag. A figure shrunk to one pixel
    // keeps its point and appears as a dot.
    if (isClosed && line.size() > 1 && line.front() == line.back()) line.removeLast();
    lines.push_back(line);
    closed.push_back(isClosed);
  }
}

// Common end of the closed figures. While a path is recorded only the shape is added and pen and
// brush play no part; otherwise the fill comes first so that the outline lies on top.
void Device::Draw(const Geometry& g, bool fill, bool stroke) {
  State& s = S();
  if (s.inPath) {
    s.path.addPath(g.shape);
    s.figureOpen = false;
    return;
  }
  if (fill) {
    QPainterPath shape = g.shape;
    shape.setFillRule(s.polyFill == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    FillDevicePath(shape, s.brush);
  }
  if (stroke) StrokeDevice(g.lines, g.closed);
}

// Adds a polyline to the recorded path. When it continues an open figure, line[0] is already the
// end of that figure and is skipped; otherwise a new figure starts there. Only calls from the
// current position leave the figure open for the next one.
void Device::AppendOpen(const QPolygon& line, bool fromCurrent) {
  State& s = S();
  if (line.isEmpty()) return;
  if (!fromCurrent || !s.figureOpen) s.path.moveTo(line[0]);
  for (int i = 1; i < line.size(); ++i) s.path.lineTo(line[i]);
  s.figureOpen = fromCurrent;
}

void Device::MoveTo(QPointF p) {
  S().cur = p;
  // Nothing is added to the path yet; the next line or curve starts the new figure, so repeated
  // moves leave no empty figures behind.
  S().figureOpen = false;
}

void Device::LineTo(QPointF p) { Polyline({p}, true); }

void Device::Polyline(const std::vector<QPointF>& pts, bool fromCurrent) {
  State& s = S();
  QPolygon line;
  if (fromCurrent) line << ToPixel(s.cur);
  for (const QPointF& p : pts) line << ToPixel(p);
  // The position is kept in unrounded logical units, so it follows later changes of the mapping.
  // It is updated after line[0] has been taken from the old value.
  if (fromCurrent && !pts.empty()) s.cur = pts.back();
  if (s.inPath) {
    AppendOpen(line, fromCurrent);
    return;
  }
  if (line.size() < 2) return;
  StrokeDevice({line}, {false});
}

void Device::Polygon(const std::vector<QPointF>& pts) { PolyPolygon({pts}); }

// All polygons share one shape, so the fill mode works across them and an inner one can cut a
// hole. Their outlines stay separate. Polygons with fewer than two points are skipped.
void Device::PolyPolygon(const std::vector<std::vector<QPointF>>& polys) {
  Geometry g;
  for (const auto& poly : polys) {
    if (poly.size() < 2) continue;
    QPolygon line;
    for (const QPointF& p : poly) line << ToPixel(p);
    g.shape.addPolygon(QPolygonF(line));
    g.shape.closeSubpath();
    g.lines.push_back(line);
    g.closed.push_back(true);
  }
  if (g.lines.empty()) return;
  Draw(g, true, true);
}

// The current position is neither used nor changed, and in a path each polyline becomes a figure
// of its own.
void Device::PolyPolyline(const std::vector<std::vector<QPointF>>& polys) {
  State& s = S();
  std::vector<QPolygon> lines;
  for (const auto& poly : polys) {
    QPolygon line;
    for (const QPointF& p : poly) line << ToPixel(p);
    if (s.inPath) {
      AppendOpen(line, false);
      continue;
    }
    if (line.size() >= 2) lines.push_back(line);
  }
  if (!s.inPath) StrokeDevice(lines, std::vector<bool>(lines.size(), false));
}

void Device::PolyBezier(const std::vector<QPointF>& pts, bool fromCurrent) {
  State& s = S();
  std::vector<QPoint> all;
  if (fromCurrent) all.push_back(ToPixel(s.cur));
  for (const QPointF& p : pts) all.push_back(ToPixel(p));
  // One start point and three points per curve are needed. A shorter call returns before the
  // current position changes.
  if (all.size() < 4) return;
  if (fromCurrent) s.cur = pts.back();
  QPainterPath curve(all[0]);
  // Each curve takes three points and starts where the last one ended: seven points give curves at
  // i = 1 and 4. Leftover points that do not fill a triple are not drawn.
  for (size_t i = 1; i + 2 < all.size(); i += 3) curve.cubicTo(all[i], all[i + 1], all[i + 2]);
  if (s.inPath) {
    if (!fromCurrent || !s.figureOpen) s.path.moveTo(all[0]);
    for (size_t i = 1; i + 2 < all.size(); i += 3) s.path.cubicTo(all[i], all[i + 1], all[i + 2]);
    s.figureOpen = fromCurrent;
    return;
  }
  StrokeDevice({Flatten(curve)}, {false});
}

void Device::PolyDraw(const std::vector<QPointF>& pts, const std::vector<Byte>& types) {
  State& s = S();
  QPainterPath path;
  QPoint start = ToPixel(s.cur);
  path.moveTo(start);
  for (size_t i = 0; i < pts.size() && i < types.size(); ++i) {
    // Bit 0 only asks for the figure to be closed, so it is masked off to get the kind: 6 moves, 2
    // draws a line, 4 starts a curve that takes three points.
    const Byte t = types[i] & ~1;
    const QPoint p = ToPixel(pts[i]);
    if (t == 6) {
      path.moveTo(p);
    } else if (t == 2) {
      path.lineTo(p);
    } else if (t == 4 && i + 2 < pts.size()) {
      path.cubicTo(p, ToPixel(pts[i + 1]), ToPixel(pts[i + 2]));
      i += 2;
    } else {
      // An unknown kind or an incomplete curve ends the reading, but what was gathered before it
      // is still drawn.
      break;
    }
    s.cur = pts[std::min(i, pts.size() - 1)];
    if (types[i] & 1) path.closeSubpath();
  }
  if (s.inPath) {
    s.path.addPath(path);
    s.figureOpen = false;
    return;
  }
  std::vector<QPolygon> lines;
  std::vector<bool> closed;
  PathToLines(path, lines, closed);
  StrokeDevice(lines, closed);
}

// kind: 0 rectangle, 1 rounded rectangle, 2 ellipse
Device::Geometry Device::BoxGeometry(QRectF box, int kind, QSizeF corner) const {
  Geometry g;
  const bool nullPen = (S().pen.style & PS_STYLE_MASK) == PS_NULL;
  if (Rotated()) {
    // Under rotation or shear the shape is mapped whole; pixel rules are approximate.
    QPainterPath logical;
    if (kind == 0)
      logical.addRect(box.normalized());
    else if (kind == 1)
      logical.addRoundedRect(box.normalized(), corner.width() / 2, corner.height() / 2);
    else
      logical.addEllipse(box.normalized());
    // The shape is built in logical units and then mapped, so curves turn and shear with the box.
    g.shape = Full().map(logical);
    g.lines.push_back(Flatten(g.shape));
    g.closed.push_back(true);
    return g;
  }
  const QPoint a = ToPixel(box.topLeft()), b = ToPixel(box.bottomRight());
  int l = std::min(a.x(), b.x()), t = std::min(a.y(), b.y());
  int r = std::max(a.x(), b.x()), bt = std::max(a.y(), b.y());
  // Moves the box inwards by half the pen so the stroke stays within it: a 5-pixel pen gives an
  // inset of 2. A box too small for that keeps its size.
  if ((S().pen.style & PS_STYLE_MASK) == PS_INSIDEFRAME) {
    const int inset = PenPixels() / 2;
    if (r - l > 2 * inset && bt - t > 2 * inset) {
      l += inset;
      t += inset;
      r -= inset;
      bt -= inset;
    }
  }
  // GDI leaves out the right and bottom edges. The pen runs through the centres of the outermost pixels
  // and the brush fills what lies inside it; without a pen the figure is one pixel smaller.
  const QRectF lineBox(l, t, r - l - 1, bt - t - 1);
  const QRectF fillBox = nullPen ? QRectF(l, t, r - l - 1, bt - t - 1) : lineBox.translated(0.5, 0.5);
  const QSizeF c(std::abs(corner.width() * ScaleX()), std::abs(corner.height() * ScaleY()));
  QPainterPath outline;
  switch (kind) {
    case 0: {
      // With a pen the fill covers the full box up to the exclusive edges; Rectangle() trims it
      // when the outline is one pixel wide.
      g.shape.addRect(nullPen ? fillBox : QRectF(l, t, r - l, bt - t));
      QPolygon line;
      line << QPoint(l, t) << QPoint(r - 1, t) << QPoint(r - 1, bt - 1) << QPoint(l, bt - 1);
      g.lines.push_back(line);
      g.closed.push_back(true);
      return g;
    }
    case 1:
      g.shape.addRoundedRect(fillBox, c.width() / 2, c.height() / 2);
      outline.addRoundedRect(lineBox, c.width() / 2, c.height() / 2);
      break;
    default:
      g.shape.addEllipse(fillBox);
      outline.addEllipse(lineBox);
      break;
  }
  g.lines.push_back(Flatten(outline));
  g.closed.push_back(true);
  return g;
}

void Device::Rectangle(QRectF box) {
  if (S().inPath) {
    QPainterPath p;
    // The path takes the four mapped corners as they are, without leaving out the right and bottom
    // edges.
    p.addPolygon(QPolygonF(QPolygon() << ToPixel(box.topLeft()) << ToPixel(box.topRight())
                                      << ToPixel(box.bottomRight()) << ToPixel(box.bottomLeft())));
    p.closeSubpath();
    S().path.addPath(p);
    S().figureOpen = false;
    return;
  }
  Geometry g = BoxGeometry(box, 0, {});
  // A one-pixel outline covers the border, so the brush fills only inside it (matters for XOR modes).
  if (!Rotated() && PenPixels() == 1 && (S().pen.style & PS_STYLE_MASK) != PS_NULL) {
    // Takes one pixel off each side: a box from 10 to 20 has its border on pixels 10 and 19 and is
    // filled from 11 to 18. If nothing remains, the shape stays empty and only the outline is
    // drawn.
    const QRectF f = g.shape.boundingRect().adjusted(1, 1, -1, -1);
    g.shape = QPainterPath();
    if (f.width() > 0 && f.height() > 0) g.shape.addRect(f);
  }
  Draw(g, true, true);
}

void Device::RoundRect(QRectF box, QSizeF corner) { Draw(BoxGeometry(box, 1, corner), true, true); }

void Device::Ellipse(QRectF box) { Draw(BoxGeometry(box, 2, {}), true, true); }

// The two points only give directions from the centre and need not lie on the ellipse. A box
// without width or height returns false, and Arc() then draws nothing.
bool Device::ArcAngles(QRectF box, QPointF start, QPointF end, double& startDeg, double& sweepDeg) const {
  const QPointF c = ToDevice(box.center());
  const QPointF s = ToDevice(start), e = ToDevice(end);
  const QPointF corner = ToDevice(box.bottomRight()) - ToDevice(box.topLeft());
  const double rx = std::abs(corner.x()) / 2, ry = std::abs(corner.y()) / 2;
  if (rx <= 0 || ry <= 0) return false;
  // Parametric angles of the radials (y up, counter-clockwise), as Qt's arc functions take them.
  auto angle = [&](QPointF p) {
    // Dividing by the radii turns the ellipse into a circle before the angle is taken. With radii
    // 20 and 10, a point 20 right and 10 up gives 45 degrees, although the plain angle is about
    // 27.
    return std::atan2(-(p.y() - c.y()) / ry, (p.x() - c.x()) / rx) * 180 / std::numbers::pi;
  };
  const double a0 = angle(s), a1 = angle(e);
  // The sweep is brought to the sign of the arc direction: from 90 to 0 counter-clockwise, -90
  // becomes 270. Equal start and end angles give a full turn rather than nothing.
  double sweep = a1 - a0;
  if (S().arcDir == 1) {  // counter-clockwise on the screen
    while (sweep <= 0) sweep += 360;
  } else {
    while (sweep >= 0) sweep -= 360;
  }
  startDeg = a0;
  sweepDeg = sweep;
  return true;
}

QPainterPath Device::ArcPath(QRectF box, double startDeg, double sweepDeg, ArcKind kind,
                             bool moveFirst) const {
  QPainterPath p;
  // A pie starts at the centre, so arcTo() draws the first radial and closing the figure draws the
  // second. A chord is closed by a straight line, while open arcs stay as they are.
  if (kind == ArcKind::Pie)
    p.moveTo(box.center());
  else if (moveFirst)
    p.arcMoveTo(box, startDeg);
  if (kind == ArcKind::Pie)
    p.arcTo(box, startDeg, sweepDeg);
  else
    p.arcTo(box, startDeg, sweepDeg);
  if (kind == ArcKind::Chord || kind == ArcKind::Pie) p.closeSubpath();
  return p;
}

void Device::Arc(ArcKind kind, QRectF box, QPointF start, QPointF end) {
  double a0, sweep;
  if (!ArcAngles(box, start, end, a0, sweep)) return;
  State& s = S();
  const QPoint a = ToPixel(box.topLeft()), b = ToPixel(box.bottomRight());
  const int l = std::min(a.x(), b.x()), t = std::min(a.y(), b.y());
  const int r = std::max(a.x(), b.x()), bt = std::max(a.y(), b.y());
  const bool nullPen = (s.pen.style & PS_STYLE_MASK) == PS_NULL;
  const QRectF lineBox(l, t, r - l - 1, bt - t - 1);
  const QRectF fillBox = nullPen ? QRectF(l, t, r - l - 1, bt - t - 1) : lineBox.translated(0.5, 0.5);
  const QPainterPath line = ArcPath(lineBox, a0, sweep, kind, true);
  if (kind == ArcKind::Arc || kind == ArcKind::ArcTo) {
    QPolygon poly = Flatten(line);
    if (kind == ArcKind::ArcTo) {
      // Puts the current position in front, which draws the connecting line to the start of the
      // arc.
      poly.prepend(ToPixel(s.cur));
      // The new position comes from the last rounded pixel, mapped back to logical units, so the
      // next line joins without a gap.
      if (!poly.isEmpty()) s.cur = FromDevice(QPointF(poly.back()));
    }
    if (s.inPath) {
      AppendOpen(poly, kind == ArcKind::ArcTo);
      return;
    }
    // An arc includes its end point.
    StrokeDevice({poly}, {false});
    if (poly.size() >= 2) {
      const QPolygon endPoint(QList<QPoint>{poly.back()});
      StrokeDevice({endPoint}, {false});
    }
    return;
  }
  Geometry g;
  g.shape = ArcPath(fillBox, a0, sweep, kind, true);
  // The outline runs through pixel indices while the fill was shifted to pixel centres, so the two
  // need separate paths.
  PathToLines(line, g.lines, g.closed);
  Draw(g, true, true);
}

void Device::AngleArc(QPointF center, double radius, double startDeg, double sweepDeg) {
  if (!std::isfinite(radius) || !std::isfinite(startDeg) || !std::isfinite(sweepDeg)) return;
  // Ten turns at most, which bounds the number of points.
  sweepDeg = std::clamp(sweepDeg, -3600.0, 3600.0);
  // Chords of up to about 5 degrees: a sweep of 90 gives 90 / 5 + 1 = 19 of them.
  const int steps = std::clamp(static_cast<int>(std::abs(sweepDeg) / 5) + 1, 2, 720);
  std::vector<QPointF> pts;
  for (int i = 0; i <= steps; ++i) {
    const double a = (startDeg + sweepDeg * i / steps) * std::numbers::pi / 180;
    pts.emplace_back(center.x() + radius * std::cos(a), center.y() - radius * std::sin(a));
  }
  // Drawing from the current position adds the line to the start of the arc and leaves the
  // position at its end.
  Polyline(pts, true);
}

void Device::SetPixel(QPointF p, ColorRef c) {
  // Ignored while a path is recorded. The raster operation is not used: the colour simply replaces
  // the pixel.
  if (S().inPath || !Spend(1)) return;
  const QPoint q = ToPixel(p);
  if (!EffectiveClip().contains(q)) return;
  QRgb* line = reinterpret_cast<QRgb*>(setup_.work->scanLine(q.y() - setup_.workOrigin.y()));
  line[q.x() - setup_.workOrigin.x()] = Resolve(c) | 0xFF000000u;
}

// --- regions -------------------------------------------------------------------------------------

void Device::FillRegion(const RegionRects& r, const LogBrush& brush) {
  if (brush.style == BS_NULL) return;
  // Copies the brush colours whatever the current raster operation; PaintRegion() is the variant
  // that uses the selected brush and operation.
  FillRegionDevice(RegionToDevice(r), BrushSource(brush), R2_COPYPEN);
}

void Device::PaintRegion(const RegionRects& r) {
  if (S().brush.style == BS_NULL) return;
  FillRegionDevice(RegionToDevice(r), BrushSource(S().brush), S().rop2);
}

void Device::InvertRegion(const RegionRects& r) {
  // R2_NOT inverts the pixel without regard to the source colour, so a default source will do.
  PaintSource any;
  FillRegionDevice(RegionToDevice(r), any, R2_NOT);
}

void Device::FrameRegion(const RegionRects& r, const LogBrush& brush, double w, double h) {
  if (brush.style == BS_NULL) return;
  const QRegion region = RegionToDevice(r);
  const int fw = std::clamp(RoundPx(std::abs(w * ScaleX())), 1, 1 << 16);
  const int fh = std::clamp(RoundPx(std::abs(h * ScaleY())), 1, 1 << 16);
  // Keeps the pixels that still lie in the region after a step of the frame width to each side.
  // For x 0 to 9 and width 2 that is 2 to 7, so the difference leaves 0, 1, 8 and 9 as frame.
  const QRegion inner = region & region.translated(fw, 0) & region.translated(-fw, 0) &
                        region.translated(0, fh) & region.translated(0, -fh);
  FillRegionDevice(region - inner, BrushSource(brush), R2_COPYPEN);
}

// --- paths ---------------------------------------------------------------------------------------

void Device::BeginPath() {
  State& s = S();
  // Drops any earlier path. Figures are recorded in device coordinates, so a later change of
  // mapping does not move what has been recorded.
  s.path = QPainterPath();
  s.inPath = true;
  s.figureOpen = false;
}

// The path is kept for the fill, stroke, widen and clip calls, which do nothing while recording is
// still on.
void Device::EndPath() { S().inPath = false; }

void Device::AbortPath() {
  S().path = QPainterPath();
  S().inPath = false;
}

void Device::CloseFigure() {
  State& s = S();
  if (!s.inPath) return;
  s.path.closeSubpath();
  s.figureOpen = false;
}

void Device::FillPath() {
  State& s = S();
  if (s.inPath) return;
  // Works on a copy, since the fill mode counts at the time of filling. Afterwards the path is
  // used up.
  QPainterPath p = s.path;
  p.setFillRule(s.polyFill == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
  FillDevicePath(p, s.brush);
  s.path = QPainterPath();
}

void Device::StrokePath() {
  State& s = S();
  if (s.inPath) return;
  std::vector<QPolygon> lines;
  std::vector<bool> closed;
  PathToLines(s.path, lines, closed);
  StrokeDevice(lines, closed);
  s.path = QPainterPath();
}

void Device::StrokeAndFillPath() {
  State& s = S();
  if (s.inPath) return;
  // FillPath() clears the path, so a copy is put back for the stroke, which follows so that the
  // outline lies on top.
  const QPainterPath keep = s.path;
  FillPath();
  s.path = keep;
  StrokePath();
}

void Device::WidenPath() {
  State& s = S();
  if (s.inPath) return;
  QPainterPathStroker stroker;
  // The path is already in device coordinates, so the width is given in pixels. Unlike filling or
  // stroking, this leaves a path to work with.
  stroker.setWidth(PenPixels());
  s.path = stroker.createStroke(s.path);
}

QRegion Device::PathToRegion(const QPainterPath& original) const {
  const QPainterPath p = Clamped(original);
  // Rasterised within the whole working area, whatever the current clip.
  const QRect bounds = p.controlPointRect().toAlignedRect().adjusted(-1, -1, 1, 1) & workRect_;
  if (bounds.isEmpty() || !Spend(int64_t{bounds.width()} * bounds.height())) return {};
  QImage img(bounds.size(), QImage::Format_Alpha8);
  if (img.isNull()) return {};
  img.fill(0);
  {
    QPainter painter(&img);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.translate(-bounds.topLeft());
    painter.fillPath(p, Qt::black);
  }
  // Collects one-pixel-high runs from top to bottom and left to right, the order setRects() needs,
  // with one step past the last column to close a run at the edge.
  std::vector<QRect> bands;
  for (int y = 0; y < bounds.height(); ++y) {
    const Byte* line = img.constScanLine(y);
    int start = -1;
    for (int x = 0; x <= bounds.width(); ++x) {
      const bool in = x < bounds.width() && line[x] >= 128;
      if (in && start < 0) start = x;
      if (!in && start >= 0) {
        bands.emplace_back(bounds.left() + start, bounds.top() + y, x - start, 1);
        start = -1;
      }
    }
  }
  QRegion region;
  region.setRects(bands.data(), static_cast<int>(bands.size()));
  return region;
}

void Device::SelectClipPath(int mode) {
  State& s = S();
  if (s.inPath) return;
  QPainterPath p = s.path;
  p.setFillRule(s.polyFill == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
  // The path is used up here, even when the resulting region is empty.
  s.path = QPainterPath();
  Combine(PathToRegion(p), mode);
}

}  // namespace mf
