// Enhanced metafiles: header, record chain and the record player.
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <variant>

#include "platform/core/StopRequest.h"
#include "platform/graphics/MetafileDeviceInternal.h"
#include "platform/graphics/MetafileFormat.h"

namespace mf {

namespace {

constexpr DWORD kEmfSignature = 0x464D4520;  // " EMF"
// Set in a handle that names a GDI stock object; the remaining bits are the stock index, so
// 0x8000000F is stock object 15. Such handles never go through the object table.
constexpr DWORD kStockFlag = 0x80000000u;

// Record types as they stand in the first four bytes of a record. Values without a case in
// EmfPlayer::Play, EMR_HEADER and EMR_FLATTENPATH among them, reach its default branch and draw
// nothing.
enum EmrType : DWORD {
  EMR_HEADER = 1,
  EMR_POLYBEZIER = 2,
  EMR_POLYGON = 3,
  EMR_POLYLINE = 4,
  EMR_POLYBEZIERTO = 5,
  EMR_POLYLINETO = 6,
  EMR_POLYPOLYLINE = 7,
  EMR_POLYPOLYGON = 8,
  EMR_SETWINDOWEXTEX = 9,
  EMR_SETWINDOWORGEX = 10,
  EMR_SETVIEWPORTEXTEX = 11,
  EMR_SETVIEWPORTORGEX = 12,
  EMR_SETBRUSHORGEX = 13,
  EMR_EOF = 14,
  EMR_SETPIXELV = 15,
  EMR_SETMAPMODE = 17,
  EMR_SETBKMODE = 18,
  EMR_SETPOLYFILLMODE = 19,
  EMR_SETROP2 = 20,
  EMR_SETTEXTALIGN = 22,
  EMR_SETTEXTCOLOR = 24,
  EMR_SETBKCOLOR = 25,
  EMR_OFFSETCLIPRGN = 26,
  EMR_MOVETOEX = 27,
  EMR_SETMETARGN = 28,
  EMR_EXCLUDECLIPRECT = 29,
  EMR_INTERSECTCLIPRECT = 30,
  EMR_SCALEVIEWPORTEXTEX = 31,
  EMR_SCALEWINDOWEXTEX = 32,
  EMR_SAVEDC = 33,
  EMR_RESTOREDC = 34,
  EMR_SETWORLDTRANSFORM = 35,
  EMR_MODIFYWORLDTRANSFORM = 36,
  EMR_SELECTOBJECT = 37,
  EMR_CREATEPEN = 38,
  EMR_CREATEBRUSHINDIRECT = 39,
  EMR_DELETEOBJECT = 40,
  EMR_ANGLEARC = 41,
  EMR_ELLIPSE = 42,
  EMR_RECTANGLE = 43,
  EMR_ROUNDRECT = 44,
  EMR_ARC = 45,
  EMR_CHORD = 46,
  EMR_PIE = 47,
  EMR_SELECTPALETTE = 48,
  EMR_CREATEPALETTE = 49,
  EMR_SETPALETTEENTRIES = 50,
  EMR_RESIZEPALETTE = 51,
  EMR_LINETO = 54,
  EMR_ARCTO = 55,
  EMR_POLYDRAW = 56,
  EMR_SETARCDIRECTION = 57,
  EMR_SETMITERLIMIT = 58,
  EMR_BEGINPATH = 59,
  EMR_ENDPATH = 60,
  EMR_CLOSEFIGURE = 61,
  EMR_FILLPATH = 62,
  EMR_STROKEANDFILLPATH = 63,
  EMR_STROKEPATH = 64,
  EMR_FLATTENPATH = 65,
  EMR_WIDENPATH = 66,
  EMR_SELECTCLIPPATH = 67,
  EMR_ABORTPATH = 68,
  EMR_FILLRGN = 71,
  EMR_FRAMERGN = 72,
  EMR_INVERTRGN = 73,
  EMR_PAINTRGN = 74,
  EMR_EXTSELECTCLIPRGN = 75,
  EMR_BITBLT = 76,
  EMR_STRETCHBLT = 77,
  EMR_SETDIBITSTODEVICE = 80,
  EMR_STRETCHDIBITS = 81,
  EMR_EXTCREATEFONTINDIRECTW = 82,
  EMR_EXTTEXTOUTA = 83,
  EMR_EXTTEXTOUTW = 84,
  EMR_POLYBEZIER16 = 85,
  EMR_POLYGON16 = 86,
  EMR_POLYLINE16 = 87,
  EMR_POLYBEZIERTO16 = 88,
  EMR_POLYLINETO16 = 89,
  EMR_POLYPOLYLINE16 = 90,
  EMR_POLYPOLYGON16 = 91,
  EMR_POLYDRAW16 = 92,
  EMR_CREATEMONOBRUSH = 93,
  EMR_CREATEDIBPATTERNBRUSHPT = 94,
  EMR_EXTCREATEPEN = 95,
  EMR_SETTEXTJUSTIFICATION = 120,
  EMR_SMALLTEXTOUT = 108,
  EMR_ALPHABLEND = 114,
  EMR_TRANSPARENTBLT = 116,
};

// These two option bits change how a text record is laid out. ETO_NO_RECT means the 16-byte
// rectangle is absent, which moves what follows it, and ETO_SMALL_CHARS means one byte per
// character in EMR_SMALLTEXTOUT.
constexpr Cardinal ETO_NO_RECT = 0x100, ETO_SMALL_CHARS = 0x200;
// Caps both the creation and the resizing of a palette, so a count in a record cannot demand a
// huge allocation.
constexpr size_t kMaxPaletteEntries = 1024;

using Object = std::variant<std::monostate, LogPen, LogBrush, LogFont, std::shared_ptr<Palette>>;

QRectF RectL(const Reader& r, size_t off) {
  // The two corners are taken in stored order without normalising, so a record with right < left
  // gives a rectangle of negative width.
  return QRectF(QPointF(r.I32(off), r.I32(off + 4)), QPointF(r.I32(off + 8), r.I32(off + 12)));
}
QPointF PointL(const Reader& r, size_t off) { return QPointF(r.I32(off), r.I32(off + 4)); }

// Reads a DIB that a record holds at (offBmi, cbBmi) and (offBits, cbBits).
QImage RecordDib(const Reader& r, size_t offBmi, size_t cbBmi, size_t offBits, size_t cbBits, Cardinal usage,
                 const Palette* pal) {
  // Offsets count from the start of the record. Both ranges are checked before any pointer is
  // formed, and a null image tells the caller there is nothing usable to draw.
  if (cbBmi == 0 || !r.Has(offBmi, cbBmi) || !r.Has(offBits, cbBits)) return {};
  return DecodeDib(r.Ptr(offBmi), cbBmi, r.Ptr(offBits), cbBits, usage, pal);
}

// Bottom-up DIBs count source rows from their last row.
bool BottomUp(const Reader& r, size_t offBmi) {
  // The size field at the start tells the header kinds apart. A 12-byte core header has no signed
  // height, so its rows are bottom-up; in the longer headers the height is at offset 8 and a
  // negative one means top-down.
  const DWORD hs = r.U32(offBmi);
  return hs == 12 || r.I32(offBmi + 8) > 0;
}

// Parses a region: a 32-byte header with the rectangle count at offset 8, then 16 bytes per
// rectangle. False means the block is malformed; a well-formed region without rectangles returns
// true with an empty list.
bool ReadRegion(const Reader& r, size_t off, size_t cb, RegionRects& out) {
  if (cb < 32 || !r.Has(off, cb)) return false;
  const DWORD count = r.U32(off + 8);
  // The product is taken in 64 bits because 0x10000001 * 16 would wrap to 16 in 32 bits and pass.
  // The subtraction cannot wrap, since cb is at least 32 here.
  if (!r.HasArray(off + 32, count, 16) || uint64_t{count} * 16 > cb - 32) return false;
  out.rects.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    const size_t o = off + 32 + size_t{i} * 16;
    // Far-out coordinates are clamped so that widths stay within int.
    auto c = [&](size_t at) { return static_cast<int>(ClampCoord(r.I32(at))); };
    const int l = c(o), t = c(o + 4), rt = c(o + 8), b = c(o + 12);
    // The stored right and bottom are exclusive, while QRect's two-point constructor takes the
    // last pixel inside: l = 0, rt = 10 becomes 0..9, width 10. Empty and inverted rectangles are
    // dropped.
    if (rt > l && b > t) out.rects.emplace_back(QPoint(l, t), QPoint(rt - 1, b - 1));
  }
  return true;
}

// Turns records into Device calls. Create records build a pen, brush, font or palette and file it
// in objects_ under the handle the record names; select records look the handle up and pass the
// object to the device. Drawing records decode their coordinates and leave mapping, clipping and
// rasterising to the device. Records must be played in file order, because each one acts on the
// state and objects that earlier ones left.
class EmfPlayer {
 public:
  // Both references are kept, so the header and the device must outlive the player.
  EmfPlayer(const EmfHeader& h, Device& dev) : h_(h), dev_(dev) {}

  // Plays one record; false at the end of the file.
  bool Play(const Reader& r) {
    // The reader spans exactly one record, so offsets include the 8 bytes of type and length, and
    // parameters start at 8. A record that fails its size checks is skipped and still returns
    // true, so one bad record does not end playback.
    const DWORD type = r.U32(0);
    switch (type) {
      case EMR_EOF:
        return false;
      case EMR_POLYBEZIER:
      case EMR_POLYGON:
      case EMR_POLYLINE:
      case EMR_POLYBEZIERTO:
      case EMR_POLYLINETO:
        Poly(r, type, false);
        break;
      case EMR_POLYBEZIER16:
        // The 16-bit variants differ from the 32-bit ones in point size alone, so they are folded
        // onto the 32-bit type and a flag.
        Poly(r, EMR_POLYBEZIER, true);
        break;
      case EMR_POLYGON16:
        Poly(r, EMR_POLYGON, true);
        break;
      case EMR_POLYLINE16:
        Poly(r, EMR_POLYLINE, true);
        break;
      case EMR_POLYBEZIERTO16:
        Poly(r, EMR_POLYBEZIERTO, true);
        break;
      case EMR_POLYLINETO16:
        Poly(r, EMR_POLYLINETO, true);
        break;
      case EMR_POLYPOLYLINE:
      case EMR_POLYPOLYGON:
        PolyPoly(r, type == EMR_POLYPOLYGON, false);
        break;
      case EMR_POLYPOLYLINE16:
        PolyPoly(r, false, true);
        break;
      case EMR_POLYPOLYGON16:
        PolyPoly(r, true, true);
        break;
      case EMR_POLYDRAW:
        PolyDraw(r, false);
        break;
      case EMR_POLYDRAW16:
        PolyDraw(r, true);
        break;
      case EMR_SETWINDOWEXTEX:
        dev_.SetWindowExt(PointL(r, 8));
        break;
      case EMR_SETWINDOWORGEX:
        dev_.SetWindowOrg(PointL(r, 8));
        break;
      case EMR_SETVIEWPORTEXTEX:
        dev_.SetViewportExt(PointL(r, 8));
        break;
      case EMR_SETVIEWPORTORGEX:
        dev_.SetViewportOrg(PointL(r, 8));
        break;
      case EMR_SETBRUSHORGEX:
        dev_.SetBrushOrg(QPoint(r.I32(8), r.I32(12)));
        break;
      case EMR_SETPIXELV:
        dev_.SetPixel(PointL(r, 8), r.U32(16));
        break;
      case EMR_SETMAPMODE:
        dev_.SetMapMode(r.I32(8));
        break;
      case EMR_SETBKMODE:
        dev_.SetBkMode(r.I32(8));
        break;
      case EMR_SETPOLYFILLMODE:
        dev_.SetPolyFillMode(r.I32(8));
        break;
      case EMR_SETROP2:
        dev_.SetRop2(r.I32(8));
        break;
      case EMR_SETTEXTALIGN:
        dev_.SetTextAlign(r.U32(8));
        break;
      case EMR_SETTEXTCOLOR:
        dev_.SetTextColor(r.U32(8));
        break;
      case EMR_SETBKCOLOR:
        dev_.SetBkColor(r.U32(8));
        break;
      case EMR_OFFSETCLIPRGN:
        dev_.OffsetClipRegion(PointL(r, 8));
        break;
      case EMR_MOVETOEX:
        dev_.MoveTo(PointL(r, 8));
        break;
      case EMR_SETMETARGN:
        dev_.SetMetaRegion();
        break;
      case EMR_EXCLUDECLIPRECT:
        dev_.ExcludeClipRect(RectL(r, 8));
        break;
      case EMR_INTERSECTCLIPRECT:
        dev_.IntersectClipRect(RectL(r, 8));
        break;
      case EMR_SCALEVIEWPORTEXTEX:
        dev_.ScaleViewportExt(r.I32(8), r.I32(12), r.I32(16), r.I32(20));
        break;
      case EMR_SCALEWINDOWEXTEX:
        dev_.ScaleWindowExt(r.I32(8), r.I32(12), r.I32(16), r.I32(20));
        break;
      case EMR_SAVEDC:
        dev_.SaveDC();
        break;
      case EMR_RESTOREDC:
        dev_.RestoreDC(r.I32(8));
        break;
      case EMR_SETWORLDTRANSFORM:
        // Six floats make up the matrix. Without this check a truncated record could install a
        // transform that misplaces all later drawing.
        if (r.Has(8, 24)) dev_.SetWorldTransform(Xform(r, 8));
        break;
      case EMR_MODIFYWORLDTRANSFORM:
        // The mode follows the 24-byte matrix, at 8 + 24 = 32, hence 28 bytes to check.
        if (r.Has(8, 28)) dev_.ModifyWorldTransform(Xform(r, 8), r.I32(32));
        break;
      case EMR_SELECTOBJECT:
        Select(r.U32(8));
        break;
      case EMR_DELETEOBJECT:
        if (ValidIndex(r.U32(8))) objects_.erase(r.U32(8));
        break;
      case EMR_CREATEPEN:
        CreatePen(r);
        break;
      case EMR_EXTCREATEPEN:
        ExtCreatePen(r);
        break;
      case EMR_CREATEBRUSHINDIRECT:
        CreateBrush(r);
        break;
      case EMR_CREATEMONOBRUSH:
      case EMR_CREATEDIBPATTERNBRUSHPT:
        CreatePatternBrush(r, type == EMR_CREATEMONOBRUSH);
        break;
      case EMR_EXTCREATEFONTINDIRECTW:
        CreateFont(r);
        break;
      case EMR_CREATEPALETTE:
        CreatePalette(r);
        break;
      case EMR_SETPALETTEENTRIES:
        SetPaletteEntries(r);
        break;
      case EMR_RESIZEPALETTE:
        // The vector is resized in place: surviving colours keep their index, and added entries
        // start as 0.
        if (auto* pal = PaletteAt(r.U32(8)))
          (*pal)->colors.resize(std::min<size_t>(r.U32(12), kMaxPaletteEntries));
        break;
      case EMR_SELECTPALETTE:
        // A null palette stands for the stock default palette, index 15. Other handles that hold
        // no palette leave the selection alone.
        if (auto* pal = PaletteAt(r.U32(8)))
          dev_.SelectPalette(*pal);
        else if (r.U32(8) == (kStockFlag | 15))
          dev_.SelectPalette(nullptr);
        break;
      case EMR_ANGLEARC:
        dev_.AngleArc(PointL(r, 8), r.U32(16), r.F32(20), r.F32(24));
        break;
      case EMR_ELLIPSE:
        dev_.Ellipse(RectL(r, 8));
        break;
      case EMR_RECTANGLE:
        dev_.Rectangle(RectL(r, 8));
        break;
      case EMR_ROUNDRECT:
        dev_.RoundRect(RectL(r, 8), QSizeF(r.I32(24), r.I32(28)));
        break;
      case EMR_ARC:
        dev_.Arc(ArcKind::Arc, RectL(r, 8), PointL(r, 24), PointL(r, 32));
        break;
      case EMR_ARCTO:
        dev_.Arc(ArcKind::ArcTo, RectL(r, 8), PointL(r, 24), PointL(r, 32));
        break;
      case EMR_CHORD:
        dev_.Arc(ArcKind::Chord, RectL(r, 8), PointL(r, 24), PointL(r, 32));
        break;
      case EMR_PIE:
        dev_.Arc(ArcKind::Pie, RectL(r, 8), PointL(r, 24), PointL(r, 32));
        break;
      case EMR_LINETO:
        dev_.LineTo(PointL(r, 8));
        break;
      case EMR_SETARCDIRECTION:
        dev_.SetArcDirection(r.I32(8));
        break;
      case EMR_SETMITERLIMIT:
        dev_.SetMiterLimit(r.U32(8));
        break;
      case EMR_BEGINPATH:
        dev_.BeginPath();
        break;
      case EMR_ENDPATH:
        dev_.EndPath();
        break;
      case EMR_CLOSEFIGURE:
        dev_.CloseFigure();
        break;
      case EMR_FILLPATH:
        dev_.FillPath();
        break;
      case EMR_STROKEANDFILLPATH:
        dev_.StrokeAndFillPath();
        break;
      case EMR_STROKEPATH:
        dev_.StrokePath();
        break;
      case EMR_WIDENPATH:
        dev_.WidenPath();
        break;
      case EMR_SELECTCLIPPATH:
        dev_.SelectClipPath(r.I32(8));
        break;
      case EMR_ABORTPATH:
        dev_.AbortPath();
        break;
      case EMR_FILLRGN: {
        RegionRects rgn;
        LogBrush brush;
        // The region data begins after the fixed fields: bounds at 8, region size at 24 and brush
        // handle at 28 put it at 32 here. EMR_FRAMERGN adds a width and a height, so 40; the
        // invert and paint records have no brush, so 28. Nothing is drawn unless both region and
        // brush resolve.
        if (ReadRegion(r, 32, r.U32(24), rgn) && BrushAt(r.U32(28), brush)) dev_.FillRegion(rgn, brush);
        break;
      }
      case EMR_FRAMERGN: {
        RegionRects rgn;
        LogBrush brush;
        if (ReadRegion(r, 40, r.U32(24), rgn) && BrushAt(r.U32(28), brush))
          dev_.FrameRegion(rgn, brush, r.I32(32), r.I32(36));
        break;
      }
      case EMR_INVERTRGN:
      case EMR_PAINTRGN: {
        RegionRects rgn;
        if (!ReadRegion(r, 28, r.U32(24), rgn)) break;
        if (type == EMR_INVERTRGN)
          dev_.InvertRegion(rgn);
        else
          dev_.PaintRegion(rgn);
        break;
      }
      case EMR_EXTSELECTCLIPRGN: {
        const DWORD cb = r.U32(8);
        const int mode = r.I32(12);
        RegionRects rgn;
        // An empty optional means the record brings no region, which with RGN_COPY resets the
        // clip. A valid region holding zero rectangles is passed on as a value instead, so the
        // device can tell the two apart.
        if (cb == 0 || !ReadRegion(r, 16, cb, rgn))
          dev_.SelectClipDevice(std::nullopt, mode);
        else
          dev_.SelectClipDevice(rgn, mode);
        break;
      }
      case EMR_BITBLT:
      case EMR_STRETCHBLT:
      case EMR_TRANSPARENTBLT:
      case EMR_ALPHABLEND:
        Blt(r, type);
        break;
      case EMR_STRETCHDIBITS:
        StretchDIBits(r);
        break;
      case EMR_SETDIBITSTODEVICE:
        SetDIBitsToDevice(r);
        break;
      case EMR_EXTTEXTOUTA:
      case EMR_EXTTEXTOUTW:
        ExtTextOut(r, type == EMR_EXTTEXTOUTW);
        break;
      case EMR_SMALLTEXTOUT:
        SmallTextOut(r);
        break;
      default:
        break;  // comments, colour management, unknown records
    }
    return true;
  }

 private:
  static QTransform Xform(const Reader& r, size_t off) {
    // The stored order m11, m12, m21, m22, dx, dy is the argument order of QTransform's affine
    // constructor, and both use x' = m11*x + m21*y + dx, so no transposing is needed.
    return QTransform(r.F32(off), r.F32(off + 4), r.F32(off + 8), r.F32(off + 12), r.F32(off + 16),
                      r.F32(off + 20));
  }

  // Handle 0 is reserved, and the header's handle count is an exclusive limit: with handles = 3,
  // the usable ones are 1 and 2. As Put checks this, the table cannot outgrow what the header
  // declared.
  bool ValidIndex(DWORD ih) const { return ih != 0 && ih < h_.handles && !(ih & kStockFlag); }

  void Put(DWORD ih, Object obj) {
    // Creating an object under a handle already in use replaces the old one, whatever its type.
    if (ValidIndex(ih)) objects_[ih] = std::move(obj);
  }

  // Null when the handle is unknown or holds another kind of object. The result points into the
  // table, so use it before that entry is erased or overwritten.
  std::shared_ptr<Palette>* PaletteAt(DWORD ih) {
    auto it = objects_.find(ih);
    if (it == objects_.end()) return nullptr;
    return std::get_if<std::shared_ptr<Palette>>(&it->second);
  }

  bool BrushAt(DWORD ih, LogBrush& brush) {
    // Stock brushes are built on request and never stored in objects_. On false the caller should
    // not draw with `brush`.
    if (ih & kStockFlag) return StockBrush(ih & ~kStockFlag, brush);
    auto it = objects_.find(ih);
    if (it == objects_.end()) return false;
    if (const auto* b = std::get_if<LogBrush>(&it->second)) {
      brush = *b;
      return true;
    }
    return false;
  }

  void Select(DWORD ih) {
    if (ih & kStockFlag) {
      const DWORD index = ih & ~kStockFlag;
      LogPen pen;
      LogBrush brush;
      LogFont font;
      // The stock index alone does not say what kind of object it is, so the lookups are tried in
      // turn and the first that knows the index wins.
      if (StockPen(index, pen))
        dev_.SelectPen(pen);
      else if (StockBrush(index, brush))
        dev_.SelectBrush(brush);
      else if (StockFont(index, font))
        dev_.SelectFont(font);
      else if (index == 15)
        dev_.SelectPalette(nullptr);
      return;
    }
    auto it = objects_.find(ih);
    if (it == objects_.end()) return;
    // The handle does not say which slot it fills; the stored type decides. A palette matches none
    // of these branches, because palettes are selected by EMR_SELECTPALETTE.
    if (const auto* pen = std::get_if<LogPen>(&it->second))
      dev_.SelectPen(*pen);
    else if (const auto* brush = std::get_if<LogBrush>(&it->second))
      dev_.SelectBrush(*brush);
    else if (const auto* font = std::get_if<LogFont>(&it->second))
      dev_.SelectFont(*font);
  }

  void CreatePen(const Reader& r) {
    if (!r.Has(8, 20)) return;
    LogPen pen;
    pen.style = r.U32(12);
    // The width is stored as a point whose x alone counts; y, at 20, is ignored, and the colour
    // follows at 24.
    pen.width = r.I32(16);
    pen.color = r.U32(24);
    Put(r.U32(8), pen);
  }

  void ExtCreatePen(const Reader& r) {
    if (!r.Has(8, 44)) return;
    LogPen pen;
    pen.style = r.U32(28);
    pen.width = (pen.style & PS_GEOMETRIC) ? r.U32(32) : 0;  // cosmetic pens are one pixel wide
    pen.color = r.U32(40);
    // A pen made from a null brush paints nothing. Only the style nibble changes and the cap, join
    // and type flags stay: 0x10000 becomes 0x10005.
    if (r.U32(36) == BS_NULL) pen.style = (pen.style & ~PS_STYLE_MASK) | PS_NULL;
    const DWORD n = r.U32(48);
    // The lengths are read only for PS_USERSTYLE and only if the declared array fits in the
    // record; at most the first 16 are kept.
    if ((pen.style & PS_STYLE_MASK) == PS_USERSTYLE && r.HasArray(52, n, 4))
      for (DWORD i = 0; i < n && i < 16; ++i) pen.userStyle.push_back(r.U32(52 + 4 * i));
    Put(r.U32(8), pen);
  }

  void CreateBrush(const Reader& r) {
    if (!r.Has(8, 16)) return;
    LogBrush brush;
    brush.style = r.U32(12);
    brush.color = r.U32(16);
    brush.hatch = r.U32(20);
    // This record carries no image, so a pattern style could not be honoured; anything other than
    // null or hatched is drawn as a solid brush in the given colour.
    if (brush.style != BS_NULL && brush.style != BS_HATCHED) brush.style = BS_SOLID;
    Put(r.U32(8), brush);
  }

  void CreatePatternBrush(const Reader& r, bool mono) {
    if (!r.Has(8, 24)) return;
    LogBrush brush;
    // The bits are decoded now, with the palette selected at this moment, so a later palette
    // change does not recolour the brush.
    QImage img = RecordDib(r, r.U32(16), r.U32(20), r.U32(24), r.U32(28), r.U32(12), dev_.CurrentPalette());
    if (img.isNull()) {
      // The handle is still filled, with a brush that paints nothing. Leaving it empty would make
      // a later select do nothing and fills would go on with the previous brush.
      brush.style = BS_NULL;
    } else {
      brush.style = BS_DIBPATTERNPT;
      brush.pattern = std::make_shared<const QImage>(std::move(img));
      brush.mono = mono;
    }
    Put(r.U32(8), brush);
  }

  void CreateFont(const Reader& r) {
    if (!r.Has(12, 28)) return;
    LogFont f;
    f.height = r.I32(12);
    f.width = r.I32(16);
    f.escapement = r.I32(20);
    f.orientation = r.I32(24);
    f.weight = r.I32(28);
    f.italic = r.U8(32) != 0;
    f.underline = r.U8(33) != 0;
    f.strikeOut = r.U8(34) != 0;
    // The character set matters beyond choosing a font: ExtTextOut uses the selected font's value
    // to decode 8-bit strings.
    f.charSet = r.U8(35);
    f.quality = r.U8(38);
    f.pitchAndFamily = r.U8(39);
    // The face name has room for 32 UTF-16 units and need not be terminated, so reading stops at a
    // zero, at the 32nd unit or at the end of the record.
    for (size_t i = 0; i < 32 && r.Has(40 + 2 * i, 2); ++i) {
      const Word c = r.U16(40 + 2 * i);
      if (c == 0) break;
      f.face += QChar(c);
    }
    Put(r.U32(8), f);
  }

  void CreatePalette(const Reader& r) {
    // A larger count is cut to the cap, not refused, and the size check below then covers just the
    // entries that are read. Each takes four bytes, of which the fourth is not used.
    const size_t n = std::min<size_t>(r.U16(14), kMaxPaletteEntries);
    if (!r.HasArray(16, n, 4)) return;
    auto pal = std::make_shared<Palette>();
    for (size_t i = 0; i < n; ++i)
      pal->colors.push_back(qRgb(r.U8(16 + 4 * i), r.U8(17 + 4 * i), r.U8(18 + 4 * i)));
    Put(r.U32(8), pal);
  }

  void SetPaletteEntries(const Reader& r) {
    auto* pal = PaletteAt(r.U32(8));
    if (!pal) return;
    const DWORD start = r.U32(12), n = r.U32(16);
    if (!r.HasArray(20, n, 4)) return;
    // The colours are changed inside the shared palette, so whoever holds the same pointer sees
    // them without selecting it again.
    auto& colors = (*pal)->colors;
    // Entries past the end are ignored; this record never grows a palette. The index is summed in
    // 64 bits because start = 0xFFFFFFFF with i = 1 would otherwise wrap to 0.
    for (DWORD i = 0; i < n && uint64_t{start} + i < colors.size(); ++i)
      colors[start + i] = qRgb(r.U8(20 + 4 * i), r.U8(21 + 4 * i), r.U8(22 + 4 * i));
  }

  static bool Points(const Reader& r, size_t off, uint64_t count, bool small, std::vector<QPointF>& out) {
    // The array is checked before the reserve, so a false count cannot trigger a large allocation.
    // Points take 4 bytes when small and 8 otherwise.
    if (!r.HasArray(off, count, small ? 4 : 8)) return false;
    out.reserve(static_cast<size_t>(count));
    for (size_t i = 0; i < count; ++i) {
      if (small)
        out.emplace_back(r.I16(off + 4 * i), r.I16(off + 4 * i + 2));
      else
        out.emplace_back(r.I32(off + 8 * i), r.I32(off + 8 * i + 4));
    }
    return true;
  }

  void Poly(const Reader& r, DWORD kind, bool small) {
    std::vector<QPointF> pts;
    // The point count is at 24, after the bounds, and the points start at 28. For the kinds that
    // pass true below, the figure continues from the current position.
    if (!Points(r, 28, r.U32(24), small, pts)) return;
    switch (kind) {
      case EMR_POLYBEZIER:
        dev_.PolyBezier(pts, false);
        break;
      case EMR_POLYGON:
        dev_.Polygon(pts);
        break;
      case EMR_POLYLINE:
        dev_.Polyline(pts, false);
        break;
      case EMR_POLYBEZIERTO:
        dev_.PolyBezier(pts, true);
        break;
      case EMR_POLYLINETO:
        dev_.Polyline(pts, true);
        break;
      default:
        break;
    }
  }

  void PolyPoly(const Reader& r, bool polygon, bool small) {
    const DWORD polys = r.U32(24), total = r.U32(28);
    if (!r.HasArray(32, polys, 4)) return;
    // The per-polygon counts come first, one DWORD each, so where the points start depends on how
    // many polygons there are: with 3 of them, at 32 + 12 = 44.
    const size_t ptsOff = 32 + size_t{polys} * 4;
    std::vector<QPointF> pts;
    if (!Points(r, ptsOff, total, small, pts)) return;
    std::vector<std::vector<QPointF>> list;
    // Index of the first point not yet handed out. It never exceeds pts.size(), which keeps the
    // subtraction below from wrapping. With 7 points, counts 3 and 4 pass; 3 and 5 fail on 5 > 4
    // and the whole record is dropped, since nothing is drawn before the loop ends.
    size_t at = 0;
    for (DWORD i = 0; i < polys; ++i) {
      const DWORD n = r.U32(32 + 4 * size_t{i});
      if (n > pts.size() - at) return;  // counts must add up within the points
      list.emplace_back(pts.begin() + static_cast<ptrdiff_t>(at),
                        pts.begin() + static_cast<ptrdiff_t>(at + n));
      at += n;
    }
    if (polygon)
      dev_.PolyPolygon(list);
    else
      dev_.PolyPolyline(list);
  }

  void PolyDraw(const Reader& r, bool small) {
    const DWORD n = r.U32(24);
    std::vector<QPointF> pts;
    if (!Points(r, 28, n, small, pts)) return;
    // One type byte per point follows the point array directly: 5 small points put the types at 28
    // + 20 = 48.
    const size_t typesOff = 28 + size_t{n} * (small ? 4 : 8);
    if (!r.Has(typesOff, n)) return;
    std::vector<Byte> types(r.Ptr(typesOff), r.Ptr(typesOff) + n);
    dev_.PolyDraw(pts, types);
  }

  void Blt(const Reader& r, DWORD type) {
    const bool stretch = type != EMR_BITBLT;
    // A plain BitBlt record ends at byte 100; the other three add the source width and height at
    // 100 and 104.
    if (!r.Has(0, stretch ? 108 : 100)) return;
    const QRectF dest(r.I32(24), r.I32(28), r.I32(32), r.I32(36));
    const DWORD rop = r.U32(40);
    const QTransform xf = Xform(r, 52);
    const DWORD usage = r.U32(80), offBmi = r.U32(84), cbBmi = r.U32(88), offBits = r.U32(92),
                cbBits = r.U32(96);
    // BitBlt cannot scale, so its source is as large as its destination.
    const double cw = stretch ? r.I32(100) : dest.width(), ch = stretch ? r.I32(104) : dest.height();
    QRectF src(r.I32(44), r.I32(48), cw, ch);
    // The source rectangle is in the source context's logical units and must become image pixels.
    // With a scale of 2, (10, 5) sized 20 x 10 maps to corners (20, 10) and (60, 30), so 40 x 20
    // pixels. A rotated, sheared or non-finite transform has no such rectangle and leaves src as
    // read.
    if (std::isfinite(xf.m11()) && std::isfinite(xf.m22()) && std::isfinite(xf.dx()) &&
        std::isfinite(xf.dy()) && !xf.isRotating())
      src = QRectF(xf.map(src.topLeft()), xf.map(src.bottomRight()));
    Device::BlitKind kind = Device::BlitKind::Rop;
    if (type == EMR_TRANSPARENTBLT) kind = Device::BlitKind::Transparent;
    if (type == EMR_ALPHABLEND) kind = Device::BlitKind::Alpha;
    if (cbBmi == 0) {
      // Without a bitmap a raster operation can still work from brush and destination alone;
      // transparent and alpha copies have nothing to copy.
      if (kind == Device::BlitKind::Rop) dev_.Blit(dest, nullptr, {}, rop);
      return;
    }
    const QImage img = RecordDib(r, offBmi, cbBmi, offBits, cbBits, usage, dev_.CurrentPalette());
    if (img.isNull()) return;
    // The field at 40 has two meanings: a raster operation for the plain copies, but the
    // transparent colour or the blend parameters for the other two kinds. Those therefore get
    // SRCCOPY as the operation and the field through `extra`.
    dev_.Blit(dest, &img, src, kind == Device::BlitKind::Rop ? rop : 0x00CC0020, kind, rop);
  }

  void StretchDIBits(const Reader& r) {
    if (!r.Has(0, 80)) return;
    const QRectF dest(r.I32(24), r.I32(28), r.I32(72), r.I32(76));
    const DWORD offBmi = r.U32(48), cbBmi = r.U32(52), offBits = r.U32(56), cbBits = r.U32(60);
    const DWORD rop = r.U32(68);
    if (cbBmi == 0) {
      dev_.Blit(dest, nullptr, {}, rop);
      return;
    }
    const QImage img = RecordDib(r, offBmi, cbBmi, offBits, cbBits, r.U32(64), dev_.CurrentPalette());
    if (img.isNull()) return;
    const double xs = r.I32(32), ys = r.I32(36), cx = r.I32(40), cy = r.I32(44);
    // DecodeDib returns rows top-down, so a bottom-up start row has to be flipped. With height
    // 100, ys = 10 and cy = 20, the top is 100 - 10 - 20 = 70, giving rows 70 to 89.
    const double top = BottomUp(r, offBmi) ? img.height() - ys - cy : ys;
    dev_.Blit(dest, &img, QRectF(xs, top, cx, cy), rop);
  }

  void SetDIBitsToDevice(const Reader& r) {
    if (!r.Has(0, 76)) return;
    const DWORD offBmi = r.U32(48), cbBmi = r.U32(52), offBits = r.U32(56), cbBits = r.U32(60);
    const DWORD startScan = r.U32(68), scans = r.U32(72);
    // The 40-byte minimum shuts out core headers, whose height is not at offset 8 where it is
    // patched below. The limit on scans keeps the height and its negation within a signed 32-bit
    // value.
    if (cbBmi < 40 || !r.Has(offBmi, cbBmi) || scans == 0 || scans > (1u << 20)) return;
    // The bits hold `scans` rows starting at `startScan`: decode them as a band of that height.
    std::vector<Byte> info(r.Ptr(offBmi), r.Ptr(offBmi) + cbBmi);
    const bool bottomUp = r.I32(offBmi + 8) > 0;
    const Integer bandHeight = bottomUp ? static_cast<Integer>(scans) : -static_cast<Integer>(scans);
    // Patches a private copy of the header, as the record itself is read-only. The sign is kept so
    // that the band decodes with the same row order as the full image.
    std::memcpy(&info[8], &bandHeight, 4);
    if (!r.Has(offBits, cbBits)) return;
    const QImage band =
        DecodeDib(info.data(), info.size(), r.Ptr(offBits), cbBits, r.U32(64), dev_.CurrentPalette());
    if (band.isNull()) return;
    const double xs = r.I32(32), ys = r.I32(36), cx = r.I32(40), cy = r.I32(44);
    // ys counts rows of the full image, so startScan is taken off to get rows of the band.
    // Bottom-up with scans = 20, startScan = 10, ys = 15 and cy = 10: 20 - 5 - 10 = 5.
    const double top = bottomUp ? double(scans) - (ys - double(startScan)) - cy : ys - double(startScan);
    // Destination and source have the same size, because this record copies without stretching.
    dev_.Blit(QRectF(r.I32(24), r.I32(28), cx, cy), &band, QRectF(xs, top, cx, cy), 0x00CC0020);
  }

  void ExtTextOut(const Reader& r, bool wide) {
    if (!r.Has(0, 60)) return;
    const QPointF ref = PointL(r, 36);
    const DWORD n = r.U32(44), offString = r.U32(48), options = r.U32(52);
    std::optional<QRectF> rect;
    // Where the offset of the advances stands; it follows the 16-byte rectangle. When the
    // rectangle is left out the field moves up to 72 - 16 = 56.
    size_t offDxField = 72;
    if (options & ETO_NO_RECT)
      offDxField = 56;
    else
      rect = RectL(r, 56);
    const DWORD offDx = r.U32(offDxField);
    if (!r.Has(0, offDxField + 4) || n > (1u << 20)) return;
    const size_t unit = wide ? 2 : 1;
    if (!r.HasArray(offString, n, unit)) return;
    // With ETO_PDY each character has a pair of advances, x then y. The loop steps over both and
    // keeps x, so the stride is 8 bytes instead of 4.
    const size_t perChar = (options & ETO_PDY) ? 2 : 1;
    std::vector<double> dx;
    if (offDx != 0 && r.HasArray(offDx, uint64_t{n} * perChar, 4))
      for (DWORD i = 0; i < n; ++i) dx.push_back(r.I32(offDx + 4 * perChar * i));
    // The rectangle matters only for filling the background or clipping; without either option it
    // is dropped.
    if (!(options & (ETO_OPAQUE | ETO_CLIPPED))) rect.reset();
    // Glyph indices name shapes in the font, not characters, so they must bypass character
    // decoding.
    if (options & ETO_GLYPH_INDEX) {
      std::vector<quint32> glyphs;
      for (DWORD i = 0; i < n; ++i) glyphs.push_back(wide ? r.U16(offString + 2 * i) : r.U8(offString + i));
      dev_.GlyphText(ref, glyphs, dx, options, rect);
      return;
    }
    QString text;
    std::vector<double> unitDx;
    if (wide) {
      for (DWORD i = 0; i < n; ++i) text += QChar(r.U16(offString + 2 * i));
      unitDx = dx;
    } else {
      // The record's advances count bytes, while Device::Text expects one per UTF-16 unit. In a
      // multi-byte character set the two counts can differ, so the decoder handles text and
      // advances together.
      text = DecodeCharset(r.Ptr(offString), n, dev_.FontCharSet(), dx.empty() ? nullptr : &dx, &unitDx);
      // An empty list tells the device that the record gave no advances.
      if (dx.empty()) unitDx.clear();
    }
    dev_.Text(ref, text, unitDx, options, rect);
  }

  void SmallTextOut(const Reader& r) {
    if (!r.Has(0, 36)) return;
    const QPointF ref(r.I32(8), r.I32(12));
    const DWORD n = r.U32(16), options = r.U32(20);
    size_t off = 36;
    std::optional<QRectF> rect;
    if (!(options & ETO_NO_RECT)) {
      // The rectangle's bytes are present whenever ETO_NO_RECT is clear, even if no option uses
      // them, so the text offset moves from 36 to 52 either way.
      if (options & (ETO_OPAQUE | ETO_CLIPPED)) rect = RectL(r, 36);
      off += 16;
    }
    const bool small = options & ETO_SMALL_CHARS;
    if (n > (1u << 20) || !r.HasArray(off, n, small ? 1 : 2)) return;
    QString text;
    // One-byte characters are widened as they are, to U+0000 to U+00FF, without going through the
    // font's character set.
    for (DWORD i = 0; i < n; ++i) text += QChar(small ? r.U8(off + i) : r.U16(off + 2 * i));
    dev_.Text(ref, text, {}, options, rect);
  }

  const EmfHeader& h_;
  Device& dev_;
  // Objects that records have created, by handle. A missing key means never created or deleted
  // since.
  std::unordered_map<DWORD, Object> objects_;
};

}  // namespace

double EmfHeader::PxPerMmX() const {
  // Prefers the size in micrometres, since whole millimetres lose precision. For 1920 pixels over
  // 508000 it gives 1920 * 1000 / 508000, about 3.78 pixels per mm, which is 96 dpi. The tests for
  // positive values prevent division by zero, and 96 dpi is the last resort.
  if (umCx > 0 && deviceCx > 0) return deviceCx * 1000.0 / umCx;
  if (mmCx > 0 && deviceCx > 0) return double(deviceCx) / mmCx;
  return 96 / 25.4;
}

double EmfHeader::PxPerMmY() const {
  // Worked out apart from the horizontal value because device pixels need not be square.
  if (umCy > 0 && deviceCy > 0) return deviceCy * 1000.0 / umCy;
  if (mmCy > 0 && deviceCy > 0) return double(deviceCy) / mmCy;
  return 96 / 25.4;
}

// Checks the fixed header, copies its fields into `h`, then walks the record chain without playing
// it. `h` may be partly filled when the result is false, so use it only after true.
bool ParseEmf(const Byte* data, size_t size, EmfHeader& h) {
  const Reader r(data, size);
  if (!r.Has(0, 88) || r.U32(0) != EMR_HEADER || r.U32(40) != kEmfSignature) return false;
  const DWORD headerSize = r.U32(4);
  h.bytes = r.U32(48);
  // The file may be longer than the size the header declares, but not shorter. The header is
  // itself the first record, so its length must also be a multiple of 4 and fit.
  if (headerSize < 88 || headerSize % 4 || h.bytes > size || headerSize > h.bytes) return false;
  for (int i = 0; i < 4; ++i) {
    h.bounds[i] = r.I32(8 + 4 * i);
    h.frame[i] = r.I32(24 + 4 * i);
  }
  h.handles = r.U16(56);
  h.deviceCx = r.I32(72);
  h.deviceCy = r.I32(76);
  h.mmCx = r.I32(80);
  h.mmCy = r.I32(84);
  const DWORD nDesc = r.U32(60), offDesc = r.U32(64);
  if (headerSize >= 108) {
    const DWORD cbPix = r.U32(88), offPix = r.U32(92);
    // The description and pixel format may directly follow a shorter header, and bytes 100 to 107
    // would then belong to them. The micrometre size is read only when neither starts before 108;
    // otherwise both fields keep their previous values.
    if ((nDesc == 0 || offDesc >= 108) && (cbPix == 0 || offPix >= 108)) {
      h.umCx = r.I32(100);
      h.umCy = r.I32(104);
    }
  }
  // Every record must lie inside the file; the chain ends with EMR_EOF or at the last byte.
  size_t off = 0;
  while (off < h.bytes) {
    if (h.bytes - off < 8) return false;
    const DWORD type = r.U32(off), len = r.U32(off + 4);
    // A length below 8 could not cover its own type and length, and 0 would keep the loop in place
    // forever. Comparing with the bytes left avoids an addition that could overflow.
    if (len < 8 || len % 4 || len > h.bytes - off) return false;
    off += len;
    if (type == EMR_EOF) break;
  }
  return true;
}

// Plays from offset 0, so the header record goes through the player too and is ignored there. It
// stops at EMR_EOF, at a record length that does not fit, or when the device's pixel budget runs
// out; what has been drawn by then stays.
void PlayEmf(const Byte* data, size_t size, const EmfHeader& h, Device& dev) {
  EmfPlayer player(h, dev);
  const size_t end = std::min<size_t>(size, h.bytes);
  size_t off = 0, records = 0;
  // off never passes end, because each length is checked against the remaining bytes before it is
  // added; the unsigned subtraction therefore cannot wrap.
  while (end - off >= 8) {
    const DWORD len = Reader(data + off, 8).U32(4);
    if (len < 8 || len > end - off) break;
    // A reader limited to this record keeps a bad offset inside it from reaching into its
    // neighbours.
    const Reader rec(data + off, len);
    if (!player.Play(rec)) break;
    if (dev.Exhausted()) break;
    // Polls for a stop request once per 4096 records, which keeps the cost low on long files.
    if ((++records & 4095) == 0) CheckStopRequest();
    off += len;
  }
}

}  // namespace mf
