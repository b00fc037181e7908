/*
 * Builds EMF and WMF files in memory by appending little-endian fields to a byte vector. Each
 * writer's constructor lays down a header with placeholders, and the record methods shape their
 * parameters and pass them to Raw, which pads the body, writes the record's size and updates the
 * running totals. Finish appends the end record and fills the totals into a copy at fixed header
 * offsets. It extends the writer's own data as well, so call it once, after the last record.
 */
#pragma once
// Small writers of EMF and WMF records for tests and fixtures. Pictures are laid out so that one logical
// unit is one pixel when drawn at their own size: EMF on a 96-ppi reference device with a frame whose
// width and height are multiples of 24 pixels, WMF with a placeable header of 96 units per inch.

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace mftest {

using Bytes = std::vector<uint8_t>;

// Keeps the low 16 bits, low byte first, whatever the host's byte order. A negative number cast to
// unsigned comes out in two's complement: -2 gives FE FF.
inline void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
inline void PutF(Bytes& b, float f) {
  uint32_t v;
  // Copies the bit pattern instead of converting the value: 1.0f is stored as 0x3F800000, not as
  // the integer 1.
  std::memcpy(&v, &f, 4);
  Put32(b, v);
}
// Overwrites four bytes in place and never grows the vector, so off + 4 must not exceed its size.
inline void Set32(Bytes& b, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void Set16(Bytes& b, size_t off, uint32_t v) {
  b[off] = static_cast<uint8_t>(v);
  b[off + 1] = static_cast<uint8_t>(v >> 8);
}

// Red lies in the low byte, so Rgb(255, 0, 0) is 0x0000FF. Components must stay within 0 to 255,
// or they spill into the next channel.
inline constexpr uint32_t Rgb(int r, int g, int b) {
  return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16;
}

// A packed bottom-up 24-bit DIB (BITMAPINFOHEADER, then the rows); `px` gives 0x00BBGGRR colours
// row by row from the top.
inline Bytes Dib24(int w, int h, const std::vector<uint32_t>& px, bool topDown = false) {
  Bytes b;
  Put32(b, 40);
  Put32(b, static_cast<uint32_t>(w));
  // A negative height is how a DIB header says that its first stored row is the top one.
  Put32(b, static_cast<uint32_t>(topDown ? -h : h));
  Put16(b, 1);
  Put16(b, 24);
  // Zeros for compression, image size, both resolutions and the two colour counts; an uncompressed
  // DIB may leave its image size at 0.
  for (int i = 0; i < 6; ++i) Put32(b, 0);
  // DIB rows are padded to four bytes: 5 pixels take 15 bytes and get a stride of 16.
  const int stride = (w * 3 + 3) & ~3;
  for (int row = 0; row < h; ++row) {
    // px always runs from the top, so with h = 2 a bottom-up DIB stores y = 1 first. px needs at
    // least w * h entries.
    const int y = topDown ? row : h - 1 - row;
    Bytes line(static_cast<size_t>(stride), 0);
    for (int x = 0; x < w; ++x) {
      const uint32_t c = px[static_cast<size_t>(y * w + x)];
      // The colour has blue in bits 16 to 23, while a DIB pixel stores blue, green, red.
      line[3 * x] = static_cast<uint8_t>(c >> 16);
      line[3 * x + 1] = static_cast<uint8_t>(c >> 8);
      line[3 * x + 2] = static_cast<uint8_t>(c);
    }
    b.insert(b.end(), line.begin(), line.end());
  }
  return b;
}
// The record methods split a packed DIB here into header and pixels, which holds only while no
// colour table lies between them.
inline constexpr size_t kDibHeader = 40;

class EmfWriter {
 public:
  // A picture of w x h pixels (multiples of 24) at 96 ppi.
  EmfWriter(int w, int h) {
    // The frame is in 0.01 mm, 2540 to the inch. 2540 / 96 reduces to 635 / 24, so 24 pixels give
    // exactly 635, while 25 would be cut from 661.46 to 661.
    const int fw = w * 2540 / 96, fh = h * 2540 / 96;
    Bytes hd;
    Put32(hd, 1);
    // The length of the header with both of its extensions; the fields below must add up to 108
    // bytes.
    Put32(hd, 108);
    // Bounds include their right and bottom edges, hence the - 1.
    for (int v : {0, 0, w - 1, h - 1}) Put32(hd, static_cast<uint32_t>(v));  // bounds
    for (int v : {0, 0, fw, fh}) Put32(hd, static_cast<uint32_t>(v));        // frame
    // In little-endian order these bytes read " EMF", the format's signature.
    Put32(hd, 0x464D4520);
    Put32(hd, 0x10000);
    Put32(hd, 0);  // bytes, set by Finish
    Put32(hd, 0);  // records
    Put16(hd, 1);  // handles, set by Finish
    Put16(hd, 0);
    Put32(hd, 0);  // description
    Put32(hd, 0);
    Put32(hd, 0);  // palette entries
    // The reference device has 1920 x 1080 pixels on 508 x 286 mm. The micrometre fields at the
    // end give the height as 285.75 mm, which makes exactly 96 ppi where the rounded 286 mm gives
    // about 95.9.
    Put32(hd, 1920);
    Put32(hd, 1080);
    Put32(hd, 508);
    Put32(hd, 286);
    Put32(hd, 0);  // pixel format
    Put32(hd, 0);
    Put32(hd, 0);  // OpenGL
    Put32(hd, 508000);
    Put32(hd, 285750);
    data_ = hd;
    // The header counts as the first record.
    records_ = 1;
  }

  // Sets the frame in 0.01 mm directly (for size tests).
  EmfWriter& Frame(int l, int t, int r, int b) {
    // The frame starts at byte 24, after type, size and the 16 bytes of bounds, which keep the
    // constructor's values.
    Set32(data_, 24, static_cast<uint32_t>(l));
    Set32(data_, 28, static_cast<uint32_t>(t));
    Set32(data_, 32, static_cast<uint32_t>(r));
    Set32(data_, 36, static_cast<uint32_t>(b));
    return *this;
  }

  // A record of 32-bit parameters.
  EmfWriter& Rec(uint32_t type, std::initializer_list<int64_t> params) {
    // The 64-bit parameters let signed coordinates and full unsigned colours share one list; the
    // low 32 bits are written, so -1 becomes 0xFFFFFFFF.
    Bytes body;
    for (int64_t p : params) Put32(body, static_cast<uint32_t>(p));
    return Raw(type, body);
  }
  EmfWriter& Raw(uint32_t type, Bytes body) {
    while (body.size() % 4) body.push_back(0);
    Put32(data_, type);
    // The size covers the padded body and the 8 bytes of type and size: a 5-byte body is padded to
    // 8 and gives 16.
    Put32(data_, static_cast<uint32_t>(body.size() + 8));
    data_.insert(data_.end(), body.begin(), body.end());
    ++records_;
    return *this;
  }

  EmfWriter& CreatePen(uint32_t ih, uint32_t style, int width, uint32_t color) {
    Use(ih);
    // The pen width is stored as a point, whose second coordinate is unused and stays 0.
    return Rec(38, {ih, style, width, 0, color});
  }
  EmfWriter& CreateBrush(uint32_t ih, uint32_t style, uint32_t color, uint32_t hatch = 0) {
    Use(ih);
    return Rec(39, {ih, style, color, hatch});
  }
  // Selecting and deleting leave the handle count alone; it grows when a pen, brush or font is
  // created.
  EmfWriter& Select(uint32_t ih) { return Rec(37, {ih}); }
  EmfWriter& Delete(uint32_t ih) { return Rec(40, {ih}); }
  EmfWriter& Rectangle(int l, int t, int r, int b) { return Rec(43, {l, t, r, b}); }
  EmfWriter& Ellipse(int l, int t, int r, int b) { return Rec(42, {l, t, r, b}); }
  EmfWriter& MoveTo(int x, int y) { return Rec(27, {x, y}); }
  EmfWriter& LineTo(int x, int y) { return Rec(54, {x, y}); }
  EmfWriter& SetBkMode(int m) { return Rec(18, {m}); }
  EmfWriter& SetBkColor(uint32_t c) { return Rec(25, {c}); }
  EmfWriter& SetTextColor(uint32_t c) { return Rec(24, {c}); }
  EmfWriter& SetRop2(int r) { return Rec(20, {r}); }
  EmfWriter& SaveDC() { return Rec(33, {}); }
  // A negative n counts back from the current state, so -1 restores the latest SaveDC.
  EmfWriter& RestoreDC(int n) { return Rec(34, {n}); }
  EmfWriter& IntersectClip(int l, int t, int r, int b) { return Rec(30, {l, t, r, b}); }
  EmfWriter& ExcludeClip(int l, int t, int r, int b) { return Rec(29, {l, t, r, b}); }

  // Poly records of 16-bit points: 86 polygon, 87 polyline, 85 bezier, 89 polyline-to.
  EmfWriter& Poly16(uint32_t type, std::initializer_list<std::pair<int, int>> pts) {
    Bytes body;
    // The record's bounds, left at zero.
    for (int i = 0; i < 4; ++i) Put32(body, 0);
    Put32(body, static_cast<uint32_t>(pts.size()));
    for (auto [x, y] : pts) {
      // Coordinates must fit in a signed 16-bit number; higher bits are dropped.
      Put16(body, static_cast<uint32_t>(x));
      Put16(body, static_cast<uint32_t>(y));
    }
    return Raw(type, body);
  }
  // EMR_POLYPOLYGON16 (91)
  EmfWriter& PolyPolygon16(const std::vector<std::vector<std::pair<int, int>>>& polys) {
    Bytes body;
    for (int i = 0; i < 4; ++i) Put32(body, 0);
    Put32(body, static_cast<uint32_t>(polys.size()));
    size_t total = 0;
    for (const auto& p : polys) total += p.size();
    // The polygon count and the total come first, then the size of each polygon, then all points
    // in one run that a reader can split only by those sizes.
    Put32(body, static_cast<uint32_t>(total));
    for (const auto& p : polys) Put32(body, static_cast<uint32_t>(p.size()));
    for (const auto& p : polys)
      for (auto [x, y] : p) {
        Put16(body, static_cast<uint32_t>(x));
        Put16(body, static_cast<uint32_t>(y));
      }
    return Raw(91, body);
  }

  EmfWriter& SetWorldTransform(float m11, float m12, float m21, float m22, float dx, float dy) {
    Bytes body;
    // In this order a point maps to x' = m11 * x + m21 * y + dx and y' = m12 * x + m22 * y + dy.
    for (float f : {m11, m12, m21, m22, dx, dy}) PutF(body, f);
    return Raw(35, body);
  }

  // EMR_EXTSELECTCLIPRGN with rectangles (l, t, r, b) in device pixels; none means the default clip.
  EmfWriter& SelectClipRects(const std::vector<std::array<int, 4>>& rects, int mode) {
    Bytes body;
    if (rects.empty()) {
      Put32(body, 0);
      Put32(body, static_cast<uint32_t>(mode));
      return Raw(75, body);
    }
    // Region data is a 32-byte header plus 16 bytes per rectangle, so two rectangles give 64.
    Put32(body, static_cast<uint32_t>(32 + 16 * rects.size()));
    Put32(body, static_cast<uint32_t>(mode));
    Put32(body, 32);
    Put32(body, 1);
    Put32(body, static_cast<uint32_t>(rects.size()));
    Put32(body, static_cast<uint32_t>(16 * rects.size()));
    for (int i = 0; i < 4; ++i) Put32(body, 0);
    for (const auto& r : rects)
      for (int v : r) Put32(body, static_cast<uint32_t>(v));
    return Raw(75, body);
  }

  // EMR_EXTCREATEFONTINDIRECTW
  EmfWriter& CreateFont(uint32_t ih, int height, const std::u16string& face, int weight = 400,
                        int quality = 3, int escapement = 0, int charSet = 1) {
    Use(ih);
    Bytes body;
    Put32(body, ih);
    // Height, width, escapement, orientation and weight; the text angle fills both escapement and
    // orientation, and width 0 leaves the choice to the font mapper.
    for (int v : {height, 0, escapement, escapement, weight}) Put32(body, static_cast<uint32_t>(v));
    for (int v : {0, 0, 0, charSet, 0, 0, quality, 0}) body.push_back(static_cast<uint8_t>(v));
    // The face name fills a fixed field of 32 units. Up to 31 characters leave room for the
    // closing zero, and longer names are cut.
    for (size_t i = 0; i < 32; ++i) Put16(body, i < face.size() ? face[i] : 0);
    return Raw(82, body);
  }

  // EMR_EXTTEXTOUTW (84) or, with `ansi` bytes, EMR_EXTTEXTOUTA (83).
  EmfWriter& TextOut(int x, int y, const std::u16string& text, uint32_t options = 0,
                     std::array<int, 4> rect = {0, 0, 0, 0}, const std::vector<int>& dx = {},
                     const std::string* ansi = nullptr) {
    Bytes body;
    for (int i = 0; i < 4; ++i) Put32(body, 0);  // bounds
    Put32(body, 1);                              // GM_COMPATIBLE
    PutF(body, 1);
    PutF(body, 1);
    const size_t n = ansi ? ansi->size() : text.size();
    // Offsets count from the start of the record, including the 8 bytes that Raw adds; the fixed
    // fields end at 76.
    const size_t strOff = 76;
    // The string is padded to four bytes so that the spacing array is aligned: three UTF-16
    // characters take 6 bytes, rounded to 8, and dx then starts at 84.
    const size_t strBytes = ((ansi ? n : 2 * n) + 3) & ~size_t{3};
    Put32(body, static_cast<uint32_t>(x));
    Put32(body, static_cast<uint32_t>(y));
    Put32(body, static_cast<uint32_t>(n));
    Put32(body, static_cast<uint32_t>(strOff));
    Put32(body, options);
    for (int v : rect) Put32(body, static_cast<uint32_t>(v));
    Put32(body, dx.empty() ? 0 : static_cast<uint32_t>(strOff + strBytes));
    const size_t start = body.size();
    if (ansi)
      body.insert(body.end(), ansi->begin(), ansi->end());
    else
      for (char16_t c : text) Put16(body, c);
    while (body.size() - start < strBytes) body.push_back(0);
    // One advance per character is expected; the number of entries is not checked against the
    // text.
    for (int d : dx) Put32(body, static_cast<uint32_t>(d));
    return Raw(ansi ? 83 : 84, body);
  }

  // EMR_STRETCHDIBITS of a packed DIB with a 40-byte header and no colour table.
  EmfWriter& StretchDIBits(int x, int y, int w, int h, int sx, int sy, int sw, int sh, const Bytes& dib,
                           uint32_t rop = 0x00CC0020) {
    Bytes body;
    for (int i = 0; i < 4; ++i) Put32(body, 0);
    for (int v : {x, y, sx, sy, sw, sh}) Put32(body, static_cast<uint32_t>(v));
    // The fixed fields with Raw's 8 bytes take 80 bytes, so the DIB follows at once. It must hold
    // at least its 40-byte header, or the pixel size computed below wraps.
    const uint32_t offBmi = 80, cbBmi = kDibHeader;
    Put32(body, offBmi);
    Put32(body, cbBmi);
    Put32(body, offBmi + cbBmi);
    Put32(body, static_cast<uint32_t>(dib.size() - kDibHeader));
    Put32(body, 0);  // DIB_RGB_COLORS
    Put32(body, rop);
    // This record keeps the destination size at its end, apart from the destination position.
    Put32(body, static_cast<uint32_t>(w));
    Put32(body, static_cast<uint32_t>(h));
    body.insert(body.end(), dib.begin(), dib.end());
    return Raw(81, body);
  }

  // EMR_SETDIBITSTODEVICE: the DIB holds `scans` rows from `startScan` (counted from the bottom).
  EmfWriter& SetDIBitsToDevice(int x, int y, int sx, int sy, int w, int h, int startScan, int scans,
                               const Bytes& dib) {
    Bytes body;
    for (int i = 0; i < 4; ++i) Put32(body, 0);
    for (int v : {x, y, sx, sy, w, h}) Put32(body, static_cast<uint32_t>(v));
    const uint32_t offBmi = 76;
    Put32(body, offBmi);
    Put32(body, static_cast<uint32_t>(kDibHeader));
    Put32(body, offBmi + static_cast<uint32_t>(kDibHeader));
    Put32(body, static_cast<uint32_t>(dib.size() - kDibHeader));
    Put32(body, 0);
    Put32(body, static_cast<uint32_t>(startScan));
    Put32(body, static_cast<uint32_t>(scans));
    body.insert(body.end(), dib.begin(), dib.end());
    return Raw(80, body);
  }

  // EMR_STRETCHBLT: BitBlt's fields and the source size. The same layout serves EMR_TRANSPARENTBLT (116;
  // `rop` is the transparent colour) and EMR_ALPHABLEND (114; `rop` is the blend function).
  EmfWriter& StretchBlt(int x, int y, int w, int h, int sx, int sy, int sw, int sh, const Bytes& dib,
                        uint32_t rop = 0x00CC0020, uint32_t type = 77) {
    // The source size adds 8 bytes to BitBlt's 100 and must be appended before the DIB, or the
    // offsets in the body would point to the wrong place.
    Bytes body = BltBody(x, y, w, h, sx, sy, dib, rop, 108);
    Put32(body, static_cast<uint32_t>(sw));
    Put32(body, static_cast<uint32_t>(sh));
    body.insert(body.end(), dib.begin(), dib.end());
    return Raw(type, body);
  }

  // EMR_BITBLT; an empty DIB makes a pattern-only operation.
  EmfWriter& BitBlt(int x, int y, int w, int h, int sx, int sy, const Bytes& dib, uint32_t rop) {
    Bytes body = BltBody(x, y, w, h, sx, sy, dib, rop, 100);
    body.insert(body.end(), dib.begin(), dib.end());
    return Raw(76, body);
  }

  Bytes Finish() {
    // The end record holds no palette entries and repeats its own size, 20 bytes, as its last
    // field.
    Rec(14, {0, 0x10, 20});
    Bytes out = data_;
    Set32(out, 48, static_cast<uint32_t>(out.size()));
    Set32(out, 52, records_);
    Set16(out, 56, handles_);
    return out;
  }

 private:
  static Bytes BltBody(int x, int y, int w, int h, int sx, int sy, const Bytes& dib, uint32_t rop,
                       uint32_t offBmi) {
    Bytes body;
    for (int i = 0; i < 4; ++i) Put32(body, 0);
    for (int v : {x, y, w, h}) Put32(body, static_cast<uint32_t>(v));
    Put32(body, rop);
    Put32(body, static_cast<uint32_t>(sx));
    Put32(body, static_cast<uint32_t>(sy));
    // The identity transform for the source.
    for (float f : {1.f, 0.f, 0.f, 1.f, 0.f, 0.f}) PutF(body, f);
    Put32(body, 0);  // background of the source
    Put32(body, 0);  // usage
    // With no source bitmap, both offsets and both sizes must be 0.
    if (dib.empty()) offBmi = 0;
    Put32(body, offBmi);
    Put32(body, dib.empty() ? 0 : static_cast<uint32_t>(kDibHeader));
    Put32(body, dib.empty() ? 0 : offBmi + static_cast<uint32_t>(kDibHeader));
    Put32(body, dib.empty() ? 0 : static_cast<uint32_t>(dib.size() - kDibHeader));
    return body;
  }

  void Use(uint32_t ih) {
    // Slot 0 is reserved for the metafile itself, so the table needs the highest handle plus one:
    // creating handle 3 makes it 4. The upper limit keeps the 16-bit count from wrapping.
    if (ih + 1 > handles_ && ih < 0x8000) handles_ = static_cast<uint16_t>(ih + 1);
  }
  Bytes data_;
  uint32_t records_ = 0;
  uint16_t handles_ = 1;
};

// Sizes here count 16-bit words, and most drawing parameters are stored in the reverse of their
// call order.
class WmfWriter {
 public:
  // placeable: a header with bounding box (0, 0, w, h) and `inch` units per inch.
  WmfWriter(bool placeable, int w, int h, int inch = 96) {
    if (placeable) {
      Put32(data_, 0x9AC6CDD7);
      Put16(data_, 0);
      for (int v : {0, 0, w, h}) Put16(data_, static_cast<uint32_t>(v));
      Put16(data_, static_cast<uint32_t>(inch));
      Put32(data_, 0);
      uint16_t sum = 0;
      // The checksum is the XOR of the ten words before it, so it has to be computed after they
      // are all written.
      for (size_t i = 0; i < 20; i += 2) sum ^= static_cast<uint16_t>(data_[i] | data_[i + 1] << 8);
      Put16(data_, sum);
    }
    // Either 22 or 0, depending on the placeable header; Finish patches the standard header
    // relative to it.
    start_ = data_.size();
    Put16(data_, 1);
    // The standard header's own length in words, 18 bytes.
    Put16(data_, 9);
    Put16(data_, 0x300);
    Put32(data_, 0);  // size in words
    Put16(data_, 0);  // objects
    Put32(data_, 0);  // largest record
    Put16(data_, 0);
  }

  // A record of 16-bit parameters as they lie in the file.
  WmfWriter& Rec(uint16_t fn, std::initializer_list<int> params) {
    Bytes body;
    for (int p : params) Put16(body, static_cast<uint32_t>(p));
    return Raw(fn, body);
  }
  WmfWriter& Raw(uint16_t fn, Bytes body) {
    if (body.size() % 2) body.push_back(0);
    // Three words for size and function number plus the body: a rectangle with four parameters has
    // 7.
    const uint32_t words = static_cast<uint32_t>(3 + body.size() / 2);
    Put32(data_, words);
    Put16(data_, fn);
    data_.insert(data_.end(), body.begin(), body.end());
    if (words > maxRecord_) maxRecord_ = words;
    return *this;
  }

  WmfWriter& Objects(uint16_t n) {
    // The number of object slots comes from the caller; unlike the EMF handle count, it is not
    // derived from the create calls.
    objects_ = n;
    return *this;
  }
  WmfWriter& CreateBrush(uint16_t style, uint32_t color, uint16_t hatch = 0) {
    // The record names no slot: a player puts the new object in the lowest free one, so Select's
    // index follows from the order of creates and deletes. The colour goes low word first.
    return Rec(0x02FC, {style, static_cast<int>(color & 0xFFFF), static_cast<int>(color >> 16), hatch});
  }
  WmfWriter& CreatePen(uint16_t style, int width, uint32_t color) {
    return Rec(0x02FA, {style, width, 0, static_cast<int>(color & 0xFFFF), static_cast<int>(color >> 16)});
  }
  WmfWriter& Select(uint16_t i) { return Rec(0x012D, {i}); }
  WmfWriter& Delete(uint16_t i) { return Rec(0x01F0, {i}); }
  // Stored as bottom, right, top, left.
  WmfWriter& Rectangle(int l, int t, int r, int b) { return Rec(0x041B, {b, r, t, l}); }
  WmfWriter& Ellipse(int l, int t, int r, int b) { return Rec(0x0418, {b, r, t, l}); }
  WmfWriter& WindowOrg(int x, int y) { return Rec(0x020B, {y, x}); }
  WmfWriter& WindowExt(int x, int y) { return Rec(0x020C, {y, x}); }

  Bytes Finish() {
    Rec(0x0000, {});
    Bytes out = data_;
    // The size leaves out the placeable header. A placeable file with no drawing records has 46
    // bytes, and (46 - 22) / 2 gives 12 words.
    Set32(out, start_ + 6, static_cast<uint32_t>((out.size() - start_) / 2));
    Set16(out, start_ + 10, objects_);
    Set32(out, start_ + 12, maxRecord_);
    return out;
  }

 private:
  Bytes data_;
  size_t start_ = 0;
  uint16_t objects_ = 0;
  uint32_t maxRecord_ = 0;
};

}  // namespace mftest
