/*
 * Turns stored pixels of 1 to 32 bits into 0x00RRGGBB colours and back. A TPixelRows view comes
 * first, from a bitmap or from DIB memory; it borrows its pointers, so the pixels and the colour
 * table must outlive it. TPixelReader then reads colours through the view, and TPixelEncoder
 * writes in two steps, Encode for the raw value and Put to store it. Both keep a reference to the
 * view, not a copy, and coordinates are not checked.
 */
#include "platform/graphics/PixelRows.h"

#include <cstring>

#include "platform/graphics/Gdi.h"

namespace {

// The shift that brings a channel down to bit 0: 0x07E0 gives 5. A zero mask is answered first
// because __builtin_ctz is undefined for 0.
int LowBit(DWORD mask) {
  if (!mask) return 0;
  return __builtin_ctz(mask);
}

// Counts the run of ones that starts at the lowest set bit, so 0x07E0 gives 6; ones above a gap
// are not counted.
int BitWidth(DWORD mask) {
  if (!mask) return 0;
  mask >>= LowBit(mask);
  int n = 0;
  while (mask & 1) {
    mask >>= 1;
    ++n;
  }
  return n;
}

// Channels narrower than 8 bits widen by shifting, as GDI does (a 5-bit 31 reads as 248).
inline Byte Expand(DWORD v, DWORD mask, int shift, int width) {
  const DWORD c = (v & mask) >> shift;
  return static_cast<Byte>(width >= 8 ? c >> (width - 8) : c << (8 - width));
}

// An index past the colour table reads as black, since a DIB may define fewer colours than its
// pixels can name.
inline DWORD QuadRgb(const TPixelRows& rows, unsigned index) {
  if (static_cast<int>(index) >= rows.colorCount) return 0;
  const TRGBQuad& q = rows.colors[index];
  return (DWORD{q.rgbRed} << 16) | (DWORD{q.rgbGreen} << 8) | q.rgbBlue;
}

}  // namespace

TPixelRows RowsOfBitmap(TBitmap& bitmap) {
  TPixelRows r = ReadRowsOfBitmap(bitmap);
  if (r.top) r.top = bitmap.Bits();
  return r;
}

TPixelRows ReadRowsOfBitmap(const TBitmap& bitmap) {
  TPixelRows r;
  if (bitmap.Empty()) return r;
  r.top = const_cast<Byte*>(bitmap.ConstBits());
  r.stride = bitmap.RowBytes();
  r.width = bitmap.Width();
  r.height = bitmap.Height();
  r.bits = bitmap.BitsPerPixel();
  if (bitmap.PixelFormat() == pf15bit) {
    r.masks[0] = 0x7C00, r.masks[1] = 0x03E0, r.masks[2] = 0x001F;
  } else if (bitmap.PixelFormat() == pf16bit) {
    r.masks[0] = 0xF800, r.masks[1] = 0x07E0, r.masks[2] = 0x001F;
  }
  r.colors = bitmap.ColorTable().data();
  r.colorCount = static_cast<int>(bitmap.ColorTable().size());
  return r;
}

bool RowsOfDib(const BITMAPINFO* info, const void* bits, TPixelRows& out) {
  if (!info || !bits) return false;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  // INT32_MIN is refused because its negation below would overflow.
  if (h.biSize < 40 || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) return false;
  const int bc = h.biBitCount;
  if (bc != 1 && bc != 4 && bc != 8 && bc != 16 && bc != 24 && bc != 32) return false;
  if (h.biCompression != BI_RGB && !(h.biCompression == BI_BITFIELDS && (bc == 16 || bc == 32))) return false;
  const Byte* after = reinterpret_cast<const Byte*>(info) + h.biSize;
  TPixelRows r;
  r.width = h.biWidth;
  r.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  r.bits = bc;
  r.stride = BytesPerScanline(r.width, bc);
  Byte* base = static_cast<Byte*>(const_cast<void*>(bits));
  if (h.biHeight > 0) {
    // Bottom-up memory starts with the lowest row, so top is the last row in memory and the stride
    // turns negative: with 3 rows of 16 bytes, top is base + 32 and Row(2) is base again.
    r.top = base + (static_cast<Int64>(r.height) - 1) * r.stride;
    r.stride = -r.stride;
  } else {
    r.top = base;
  }
  if (bc == 16) r.masks[0] = 0x7C00, r.masks[1] = 0x03E0, r.masks[2] = 0x001F;
  if (h.biCompression == BI_BITFIELDS) {
    // Headers of 52 bytes or more hold the masks themselves at offset 40; shorter ones have them
    // right behind the header.
    const Byte* m = h.biSize >= 52 ? reinterpret_cast<const Byte*>(info) + 40 : after;
    std::memcpy(r.masks, m, 12);
  }
  if (bc <= 8) {
    const DWORD max = 1u << bc;
    // Zero means a full table, and a count above the maximum is cut to it: at 4 bits, 10 stays 10
    // while 0 and 300 both give 16.
    const DWORD n = h.biClrUsed && h.biClrUsed < max ? h.biClrUsed : max;
    r.colors = reinterpret_cast<const TRGBQuad*>(after);
    r.colorCount = static_cast<int>(n);
  }
  out = r;
  return true;
}

DWORD ReadPixel(const TPixelRows& rows, const Byte* p, Integer x) {
  switch (rows.bits) {
    case 1:
      return QuadRgb(rows, (p[x >> 3] >> (7 - (x & 7))) & 1);
    case 4:
      return QuadRgb(rows, (x & 1) ? (p[x >> 1] & 0x0F) : (p[x >> 1] >> 4));
    case 8:
      return QuadRgb(rows, p[x]);
    case 24:
      return (DWORD{p[3 * x + 2]} << 16) | (DWORD{p[3 * x + 1]} << 8) | p[3 * x];
    case 16: {
      const DWORD v = p[2 * x] | (DWORD{p[2 * x + 1]} << 8);
      DWORD out = 0;
      // Red, green and blue land at bits 16, 8 and 0. With 5-6-5 masks 0xFFFF reads as 0xF8FCF8.
      for (int k = 0; k < 3; ++k)
        out |= DWORD{Expand(v, rows.masks[k], LowBit(rows.masks[k]), BitWidth(rows.masks[k]))}
               << (16 - 8 * k);
      return out;
    }
    default: {
      DWORD v;
      std::memcpy(&v, p + 4 * x, 4);
      if (rows.masks[0] == 0xFF0000 && rows.masks[1] == 0xFF00 && rows.masks[2] == 0xFF) return v & 0xFFFFFF;
      DWORD out = 0;
      for (int k = 0; k < 3; ++k)
        out |= DWORD{Expand(v, rows.masks[k], LowBit(rows.masks[k]), BitWidth(rows.masks[k]))}
               << (16 - 8 * k);
      return out;
    }
  }
}

// The table has an entry for each byte value, black past colorCount, so Read can index it
// unchecked. It is a snapshot: later changes to the colour table do not reach it.
TPixelReader::TPixelReader(const TPixelRows& rows) : rows_(rows) {
  if (rows.bits == 8)
    for (unsigned i = 0; i < 256; ++i) table_[i] = QuadRgb(rows, i);
}

void TPixelReader::Read(Integer y, const Integer* xs, Integer n, DWORD* out) const {
  const TPixelRows& rows = rows_;
  const Byte* p = rows.Row(y);
  switch (rows.bits) {
    case 8:
      for (Integer i = 0; i < n; ++i) out[i] = table_[p[xs[i]]];
      return;
    case 24:
      for (Integer i = 0; i < n; ++i) {
        const Byte* q = p + 3 * xs[i];
        out[i] = (DWORD{q[2]} << 16) | (DWORD{q[1]} << 8) | q[0];
      }
      return;
    case 16:
    case 32: {
      int shift[3], width[3];
      for (int k = 0; k < 3; ++k) shift[k] = LowBit(rows.masks[k]), width[k] = BitWidth(rows.masks[k]);
      const bool plain =
          rows.bits == 32 && rows.masks[0] == 0xFF0000 && rows.masks[1] == 0xFF00 && rows.masks[2] == 0xFF;
      for (Integer i = 0; i < n; ++i) {
        DWORD v;
        if (rows.bits == 32) {
          std::memcpy(&v, p + 4 * xs[i], 4);
        } else {
          v = p[2 * xs[i]] | (DWORD{p[2 * xs[i] + 1]} << 8);
        }
        if (plain) {
          out[i] = v & 0xFFFFFF;
          continue;
        }
        DWORD c = 0;
        for (int k = 0; k < 3; ++k) c |= DWORD{Expand(v, rows.masks[k], shift[k], width[k])} << (16 - 8 * k);
        out[i] = c;
      }
      return;
    }
    default:
      for (Integer i = 0; i < n; ++i) out[i] = ReadPixel(rows, p, xs[i]);
      return;
  }
}

TPixelEncoder::TPixelEncoder(const TPixelRows& rows) : rows_(rows) {
  for (int k = 0; k < 3; ++k) shifts_[k] = LowBit(rows.masks[k]), widths_[k] = BitWidth(rows.masks[k]);
}

DWORD TPixelEncoder::Encode(DWORD rgb) {
  rgb &= 0xFFFFFF;
  switch (rows_.bits) {
    case 1:
    case 4:
    case 8: {
      auto it = cache_.find(rgb);
      if (it != cache_.end()) return it->second;
      const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
      DWORD best = 0;
      // Above the largest possible distance, 3 * 255 * 255 = 195075, so the first entry compared
      // is taken.
      int bestD = 1 << 30;
      for (int i = 0; i < rows_.colorCount; ++i) {
        const TRGBQuad& q = rows_.colors[i];
        const int dr = q.rgbRed - r, dg = q.rgbGreen - g, db = q.rgbBlue - b;
        const int d = dr * dr + dg * dg + db * db;
        // Strictly less, so among equally near entries the lowest index wins; an empty table
        // leaves 0.
        if (d < bestD) {
          bestD = d;
          best = static_cast<DWORD>(i);
          if (d == 0) break;
        }
      }
      // A remembered index outlives a change of the colour table, so such a change needs a new
      // encoder.
      cache_.emplace(rgb, best);
      return best;
    }
    case 24:
      return rgb;
    default: {
      if (rows_.bits == 32 && rows_.masks[0] == 0xFF0000 && rows_.masks[1] == 0xFF00 &&
          rows_.masks[2] == 0xFF)
        return rgb;
      DWORD v = 0;
      for (int k = 0; k < 3; ++k) {
        const DWORD c = (rgb >> (16 - 8 * k)) & 0xFF;
        // Expand in reverse: with 5-6-5 masks 0xFF8000 gives 31 << 11 | 32 << 5 = 0xFC00.
        const DWORD narrowed = widths_[k] >= 8 ? c << (widths_[k] - 8) : c >> (8 - widths_[k]);
        v |= (narrowed << shifts_[k]) & rows_.masks[k];
      }
      return v;
    }
  }
}

// Pixels below 8 bits share a byte, so those cases read it, change their own bits and write it
// back, leaving the neighbours alone.
void TPixelEncoder::Put(Byte* p, Integer x, DWORD raw) const {
  switch (rows_.bits) {
    case 1: {
      const Byte bit = static_cast<Byte>(0x80 >> (x & 7));
      if (raw & 1)
        p[x >> 3] |= bit;
      else
        p[x >> 3] &= static_cast<Byte>(~bit);
      return;
    }
    case 4: {
      Byte& v = p[x >> 1];
      v = (x & 1) ? static_cast<Byte>((v & 0xF0) | (raw & 0x0F))
                  : static_cast<Byte>((v & 0x0F) | ((raw & 0x0F) << 4));
      return;
    }
    case 8:
      p[x] = static_cast<Byte>(raw);
      return;
    case 16:
      p[2 * x] = static_cast<Byte>(raw);
      p[2 * x + 1] = static_cast<Byte>(raw >> 8);
      return;
    case 24:
      p[3 * x] = static_cast<Byte>(raw);
      p[3 * x + 1] = static_cast<Byte>(raw >> 8);
      p[3 * x + 2] = static_cast<Byte>(raw >> 16);
      return;
    default:
      std::memcpy(p + 4 * x, &raw, 4);
      return;
  }
}
