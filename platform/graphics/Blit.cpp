// Bit-block transfers with GDI rules: ROP3 over pattern, source and destination, nearest-pixel
// stretching with mirrored extents, clipping on both sides, key-colour, alpha and masked transfers.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/PixelRows.h"

namespace {

// Chooses the per-pixel rule in Transfer. Only Rop can take the row-copy shortcuts; the other
// kinds go through the general loop.
enum class Kind { Rop, Key, Alpha, Mask };

struct Source {
  TPixelRows rows;
  const Byte* identity = nullptr;  // pixel memory, to notice a blit within one bitmap
  bool monoDevice = false;         // a 1-bit device bitmap: 0 -> text colour, 1 -> background colour
  COLORREF bkColor = 0xFFFFFF;     // the source DC's background colour
};

// What to do with the pixels, apart from where they are. Bits 16 to 23 of `rop` hold the ROP3
// code; for Mask, bits 24 to 31 hold a second one, used where the mask is clear.
struct Op {
  Kind kind = Kind::Rop;
  DWORD rop = SRCCOPY;
  COLORREF key = 0;
  BLENDFUNCTION blend{};
  TPixelRows mask;
  Integer maskX = 0, maskY = 0;
};

// A ROP3 code is a truth table whose bit number is 4 * pattern + 2 * source + destination. An
// operand matters if flipping it changes some result bit: 0xCC differs from itself shifted by 2,
// so it reads the source, while 0xF0 does not under the 0x33 mask.
inline bool RopUsesSource(Byte rop) { return ((rop >> 2) ^ rop) & 0x33; }
inline bool RopUsesPattern(Byte rop) { return ((rop >> 4) ^ rop) & 0x0F; }
inline bool RopUsesDest(Byte rop) { return ((rop >> 1) ^ rop) & 0x55; }

// Pixels start .. start + extent - 1, or start + extent + 1 .. start for a negative extent.
inline void Span(Int64 start, Int64 extent, Int64& lo, Int64& n) {
  if (extent >= 0) {
    lo = start;
    n = extent;
  } else {
    // The start pixel belongs to a negative span: start 9 with extent -10 covers 0 to 9.
    lo = start + extent + 1;
    n = -extent;
  }
}

// Source coordinate of every visible destination position [c0, c1); narrows [c0, c1) to the positions
// whose source lies inside [0, limit). The source coordinate is monotonic in the position, so those
// positions are one run: found first, then only they are stored.
void BuildMap(Int64 dlo, Int64 dn, Int64 slo, Int64 sn, bool mirror, Int64& c0, Int64& c1, Integer limit,
              std::vector<Integer>& map) {
  map.clear();
  if (sn == dn) {
    // One source pixel per position: the run follows from the ends, and the map counts up or down,
    // with no division per entry (a tall picture is hundreds of millions of rows).
    const Int64 offset = mirror ? slo + dn - 1 + dlo : slo - dlo;
    // These bounds solve 0 <= source < limit for the position. Mirrored, with dlo 10, dn 4 and slo
    // 0, offset is 13, so position 10 reads source 3 and position 13 reads 0.
    const Int64 lo = std::max(c0, mirror ? offset - limit + 1 : -offset);
    const Int64 hi = std::min(c1, mirror ? offset + 1 : limit - offset);
    if (lo >= hi) {
      // An empty range with an empty map tells the caller that nothing is visible.
      c1 = c0;
      return;
    }
    map.resize(static_cast<size_t>(hi - lo));
    Integer* m = map.data();
    if (mirror)
      for (Int64 c = lo; c < hi; ++c) *m++ = static_cast<Integer>(offset - c);
    else
      for (Int64 c = lo; c < hi; ++c) *m++ = static_cast<Integer>(offset + c);
    c0 = lo;
    c1 = hi;
    return;
  }
  // Nearest pixel by rounding down: 2 source pixels over 4 positions give 0, 0, 1, 1, or 1, 1, 0,
  // 0 mirrored. Positions lie inside the destination span, so k is not negative and the division
  // truncates downwards.
  auto source = [&](Int64 c) {
    Int64 k = c - dlo;
    if (mirror) k = dn - 1 - k;
    return slo + k * sn / dn;
  };
  Int64 first = -1, last = -1;
  for (Int64 c = c0; c < c1; ++c) {
    const Int64 s = source(c);
    if (s >= 0 && s < limit) {
      if (first < 0) first = c;
      last = c;
    } else if (first >= 0) {
      // Once the run has been left it cannot resume, so the rest need not be tried.
      break;
    }
  }
  if (first < 0) {
    c1 = c0;
    return;
  }
  map.resize(static_cast<size_t>(last - first + 1));
  for (Int64 c = first; c <= last; ++c) map[static_cast<size_t>(c - first)] = static_cast<Integer>(source(c));
  c0 = first;
  c1 = last + 1;
}

// The maps' memory is kept for the next blit on the thread: a tall blit, as a big image is made strip
// by strip, would otherwise take fresh pages for millions of rows at every strip. Beyond this many
// entries it is given back.
constexpr size_t kKeptMapEntries = size_t{4} << 20;

// True if equal raw values mean equal colours in both, so pixels can be moved without conversion.
// Indexed rows need identical colour tables, and 16-bit and 32-bit rows identical masks.
bool SameLayout(const TPixelRows& a, const TPixelRows& b) {
  if (a.bits != b.bits) return false;
  if (a.bits > 8) return a.bits == 24 || std::memcmp(a.masks, b.masks, sizeof a.masks) == 0;
  return a.colorCount == b.colorCount &&
         std::memcmp(a.colors, b.colors, sizeof(TRGBQuad) * static_cast<size_t>(a.colorCount)) == 0;
}

// The leftmost pixel sits in the highest bits of its byte: with 1 bit, x = 10 is bit 5 of byte 1;
// with 4 bits, an even x is the high half. Other depths are read as one byte per pixel.
inline DWORD RawIndex(const TPixelRows& rows, const Byte* p, Integer x) {
  switch (rows.bits) {
    case 1:
      return (p[x >> 3] >> (7 - (x & 7))) & 1;
    case 4:
      return (x & 1) ? (p[x >> 1] & 0x0F) : (p[x >> 1] >> 4);
    default:
      return p[x];
  }
}

// Divides by 255 rounding to nearest, and caps the result so that a sum which is too large does
// not wrap around in a Byte.
inline Byte Div255(unsigned v) { return static_cast<Byte>(std::min(255u, (v + 127) / 255)); }

// Coordinates are device pixels, with the window origins already taken off. The visible part is
// clipped and mapped first, then the fastest fitting copy is tried, and the general loop does the
// rest. A blit that is empty or wholly clipped counts as success.
BOOL Transfer(TCanvas& dst, Int64 x, Int64 y, Int64 w, Int64 h, const Source* src, Int64 sx, Int64 sy,
              Int64 sw, Int64 sh, const Op& op) {
  TBitmap* target = dst.Target();
  if (!target) return 0;
  if (w == 0 || h == 0) return 1;
  if (src && (sw == 0 || sh == 0)) return 1;
  const Byte rop = static_cast<Byte>(op.rop >> 16);
  const bool useSource = op.kind != Kind::Rop || RopUsesSource(rop) ||
                         (op.kind == Kind::Mask && RopUsesSource(static_cast<Byte>(op.rop >> 24)));
  // A missing source is a failure if the operation reads one; a source present but without usable
  // rows succeeds and draws nothing.
  if (useSource && (!src || !src->rows.Valid())) return src ? 1 : 0;

  Int64 dlx, dnx, dly, dny;
  Span(x, w, dlx, dnx);
  Span(y, h, dly, dny);
  const TRect clip = dst.DeviceClipBox();
  // Clipping the destination before the maps are built keeps them to the visible columns and rows.
  Int64 c0 = std::max<Int64>(dlx, clip.Left), c1 = std::min<Int64>(dlx + dnx, clip.Right);
  Int64 r0 = std::max<Int64>(dly, clip.Top), r1 = std::min<Int64>(dly + dny, clip.Bottom);
  if (c0 >= c1 || r0 >= r1) return 1;

  thread_local std::vector<Integer> xmap, ymap;
  // A destructor does the giving back so that it happens on whichever return is taken.
  struct TGiveBack {
    ~TGiveBack() {
      for (auto* m : {&xmap, &ymap})
        if (m->capacity() > kKeptMapEntries) std::vector<Integer>().swap(*m);
    }
  } giveBack;
  xmap.clear();
  ymap.clear();
  Source s;
  std::vector<Byte> snapshot;
  if (useSource) {
    s = *src;
    Int64 slx, snx, sly, sny;
    Span(sx, sw, slx, snx);
    Span(sy, sh, sly, sny);
    // Two negative extents cancel out, so the picture is mirrored only when the signs differ. The
    // calls also narrow c0..c1 and r0..r1, which is why emptiness is tested again below.
    BuildMap(dlx, dnx, slx, snx, (w < 0) != (sw < 0), c0, c1, s.rows.width, xmap);
    BuildMap(dly, dny, sly, sny, (h < 0) != (sh < 0), r0, r1, s.rows.height, ymap);
    if (c0 >= c1 || r0 >= r1) return 1;
    if (s.identity && s.identity == target->ConstBits()) {
      // Within one bitmap: read from a copy of the rows the source covers.
      const auto [lo, hi] = std::minmax_element(ymap.begin(), ymap.end());
      // A mirrored map runs downwards, so the lowest and highest rows are searched for instead of
      // taking the ends. Without this copy, rows already written could be read again as source.
      const Integer first = *lo, count = *hi - *lo + 1;
      // The stride may be negative for rows stored bottom-up; the copy is laid out top-down with a
      // positive one.
      const Int64 rowBytes = s.rows.stride < 0 ? -s.rows.stride : s.rows.stride;
      snapshot.resize(static_cast<size_t>(rowBytes * count));
      for (Integer i = 0; i < count; ++i)
        std::memcpy(snapshot.data() + i * rowBytes, s.rows.Row(first + i), static_cast<size_t>(rowBytes));
      s.rows.top = snapshot.data();
      s.rows.stride = rowBytes;
      s.rows.height = count;
      // The copy starts at row `first`, so the map has to be shifted to match.
      for (auto& v : ymap) v -= first;
    }
  }
  if (op.kind == Kind::Mask) {
    // The mask must cover the whole unclipped destination, even if only part of it is visible.
    if (!op.mask.Valid() || op.maskX < 0 || op.maskY < 0 || op.maskX + dnx > op.mask.width ||
        op.maskY + dny > op.mask.height)
      return 0;
  }

  TPixelRows d = RowsOfBitmap(*target);
  TPixelEncoder enc(d);
  const Integer n = static_cast<Integer>(c1 - c0);
  const bool destMonoDevice = target->PixelFormat() == pf1bit && target->HandleType() == bmDDB;

  // Plain copies between equal layouts move raw pixel values.
  if (op.kind == Kind::Rop && rop == 0xCC && SameLayout(s.rows, d) && s.monoDevice == destMonoDevice) {
    // This is 0 for 1-bit and 4-bit rows, whose pixels share bytes; they take the pixel loop at
    // the end instead of a memcpy.
    const int bpp = d.bits / 8;
    // The steps of a map are nearly even, so a first-to-last distance of n - 1 means consecutive
    // columns: 5, 6, 7, 8 gives 3 for n = 4. A mirrored map gives -3 and is copied pixel by pixel.
    const bool straight = xmap.size() > 1 ? xmap.back() - xmap.front() == n - 1 : true;
    for (Int64 r = r0; r < r1; ++r) {
      Byte* out = d.Row(static_cast<Integer>(r));
      const Integer srow = ymap[static_cast<size_t>(r - r0)];
      // When stretching repeats a source row, the row just written is copied. The first row is
      // excluded, since the one above it is not part of this blit.
      if (r > r0 && srow == ymap[static_cast<size_t>(r - r0 - 1)] && bpp > 0) {
        std::memcpy(out + c0 * bpp, d.Row(static_cast<Integer>(r - 1)) + c0 * bpp,
                    static_cast<size_t>(n) * bpp);
        continue;
      }
      const Byte* in = s.rows.Row(srow);
      if (bpp > 0 && straight) {
        std::memcpy(out + c0 * bpp, in + static_cast<Int64>(xmap[0]) * bpp, static_cast<size_t>(n) * bpp);
      } else if (bpp == 3) {
        Byte* o = out + c0 * 3;
        for (Integer i = 0; i < n; ++i, o += 3) {
          const Byte* q = in + 3 * static_cast<Int64>(xmap[i]);
          o[0] = q[0], o[1] = q[1], o[2] = q[2];
        }
      } else if (bpp == 4) {
        auto* o = reinterpret_cast<DWORD*>(out) + c0;
        for (Integer i = 0; i < n; ++i) std::memcpy(o + i, in + 4 * static_cast<Int64>(xmap[i]), 4);
      } else if (bpp == 2) {
        for (Integer i = 0; i < n; ++i)
          std::memcpy(out + 2 * (c0 + i), in + 2 * static_cast<Int64>(xmap[i]), 2);
      } else if (bpp == 1) {
        for (Integer i = 0; i < n; ++i) out[c0 + i] = in[xmap[i]];
      } else {
        // The raw index is stored without Encode, because SameLayout has shown both colour tables
        // to be equal.
        for (Integer i = 0; i < n; ++i)
          enc.Put(out, static_cast<Integer>(c0 + i), RawIndex(s.rows, in, xmap[i]));
      }
    }
    return 1;
  }

  // Plain copies into 24-bit or plain 32-bit rows store the colours as read, a row at a time: the
  // general loop below encodes and stores pixel by pixel, which costs several times the read.
  const bool plainDest =
      d.bits == 24 || (d.bits == 32 && d.masks[0] == 0xFF0000 && d.masks[1] == 0xFF00 && d.masks[2] == 0xFF);
  const TPixelReader reader(s.rows);
  if (op.kind == Kind::Rop && rop == 0xCC && d.bits == 24 && s.rows.bits == 8 && !s.monoDevice) {
    // Straight from the colour table: a narrow row costs little more than its pixels.
    const DWORD* table = reader.Colors8();
    const Integer* xs = xmap.data();
    const Integer* ys = ymap.data();
    const Int64 skip = c0 * 3;
    // Mapped rows are at least 0, so -1 makes the first row be read.
    Integer previous = -1;
    for (Int64 r = r0; r < r1; ++r) {
      Byte* o = d.Row(static_cast<Integer>(r)) + skip;
      const Integer srow = ys[r - r0];
      if (srow == previous) {
        std::memcpy(o, d.Row(static_cast<Integer>(r - 1)) + skip, static_cast<size_t>(n) * 3);
        continue;
      }
      previous = srow;
      const Byte* in = s.rows.Row(srow);
      for (Integer i = 0; i < n; ++i, o += 3) {
        const DWORD v = table[in[xs[i]]];
        // The lowest byte is blue, so 0xFF8040 is stored as 40 80 FF.
        o[0] = static_cast<Byte>(v), o[1] = static_cast<Byte>(v >> 8), o[2] = static_cast<Byte>(v >> 16);
      }
    }
    return 1;
  }
  // A 1-bit device source is left to the general loop, since its colours come from the destination
  // canvas.
  if (op.kind == Kind::Rop && rop == 0xCC && plainDest && !s.monoDevice) {
    std::vector<DWORD> colors(static_cast<size_t>(n));
    for (Int64 r = r0; r < r1; ++r) {
      Byte* out = d.Row(static_cast<Integer>(r));
      const Integer srow = ymap[static_cast<size_t>(r - r0)];
      if (r > r0 && srow == ymap[static_cast<size_t>(r - r0 - 1)]) {
        const int bpp = d.bits / 8;
        std::memcpy(out + c0 * bpp, d.Row(static_cast<Integer>(r - 1)) + c0 * bpp,
                    static_cast<size_t>(n) * bpp);
        continue;
      }
      reader.Read(srow, xmap.data(), n, colors.data());
      if (d.bits == 24) {
        Byte* o = out + c0 * 3;
        for (Integer i = 0; i < n; ++i, o += 3) {
          const DWORD v = colors[static_cast<size_t>(i)];
          o[0] = static_cast<Byte>(v), o[1] = static_cast<Byte>(v >> 8), o[2] = static_cast<Byte>(v >> 16);
        }
      } else {
        // With these masks the colour values already have the layout of the target's pixels, so
        // the row is copied whole.
        std::memcpy(out + c0 * 4, colors.data(), static_cast<size_t>(n) * 4);
      }
    }
    return 1;
  }

  const bool needDest = op.kind != Kind::Rop || RopUsesDest(rop) ||
                        (op.kind == Kind::Mask && RopUsesDest(static_cast<Byte>(op.rop >> 24)));
  const bool needPattern = (op.kind == Kind::Rop && RopUsesPattern(rop)) ||
                           (op.kind == Kind::Mask && (RopUsesPattern(rop) || RopUsesPattern(op.rop >> 24)));
  const TBrush& brush = dst.Brush();
  const bool solidPattern = brush.Style == bsSolid || brush.Style == bsClear;
  // A solid brush has one colour for the whole blit, so P is filled once here; other brushes are
  // evaluated per pixel in the row loop, at target coordinates.
  DWORD solid = solidPattern ? ColorRefToPixel(BrushPatternColor(brush, dst.BkColor(), 0, 0)) : 0;
  std::vector<DWORD> S(static_cast<size_t>(n)), D(static_cast<size_t>(n)), P(static_cast<size_t>(n), solid);
  const DWORD textRgb = ColorRefToPixel(dst.TextColor()), bkRgb = ColorRefToPixel(dst.BkColor());
  const DWORD keyRgb = ColorRefToPixel(op.key), srcBkRgb = ColorRefToPixel(s.bkColor);
  // Per-pixel alpha counts only if the blend asks for it and the source has 32 bits; otherwise
  // only the constant alpha applies.
  const bool srcAlpha = op.kind == Kind::Alpha && (op.blend.AlphaFormat & AC_SRC_ALPHA) && s.rows.bits == 32;
  const unsigned k = op.blend.SourceConstantAlpha;

  for (Int64 r = r0; r < r1; ++r) {
    Byte* out = d.Row(static_cast<Integer>(r));
    const Byte* in = nullptr;
    if (useSource) {
      const Integer srow = ymap[static_cast<size_t>(r - r0)];
      in = s.rows.Row(srow);
      // The text and background colours are the destination canvas's; the source canvas's
      // background is used only in the opposite direction, below.
      if (s.monoDevice && !destMonoDevice) {
        for (Integer i = 0; i < n; ++i) S[i] = RawIndex(s.rows, in, xmap[i]) ? bkRgb : textRgb;
      } else {
        reader.Read(srow, xmap.data(), n, S.data());
        if (destMonoDevice && !s.monoDevice) {
          // Colour into a monochrome device bitmap: the source's background colour becomes white.
          for (Integer i = 0; i < n; ++i) S[i] = S[i] == srcBkRgb ? 0xFFFFFF : 0;
        }
      }
    }
    // The whole row is read before its first pixel is written.
    if (needDest)
      for (Integer i = 0; i < n; ++i) D[i] = ReadPixel(d, out, static_cast<Integer>(c0 + i));
    if (needPattern && !solidPattern)
      for (Integer i = 0; i < n; ++i)
        P[i] = ColorRefToPixel(
            BrushPatternColor(brush, dst.BkColor(), static_cast<Integer>(c0 + i), static_cast<Integer>(r)));

    for (Integer i = 0; i < n; ++i) {
      const Integer cx = static_cast<Integer>(c0 + i);
      DWORD v = 0;
      switch (op.kind) {
        case Kind::Rop:
          v = ApplyRop3(rop, P[i], S[i], D[i]);
          break;
        case Kind::Key:
          // `continue` passes over the Put below, which leaves the destination pixel untouched.
          if (S[i] == keyRgb) continue;
          v = S[i];
          break;
        case Kind::Alpha: {
          const Byte a = srcAlpha ? in[4 * static_cast<Int64>(xmap[i]) + 3] : 255;
          v = 0;
          if (srcAlpha) {
            // The source colours are taken as already multiplied by their alpha, so they are
            // scaled by k alone. With a = 128, k = 255, source 128 and destination 255 the result
            // is 128 + 127 = 255.
            const unsigned sa = Div255(a * k);
            for (int c = 0; c < 3; ++c) {
              const unsigned sc = Div255(((S[i] >> (8 * c)) & 0xFF) * k);
              const unsigned dc = (D[i] >> (8 * c)) & 0xFF;
              // A source colour larger than its alpha could push the sum past 255; the cap stops
              // it from spilling into the next component.
              v |= DWORD{static_cast<Byte>(std::min(255u, sc + Div255(dc * (255 - sa))))} << (8 * c);
            }
          } else {
            for (int c = 0; c < 3; ++c) {
              const unsigned sc = (S[i] >> (8 * c)) & 0xFF, dc = (D[i] >> (8 * c)) & 0xFF;
              // Plain weighted mean: k = 128 with source 200 and destination 100 gives (25600 +
              // 12700) / 255, rounded to 150.
              v |= DWORD{Div255(sc * k + dc * (255 - k))} << (8 * c);
            }
          }
          break;
        }
        case Kind::Mask: {
          // Counted from the left and top edges of the normalised span, so negative extents mirror
          // the source but not the mask.
          const Integer mx = static_cast<Integer>(op.maskX + (cx - dlx)),
                        my = static_cast<Integer>(op.maskY + (r - dly));
          const Byte* mrow = op.mask.Row(my);
          // In a mask of another depth, a nonzero pixel value counts as set.
          const bool bit = op.mask.bits == 1 ? ((mrow[mx >> 3] >> (7 - (mx & 7))) & 1) != 0
                                             : ReadPixel(op.mask, mrow, mx) != 0;
          // A set bit applies the code from bits 16 to 23, a clear one the code from bits 24 to
          // 31.
          v = ApplyRop3(bit ? rop : static_cast<Byte>(op.rop >> 24), P[i], S[i], D[i]);
          break;
        }
      }
      enc.Put(out, cx, enc.Encode(v));
    }
  }
  return 1;
}

// `identity` lets Transfer notice that source and target share pixel memory. A canvas without a
// bitmap leaves the rows at their defaults.
Source SourceOfCanvas(TCanvas& c) {
  Source s;
  if (TBitmap* b = c.Target()) {
    s.rows = ReadRowsOfBitmap(*b);
    s.identity = b->ConstBits();
    s.monoDevice = b->PixelFormat() == pf1bit && b->HandleType() == bmDDB;
  }
  s.bkColor = c.BkColor();
  return s;
}

BOOL CanvasTransfer(HDC dest, Integer x, Integer y, Integer width, Integer height, HDC src, Integer srcX,
                    Integer srcY, Integer srcWidth, Integer srcHeight, const Op& op) {
  if (!dest) return 0;
  // Each canvas has its own window origin, and both are taken off here. The subtraction is done in
  // 64 bits so that extreme coordinates do not overflow.
  const TPoint o = dest->WindowOrg();
  BOOL ok;
  if (!src) {
    ok = Transfer(*dest, Int64{x} - o.X, Int64{y} - o.Y, width, height, nullptr, 0, 0, width, height, op);
  } else {
    const Source s = SourceOfCanvas(*src);
    const TPoint so = src->WindowOrg();
    ok = Transfer(*dest, Int64{x} - o.X, Int64{y} - o.Y, width, height, &s, Int64{srcX} - so.X,
                  Int64{srcY} - so.Y, srcWidth, srcHeight, op);
  }
  // A failed transfer has written nothing, so the change is announced only on success.
  if (ok) dest->Changed();
  return ok;
}

}  // namespace

BOOL BitBlt(HDC dest, Integer x, Integer y, Integer width, Integer height, HDC src, Integer srcX,
            Integer srcY, DWORD rop) {
  Op op;
  op.rop = rop;
  // Source and destination have the same size, so BuildMap takes its branch without division.
  return CanvasTransfer(dest, x, y, width, height, src, srcX, srcY, width, height, op);
}

BOOL StretchBlt(HDC dest, Integer x, Integer y, Integer width, Integer height, HDC src, Integer srcX,
                Integer srcY, Integer srcWidth, Integer srcHeight, DWORD rop) {
  Op op;
  op.rop = rop;
  return CanvasTransfer(dest, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight, op);
}

BOOL PatBlt(HDC dest, Integer x, Integer y, Integer width, Integer height, DWORD rop) {
  // There is no source to read here, so codes that depend on one are refused.
  if (RopUsesSource(static_cast<Byte>(rop >> 16))) return 0;
  Op op;
  op.rop = rop;
  return CanvasTransfer(dest, x, y, width, height, nullptr, 0, 0, width, height, op);
}

int StretchDIBits(HDC dest, Integer x, Integer y, Integer width, Integer height, Integer srcX, Integer srcY,
                  Integer srcWidth, Integer srcHeight, const void* bits, const BITMAPINFO* info, UINT usage,
                  DWORD rop) {
  if (!dest || usage != DIB_RGB_COLORS) return 0;
  // `identity` and `monoDevice` keep their defaults: the DIB is not compared with the target's
  // memory, and a 1-bit DIB is drawn in its own colours.
  Source s;
  const bool usesSource = RopUsesSource(static_cast<Byte>(rop >> 16));
  if (!RowsOfDib(info, bits, s.rows)) {
    // An unusable DIB matters only if the operation reads it; a pattern fill still goes ahead.
    if (usesSource) return 0;
  }
  Int64 sy = srcY;
  if (info && info->bmiHeader.biHeight > 0) {
    // Bottom-up DIB: srcY counts from the bottom row; turn it into a row from the top.
    const Int64 rows = s.rows.height;
    // With 100 rows, srcY 10 and height 20 start at row 70 and cover 70 to 89. The mirrored
    // request, srcY 29 and height -20, starts at 89 and runs down over the same rows, hence the
    // extra 2.
    sy = srcHeight >= 0 ? rows - srcY - srcHeight : rows - srcY - srcHeight - 2;
  }
  Op op;
  op.rop = rop;
  const TPoint o = dest->WindowOrg();
  if (!Transfer(*dest, Int64{x} - o.X, Int64{y} - o.Y, width, height, &s, srcX, sy, srcWidth, srcHeight, op))
    return 0;
  dest->Changed();
  // Success returns the source height requested, even when clipping hid part of it.
  return srcHeight < 0 ? -srcHeight : srcHeight;
}

BOOL TransparentBlt(HDC dest, Integer x, Integer y, Integer width, Integer height, HDC src, Integer srcX,
                    Integer srcY, Integer srcWidth, Integer srcHeight, COLORREF key) {
  if (!src) return 0;
  Op op;
  op.kind = Kind::Key;
  op.key = key;
  return CanvasTransfer(dest, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight, op);
}

BOOL AlphaBlend(HDC dest, Integer x, Integer y, Integer width, Integer height, HDC src, Integer srcX,
                Integer srcY, Integer srcWidth, Integer srcHeight, BLENDFUNCTION blend) {
  // Only the source-over operation is implemented; others fail before anything is drawn.
  if (!src || blend.BlendOp != AC_SRC_OVER) return 0;
  Op op;
  op.kind = Kind::Alpha;
  op.blend = blend;
  return CanvasTransfer(dest, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight, op);
}

BOOL MaskBlt(HDC dest, Integer x, Integer y, Integer width, Integer height, HDC src, Integer srcX,
             Integer srcY, TBitmap* mask, Integer maskX, Integer maskY, DWORD rop) {
  Op op;
  if (!mask) {
    // Without a mask there is no second code to choose, so its byte is cleared and the call
    // behaves like BitBlt.
    op.rop = rop & 0x00FFFFFF;
    return CanvasTransfer(dest, x, y, width, height, src, srcX, srcY, width, height, op);
  }
  op.kind = Kind::Mask;
  op.rop = rop;
  op.mask = ReadRowsOfBitmap(*mask);
  op.maskX = maskX;
  op.maskY = maskY;
  return CanvasTransfer(dest, x, y, width, height, src, srcX, srcY, width, height, op);
}
