/*
 * Draws lines, rectangles, text and bitmaps onto a TBitmap using GDI-style device-context state.
 * Public calls take logical coordinates, subtract the window origin to get device ones, and limit
 * the result to DeviceClipBox. The drawing calls announce themselves with Changing, refresh parts
 * of state_ from the pen, brush or font, draw, and finish with Changed. Lines, outlines and brush
 * fills write through Plotter, text goes through QPainter, and bitmap copies go to the free blit
 * functions. Because that state is refreshed on the way, colours or modes set by hand on the
 * context can be replaced by the next drawing call.
 */
#include "platform/graphics/Canvas.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/core/PathText.h"
#include "platform/graphics/PixelRows.h"

// The table is indexed by the enum value, so its order must match TPenMode exactly. The unsigned
// cast turns a negative mode into a huge number, so one comparison rejects both ends of the range
// and falls back to a plain copy.
int PenModeToRop2(TPenMode mode) {
  static const int table[] = {R2_BLACK,       R2_WHITE,      R2_NOP,         R2_NOT,
                              R2_COPYPEN,     R2_NOTCOPYPEN, R2_MERGEPENNOT, R2_MASKPENNOT,
                              R2_MERGENOTPEN, R2_MASKNOTPEN, R2_MERGEPEN,    R2_NOTMERGEPEN,
                              R2_MASKPEN,     R2_NOTMASKPEN, R2_XORPEN,      R2_NOTXORPEN};
  return static_cast<unsigned>(mode) < 16 ? table[mode] : R2_COPYPEN;
}

namespace {
// Whether a hatch brush's line passes through device pixel (x, y); true for the other styles.
bool HatchOn(TBrushStyle style, Integer x, Integer y) {
  // The pattern repeats every 8 device pixels, and the mask also works left of or above zero: -1 &
  // 7 is 7. Since it is anchored to the device and not to the filled shape, hatches of
  // neighbouring fills line up.
  const int hx = x & 7, hy = y & 7;
  switch (style) {
    case bsHorizontal:
      return hy == 0;
    case bsVertical:
      return hx == 0;
    case bsFDiagonal:
      return hx == hy;
    case bsBDiagonal:
      return hx + hy == 7;
    case bsCross:
      return hx == 0 || hy == 0;
    case bsDiagCross:
      return hx == hy || hx + hy == 7;
    default:
      return true;
  }
}
}  // namespace

DWORD BrushPatternColor(const TBrush& brush, COLORREF bkColor, Integer x, Integer y) {
  // A non-empty pattern bitmap takes precedence over both the brush colour and its style.
  if (brush.Bitmap && !brush.Bitmap->Empty()) {
    const Integer w = brush.Bitmap->Width(), h = brush.Bitmap->Height();
    // The remainder of a negative number is negative in C++, so the width is added before a second
    // remainder. With w = 8 and x = -3 this gives -3 + 8 = 5, a valid column.
    const Integer px = ((x % w) + w) % w, py = ((y % h) + h) % h;
    return static_cast<DWORD>(brush.Bitmap->GetPixelColor(px, py)) & 0xFFFFFF;
  }
  const DWORD color = static_cast<DWORD>(ColorToRGB(brush.Color)) & 0xFFFFFF;
  return HatchOn(brush.Style, x, y) ? color : (bkColor & 0xFFFFFF);
}

namespace {

// Pixel writes through a ROP2 inside a device clip box.
class Plotter {
 public:
  // A null target yields default rows, which Inside tests with Valid before a pixel is touched.
  // rows_ has to stay declared before enc_, because enc_ is built from it.
  Plotter(TBitmap* target, const TRect& clip, int rop2)
      : rows_(target ? RowsOfBitmap(*target) : TPixelRows{}), enc_(rows_), clip_(clip), rop2_(rop2) {}
  bool Inside(Integer x, Integer y) const {
    return rows_.Valid() && x >= clip_.Left && x < clip_.Right && y >= clip_.Top && y < clip_.Bottom;
  }
  void Plot(Integer x, Integer y, COLORREF color) {
    if (!Inside(x, y)) return;
    Byte* row = rows_.Row(y);
    const DWORD rgb = ColorRefToPixel(color);
    DWORD v = rgb;
    // A plain copy skips reading the old pixel. Other codes combine the new colour with what is
    // already there, so plotting the same pixel twice can change the result; with R2_XORPEN the
    // second plot undoes the first.
    if (rop2_ != R2_COPYPEN) {
      if (rop2_ == R2_NOP) return;
      v = ApplyRop2(rop2_, rgb, ReadPixel(rows_, row, x));
    }
    enc_.Put(row, x, enc_.Encode(v));
  }
  // A run of one colour with R2_COPYPEN, already clipped.
  void Run(Integer x0, Integer x1, Integer y, COLORREF color) {
    Byte* row = rows_.Row(y);
    const DWORD raw = enc_.Encode(ColorRefToPixel(color));
    if (x1 <= x0) return;
    // When all three colour bytes are equal, as in 0x808080, byte order within the pixel no longer
    // matters and a single memset can fill the whole run.
    if ((rows_.bits == 24 || rows_.bits == 32) && (raw & 0xFF) == ((raw >> 8) & 0xFF) &&
        (raw & 0xFF) == ((raw >> 16) & 0xFF)) {
      // Greys (white and black above all) fill as bytes; a 32-bit pixel's fourth byte is 0 as ever.
      const int bpp = rows_.bits / 8;
      Byte* p = row + bpp * static_cast<Int64>(x0);
      std::memset(p, static_cast<int>(raw & 0xFF), static_cast<size_t>(bpp) * (x1 - x0));
      // The memset also wrote the grey value into the fourth byte, so it is cleared again for each
      // pixel.
      if (bpp == 4)
        for (Integer x = x0; x < x1; ++x) row[4 * static_cast<Int64>(x) + 3] = 0;
    } else if (rows_.bits == 8) {
      std::memset(row + x0, static_cast<int>(raw), static_cast<size_t>(x1 - x0));
    } else if (rows_.bits == 24) {
      Byte* p = row + 3 * static_cast<Int64>(x0);
      for (Integer x = x0; x < x1; ++x, p += 3)
        p[0] = Byte(raw), p[1] = Byte(raw >> 8), p[2] = Byte(raw >> 16);
    } else {
      for (Integer x = x0; x < x1; ++x) enc_.Put(row, x, raw);
    }
  }
  int Rop2() const { return rop2_; }
  const TRect& Clip() const { return clip_; }

 private:
  TPixelRows rows_;
  TPixelEncoder enc_;
  TRect clip_;
  int rop2_;
};

// Lengths of the on and off pieces of the cosmetic pen styles.
const std::vector<int>& DashPattern(TPenStyle style) {
  static const std::vector<int> dash{18, 6}, dot{3, 3}, dashDot{9, 6, 3, 6}, dashDotDot{9, 3, 3, 3, 3, 3},
      none;
  switch (style) {
    case psDash:
      return dash;
    case psDot:
      return dot;
    case psDashDot:
      return dashDot;
    case psDashDotDot:
      return dashDotDot;
    default:
      return none;
  }
}

// Whether step n of a styled line is drawn (true) or a gap.
bool DashOn(const std::vector<int>& pattern, Int64 n) {
  if (pattern.empty()) return true;
  Int64 period = 0;
  for (int v : pattern) period += v;
  // Takes the step within one period and walks the pieces. For psDash {18, 6} the period is 24:
  // step 20 is past the first 18, leaving 2 in the second piece, a gap, while step 24 wraps to 0
  // and is drawn again.
  Int64 m = n % period;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (m < pattern[i]) return i % 2 == 0;
    m -= pattern[i];
  }
  return true;
}

QFont ToQFont(const TFont& f, bool antialias) {
  QFont q(QString::fromStdString(f.Name));
  // A negative height is used directly as the em size in pixels. Zero becomes 1, since Qt needs a
  // pixel size above zero.
  Integer px = std::max(1, std::abs(f.Height));
  q.setPixelSize(px);
  if (f.Height > 0) {
    // A positive height is the cell height (ascent + descent); scale the em size to fit it.
    QFontMetrics m(q);
    // For a height of 20 whose font measures 25 pixels tall, the em size becomes 20 * 20 / 25 =
    // 16. The test also prevents a division by zero.
    if (m.height() > 0)
      q.setPixelSize(std::max(1, static_cast<int>(static_cast<Int64>(px) * px / m.height())));
  }
  q.setBold(f.Style & fsBold);
  q.setItalic(f.Style & fsItalic);
  q.setUnderline(f.Style & fsUnderline);
  q.setStrikeOut(f.Style & fsStrikeOut);
  q.setStyleStrategy(antialias ? QFont::PreferAntialias : QFont::NoAntialias);
  return q;
}

inline QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

}  // namespace

TCanvas::TCanvas(TBitmap* target) : target_(target) {}

// A missing or empty target gives an empty box, and the drawing code relies on that to do nothing.
TRect TCanvas::DeviceClipBox() const {
  if (!target_ || target_->Empty()) return {};
  TRect r{0, 0, target_->Width(), target_->Height()};
  if (state_.hasClip) IntersectRect(r, r, state_.clip);
  return r;
}

// Adding the origin reverses the subtraction made when drawing: with origin (10, 20), device pixel
// (0, 0) is logical (10, 20).
TRect TCanvas::ClipRect() const {
  const TRect d = DeviceClipBox();
  if (d.IsEmpty()) return {};
  return {d.Left + state_.origin.X, d.Top + state_.origin.Y, d.Right + state_.origin.X,
          d.Bottom + state_.origin.Y};
}

// Only nullptr lifts the clip. An empty rectangle still counts as one and blocks all drawing.
void TCanvas::SelectClipRect(const TRect* deviceRect) {
  state_.hasClip = deviceRect != nullptr;
  state_.clip = deviceRect ? *deviceRect : TRect{};
}

void TCanvas::IntersectClipRect(const TRect& logical) {
  const TRect d{logical.Left - state_.origin.X, logical.Top - state_.origin.Y,
                logical.Right - state_.origin.X, logical.Bottom - state_.origin.Y};
  if (state_.hasClip) {
    IntersectRect(state_.clip, state_.clip, d);
  } else {
    // An empty result is stored with hasClip set, so it means that nothing may be drawn, not that
    // there is no limit.
    state_.clip = d.IsEmpty() ? TRect{} : d;
    state_.hasClip = true;
  }
}

// The returned number is the stack depth after the push, starting at 1. Only state_ is saved; pen,
// brush, font, PenPos and CopyMode are not part of it.
Integer TCanvas::SaveDC() {
  saved_.push_back(state_);
  return static_cast<Integer>(saved_.size());
}

bool TCanvas::RestoreDC(Integer saved) {
  // Negative values count back from the newest entry: with 3 saved states, -1 gives 3 + 1 - 1 = 3
  // and -3 gives 1. Zero and levels beyond the stack fail without changing anything.
  const Int64 level = saved < 0 ? static_cast<Int64>(saved_.size()) + 1 + saved : saved;
  if (level < 1 || level > static_cast<Int64>(saved_.size())) return false;
  state_ = saved_[static_cast<size_t>(level - 1)];
  // The restored entry and those saved after it are dropped, so a level can be restored once.
  saved_.resize(static_cast<size_t>(level - 1));
  return true;
}

int TCanvas::SetStretchBltMode(int mode) {
  // Returns 0 for a mode out of range and keeps the current one; otherwise the previous mode is
  // returned so that a caller can put it back.
  if (mode < BLACKONWHITE || mode > HALFTONE) return 0;
  const int old = state_.stretchMode;
  state_.stretchMode = mode;
  return old;
}

void TCanvas::Changing() {
  if (OnChanging) OnChanging(this);
}

// The canvas's own handler runs before the bitmap is told. Drawing methods call this even when
// clipping left nothing to paint.
void TCanvas::Changed() {
  if (OnChange) OnChange(this);
  if (target_) target_->Changed(target_);
}

// Replaces a code set with SetRop2, which therefore lasts only until the next LineTo or Rectangle.
void TCanvas::SelectPen() { state_.rop2 = PenModeToRop2(pen_.Mode); }

void TCanvas::SelectBrush() {
  // As the class library does: a solid brush paints text and style gaps in its colour, any other
  // brush leaves the background alone.
  const COLORREF c = static_cast<COLORREF>(ColorToRGB(brush_.Color)) & 0xFFFFFF;
  if (brush_.Style == bsSolid) {
    state_.bkColor = c;
    state_.bkMode = OPAQUE;
  } else {
    // The background becomes the complement of the brush colour, for example 0x0000FF gives
    // 0xFFFF00.
    state_.bkColor = ~c & 0xFFFFFF;
    state_.bkMode = TRANSPARENT;
  }
}

void TCanvas::MoveTo(Integer x, Integer y) { PenPos = {x, y}; }

void TCanvas::LineTo(Integer x, Integer y) {
  Changing();
  SelectPen();
  SelectBrush();
  if (pen_.Style != psClear && target_) {
    Plotter plot(target_, DeviceClipBox(), state_.rop2);
    const DWORD pen = static_cast<DWORD>(ColorToRGB(pen_.Color)) & 0xFFFFFF;
    const Integer width = std::max(1, pen_.Width);
    // Dash styles apply to one-pixel pens only; a wider pen draws an unbroken line.
    const auto& pattern = width > 1 ? DashPattern(psSolid) : DashPattern(pen_.Style);
    const Integer ox = state_.origin.X, oy = state_.origin.Y;
    // Widening before the subtraction keeps extreme coordinates from overflowing.
    Int64 x0 = Int64{PenPos.X} - ox, y0 = Int64{PenPos.Y} - oy;
    const Int64 x1 = Int64{x} - ox, y1 = Int64{y} - oy;
    // dy is kept negative, as the error term of the sloped-line loop below expects.
    const Int64 dx = std::llabs(x1 - x0), dy = -std::llabs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    // How far the pen reaches from its centre. The clip tests are widened by this much so that a
    // centre outside the box still paints the part that reaches in.
    const Int64 r = width / 2;
    const TRect clip = plot.Clip();
    auto plotStep = [&](Int64 step, Int64 px, Int64 py) {
      if (width == 1) {
        if (DashOn(pattern, step))
          plot.Plot(static_cast<Integer>(px), static_cast<Integer>(py), pen);
        else if (state_.bkMode == OPAQUE)
          plot.Plot(static_cast<Integer>(px), static_cast<Integer>(py), state_.bkColor);
        return;
      }
      // A round pen of the given width.
      const Int64 lo = -(width - 1) / 2, hi = width / 2;
      for (Int64 j = lo; j <= hi; ++j)
        for (Int64 i = lo; i <= hi; ++i)
          if (4 * (i * i + j * j) <= Int64{width} * width)
            plot.Plot(static_cast<Integer>(px + i), static_cast<Integer>(py + j), pen);
    };
    auto near = [&](Int64 px, Int64 py) {
      return px >= clip.Left - r && px < clip.Right + r && py >= clip.Top - r && py < clip.Bottom + r;
    };
    if (dx == 0 || dy == 0) {
      // Straight lines (grids, frames) step only over the part inside the clip box.
      const Int64 n = dx == 0 ? -dy : dx;
      const Int64 along0 = dx == 0 ? y0 : x0, lo = dx == 0 ? clip.Top - r : clip.Left - r,
                  hi = dx == 0 ? clip.Bottom + r : clip.Right + r;
      const int dir = dx == 0 ? sy : sx;
      // Finds the steps that fall inside the box. From x = -100 to 50 with a one-pixel pen and a
      // box of 0 to 40, first is 100 and last is 139, painting x 0 to 39. Steps are still counted
      // from the line's start, so clipping does not shift the dashes.
      Int64 first = dir > 0 ? lo - along0 : along0 - (hi - 1), last = dir > 0 ? hi - 1 - along0 : along0 - lo;
      first = std::max<Int64>(first, 0);
      // Stopping at n - 1 leaves out the end point, and a line of zero length draws nothing.
      last = std::min<Int64>(last, n - 1);
      for (Int64 step = first; step <= last; ++step) {
        const Int64 px = dx == 0 ? x0 : x0 + step * dir, py = dx == 0 ? y0 + step * dir : y0;
        // The range above covers only the direction of travel; this rejects a line that runs
        // beside the box.
        if (near(px, py)) plotStep(step, px, py);
      }
    } else {
      // Bresenham's algorithm. From (0, 0) to (4, 2), err starts at 4 - 2 = 2 and the points drawn
      // are (0, 0), (1, 1), (2, 1) and (3, 2).
      Int64 err = dx + dy;
      for (Int64 step = 0; !(x0 == x1 && y0 == y1); ++step) {
        if (near(x0, y0)) plotStep(step, x0, y0);
        // Both tests must use the error from before this step, so it is copied before err changes.
        const Int64 e2 = 2 * err;
        if (e2 >= dy) {
          err += dy;
          x0 += sx;
        }
        if (e2 <= dx) {
          err += dx;
          y0 += sy;
        }
      }
    }
  }
  // The position moves even if nothing was drawn. As the end point is left out, a following LineTo
  // starts on it, and with a one-pixel pen the joint is not painted twice, which matters for
  // pmXor.
  PenPos = {x, y};
  Changed();
}

void TCanvas::FillDevice(const TRect& rect, int rop2) {
  // bsClear paints nothing, even when a pattern bitmap is set.
  if (!target_ || brush_.Style == bsClear) return;
  TRect r;
  if (!IntersectRect(r, rect, DeviceClipBox())) return;
  Plotter plot(target_, r, rop2);
  const bool solid = brush_.Style == bsSolid && !(brush_.Bitmap && !brush_.Bitmap->Empty());
  // This colour is used only for solid brushes, where the position makes no difference; patterned
  // ones are looked up pixel by pixel below.
  const DWORD color = BrushPatternColor(brush_, state_.bkColor, 0, 0);
  for (Integer y = r.Top; y < r.Bottom; ++y) {
    // Run does no clipping of its own, which is fine here because r was already intersected with
    // the clip box.
    if (solid && rop2 == R2_COPYPEN) {
      plot.Run(r.Left, r.Right, y, color);
      continue;
    }
    for (Integer x = r.Left; x < r.Right; ++x) {
      if (solid) {
        plot.Plot(x, y, color);
        continue;
      }
      // Hatch gaps show the background only in opaque mode.
      if (!brush_.Bitmap && state_.bkMode == TRANSPARENT && !HatchOn(brush_.Style, x, y)) continue;
      plot.Plot(x, y, BrushPatternColor(brush_, state_.bkColor, x, y));
    }
  }
}

void TCanvas::FillRect(const TRect& r) {
  Changing();
  SelectBrush();
  const TPoint o = state_.origin;
  FillDevice({r.Left - o.X, r.Top - o.Y, r.Right - o.X, r.Bottom - o.Y}, R2_COPYPEN);
  Changed();
}

void TCanvas::FrameRect(const TRect& r) {
  Changing();
  SelectBrush();
  // Unlike Rectangle, reversed corners are not swapped; such a rectangle draws nothing.
  if (r.Right > r.Left && r.Bottom > r.Top) {
    const TPoint o = state_.origin;
    const TRect d{r.Left - o.X, r.Top - o.Y, r.Right - o.X, r.Bottom - o.Y};
    FillDevice({d.Left, d.Top, d.Right, d.Top + 1}, R2_COPYPEN);
    // The guards keep a frame one pixel high or wide from painting the same strip twice. The side
    // strips leave out the top and bottom rows for the same reason.
    if (d.Bottom - 1 > d.Top) FillDevice({d.Left, d.Bottom - 1, d.Right, d.Bottom}, R2_COPYPEN);
    FillDevice({d.Left, d.Top + 1, d.Left + 1, d.Bottom - 1}, R2_COPYPEN);
    if (d.Right - 1 > d.Left) FillDevice({d.Right - 1, d.Top + 1, d.Right, d.Bottom - 1}, R2_COPYPEN);
  }
  Changed();
}

void TCanvas::Rectangle(Integer left, Integer top, Integer right, Integer bottom) {
  Changing();
  SelectPen();
  SelectBrush();
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  const TPoint o = state_.origin;
  const TRect d{left - o.X, top - o.Y, right - o.X, bottom - o.Y};
  if (pen_.Style == psClear) {
    // Without a pen the filled area is one pixel smaller to the right and bottom.
    FillDevice({d.Left, d.Top, d.Right - 1, d.Bottom - 1}, state_.rop2);
    Changed();
    return;
  }
  const Integer w = std::max(1, pen_.Width);
  TRect outer = d;
  // A wide pen is centred on the edge, while psInsideFrame keeps the outer bounds and grows
  // inwards. For edges 10 to 20 and width 3, outer runs from 9 to 21 and inner from 12 to 18, so
  // the strokes cover 9 to 11 and 18 to 20.
  if (pen_.Style != psInsideFrame && w > 1)
    outer = {d.Left - w / 2, d.Top - w / 2, d.Right - 1 + (w + 1) / 2, d.Bottom - 1 + (w + 1) / 2};
  const TRect inner{outer.Left + w, outer.Top + w, outer.Right - w, outer.Bottom - w};
  // The brush gets only what the pen leaves free, so no pixel is combined twice under modes such
  // as pmXor. A pen thick enough to cover everything leaves inner empty.
  if (!inner.IsEmpty()) FillDevice(inner, state_.rop2);
  if (target_ && !outer.IsEmpty()) {
    Plotter plot(target_, DeviceClipBox(), state_.rop2);
    const DWORD pen = static_cast<DWORD>(ColorToRGB(pen_.Color)) & 0xFFFFFF;
    const auto& pattern = w > 1 ? DashPattern(psSolid) : DashPattern(pen_.Style);
    if (pattern.empty()) {
      const TRect c = plot.Clip();
      for (Integer y = std::max(outer.Top, c.Top); y < std::min(outer.Bottom, c.Bottom); ++y) {
        // Rows above or below the inner area are all pen; the rows between have pen only at their
        // two ends.
        const bool band = y < inner.Top || y >= inner.Bottom || inner.IsEmpty();
        for (Integer x = std::max(outer.Left, c.Left); x < std::min(outer.Right, c.Right); ++x) {
          if (!band && x >= inner.Left && x < inner.Right) {
            // Jumps over the filled inside; the loop's increment then lands on inner.Right, the
            // first pixel of the right-hand stroke.
            x = inner.Right - 1;
            continue;
          }
          plot.Plot(x, y, pen);
        }
      }
    } else {
      // A styled one-pixel outline runs clockwise from the top-left corner.
      std::vector<TPoint> path;
      // Each side starts after the corner already added, so no pixel appears twice: 4 by 3 gives 4
      // + 2 + 3 + 1 = 10 points. The index in the path serves as the dash step, so the pattern
      // carries on round the corners.
      for (Integer x = outer.Left; x < outer.Right; ++x) path.push_back({x, outer.Top});
      for (Integer y = outer.Top + 1; y < outer.Bottom; ++y) path.push_back({outer.Right - 1, y});
      if (outer.Bottom - 1 > outer.Top)
        for (Integer x = outer.Right - 2; x >= outer.Left; --x) path.push_back({x, outer.Bottom - 1});
      if (outer.Right - 1 > outer.Left)
        for (Integer y = outer.Bottom - 2; y > outer.Top; --y) path.push_back({outer.Left, y});
      for (size_t i = 0; i < path.size(); ++i) {
        if (DashOn(pattern, static_cast<Int64>(i)))
          plot.Plot(path[i].X, path[i].Y, pen);
        else if (state_.bkMode == OPAQUE)
          plot.Plot(path[i].X, path[i].Y, state_.bkColor);
      }
    }
  }
  Changed();
}

TColor TCanvas::GetPixel(Integer x, Integer y) const {
  const Integer dx = x - state_.origin.X, dy = y - state_.origin.Y;
  // Without a target the clip box is empty, so this test also comes before target_ is
  // dereferenced.
  if (!DeviceClipBox().Contains({dx, dy})) return -1;
  return target_->GetPixelColor(dx, dy);
}

void TCanvas::SetPixel(Integer x, Integer y, TColor color) {
  Changing();
  const Integer dx = x - state_.origin.X, dy = y - state_.origin.Y;
  if (DeviceClipBox().Contains({dx, dy})) target_->SetPixelColor(dx, dy, ColorToRGB(color) & 0xFFFFFF);
  Changed();
}

void TCanvas::TextOutClipped(Integer x, Integer y, const std::string& text, const TRect* clipLogical) {
  if (!target_ || target_->Empty()) return;
  const TPixelFormat pf = target_->PixelFormat();
  // These formats are painted in place through a QImage view. The others use a temporary 32-bit
  // copy without antialiasing, so glyph edges bring in no blended shades.
  const bool direct = pf == pf24bit || pf == pf32bit || pf == pfDevice;
  const QFont qf = ToQFont(font_, direct);
  const QFontMetrics fm(qf);
  const QString s = ShownText(text);
  const Integer dx = x - state_.origin.X, dy = y - state_.origin.Y;
  // The text's nominal box, from its top-left corner to its advance width and line height; opaque
  // mode fills exactly this.
  const TRect cell{dx, dy, dx + fm.horizontalAdvance(s), dy + fm.height()};
  TRect clip = DeviceClipBox();
  if (clipLogical) {
    const TRect c{clipLogical->Left - state_.origin.X, clipLogical->Top - state_.origin.Y,
                  clipLogical->Right - state_.origin.X, clipLogical->Bottom - state_.origin.Y};
    if (!IntersectRect(clip, clip, c)) return;
  }
  // Italic and overhanging glyphs may reach a little past the advance.
  TRect area{cell.Left - fm.height(), cell.Top, cell.Right + fm.height(), cell.Bottom};
  if (!IntersectRect(area, area, clip)) return;

  // ox and oy are the device position of the image's top-left pixel: zero for the whole-bitmap
  // view, the area's corner for the copy. The painter ends when the lambda returns, so the pixels
  // are complete before they are read back.
  auto paint = [&](QImage& img, Integer ox, Integer oy) {
    QPainter p(&img);
    p.setClipRect(clip.Left - ox, clip.Top - oy, clip.Width(), clip.Height());
    p.setFont(qf);
    if (state_.bkMode == OPAQUE)
      p.fillRect(cell.Left - ox, cell.Top - oy, cell.Width(), cell.Height(), ToQColor(state_.bkColor));
    p.setPen(ToQColor(state_.textColor));
    // Qt places text by its baseline, so the ascent is added to the top edge.
    p.drawText(cell.Left - ox, cell.Top - oy + fm.ascent(), s);
  };
  if (direct) {
    QImage view = target_->MemoryView();
    if (view.isNull()) return;
    paint(view, 0, 0);
    return;
  }
  // Other formats: draw on a copy of the area, then store the pixels that changed.
  QImage img(area.Width(), area.Height(), QImage::Format_RGB32);
  std::vector<DWORD> before(static_cast<size_t>(area.Width()) * area.Height());
  for (Integer j = 0; j < area.Height(); ++j) {
    auto* line = reinterpret_cast<DWORD*>(img.scanLine(j));
    for (Integer i = 0; i < area.Width(); ++i) {
      const TColor c = target_->GetPixelColor(area.Left + i, area.Top + j);
      // A COLORREF holds red in the low byte, while the image holds it in bits 16 to 23: red
      // 0x0000FF becomes 0xFFFF0000 once the top byte is set below.
      const DWORD rgb = (DWORD{GetRValue(c)} << 16) | (DWORD{GetGValue(c)} << 8) | GetBValue(c);
      line[i] = 0xFF000000u | rgb;
      before[static_cast<size_t>(j) * area.Width() + i] = line[i];
    }
  }
  paint(img, area.Left, area.Top);
  // Comparing with the earlier copy means that pixels the text did not alter keep their stored
  // value and are not converted again.
  for (Integer j = 0; j < area.Height(); ++j) {
    const auto* line = reinterpret_cast<const DWORD*>(img.constScanLine(j));
    for (Integer i = 0; i < area.Width(); ++i)
      if (line[i] != before[static_cast<size_t>(j) * area.Width() + i])
        target_->SetPixelColor(area.Left + i, area.Top + j,
                               RGB(Byte(line[i] >> 16), Byte(line[i] >> 8), Byte(line[i])));
  }
}

void TCanvas::TextOut(Integer x, Integer y, const std::string& text) {
  Changing();
  SelectBrush();
  state_.textColor = static_cast<COLORREF>(ColorToRGB(font_.Color)) & 0xFFFFFF;
  TextOutClipped(x, y, text, nullptr);
  // Moves the pen to the end of the text so that output can continue there. TextRect leaves PenPos
  // alone.
  PenPos = {x + TextWidth(text), y};
  Changed();
}

void TCanvas::TextRect(const TRect& r, Integer x, Integer y, const std::string& text) {
  Changing();
  SelectBrush();
  state_.textColor = static_cast<COLORREF>(ColorToRGB(font_.Color)) & 0xFFFFFF;
  TextOutClipped(x, y, text, &r);
  Changed();
}

// Needs no target. The height is that of the font whatever the text, so an empty string is 0 wide
// but still has a full line height.
TSize TCanvas::TextExtent(const std::string& text) {
  const QFontMetrics fm(ToQFont(font_, true));
  return {fm.horizontalAdvance(QString::fromStdString(text)), fm.height()};
}

Integer TCanvas::TextWidth(const std::string& text) { return TextExtent(text).cx; }

Integer TCanvas::TextHeight(const std::string& text) { return TextExtent(text).cy; }

void TCanvas::Draw(Integer x, Integer y, TGraphic* graphic) {
  // An empty graphic returns before StretchDraw, so no change events are raised for it.
  if (!graphic || graphic->Empty()) return;
  StretchDraw({x, y, x + graphic->Width(), y + graphic->Height()}, graphic);
}

void TCanvas::StretchDraw(const TRect& r, TGraphic* graphic) {
  if (!graphic) return;
  Changing();
  // Only the colours are set here. Unlike SelectBrush, this uses the brush colour for every style
  // and leaves the background mode as it was.
  state_.bkColor = static_cast<COLORREF>(ColorToRGB(brush_.Color)) & 0xFFFFFF;
  state_.textColor = static_cast<COLORREF>(ColorToRGB(font_.Color)) & 0xFFFFFF;
  graphic->Draw(*this, r);
  Changed();
}

void TCanvas::StretchDrawBitmap(const TRect& r, const TBitmap& bitmap) {
  // Raises no Changing or Changed itself; when reached through StretchDraw, that method supplies
  // both.
  if (!target_ || bitmap.Empty()) return;
  TCanvas& src = const_cast<TBitmap&>(bitmap).Canvas();
  const TPoint so = src.WindowOrg();
  // The source rectangle below starts at (0, 0) in logical coordinates, so the source's origin is
  // cleared for the copy and restored afterwards. Otherwise a shifted origin would select the
  // wrong part of the bitmap.
  src.SetWindowOrg(0, 0);
  // In GDI this mode drops surplus rows and columns when shrinking instead of merging them. The
  // caller's mode is put back at the end.
  const int oldMode = SetStretchBltMode(COLORONCOLOR);
  // A transparent bitmap is drawn by its key colour and ignores CopyMode.
  if (bitmap.Transparent()) {
    const COLORREF key = static_cast<COLORREF>(ColorToRGB(bitmap.TransparentColor())) & 0xFFFFFF;
    ::TransparentBlt(this, r.Left, r.Top, r.Width(), r.Height(), &src, 0, 0, bitmap.Width(), bitmap.Height(),
                     key);
  } else {
    ::StretchBlt(this, r.Left, r.Top, r.Width(), r.Height(), &src, 0, 0, bitmap.Width(), bitmap.Height(),
                 CopyMode);
  }
  SetStretchBltMode(oldMode);
  src.SetWindowOrg(so.X, so.Y);
}

void TCanvas::CopyRect(const TRect& destRect, TCanvas& source, const TRect& srcRect) {
  Changing();
  SelectBrush();
  state_.textColor = static_cast<COLORREF>(ColorToRGB(font_.Color)) & 0xFFFFFF;
  // The source's background colour and mode are also taken from its own brush, and they stay
  // changed after the copy.
  source.SelectBrush();
  ::StretchBlt(this, destRect.Left, destRect.Top, destRect.Width(), destRect.Height(), &source, srcRect.Left,
               srcRect.Top, srcRect.Width(), srcRect.Height(), CopyMode);
  Changed();
}
