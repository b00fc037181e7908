/*
 * Turns mouse positions, sizes and settings into rectangles, texts, pixels and actions, holding no
 * state of its own: what must last between calls lives in the caller's TRangeFrame, bitmap or
 * reference flags. For the magnifier, the rectangle from MonitorClip is the clip that
 * ZoomBoxSizeFor and ZoomBoxPlace expect, and the resulting size is the Box that DrawZoomPicture
 * fills. A range frame goes through AnchorFrame, DragFrame and ReleaseFrame in that order, since
 * each one tests or sets State. Screen and image pixels are converted by a zoom factor with
 * truncation toward zero, and conversions that could leave the Integer range are clipped to it.
 */
#include "viewer/pointer/MouseRules.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/graphics/Bitmap.h"

namespace {
Extended Z(Integer zoomPercent) { return zoomPercent / 100.0L; }

// Saturates instead of wrapping, so a huge coordinate stays on its own side of the screen when it
// is narrowed.
Integer ClipToInteger(Int64 v) {
  return static_cast<Integer>(
      std::clamp<Int64>(v, std::numeric_limits<Integer>::min(), std::numeric_limits<Integer>::max()));
}
}  // namespace

// ---- Magnifier ------------------------------------------------------------------------------------

double ZoomBoxScaleOf(Extended setting) {
  if (setting > 0) return static_cast<double>(setting);
  if (setting == -1) return 0.5;
  return 1.0;
}

TRect MonitorClip(const TMonitorClipInput& in) {
  // Right and Bottom are kept one larger than the buffer; ZoomBoxSizeFor and ZoomBoxPlace take
  // that 1 off again, so the three must change together.
  TRect c{0, 0, in.BufferWidth + 1, in.BufferHeight + 1};
  const TRect& f = in.Form;
  const TRect& m = in.Monitor;
  if (f.Left < m.Left) c.Left = m.Left - f.Left - (in.WindowMode ? in.FrameHeight : 0);
  if (f.Top < m.Top) c.Top = m.Top - f.Top;
  // The monitor's edge is made relative to the form and gets the same extra 1: a form at 1800 on a
  // monitor ending at 1920 gives 121.
  if (m.Right < f.Right) c.Right = m.Width() + m.Left - f.Left + 1;
  if (m.Bottom < f.Bottom) {
    c.Bottom = m.Height() + m.Top - f.Top + 1;
    if (in.WindowMode) c.Bottom -= in.FrameHeight + in.CaptionHeight + in.MenuHeight;
  }
  return c;
}

// The width never exceeds half the clip less 1, so the box can switch corners. An 800 x 600 buffer
// gives the clip (0, 0, 801, 601); with setting 0 the sides are 399 and 299, rounded down to 380 x
// 280.
TSize ZoomBoxSizeFor(const TRect& clip, Integer sizeSetting) {
  Integer h = clip.Bottom - clip.Top - 1;
  Integer w = (clip.Right - clip.Left - 1) / 2 - 1;
  if (sizeSetting > 0) {
    h = std::min(h, sizeSetting);
    w = std::min(w, sizeSetting);
  } else if (sizeSetting == 0) {
    h = h / 2 - 1;
  }
  w -= w % 20;
  h -= h % 20;
  if (w < 20 || h < 20) return {0, 0};
  return {w, h};
}

TPoint ZoomBoxPlace(TPoint cursor, const TRect& clip, TSize box, Integer position) {
  TPoint p;
  p.Y = clip.Bottom - box.cy - 1;
  // The box changes sides only while the cursor is this low; higher up it can't be covered,
  // whatever its X.
  const bool overBand = cursor.Y >= clip.Bottom - clip.Top - box.cy - 1;
  if (position == 1) {
    p.X = clip.Right - box.cx - 1;
    if (overBand && p.X < cursor.X && cursor.X < clip.Right - 1) p.X = clip.Left;
  } else {
    p.X = clip.Left;
    if (overBand && p.X < cursor.X && cursor.X < p.X + box.cx) p.X = clip.Right - box.cx - 1;
  }
  return p;
}

namespace {
// The inverted outline of the range frame as the magnifier shows it: the number of edge rectangles
// (top, left, right, bottom) holding a pixel decides, odd inverts.
struct TFrameOutline {
  TRect edges[4];
  bool any = false;
  // The edges are laid out so that at thickness 1 the corners of an ordinary frame belong to one
  // edge each. At thickness 2 they overlap, and a pixel in two edges is inverted twice, which
  // leaves it unchanged; hence the parity count in Inverts. Very small frames give edges without
  // area, which are skipped there.
  TFrameOutline(const TRect& f, Integer t, bool visible) {
    if (!visible) return;
    const Integer w = f.Width(), h = f.Height();
    edges[0] = Bounds(f.Left, f.Top, w, t);
    edges[1] = Bounds(f.Left, f.Top + 1, t, h - 1);
    edges[2] = Bounds(f.Left + w - t, f.Top + 1, t, h - 1);
    edges[3] = Bounds(f.Left + 1, f.Top + h - t, w - 2, t);
    any = true;
  }
  bool Inverts(Integer x, Integer y) const {
    if (!any) return false;
    int n = 0;
    for (const TRect& e : edges)
      if (!e.IsEmpty() && e.Contains({x, y})) ++n;
    return (n & 1) != 0;
  }
};

void InvertPixel(Byte* p) {
  p[0] = static_cast<Byte>(~p[0]);
  p[1] = static_cast<Byte>(~p[1]);
  p[2] = static_cast<Byte>(~p[2]);
}
}  // namespace

TColor DrawZoomPicture(const TBitmap& display, const TZoomBoxDraw& d, TBitmap& out) {
  const Integer w = d.Box.cx, h = d.Box.cy;
  if (out.PixelFormat() != pf24bit) out.SetPixelFormat(pf24bit);
  if (out.Width() != w || out.Height() != h) out.SetSize(w, h);
  if (w <= 0 || h <= 0) return clNone;
  const Extended s = d.Scale;
  // The whole part of the scale is the cell size used for the shifts below; it is 0 for scales
  // under 1, so nothing is shifted or widened then.
  const Integer ts = static_cast<Integer>(Trunc(s));

  // Where the stretched source lands: offset and size.
  Integer dx = 0, dy = 0;
  if (s > 1) {
    // Shifts the picture so that the cursor's pixel covers the box centre. Scale 5, width 300: 60
    // cells, even, so dx is -2; the source starts 30 pixels left of the cursor, and columns 148 to
    // 152 show the cursor's pixel. Scale 4 gives 75 cells, odd: for cursor 100 the start 62.5
    // truncates to 62, and a whole cell of shift makes up for it. At cursor 0, -37.5 truncates the
    // other way, to -37, so no shift is needed.
    dx = (w / ts) % 2 == 0 ? -static_cast<Integer>(Trunc(s / 2)) : (d.Cursor.X != 0 ? -ts : 0);
    dy = (h / ts) % 2 == 0 ? -static_cast<Integer>(Trunc(s / 2)) : (d.Cursor.Y != 0 ? -ts : 0);
  }
  // The target is one cell larger than the box, as the source is one pixel larger, so the shifted
  // picture still reaches the right and bottom edges.
  const Int64 dw = Int64{w} + ts, dh = Int64{h} + ts;
  const Int64 sx = Trunc(d.Cursor.X - w / 2.0L / s), sy = Trunc(d.Cursor.Y - h / 2.0L / s);
  const Int64 sw = Trunc(w / s + 1), sh = Trunc(h / s + 1);

  const TColor face = ColorToRGB(clBtnFace);
  const Byte faceBgr[3] = {GetBValue(face), GetGValue(face), GetRValue(face)};
  const Integer bw = display.Width(), bh = display.Height();
  const bool readable = display.PixelFormat() == pf24bit;

  // Source column of every box column (-1: no source pixel, the button face stays).
  std::vector<Int64> col(static_cast<size_t>(w));
  for (Integer c = 0; c < w; ++c) {
    const Int64 t = c - dx;
    const Int64 x = t < dw ? sx + t * sw / dw : -1;
    col[static_cast<size_t>(c)] = x >= 0 && x < bw && x < sx + sw ? x : -1;
  }
  // At scale 0.5 only every second source pixel is sampled, so a one-pixel outline could fall
  // between samples; two pixels can't.
  const TFrameOutline outline(d.Frame, s >= 1 ? 1 : 2, d.FrameVisible);
  Int64 lastSrcRow = std::numeric_limits<Int64>::min();
  const Byte* lastOut = nullptr;
  for (Integer r = 0; r < h; ++r) {
    Byte* o = out.ScanLine(r);
    const Int64 t = r - dy;
    const Int64 y = t < dh ? sy + t * sh / dh : -1;
    // Box rows showing the same source row are copied from the first of them. This relies on the
    // cross being drawn after the loop, or it would be copied too.
    if (y == lastSrcRow && lastOut) {
      std::memcpy(o, lastOut, static_cast<size_t>(w) * 3);
      continue;
    }
    lastSrcRow = y;
    lastOut = o;
    const bool rowIn = readable && y >= 0 && y < bh && y < sy + sh;
    const Byte* in = rowIn ? display.ScanLine(static_cast<Integer>(y)) : nullptr;
    Int64 lastX = -1;  // a run of columns of one source pixel repeats its first
    for (Integer c = 0; c < w; ++c) {
      Byte* p = o + 3 * c;
      const Int64 x = col[static_cast<size_t>(c)];
      if (!in || x < 0) {
        std::memcpy(p, faceBgr, 3);
        lastX = -1;
        continue;
      }
      // The pixel to the left already has its outline inversion, so it must be copied and not
      // inverted again. lastX starts at -1 and x is at least 0 here, so column 0 never reads
      // before the row.
      if (x == lastX) {
        std::memcpy(p, p - 3, 3);
        continue;
      }
      std::memcpy(p, in + 3 * x, 3);
      // Tested in source coordinates, so a magnified cell is inverted as a whole.
      if (outline.any && outline.Inverts(static_cast<Integer>(x), static_cast<Integer>(y))) InvertPixel(p);
      lastX = x;
    }
  }
  const Integer cx = w / 2, cy = h / 2;
  const Byte* c = out.ScanLine(cy) + 3 * cx;
  const TColor centre = RGB(c[2], c[1], c[0]);
  // The centre pixel lies on both lines and is inverted twice, so it keeps its colour.
  if (d.CentreLine) {
    Byte* row = out.ScanLine(cy);
    for (Integer x = 0; x < w; ++x) InvertPixel(row + 3 * x);
    for (Integer y = 0; y < h; ++y) InvertPixel(out.ScanLine(y) + 3 * cx);
  }
  out.Changed(&out);
  return centre;
}

// ---- Read-outs ------------------------------------------------------------------------------------

std::string PixelColorText(TColor color) {
  const TColor c = ColorToRGB(color);
  char dec[40], hex[40];
  std::snprintf(dec, sizeof dec, "RGB[%d,%d,%d]", GetRValue(c), GetGValue(c), GetBValue(c));
  std::snprintf(hex, sizeof hex, "%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
  std::string text = dec;
  // "RGB[255,255,255]" is exactly 16 characters and "RGB[0,0,0]" is 10, so the padding keeps the
  // hex part at a fixed character position.
  if (text.size() < 16) text.append(16 - text.size(), ' ');
  return text + "16進[ " + hex + " ]";
}

Integer ToImagePixels(Integer v, Integer zoomPercent) { return ClipToInteger(Trunc(v / Z(zoomPercent))); }

Integer ScreenExtentMax(Integer extent, Integer zoomPercent) {
  return ClipToInteger(Trunc((Int64{extent} - 1) * Z(zoomPercent)));
}

TRect RangeRectInImage(Integer left, Integer top, Integer width, Integer height, Integer zoomPercent) {
  const Integer x = ToImagePixels(left, zoomPercent), y = ToImagePixels(top, zoomPercent);
  Integer w = ToImagePixels(width, zoomPercent), h = ToImagePixels(height, zoomPercent);
  if (zoomPercent > 100) {
    const Integer s = static_cast<Integer>(Trunc(Z(zoomPercent)));
    // A frame that starts or ends inside a magnified pixel touches one more than the division
    // tells. At 200 %, left 3 and width 4 cover screen pixels 3 to 6, which are image pixels 1 to
    // 3: 4 / 2 gives 2, plus 1.
    if (left % s != 0 || width % s != 0) ++w;
    if (top % s != 0 || height % s != 0) ++h;
  }
  return {x, y, x + w, y + h};
}

std::string RangeInfoText(const std::string& prefix, const TRect& r) {
  return prefix + "(" + std::to_string(r.Left) + "," + std::to_string(r.Top) + ")-(" +
         std::to_string(r.Right) + "," + std::to_string(r.Bottom) + ") 幅" +
         std::to_string(r.Right - r.Left) + " 高さ" + std::to_string(r.Bottom - r.Top);
}

std::string RangeAnchorText(Integer left, Integer top, Integer zoomPercent) {
  return "範囲指定(" + std::to_string(ToImagePixels(left, zoomPercent)) + "," +
         std::to_string(ToImagePixels(top, zoomPercent)) + ")-(";
}

std::string LocateText(Integer x, Integer y, Integer zoomPercent, bool outside) {
  if (outside) return "座標位置 X:-- Y:--";
  return "座標位置 X:" + std::to_string(ToImagePixels(x, zoomPercent)) +
         " Y:" + std::to_string(ToImagePixels(y, zoomPercent));
}

// ---- The range frame ------------------------------------------------------------------------------

void AnchorFrame(TRangeFrame& f, Integer x, Integer y) {
  f.Left = x;
  f.Top = y;
  f.Width = f.Height = 1;
  f.Visible = true;
  f.State = rfsAnchored;
}

// Moving to or before Left or Top drags that edge along and resets the side to 1, so the first
// press point is lost. From 10, a move to 15 gives width 6, a move to 7 gives Left 7 and width 1,
// and a return to 15 then gives width 9. An accepted move returns true even if the position is the
// same.
bool DragFrame(TRangeFrame& f, Integer x, Integer y) {
  if (f.State != rfsAnchored && f.State != rfsDragging) return false;
  if (x > f.Left) {
    f.Width = x - f.Left + 1;
  } else {
    f.Left = x;
    f.Width = 1;
  }
  if (y > f.Top) {
    f.Height = y - f.Top + 1;
  } else {
    f.Top = y;
    f.Height = 1;
  }
  f.State = rfsDragging;
  return true;
}

void ReleaseFrame(TRangeFrame& f) { f.State = f.State == rfsDragging ? rfsFixed : rfsNone; }

// The frame must fit the client area: the far edge is corrected last, and only then do Left and
// Top stay at 0 or above.
void MoveFrame(TRangeFrame& f, Integer dx, Integer dy, Integer clientWidth, Integer clientHeight) {
  f.Left = std::max(0, f.Left + dx);
  f.Top = std::max(0, f.Top + dy);
  if (f.Left + f.Width > clientWidth) f.Left = clientWidth - f.Width;
  if (f.Top + f.Height > clientHeight) f.Top = clientHeight - f.Height;
}

// ---- Point markers --------------------------------------------------------------------------------

TPoint MarkerTopLeft(Integer x, Integer y) { return {x - kMarkerSize / 2, y - kMarkerSize / 2}; }

// ---- Drag scrolling -------------------------------------------------------------------------------

Integer DragOrigin(Integer anchor, Integer cursor, Integer extent, Integer view, bool limitFar,
                   bool& applied) {
  // The anchor is the press point plus the origin at that time (see TPointer::PressForDrag), so
  // the subtraction keeps the grabbed point under the cursor. Origin 50 pressed at 100 gives
  // anchor 150; at cursor 80 the origin becomes 70.
  const Int64 origin = Int64{anchor} - cursor;
  applied = false;
  if (origin < 0) return 0;
  if (limitFar && origin + view > extent) return extent - view;
  applied = true;
  return ClipToInteger(origin);
}

// ---- Layer pick -----------------------------------------------------------------------------------

TRect LayerScreenRect(const TLayerSlot& s, Integer originX, Integer originY, Integer zoomPercent) {
  const Extended z = Z(zoomPercent);
  const Int64 left = Trunc((Int64{s.X} - originX) * z), top = Trunc((Int64{s.Y} - originY) * z);
  // The size is scaled apart from the position, so a layer keeps its screen size while the view
  // scrolls; truncating the right edge itself would make it vary by a pixel.
  const Int64 width = Trunc(Int64{s.W} * z), height = Trunc(Int64{s.H} * z);
  return {ClipToInteger(left), ClipToInteger(top), ClipToInteger(left + width), ClipToInteger(top + height)};
}

Integer PickLayer(const std::vector<TLayerSlot>& layers, Integer originX, Integer originY,
                  Integer zoomPercent, Integer x, Integer y) {
  auto hit = [&](size_t i) {
    const TRect r = LayerScreenRect(layers[i], originX, originY, zoomPercent);
    // The border is excluded on all four sides: a rectangle from 10 to 20 is hit from 11 to 19.
    return r.Left < x && x < r.Right && r.Top < y && y < r.Bottom;
  };
  if (layers.empty()) return -1;
  // Slot 0 is tested without looking at its Existence or Position.
  if (hit(0)) return 0;
  std::vector<bool> tried(layers.size(), false);
  for (size_t round = 1; round < layers.size(); ++round) {
    // 0 can mean "none found" because slot 0 is no candidate here. Each round takes the highest
    // slot not yet tried, and the strict comparison keeps the lower index on ties.
    size_t best = 0;
    for (size_t i = 1; i < layers.size(); ++i) {
      if (tried[i] || layers[i].Existence != 1 || layers[i].Position <= 0) continue;
      if (best == 0 || layers[i].Position > layers[best].Position) best = i;
    }
    if (best == 0) return -1;
    tried[best] = true;
    if (hit(best)) return static_cast<Integer>(best);
  }
  return -1;
}

// ---- Wheel and middle button ----------------------------------------------------------------------

TWheelAction WheelNotch(bool down, Integer wheelMode, Integer zoomDirection) {
  TWheelAction a;
  if (wheelMode != 0) {
    // With direction 0 a notch down steps +1 and a notch up -1; any other direction swaps them.
    const Integer inward = zoomDirection == 0 ? 1 : -1;
    a.ZoomStep = down ? inward : -inward;
  } else {
    a.BarDelta = down ? 36 : -36;
  }
  return a;
}

// At 30 ms a step these are 90, 570 and 240 ms; the last also serves every setting other than 1
// and 3.
Integer MiddleButtonWaitSteps(Integer clickWait) {
  if (clickWait == 1) return 3;
  if (clickWait == 3) return 19;
  return 8;
}

// ---- Hit test -------------------------------------------------------------------------------------

THit HitAfterPanels(const THitInput& in, bool& captionDrag) {
  if (in.Shift) return THit::Default;
  if (in.WindowMode) {
    captionDrag = false;
    if (!in.AnyMouseMode && in.Client.X > 0 && in.Client.Y > 0 && in.Left) {
      captionDrag = true;
      return THit::Caption;
    }
    return THit::Default;
  }
  if (in.RangeImageOnly) return THit::Default;
  // Tested before the left button, so with both held the answer is Client and the window isn't
  // moved.
  if (in.Right) return THit::Client;
  if (in.Left) return THit::Caption;
  return THit::Nowhere;
}
