// Device-independent bitmaps inside metafile records, and the pixel copies that draw them.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/graphics/MetafileDevice.h"
#include "platform/graphics/MetafileDeviceInternal.h"

namespace mf {

namespace {

constexpr Cardinal BI_RGB = 0, BI_BITFIELDS = 3, BI_ALPHABITFIELDS = 6;
constexpr int64_t kMaxDibSide = 1 << 20;
// 256 MB as 32-bit pixels; one-bit bits could otherwise grow 32-fold.
constexpr int64_t kMaxDibPixels = int64_t{1} << 26;

// Put together byte by byte, so the pointer needs no alignment and the result does not depend on
// the machine's byte order.
DWORD U32(const Byte* p) { return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24; }
Word U16(const Byte* p) { return static_cast<Word>(p[0] | p[1] << 8); }

// What ParseLayout learns from a bitmap header. Offsets and infoSize count from the start of the
// header; height is positive once parsed, with the row order kept in topDown.
struct DibLayout {
  int64_t width = 0, height = 0;
  bool topDown = false;
  int bpp = 0;
  Cardinal compression = BI_RGB;
  DWORD masks[4] = {0, 0, 0, 0};
  size_t tableOffset = 0, tableEntries = 0, entrySize = 4;
  size_t infoSize = 0;  // header + masks + table
};

// Checks everything DecodeDib relies on to read the header, masks and colour table within avail
// bytes. On false, d may be half filled and must not be used.
bool ParseLayout(const Byte* info, size_t avail, Cardinal usage, DibLayout& d) {
  if (!info || avail < 12) return false;
  const DWORD hs = U32(info);
  // The 12-byte header has unsigned 16-bit sizes, 3-byte table entries and no compression field,
  // so compression stays BI_RGB.
  if (hs == 12) {
    d.width = U16(info + 4);
    d.height = U16(info + 6);
    d.bpp = U16(info + 10);
    d.entrySize = 3;
  } else if (hs >= 40 && hs <= avail) {
    d.width = static_cast<int32_t>(U32(info + 4));
    d.height = static_cast<int32_t>(U32(info + 8));
    d.bpp = U16(info + 14);
    d.compression = U32(info + 16);
  } else {
    return false;
  }
  // A negative height marks rows stored from the top down. The field is 64 bits wide, so even the
  // lowest 32-bit value can be negated.
  if (d.height < 0) {
    d.topDown = true;
    d.height = -d.height;
  }
  if (d.width <= 0 || d.height <= 0 || d.width > kMaxDibSide || d.height > kMaxDibSide ||
      d.width * d.height > kMaxDibPixels)
    return false;
  if (d.bpp != 1 && d.bpp != 4 && d.bpp != 8 && d.bpp != 16 && d.bpp != 24 && d.bpp != 32) return false;
  size_t off = hs;
  if (d.compression == BI_BITFIELDS || d.compression == BI_ALPHABITFIELDS) {
    if (d.bpp != 16 && d.bpp != 32) return false;
    const size_t count = d.compression == BI_ALPHABITFIELDS ? 4 : 3;
    const Byte* m;
    // Three masks fit inside a header of at least 52 bytes, four inside one of at least 56. With a
    // shorter header they follow it, and the colour table offset has to move past them.
    if (hs >= 40 + 4 * count) {
      m = info + 40;  // V4/V5 headers hold the masks
    } else {
      if (off + 4 * count > avail) return false;
      m = info + off;
      off += 4 * count;
    }
    for (size_t i = 0; i < count; ++i) d.masks[i] = U32(m + 4 * i);
  } else if (d.compression != BI_RGB) {
    return false;  // run-length, JPEG and PNG bits are not drawn
  } else if (d.bpp == 16) {
    // Without explicit masks, 16-bit pixels are five bits each of red, green and blue, with the
    // top bit unused.
    d.masks[0] = 0x7C00;
    d.masks[1] = 0x03E0;
    d.masks[2] = 0x001F;
  } else if (d.bpp == 32) {
    d.masks[0] = 0xFF0000;
    d.masks[1] = 0xFF00;
    d.masks[2] = 0xFF;
  }
  size_t entries = 0;
  if (d.bpp <= 8) {
    entries = size_t{1} << d.bpp;
    if (hs >= 40) {
      const DWORD used = U32(info + 32);
      // A count of zero, or one beyond what the depth can index, means the full table. An 8-bit
      // image declaring 16 colours has 16 entries, and DecodeDib must expect larger indices in its
      // pixels.
      if (used > 0 && used < entries) entries = used;
    }
  }
  // Entries are then 16-bit palette indices instead of colours: a 4-bit image with a 40-byte
  // header takes 40 + 16 * 2 = 72 bytes rather than 104.
  if (usage == DIB_PAL_COLORS && hs != 12) d.entrySize = 2;
  d.tableOffset = off;
  d.tableEntries = entries;
  d.infoSize = off + entries * d.entrySize;
  return d.infoSize <= avail;
}

// The builtin is undefined for zero, so an empty mask has to be caught first.
int Shift(DWORD mask) { return mask ? __builtin_ctz(mask) : 0; }

// Stretches a masked field to 0..255 with rounding. Mask 0x7C00 and pixel 0x4000 give v = 16 and
// max = 31, so (4080 + 15) / 31 = 132. The product is 64-bit because a mask may be up to 32 bits
// wide.
Byte Channel(DWORD px, DWORD mask) {
  if (!mask) return 0;
  const DWORD v = (px & mask) >> Shift(mask);
  const DWORD max = mask >> Shift(mask);
  return static_cast<Byte>((uint64_t{v} * 255 + max / 2) / max);
}

}  // namespace

// Zero means the header was refused; an accepted one takes at least 12 bytes.
size_t DibInfoSize(const Byte* info, size_t avail, Cardinal usage) {
  DibLayout d;
  return ParseLayout(info, avail, usage, d) ? d.infoSize : 0;
}

// Returns a null image for whatever it cannot decode, which Blit treats as nothing to draw when
// the operation needs a source.
QImage DecodeDib(const Byte* info, size_t infoSize, const Byte* bits, size_t bitsSize, Cardinal usage,
                 const Palette* palette) {
  DibLayout d;
  if (!ParseLayout(info, infoSize, usage, d) || !bits) return {};
  // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, which take 16 bytes.
  const int64_t stride = ((d.width * d.bpp + 31) / 32) * 4;
  if (stride > static_cast<int64_t>(bitsSize) / d.height) return {};  // bits too short
  // Entries start black and stay so when there is no palette or the index lies outside it.
  std::vector<QRgb> table(d.tableEntries, qRgb(0, 0, 0));
  for (size_t i = 0; i < d.tableEntries; ++i) {
    const Byte* e = info + d.tableOffset + i * d.entrySize;
    if (d.entrySize == 2) {
      const size_t index = U16(e);
      if (palette && index < palette->colors.size()) table[i] = palette->colors[index];
    } else {
      table[i] = qRgb(e[2], e[1], e[0]);
    }
  }
  QImage img(static_cast<int>(d.width), static_cast<int>(d.height), QImage::Format_ARGB32);
  if (img.isNull()) return {};
  const bool hasAlphaMask = d.compression == BI_ALPHABITFIELDS;
  for (int64_t y = 0; y < d.height; ++y) {
    // Unless topDown is set, the first stored row is the bottom one, so output row 0 reads stored
    // row height - 1.
    const Byte* row = bits + (d.topDown ? y : d.height - 1 - y) * stride;
    QRgb* out = reinterpret_cast<QRgb*>(img.scanLine(static_cast<int>(y)));
    for (int64_t x = 0; x < d.width; ++x) {
      QRgb c = 0;
      switch (d.bpp) {
        case 1:
        case 4:
        case 8: {
          const int64_t bit = x * d.bpp;
          // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 starts at bit 12: byte
          // 1, shift 0, the low half.
          const int shift = 8 - d.bpp - static_cast<int>(bit % 8);
          const size_t index = (row[bit / 8] >> shift) & ((1 << d.bpp) - 1);
          c = index < table.size() ? table[index] : qRgb(0, 0, 0);
          break;
        }
        case 16: {
          const DWORD px = U16(row + 2 * x);
          c = qRgb(Channel(px, d.masks[0]), Channel(px, d.masks[1]), Channel(px, d.masks[2]));
          break;
        }
        case 24: {
          const Byte* p = row + 3 * x;
          c = qRgb(p[2], p[1], p[0]);
          break;
        }
        default: {
          const DWORD px = U32(row + 4 * x);
          // Without an alpha mask the fourth byte is passed on as it stands, for an alpha blit
          // that asks for source alpha. The continue below skips the step that makes other depths
          // opaque.
          const Byte a = hasAlphaMask ? Channel(px, d.masks[3]) : static_cast<Byte>(px >> 24);
          c = qRgba(Channel(px, d.masks[0]), Channel(px, d.masks[1]), Channel(px, d.masks[2]), a);
          out[x] = c;
          continue;
        }
      }
      out[x] = c | 0xFF000000u;
    }
  }
  return img;
}

void Device::Blit(QRectF dest, const QImage* image, QRectF src, DWORD rop, BlitKind kind, DWORD extra) {
  if (S().inPath) return;
  const Byte idx = static_cast<Byte>(rop >> 16);
  // Does the operation read the source?
  const bool usesSource = kind != BlitKind::Rop || ((idx >> 2) & 0x33) != (idx & 0x33);
  if (usesSource && (!image || image->isNull())) return;
  const QPoint a = ToPixel(dest.topLeft());
  const QPoint b = ToPixel(QPointF(dest.x() + dest.width(), dest.y() + dest.height()));
  if (a.x() == b.x() || a.y() == b.y()) return;
  // The corners may come in either order when the picture is mirrored. They are sorted for the box
  // only; a and b keep their order so that dw and dh carry the sign. QRect includes its last
  // pixel, hence the -1.
  const QRect box(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                  QPoint(std::max(a.x(), b.x()) - 1, std::max(a.y(), b.y()) - 1));
  const QRegion region = EffectiveClip() & QRegion(box);
  const QRect bounds = region.boundingRect();
  if (region.isEmpty() || !Spend(int64_t{bounds.width()} * bounds.height())) return;
  const PaintSource pattern = BrushSource(S().brush);
  const double dw = b.x() - a.x(), dh = b.y() - a.y();
  // The meaning of extra depends on kind: a colour to leave out for Transparent; for Alpha, the
  // constant alpha in bits 16 to 23 and the source alpha flag in bit 24.
  const QRgb transparent = FromColorRef(extra) & 0xFFFFFFu;
  const int sca = (extra >> 16) & 0xFF;
  const bool srcAlpha = ((extra >> 24) & 1) != 0;
  QImage& work = *setup_.work;
  const QPoint o = setup_.workOrigin;
  for (const QRect& r : region) {
    for (int y = r.top(); y <= r.bottom(); ++y) {
      QRgb* line = reinterpret_cast<QRgb*>(work.scanLine(y - o.y()));
      int sy = 0;
      if (usesSource) {
        // Nearest source pixel; a negative extent on either side mirrors.
        const double fy = std::floor(src.y() + (y + 0.5 - a.y()) / dh * src.height());
        if (!(fy >= 0 && fy < image->height())) continue;
        sy = static_cast<int>(fy);
      }
      const QRgb* srcLine = usesSource ? reinterpret_cast<const QRgb*>(image->constScanLine(sy)) : nullptr;
      for (int x = r.left(); x <= r.right(); ++x) {
        QRgb s = 0;
        if (usesSource) {
          const double fx = std::floor(src.x() + (x + 0.5 - a.x()) / dw * src.width());
          if (!(fx >= 0 && fx < image->width())) continue;
          s = srcLine[static_cast<int>(fx)];
        }
        QRgb& d = line[x - o.x()];
        switch (kind) {
          case BlitKind::Rop: {
            if (idx == 0xCC) {
              d = s | 0xFF000000u;
              break;
            }
            // Starts at zero, so the pattern counts as black wherever At does not set it.
            QRgb p = 0;
            pattern.At(x, y, p);
            d = Rop3(idx, p, s, d);
            break;
          }
          case BlitKind::Transparent:
            if ((s & 0xFFFFFFu) != transparent) d = s | 0xFF000000u;
            break;
          case BlitKind::Alpha: {
            // AlphaBlend: source pixels carrying alpha are premultiplied; the constant alpha scales both.
            const int sa = srcAlpha ? qAlpha(s) * sca / 255 : sca;
            // The source term is scaled by the constant alpha alone, as its own alpha is already
            // in it. With sca 255, alpha 128, source 100 and destination 200 this gives 100 + 99 =
            // 199. The clamp catches sources whose colours exceed their alpha.
            auto mix = [&](int sc, int dc) {
              return std::clamp(sc * sca / 255 + dc * (255 - sa) / 255, 0, 255);
            };
            d = qRgb(mix(qRed(s), qRed(d)), mix(qGreen(s), qGreen(d)), mix(qBlue(s), qBlue(d)));
            break;
          }
        }
      }
    }
  }
}

}  // namespace mf
