#pragma once
// Pieces of the metafile device shared by its source files.

#include <QPainterPath>
#include <QRegion>
#include <cmath>
#include <optional>
#include <vector>

#include "platform/graphics/MetafileDevice.h"

namespace mf {

// Device coordinates beyond this are nonsense from a broken file; clamping keeps integer math safe.
inline constexpr double kCoordLimit = double(1 << 28);

inline double ClampCoord(double v) {
  if (!std::isfinite(v)) return 0;
  return v < -kCoordLimit ? -kCoordLimit : v > kCoordLimit ? kCoordLimit : v;
}
inline int RoundPx(double v) { return static_cast<int>(std::floor(ClampCoord(v) + 0.5)); }

inline QRgb FromColorRef(ColorRef c) { return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// Binary raster operation (R2_*) of pen P on destination D.
inline QRgb Rop2(int rop, QRgb p, QRgb d) {
  const unsigned tt = static_cast<unsigned>(rop - 1) & 15u;
  const DWORD P = p & 0xFFFFFFu, D = d & 0xFFFFFFu;
  DWORD r = 0;
  if (tt & 1) r |= ~P & ~D;
  if (tt & 2) r |= ~P & D;
  if (tt & 4) r |= P & ~D;
  if (tt & 8) r |= P & D;
  return 0xFF000000u | (r & 0xFFFFFFu);
}

// Ternary raster operation: bit i of `idx` is the result for P, S, D bits (P << 2 | S << 1 | D) = i.
inline QRgb Rop3(Byte idx, QRgb p, QRgb s, QRgb d) {
  const DWORD P = p & 0xFFFFFFu, S = s & 0xFFFFFFu, D = d & 0xFFFFFFu;
  DWORD r = 0;
  for (int i = 0; i < 8; ++i)
    if ((idx >> i) & 1) r |= ((i & 4) ? P : ~P) & ((i & 2) ? S : ~S) & ((i & 1) ? D : ~D);
  return 0xFF000000u | (r & 0xFFFFFFu);
}

// The device context: what SaveDC saves.
struct Device::State {
  LogPen pen;
  LogBrush brush;
  LogFont font;
  std::shared_ptr<Palette> palette;
  ColorRef textColor = 0, bkColor = 0xFFFFFF;
  int bkMode = OPAQUE, rop2 = R2_COPYPEN, polyFill = ALTERNATE, arcDir = 1, mapMode = MM_TEXT;
  Cardinal textAlign = 0;
  double miter = 10;
  QPoint brushOrg;
  int charExtra = 0;
  QPointF winOrg{0, 0}, winExt{1, 1}, vpOrg{0, 0}, vpExt{1, 1};
  QTransform world;
  QPointF cur;
  std::optional<QRegion> clip;
  QRegion meta;
  QPainterPath path;
  bool inPath = false, figureOpen = false;
};

// Where a primitive may paint: a byte per pixel over `area` (target pixels); 2 = pen or brush, 1 = the
// gaps of a styled pen.
struct Mask {
  QRect area;
  std::vector<Byte> v;
  bool Init(const QRect& r) {
    area = r;
    if (r.isEmpty()) return false;
    v.assign(static_cast<size_t>(r.width()) * static_cast<size_t>(r.height()), 0);
    return true;
  }
  Byte& At(int x, int y) {
    return v[static_cast<size_t>(y - area.top()) * static_cast<size_t>(area.width()) +
             static_cast<size_t>(x - area.left())];
  }
  Byte Get(int x, int y) const {
    return v[static_cast<size_t>(y - area.top()) * static_cast<size_t>(area.width()) +
             static_cast<size_t>(x - area.left())];
  }
};

// The colour a pen, brush or background gives at a pixel.
struct PaintSource {
  enum Kind { Solid, Hatch, Pattern } kind = Solid;
  QRgb color = 0;
  QRgb back = 0;
  bool backOpaque = false;
  Cardinal hatch = 0;
  QPoint origin;
  const QImage* image = nullptr;
  bool mono = false;
  bool At(int x, int y, QRgb& out) const;
};

}  // namespace mf
