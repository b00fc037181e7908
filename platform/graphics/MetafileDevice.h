#pragma once
// The device that metafile records play on: the state of a GDI device context (selected objects, colours,
// modes, window/viewport mapping, world transform, clipping, the path) and GDI's raster rules, over a
// 32-bit working copy of the target area. Coordinates given to the drawing calls are logical; everything
// is mapped to target pixels and rounded there, as GDI rounds to device pixels.

#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QPolygon>
#include <QRegion>
#include <QString>
#include <QTransform>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/Types.h"

class QPainter;

namespace mf {

using ColorRef = DWORD;

// Pen styles and flags (the low nibble is the style).
enum : Cardinal {
  PS_SOLID = 0,
  PS_DASH = 1,
  PS_DOT = 2,
  PS_DASHDOT = 3,
  PS_DASHDOTDOT = 4,
  PS_NULL = 5,
  PS_INSIDEFRAME = 6,
  PS_USERSTYLE = 7,
  PS_ALTERNATE = 8,
  PS_STYLE_MASK = 0xF,
  PS_ENDCAP_SQUARE = 0x100,
  PS_ENDCAP_FLAT = 0x200,
  PS_ENDCAP_MASK = 0xF00,
  PS_JOIN_BEVEL = 0x1000,
  PS_JOIN_MITER = 0x2000,
  PS_JOIN_MASK = 0xF000,
  PS_GEOMETRIC = 0x10000,
};
enum : Cardinal {
  BS_SOLID = 0,
  BS_NULL = 1,
  BS_HATCHED = 2,
  BS_PATTERN = 3,
  BS_DIBPATTERN = 5,
  BS_DIBPATTERNPT = 6
};
enum : int { TRANSPARENT = 1, OPAQUE = 2 };
enum : int { ALTERNATE = 1, WINDING = 2 };
enum : int {
  MM_TEXT = 1,
  MM_LOMETRIC = 2,
  MM_HIMETRIC = 3,
  MM_LOENGLISH = 4,
  MM_HIENGLISH = 5,
  MM_TWIPS = 6,
  MM_ISOTROPIC = 7,
  MM_ANISOTROPIC = 8
};
enum : int { RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5 };
enum : Cardinal { TA_UPDATECP = 1, TA_RIGHT = 2, TA_CENTER = 6, TA_BOTTOM = 8, TA_BASELINE = 24 };
enum : Cardinal { ETO_OPAQUE = 2, ETO_CLIPPED = 4, ETO_GLYPH_INDEX = 0x10, ETO_PDY = 0x2000 };
enum : Cardinal { DIB_RGB_COLORS = 0, DIB_PAL_COLORS = 1 };
enum : int { R2_NOT = 6, R2_COPYPEN = 13 };

struct LogPen {
  Cardinal style = PS_SOLID;
  double width = 0;  // logical units; 0 draws one pixel wide
  ColorRef color = 0;
  std::vector<double> userStyle;  // PS_USERSTYLE dash and gap lengths
};

struct LogBrush {
  Cardinal style = BS_SOLID;
  ColorRef color = 0xFFFFFF;
  Cardinal hatch = 0;
  std::shared_ptr<const QImage> pattern;  // BS_PATTERN / BS_DIBPATTERN*
  bool mono = false;                      // black pattern pixels take the text colour, white the background
};

struct LogFont {
  Integer height = -12, width = 0, escapement = 0, orientation = 0, weight = 400;
  bool italic = false, underline = false, strikeOut = false;
  Byte charSet = 1, quality = 0, pitchAndFamily = 0;
  QString face;
};

struct Palette {
  std::vector<QRgb> colors;
};

// Rectangles (right and bottom exclusive) in the coordinates of the record that gave them.
struct RegionRects {
  std::vector<QRect> rects;
};

enum class ArcKind { Arc, ArcTo, Chord, Pie };

struct Mask;
struct PaintSource;

class Device {
 public:
  struct Setup {
    QImage* work = nullptr;  // RGB32 working copy of the target area
    QPoint workOrigin;       // target pixel of work's (0, 0)
    QRegion clip;            // target pixels drawing may touch
    // Target pixels that regions are built within (the whole picture when work holds one band of it);
    // empty: the pixels of work.
    QRect universe;
    QTransform toTarget;  // reference-device pixels (EMF) or viewport units (WMF) -> target pixels
    double pxPerMmX = 96 / 25.4, pxPerMmY = 96 / 25.4;  // reference device, for the metric mapping modes
    bool wmf = false;  // the window maps onto `viewportExt`; viewport and map-mode records are ignored
    QPointF viewportExt{1, 1};
    QPointF windowOrg{0, 0}, windowExt{1, 1};
  };
  explicit Device(const Setup& setup);
  ~Device();
  // Drawing stops once the pixels visited pass a budget that no real picture needs, so that a hostile
  // file cannot keep the player busy for long.
  bool Exhausted() const { return budget_ < 0; }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // --- state -------------------------------------------------------------------------------------
  void SaveDC();
  void RestoreDC(Integer which);
  void SetTextColor(ColorRef c);
  void SetBkColor(ColorRef c);
  void SetBkMode(int mode);
  void SetRop2(int rop);
  void SetPolyFillMode(int mode);
  void SetTextAlign(Cardinal align);
  void SetArcDirection(int dir);
  void SetMiterLimit(double limit);
  void SetBrushOrg(QPoint org);
  void SetTextCharExtra(int extra);
  void SelectPen(const LogPen& pen);
  void SelectBrush(const LogBrush& brush);
  void SelectFont(const LogFont& font);
  void SelectPalette(std::shared_ptr<Palette> palette);
  const Palette* CurrentPalette() const;
  Byte FontCharSet() const;
  QRgb Resolve(ColorRef c) const;

  // --- mapping -----------------------------------------------------------------------------------
  void SetMapMode(int mode);
  void SetWindowOrg(QPointF p);
  void SetWindowExt(QPointF e);
  void SetViewportOrg(QPointF p);
  void SetViewportExt(QPointF e);
  void OffsetWindowOrg(QPointF d);
  void OffsetViewportOrg(QPointF d);
  void ScaleWindowExt(double xNum, double xDen, double yNum, double yDen);
  void ScaleViewportExt(double xNum, double xDen, double yNum, double yDen);
  void SetWorldTransform(const QTransform& t);
  // 1 identity, 2 left multiply, 3 right multiply, 4 set
  void ModifyWorldTransform(const QTransform& t, int mode);

  // --- drawing (logical coordinates) -------------------------------------------------------------
  void MoveTo(QPointF p);
  void LineTo(QPointF p);
  void Polyline(const std::vector<QPointF>& pts, bool fromCurrent);
  void Polygon(const std::vector<QPointF>& pts);
  void PolyPolygon(const std::vector<std::vector<QPointF>>& polys);
  void PolyPolyline(const std::vector<std::vector<QPointF>>& polys);
  void PolyBezier(const std::vector<QPointF>& pts, bool fromCurrent);
  // types: PT_MOVETO 6, PT_LINETO 2, PT_BEZIERTO 4, each optionally | PT_CLOSEFIGURE 1
  void PolyDraw(const std::vector<QPointF>& pts, const std::vector<Byte>& types);
  void Rectangle(QRectF box);
  void RoundRect(QRectF box, QSizeF corner);
  void Ellipse(QRectF box);
  void Arc(ArcKind kind, QRectF box, QPointF start, QPointF end);
  void AngleArc(QPointF center, double radius, double startDeg, double sweepDeg);
  void SetPixel(QPointF p, ColorRef c);
  // Text at `ref` (or at the current position with TA_UPDATECP). `dx` holds advances in logical units,
  // one per UTF-16 unit, or is empty; `rect` is the rectangle of ETO_OPAQUE / ETO_CLIPPED.
  void Text(QPointF ref, const QString& text, const std::vector<double>& dx, Cardinal options,
            const std::optional<QRectF>& rect);
  void GlyphText(QPointF ref, const std::vector<quint32>& glyphs, const std::vector<double>& dx,
                 Cardinal options, const std::optional<QRectF>& rect);

  // Regions in logical coordinates.
  void FillRegion(const RegionRects& r, const LogBrush& brush);
  void FrameRegion(const RegionRects& r, const LogBrush& brush, double w, double h);
  void InvertRegion(const RegionRects& r);
  void PaintRegion(const RegionRects& r);

  // Pixel copies. `dest` is logical (x, y, width, height); `src` selects pixels of `image` (top-down
  // rows). `image` is null for operations without a source.
  enum class BlitKind { Rop, Transparent, Alpha };
  void Blit(QRectF dest, const QImage* image, QRectF src, DWORD rop, BlitKind kind = BlitKind::Rop,
            DWORD extra = 0);

  // --- clipping ----------------------------------------------------------------------------------
  void IntersectClipRect(QRectF r);
  void ExcludeClipRect(QRectF r);
  void OffsetClipRegion(QPointF d);
  // Rectangles in reference-device pixels; no rectangles with RGN_COPY resets the clip.
  void SelectClipDevice(const std::optional<RegionRects>& r, int mode);
  void SelectClipLogical(const RegionRects& r);
  void SetMetaRegion();
  void SelectClipPath(int mode);

  // --- paths -------------------------------------------------------------------------------------
  void BeginPath();
  void EndPath();
  void AbortPath();
  void CloseFigure();
  void FillPath();
  void StrokePath();
  void StrokeAndFillPath();
  void WidenPath();

 private:
  struct State;
  // A figure in target pixels: `shape` is what a brush fills (pixel corners), `lines` what a pen
  // follows (pixel centres).
  struct Geometry {
    QPainterPath shape;
    std::vector<QPolygon> lines;
    std::vector<bool> closed;
  };

  State& S() { return *state_; }
  const State& S() const { return *state_; }
  QTransform Full() const;
  QPointF ToDevice(QPointF p) const;
  QPoint ToPixel(QPointF p) const;
  QPointF FromDevice(QPointF p) const;
  bool Rotated() const;
  double ScaleX() const;
  double ScaleY() const;
  QRegion Everything() const;
  QRegion EffectiveClip() const;
  QRegion LogicalRectRegion(QRectF r) const;
  QRegion PathToRegion(const QPainterPath& path) const;
  QRegion BuildRegion(std::vector<QRect> rects) const;
  QRegion RegionToDevice(const RegionRects& r) const;
  void Combine(const QRegion& r, int mode);

  void Draw(const Geometry& g, bool fill, bool stroke);
  void AppendOpen(const QPolygon& line, bool fromCurrent);
  void FillDevicePath(const QPainterPath& path, const LogBrush& brush);
  void StrokeDevice(const std::vector<QPolygon>& lines, const std::vector<bool>& closed);
  void FillRegionDevice(const QRegion& r, const PaintSource& src, int rop);
  bool RasterizePath(const QPainterPath& path, Mask& mask) const;
  void Composite(const Mask& mask, const PaintSource& on, const PaintSource* gap, int rop);
  PaintSource BrushSource(const LogBrush& brush) const;
  int PenPixels() const;
  QPolygon Flatten(const QPainterPath& path) const;
  Geometry BoxGeometry(QRectF box, int kind, QSizeF corner) const;
  QPainterPath ArcPath(QRectF box, double startDeg, double sweepDeg, ArcKind kind, bool moveFirst) const;
  bool ArcAngles(QRectF box, QPointF start, QPointF end, double& startDeg, double& sweepDeg) const;
  QFont MakeFont() const;
  void TextRun(QPointF ref, size_t units, const std::vector<double>& dx, Cardinal options,
               const std::optional<QRectF>& rect, const QFont& font, double naturalWidth,
               const std::function<void(QPainter&, QPointF origin, const std::vector<double>& x)>& paint);
  void PathToLines(const QPainterPath& path, std::vector<QPolygon>& lines, std::vector<bool>& closed) const;

  bool Spend(int64_t pixels) const {
    budget_ -= pixels;
    return budget_ >= 0;
  }

  Setup setup_;
  QRect workRect_;  // target pixels covered by the working image
  mutable int64_t budget_ = 0;
  std::unique_ptr<State> state_;
  std::vector<std::unique_ptr<State>> saved_;
};

// Decodes a packed DIB (BITMAPINFO header and colour table; the bits apart) into an ARGB32 image with
// top-down rows; alpha is the fourth byte of 32-bit pixels and 255 otherwise. A null image for anything
// malformed or unsupported. `palette` serves DIB_PAL_COLORS tables.
QImage DecodeDib(const Byte* info, size_t infoSize, const Byte* bits, size_t bitsSize, Cardinal usage,
                 const Palette* palette);
// Bytes of a packed DIB's header, masks and colour table; 0 when malformed.
size_t DibInfoSize(const Byte* info, size_t avail, Cardinal usage);

}  // namespace mf
