// Windows metafiles (16-bit records), with or without the placeable header: header, record chain and
// the record player.
#include <algorithm>
#include <variant>

#include "platform/core/StopRequest.h"
#include "platform/graphics/MetafileFormat.h"

namespace mf {

namespace {

// The high byte of a function number is the nominal count of parameter words: 0x0922 stands for 9.
// WithoutBitmap depends on this to tell the two forms of the blit records apart, so the values are
// more than labels.
enum : Word {
  META_EOF = 0x0000,
  META_REALIZEPALETTE = 0x0035,
  META_SETPALENTRIES = 0x0037,
  META_SETBKMODE = 0x0102,
  META_SETMAPMODE = 0x0103,
  META_SETROP2 = 0x0104,
  META_SETPOLYFILLMODE = 0x0106,
  META_SETTEXTCHAREXTRA = 0x0108,
  META_RESTOREDC = 0x0127,
  META_INVERTREGION = 0x012A,
  META_PAINTREGION = 0x012B,
  META_SELECTCLIPREGION = 0x012C,
  META_SELECTOBJECT = 0x012D,
  META_SETTEXTALIGN = 0x012E,
  META_RESIZEPALETTE = 0x0139,
  META_DIBCREATEPATTERNBRUSH = 0x0142,
  META_DELETEOBJECT = 0x01F0,
  META_CREATEPATTERNBRUSH = 0x01F9,
  META_SETBKCOLOR = 0x0201,
  META_SETTEXTCOLOR = 0x0209,
  META_SETWINDOWORG = 0x020B,
  META_SETWINDOWEXT = 0x020C,
  META_SETVIEWPORTORG = 0x020D,
  META_SETVIEWPORTEXT = 0x020E,
  META_OFFSETWINDOWORG = 0x020F,
  META_OFFSETVIEWPORTORG = 0x0211,
  META_LINETO = 0x0213,
  META_MOVETO = 0x0214,
  META_OFFSETCLIPRGN = 0x0220,
  META_FILLREGION = 0x0228,
  META_SELECTPALETTE = 0x0234,
  META_CREATEPENINDIRECT = 0x02FA,
  META_CREATEFONTINDIRECT = 0x02FB,
  META_CREATEBRUSHINDIRECT = 0x02FC,
  META_POLYGON = 0x0324,
  META_POLYLINE = 0x0325,
  META_SCALEWINDOWEXT = 0x0410,
  META_SCALEVIEWPORTEXT = 0x0412,
  META_EXCLUDECLIPRECT = 0x0415,
  META_INTERSECTCLIPRECT = 0x0416,
  META_ELLIPSE = 0x0418,
  META_RECTANGLE = 0x041B,
  META_SETPIXEL = 0x041F,
  META_FRAMEREGION = 0x0429,
  META_TEXTOUT = 0x0521,
  META_POLYPOLYGON = 0x0538,
  META_ROUNDRECT = 0x061C,
  META_PATBLT = 0x061D,
  META_SAVEDC = 0x001E,
  META_CREATEREGION = 0x06FF,
  META_ARC = 0x0817,
  META_PIE = 0x081A,
  META_CHORD = 0x0830,
  META_BITBLT = 0x0922,
  META_DIBBITBLT = 0x0940,
  META_EXTTEXTOUT = 0x0A32,
  META_STRETCHBLT = 0x0B23,
  META_DIBSTRETCHBLT = 0x0B41,
  META_SETDIBTODEV = 0x0D33,
  META_STRETCHDIB = 0x0F43,
  META_CREATEPALETTE = 0x00F7,
};

constexpr size_t kMaxPaletteEntries = 1024;
constexpr DWORD SRCCOPY = 0x00CC0020;

struct Unsupported {};  // an object GDI would have made, kept so that later indices stay right
using Object = std::variant<std::monostate, Unsupported, LogPen, LogBrush, LogFont, std::shared_ptr<Palette>,
                            RegionRects>;

// Points in the fixed parameters have y before x: words 10, 20 give the point (20, 10). The arrays
// read by Points() have x first, so the two helpers are not interchangeable.
QPointF Pt(const Reader& r, size_t yOff) { return QPointF(r.I16(yOff + 2), r.I16(yOff)); }

// Four parameters stored bottom, right, top, left.
QRectF Box(const Reader& r, size_t off) {
  // The corners are kept as recorded. A box whose right is less than its left comes out with a
  // negative width.
  return QRectF(QPointF(r.I16(off + 6), r.I16(off + 4)), QPointF(r.I16(off + 2), r.I16(off)));
}

// Plays records one at a time on a device. Between records it keeps the object table and the
// selected palette; other drawing state is left to the device. Records must come in file order,
// because they refer to objects by slot number and the slots depend on the creations and deletions
// before them.
class WmfPlayer {
 public:
  // The table gets its full size here, with each slot free (monostate), and is not resized later.
  // Pointers returned by At() therefore stay valid until their slot is assigned again.
  WmfPlayer(const WmfHeader& h, Device& dev) : dev_(dev), objects_(h.objects) {}

  // The reader covers one whole record: the size at byte 0, the function number at 4 and the
  // parameters from 6. The parameters of most simple calls are stored last argument first, which
  // is why many offsets below run backwards.
  void Play(const Reader& r) {
    const Word fn = r.U16(4);
    switch (fn) {
      case META_SETBKMODE:
        dev_.SetBkMode(r.U16(6));
        break;
      case META_SETMAPMODE:
        dev_.SetMapMode(r.U16(6));
        break;
      case META_SETROP2:
        dev_.SetRop2(r.U16(6));
        break;
      case META_SETPOLYFILLMODE:
        dev_.SetPolyFillMode(r.U16(6));
        break;
      case META_SETTEXTCHAREXTRA:
        dev_.SetTextCharExtra(r.I16(6));
        break;
      case META_SETTEXTALIGN:
        dev_.SetTextAlign(r.U16(6));
        break;
      case META_SETBKCOLOR:
        dev_.SetBkColor(r.U32(6));
        break;
      case META_SETTEXTCOLOR:
        dev_.SetTextColor(r.U32(6));
        break;
      case META_SAVEDC:
        dev_.SaveDC();
        break;
      case META_RESTOREDC:
        dev_.RestoreDC(r.I16(6));
        break;
      case META_SETWINDOWORG:
        dev_.SetWindowOrg(Pt(r, 6));
        break;
      case META_SETWINDOWEXT:
        dev_.SetWindowExt(Pt(r, 6));
        break;
      case META_SETVIEWPORTORG:
        dev_.SetViewportOrg(Pt(r, 6));
        break;
      case META_SETVIEWPORTEXT:
        dev_.SetViewportExt(Pt(r, 6));
        break;
      case META_OFFSETWINDOWORG:
        dev_.OffsetWindowOrg(Pt(r, 6));
        break;
      case META_OFFSETVIEWPORTORG:
        dev_.OffsetViewportOrg(Pt(r, 6));
        break;
      case META_SCALEWINDOWEXT:
        // Reading from 12 down to 6 restores the GDI argument order: x numerator, x denominator, y
        // numerator, y denominator.
        dev_.ScaleWindowExt(r.I16(12), r.I16(10), r.I16(8), r.I16(6));
        break;
      case META_SCALEVIEWPORTEXT:
        dev_.ScaleViewportExt(r.I16(12), r.I16(10), r.I16(8), r.I16(6));
        break;
      case META_LINETO:
        dev_.LineTo(Pt(r, 6));
        break;
      case META_MOVETO:
        dev_.MoveTo(Pt(r, 6));
        break;
      case META_OFFSETCLIPRGN:
        dev_.OffsetClipRegion(Pt(r, 6));
        break;
      case META_EXCLUDECLIPRECT:
        dev_.ExcludeClipRect(Box(r, 6));
        break;
      case META_INTERSECTCLIPRECT:
        dev_.IntersectClipRect(Box(r, 6));
        break;
      case META_ELLIPSE:
        dev_.Ellipse(Box(r, 6));
        break;
      case META_RECTANGLE:
        dev_.Rectangle(Box(r, 6));
        break;
      case META_ROUNDRECT:
        // The corner ellipse comes first, height at 6 and width at 8, which moves the box to 10.
        dev_.RoundRect(Box(r, 10), QSizeF(r.I16(8), r.I16(6)));
        break;
      case META_ARC:
      case META_PIE:
      case META_CHORD: {
        const ArcKind kind = fn == META_ARC ? ArcKind::Arc : fn == META_PIE ? ArcKind::Pie : ArcKind::Chord;
        // The end point is stored at 6, the start point at 10 and the bounding box at 14, the
        // reverse of the GDI call.
        dev_.Arc(kind, Box(r, 14), Pt(r, 10), Pt(r, 6));
        break;
      }
      case META_SETPIXEL:
        dev_.SetPixel(Pt(r, 10), r.U32(6));
        break;
      case META_POLYGON:
      case META_POLYLINE: {
        std::vector<QPointF> pts;
        // A point list cut short draws nothing rather than a partial figure.
        if (!Points(r, 8, r.U16(6), pts)) break;
        if (fn == META_POLYGON)
          dev_.Polygon(pts);
        else
          dev_.Polyline(pts, false);
        break;
      }
      case META_POLYPOLYGON:
        PolyPolygon(r);
        break;
      case META_TEXTOUT:
        TextOut(r);
        break;
      case META_EXTTEXTOUT:
        ExtTextOut(r);
        break;
      case META_CREATEPENINDIRECT: {
        LogPen pen;
        pen.style = r.U16(6);
        // The width is stored as a point. Its x at 8 is the pen width, and the y at 10 is skipped,
        // so the colour begins at 12.
        pen.width = r.I16(8);
        pen.color = r.U32(12);
        // A record that is too short still fills a slot. Otherwise later objects would move down
        // by one and later selections would pick the wrong ones.
        Create(r.Has(0, 16) ? Object(pen) : Object(Unsupported{}));
        break;
      }
      case META_CREATEBRUSHINDIRECT: {
        LogBrush brush;
        brush.style = r.U16(6);
        brush.color = r.U32(8);
        brush.hatch = r.U16(12);
        // Styles other than null and hatched are reduced to a solid brush of the recorded colour.
        if (brush.style != BS_NULL && brush.style != BS_HATCHED) brush.style = BS_SOLID;
        Create(r.Has(0, 14) ? Object(brush) : Object(Unsupported{}));
        break;
      }
      case META_DIBCREATEPATTERNBRUSH:
        CreatePatternBrush(r);
        break;
      case META_CREATEFONTINDIRECT:
        CreateFont(r);
        break;
      case META_CREATEPALETTE:
        CreatePalette(r);
        break;
      case META_CREATEREGION:
        CreateRegion(r);
        break;
      case META_CREATEPATTERNBRUSH:
        Create(Unsupported{});
        break;
      case META_DELETEOBJECT:
        // The slot becomes free for the next Create(). A palette that is still selected stays
        // alive through selectedPalette_.
        if (r.U16(6) < objects_.size()) objects_[r.U16(6)] = std::monostate{};
        break;
      case META_SELECTOBJECT:
        Select(r.U16(6));
        break;
      case META_SELECTPALETTE:
        if (auto* pal = At<std::shared_ptr<Palette>>(r.U16(6))) {
          // Ownership is shared with the slot, so SetPaletteEntries() changes the same palette
          // that the table holds, and deleting the slot does not end the selection.
          selectedPalette_ = *pal;
          dev_.SelectPalette(*pal);
        }
        break;
      case META_SETPALENTRIES:
        SetPaletteEntries(r);
        break;
      case META_SELECTCLIPREGION:
        // An index that holds no region is taken as a null region, which in GDI removes the clip
        // instead of leaving the old one.
        if (const auto* rgn = At<RegionRects>(r.U16(6)))
          dev_.SelectClipLogical(*rgn);
        else
          dev_.SelectClipDevice(std::nullopt, RGN_COPY);
        break;
      case META_FILLREGION: {
        const auto* rgn = At<RegionRects>(r.U16(6));
        const auto* brush = At<LogBrush>(r.U16(8));
        if (rgn && brush) dev_.FillRegion(*rgn, *brush);
        break;
      }
      case META_FRAMEREGION: {
        const auto* rgn = At<RegionRects>(r.U16(6));
        const auto* brush = At<LogBrush>(r.U16(8));
        // The frame's width is at 12 and its height at 10, again in reverse order.
        if (rgn && brush) dev_.FrameRegion(*rgn, *brush, r.I16(12), r.I16(10));
        break;
      }
      case META_INVERTREGION:
        if (const auto* rgn = At<RegionRects>(r.U16(6))) dev_.InvertRegion(*rgn);
        break;
      case META_PAINTREGION:
        if (const auto* rgn = At<RegionRects>(r.U16(6))) dev_.PaintRegion(*rgn);
        break;
      case META_PATBLT:
        // A pattern fill has no source image. The raster operation takes four bytes at 6, followed
        // by height, width, y and x.
        dev_.Blit(QRectF(r.I16(16), r.I16(14), r.I16(12), r.I16(10)), nullptr, {}, r.U32(6));
        break;
      case META_BITBLT:
      case META_DIBBITBLT:
        BitBlt(r, fn == META_DIBBITBLT);
        break;
      case META_STRETCHBLT:
      case META_DIBSTRETCHBLT:
        StretchBlt(r, fn == META_DIBSTRETCHBLT);
        break;
      case META_STRETCHDIB:
        StretchDib(r);
        break;
      case META_SETDIBTODEV:
        SetDibToDev(r);
        break;
      default:
        break;  // escapes, palette animation, flood fills, unknown records
    }
  }

 private:
  template <typename T>
  T* At(Word index) {
    // An index out of range, a free slot and an object of another type all give nullptr, so
    // callers need a single test before use.
    return index < objects_.size() ? std::get_if<T>(&objects_[index]) : nullptr;
  }

  // A new object takes the lowest free slot; with none free GDI fails and so does this.
  void Create(Object obj) {
    // Only monostate counts as free; Unsupported counts as taken. With slots 0 and 2 in use, the
    // new object goes to 1, and the file's later records count on exactly that number.
    for (Object& slot : objects_)
      if (std::holds_alternative<std::monostate>(slot)) {
        slot = std::move(obj);
        return;
      }
  }

  // Free slots, Unsupported objects and palettes match no branch and leave the device as it was.
  // Palettes have their own select record, and selecting a region makes it the clip.
  void Select(Word index) {
    if (index >= objects_.size()) return;
    const Object& obj = objects_[index];
    if (const auto* pen = std::get_if<LogPen>(&obj))
      dev_.SelectPen(*pen);
    else if (const auto* brush = std::get_if<LogBrush>(&obj))
      dev_.SelectBrush(*brush);
    else if (const auto* font = std::get_if<LogFont>(&obj))
      dev_.SelectFont(*font);
    else if (const auto* rgn = std::get_if<RegionRects>(&obj))
      dev_.SelectClipLogical(*rgn);
  }

  // The whole array is checked before the first point is read, so on false `out` is unchanged.
  // Points are appended, and callers pass an empty vector.
  static bool Points(const Reader& r, size_t off, uint64_t count, std::vector<QPointF>& out) {
    if (!r.HasArray(off, count, 4)) return false;
    for (size_t i = 0; i < count; ++i) out.emplace_back(r.I16(off + 4 * i), r.I16(off + 4 * i + 2));
    return true;
  }

  void PolyPolygon(const Reader& r) {
    const Word polys = r.U16(6);
    if (!r.HasArray(8, polys, 2)) return;
    // The counts of all polygons come first, then their points without gaps. Two polygons of 3 and
    // 4 points have counts at 8 and 10, and points from 12 and from 24.
    size_t off = 8 + size_t{polys} * 2;
    std::vector<std::vector<QPointF>> list;
    for (Word i = 0; i < polys; ++i) {
      std::vector<QPointF> pts;
      const Word n = r.U16(8 + 2 * size_t{i});
      // One polygon that runs past the record drops the whole figure, since nothing is drawn until
      // the list is complete.
      if (!Points(r, off, n, pts)) return;
      off += size_t{n} * 4;
      list.push_back(std::move(pts));
    }
    dev_.PolyPolygon(list);
  }

  void TextOut(const Reader& r) {
    const size_t len = r.U16(6);
    // Strings are padded to an even length. With 5 characters padded is 6, so the reference point
    // after the string is at 14.
    const size_t padded = (len + 1) & ~size_t{1};
    if (!r.Has(8, padded + 4)) return;
    // The bytes are decoded with the charset of the device's current font, so the font must have
    // been selected by an earlier record.
    const QString text = DecodeCharset(r.Ptr(8), len, dev_.FontCharSet(), nullptr, nullptr);
    dev_.Text(Pt(r, 8 + padded), text, {}, 0, std::nullopt);
  }

  void ExtTextOut(const Reader& r) {
    if (!r.Has(0, 14)) return;
    const QPointF ref = Pt(r, 6);
    const size_t len = r.U16(10);
    const Word options = r.U16(12);
    size_t off = 14;
    std::optional<QRectF> rect;
    // The rectangle is present in the record only when one of these flags is set, so the offset of
    // the string depends on the options.
    if (options & (ETO_OPAQUE | ETO_CLIPPED)) {
      if (!r.Has(off, 8)) return;
      // Unlike in Box(), this rectangle is stored left, top, right, bottom.
      rect = QRectF(QPointF(r.I16(off), r.I16(off + 2)), QPointF(r.I16(off + 4), r.I16(off + 6)));
      off += 8;
    }
    if (!r.Has(off, len)) return;
    const Byte* bytes = r.Ptr(off);
    off += (len + 1) & ~size_t{1};
    std::vector<double> byteDx;
    // The spacing array is optional and has one entry per byte of the string, not per decoded
    // character. If it is absent or cut short, the text is drawn without it.
    if (r.HasArray(off, len, 2))
      for (size_t i = 0; i < len; ++i) byteDx.push_back(r.I16(off + 2 * i));
    std::vector<double> unitDx;
    const QString text =
        DecodeCharset(bytes, len, dev_.FontCharSet(), byteDx.empty() ? nullptr : &byteDx, &unitDx);
    // Without recorded spacing, Text() must get an empty list, as it does from TextOut().
    if (byteDx.empty()) unitDx.clear();
    dev_.Text(ref, text, unitDx, options, rect);
  }

  void CreatePatternBrush(const Reader& r) {
    LogBrush brush;
    // The brush starts as a null brush and becomes a pattern only after the bitmap has decoded. A
    // damaged bitmap thus still takes its slot but paints nothing.
    brush.style = BS_NULL;
    // The sizes are unsigned, so a record shorter than 10 bytes would wrap to a huge length
    // without this test.
    const size_t avail = r.Size() > 10 ? r.Size() - 10 : 0;
    const Cardinal usage = r.U16(8);
    const size_t infoSize = DibInfoSize(r.Ptr(10), avail, usage);
    if (infoSize > 0) {
      // The pattern is decoded once, with the palette current at creation. Selecting another
      // palette later does not recolour it.
      QImage img = DecodeDib(r.Ptr(10), infoSize, r.Ptr(10 + infoSize), avail - infoSize, usage,
                             dev_.CurrentPalette());
      if (!img.isNull()) {
        brush.style = BS_DIBPATTERNPT;
        brush.pattern = std::make_shared<const QImage>(std::move(img));
      }
    }
    Create(brush);
  }

  void CreateFont(const Reader& r) {
    // 24 bytes are the record header and the 18 fixed bytes of the 16-bit LOGFONT. The face name
    // follows and may be cut short.
    if (!r.Has(0, 24)) {
      Create(Unsupported{});
      return;
    }
    LogFont f;
    f.height = r.I16(6);
    f.width = r.I16(8);
    f.escapement = r.I16(10);
    f.orientation = r.I16(12);
    f.weight = r.I16(14);
    f.italic = r.U8(16) != 0;
    f.underline = r.U8(17) != 0;
    f.strikeOut = r.U8(18) != 0;
    f.charSet = r.U8(19);
    f.quality = r.U8(22);
    f.pitchAndFamily = r.U8(23);
    // The name ends at a zero byte, after 32 bytes or at the end of the record, so it need not be
    // terminated.
    size_t n = 0;
    while (n < 32 && r.Has(24 + n, 1) && r.U8(24 + n) != 0) ++n;
    // The new font's own charset is used here, because the font is not selected yet and the device
    // still reports the previous one.
    f.face = DecodeCharset(r.Ptr(24), n, f.charSet, nullptr, nullptr);
    Create(f);
  }

  void CreatePalette(const Reader& r) {
    // The count is limited before the length check, so a record claiming 2000 colours needs data
    // for just 1024. If even that is missing, the palette stays empty but still takes its slot.
    const size_t n = std::min<size_t>(r.U16(8), kMaxPaletteEntries);
    auto pal = std::make_shared<Palette>();
    if (r.HasArray(10, n, 4))
      for (size_t i = 0; i < n; ++i)
        pal->colors.push_back(qRgb(r.U8(10 + 4 * i), r.U8(11 + 4 * i), r.U8(12 + 4 * i)));
    Create(pal);
  }

  void SetPaletteEntries(const Reader& r) {
    // The record names no palette: it changes the one selected last and is ignored when there is
    // none.
    Palette* pal = selectedPalette_.get();
    if (!pal) return;
    const size_t start = r.U16(6), n = r.U16(8);
    if (!r.HasArray(10, n, 4)) return;
    // Existing entries are replaced and the palette does not grow. With 256 colours, start 250 and
    // n 10, six entries are written and four dropped.
    for (size_t i = 0; i < n && start + i < pal->colors.size(); ++i)
      pal->colors[start + i] = qRgb(r.U8(10 + 4 * i), r.U8(11 + 4 * i), r.U8(12 + 4 * i));
  }

  // Region object: a header, then scans of (count, top, bottom, count pairs of left/right, count).
  void CreateRegion(const Reader& r) {
    RegionRects rgn;
    const Word scans = r.U16(16);
    // The scans begin after the 6-byte record header and 22 bytes of region header.
    size_t off = 28;
    for (Word s = 0; s < scans; ++s) {
      // A cut scan ends the loop, but the rectangles read so far are kept and the region still
      // gets its slot.
      if (!r.Has(off, 6)) break;
      const Word count = r.U16(off);
      const int top = r.I16(off + 2), bottom = r.I16(off + 4);
      if (!r.HasArray(off + 6, count, 2)) break;
      // count is the number of x values, two for each rectangle. The form i + 1 < count ignores an
      // odd last value and copes with a count of 0.
      for (Word i = 0; i + 1 < count; i += 2) {
        const int left = r.I16(off + 6 + 2 * size_t{i}), right = r.I16(off + 8 + 2 * size_t{i});
        // The corner points given to a QRect are inclusive, while right and bottom are not. Left
        // 10 and right 20 give a last column of 19 and a width of 10. Empty or inverted spans are
        // left out.
        if (right > left && bottom > top)
          rgn.rects.emplace_back(QPoint(left, top), QPoint(right - 1, bottom - 1));
      }
      // The last 2 bytes are the count repeated after the pairs. A scan with count 2 takes 12
      // bytes, so one at 28 is followed by one at 40.
      off += 6 + size_t{count} * 2 + 2;
    }
    Create(rgn);
  }

  // A DIB from `off` to the end of the record.
  QImage RecordDib(const Reader& r, size_t off, Cardinal usage, bool* bottomUp = nullptr) {
    // The 12 bytes cover the header size and the height read below. Each failure here gives a null
    // image, on which the callers draw nothing.
    if (!r.Has(off, 12)) return {};
    const size_t avail = r.Size() - off;
    const size_t infoSize = DibInfoSize(r.Ptr(off), avail, usage);
    if (infoSize == 0) return {};
    // A header size of 12 is the old core header, whose rows always run bottom-up. In the later
    // headers the signed height at offset 8 decides: positive is bottom-up, negative top-down.
    if (bottomUp) *bottomUp = r.U32(off) == 12 || r.I32(off + 8) > 0;
    return DecodeDib(r.Ptr(off), infoSize, r.Ptr(off + infoSize), avail - infoSize, usage,
                     dev_.CurrentPalette());
  }

  // A blit without a bitmap is exactly as long as its function number says: three words of header
  // plus the parameters. For 0x0940 that is 9 + 3 = 12 words, or 24 bytes; a record with a bitmap
  // has a different length.
  static bool WithoutBitmap(const Reader& r, Word fn) { return r.Size() / 2 == size_t{(fn >> 8) + 3u}; }

  void BitBlt(const Reader& r, bool dib) {
    const DWORD rop = r.U32(6);
    if (WithoutBitmap(r, r.U16(4))) {
      // This form has an unused word at 14, so the destination fields lie two bytes further on
      // than in the form with a bitmap.
      dev_.Blit(QRectF(r.I16(22), r.I16(20), r.I16(18), r.I16(16)), nullptr, {}, rop);
      return;
    }
    if (!dib) return;  // device-dependent bitmaps are not drawn
    const QImage img = RecordDib(r, 22, DIB_RGB_COLORS);
    if (img.isNull()) return;
    const double w = r.I16(16), h = r.I16(14);
    // There is one width and height for source and destination, so the image is copied without
    // scaling.
    dev_.Blit(QRectF(r.I16(20), r.I16(18), w, h), &img, QRectF(r.I16(12), r.I16(10), w, h), rop);
  }

  void StretchBlt(const Reader& r, bool dib) {
    const DWORD rop = r.U32(6);
    if (WithoutBitmap(r, r.U16(4))) {
      // As in BitBlt(), an unused word, here at 18, shifts the destination fields by two bytes.
      dev_.Blit(QRectF(r.I16(26), r.I16(24), r.I16(22), r.I16(20)), nullptr, {}, rop);
      return;
    }
    if (!dib) return;
    const QImage img = RecordDib(r, 26, DIB_RGB_COLORS);
    if (img.isNull()) return;
    // Source and destination have separate sizes here: the source rectangle is read from 10 to 16
    // and the destination from 18 to 24.
    dev_.Blit(QRectF(r.I16(24), r.I16(22), r.I16(20), r.I16(18)), &img,
              QRectF(r.I16(16), r.I16(14), r.I16(12), r.I16(10)), rop);
  }

  void StretchDib(const Reader& r) {
    bool bottomUp = true;
    const QImage img = RecordDib(r, 28, r.U16(10), &bottomUp);
    if (img.isNull()) return;
    const double sh = r.I16(12), sw = r.I16(14), ys = r.I16(16), xs = r.I16(18);
    // For a bottom-up bitmap the source y counts from the lower edge, while the QImage counts from
    // the top. With a height of 100, ys 10 and sh 30, the part starts at row 60.
    const double top = bottomUp ? img.height() - ys - sh : ys;
    dev_.Blit(QRectF(r.I16(26), r.I16(24), r.I16(22), r.I16(20)), &img, QRectF(xs, top, sw, sh), r.U32(6));
  }

  void SetDibToDev(const Reader& r) {
    bool bottomUp = true;
    const QImage img = RecordDib(r, 24, r.U16(6), &bottomUp);
    if (img.isNull()) return;
    // Writers put the whole image in one record (first scan 0, all scans), so the scan fields are not used.
    const double h = r.I16(16), w = r.I16(18), ys = r.I16(12), xs = r.I16(14);
    const double top = bottomUp ? img.height() - ys - h : ys;
    // The record has no raster operation, so a plain copy is used, at the size of the source part.
    dev_.Blit(QRectF(r.I16(22), r.I16(20), w, h), &img, QRectF(xs, top, w, h), SRCCOPY);
  }

  Device& dev_;
  std::vector<Object> objects_;
  // Shared with the table slot; empty until a palette has been selected.
  std::shared_ptr<Palette> selectedPalette_;
};

}  // namespace

// Checks the header and walks the whole record chain without drawing, filling h on the way. On
// false, h may already be partly filled. h.hasExt must be false on entry, or the window extent is
// not picked up.
bool ParseWmf(const Byte* data, size_t size, WmfHeader& h) {
  const Reader r(data, size);
  size_t off = 0;
  // The placeable header is 22 bytes in front of the standard one, so the following offsets are
  // counted from off.
  if (r.U32(0) == kPlaceableKey) {
    if (!r.Has(0, 22)) return false;
    h.placeable = true;
    for (int i = 0; i < 4; ++i) h.bbox[i] = r.I16(6 + 2 * i);
    h.inch = r.U16(14);
    // Zero units per inch would give the bounding box no physical size.
    if (h.inch == 0) return false;
    off = 22;
  }
  if (!r.Has(off, 18)) return false;
  const Word type = r.U16(off), headerWords = r.U16(off + 2);
  // Type 1 is a metafile in memory and 2 one on disk. The header must be 9 words, because both
  // walks start the records 18 bytes after it.
  if ((type != 1 && type != 2) || headerWords != 9) return false;
  h.start = off;
  h.objects = r.U16(off + 10);
  // The header's own size field is not trusted (some writers count the placeable header in it); the
  // records must chain to the end-of-file record within the data, which also tells a cut file.
  size_t pos = off + 18;
  while (true) {
    // pos does not pass size, so the subtraction cannot wrap. Coming here with fewer than 6 bytes
    // left means that the end record is missing.
    if (size - pos < 6) return false;
    const uint64_t bytes = uint64_t{r.U32(pos)} * 2;
    const Word fn = r.U16(pos + 4);
    // Sizes are in words and include the 6-byte record header. The lower bound also guarantees
    // progress: a size of 0 would otherwise loop forever.
    if (bytes < 6 || bytes > size - pos) return false;
    if (fn == META_EOF) return true;
    // The first window extent found is kept and later ones are ignored; y is stored before x.
    if (fn == META_SETWINDOWEXT && !h.hasExt && bytes >= 10) {
      h.hasExt = true;
      h.extY = r.I16(pos + 6);
      h.extX = r.I16(pos + 8);
    }
    pos += static_cast<size_t>(bytes);
  }
}

// h must come from a successful ParseWmf() on the same data. That ensures that h.start + 18 lies
// within size, without which size - pos would wrap.
void PlayWmf(const Byte* data, size_t size, const WmfHeader& h, Device& dev) {
  WmfPlayer player(h, dev);
  size_t pos = h.start + 18, records = 0;
  while (size - pos >= 6) {
    const Reader head(data + pos, 6);
    const uint64_t bytes = uint64_t{head.U32(0)} * 2;
    if (bytes < 6 || bytes > size - pos || head.U16(4) == META_EOF) break;
    // The reader ends with the record, so the length checks in the player cannot reach into the
    // next one.
    player.Play(Reader(data + pos, static_cast<size_t>(bytes)));
    if (dev.Exhausted()) break;
    // The mask is zero once per 4096 records, which keeps a long file stoppable without a check at
    // each record.
    if ((++records & 4095) == 0) CheckStopRequest();
    pos += static_cast<size_t>(bytes);
  }
}

}  // namespace mf
