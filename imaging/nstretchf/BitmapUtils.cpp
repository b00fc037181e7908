/*
 * Builds a new bitmap by asking, for each target pixel, which source pixel belongs there.
 * TransformBitmap gives the result the source's format and palette, gathers row pointers and picks
 * the pixel access for the bit depth; ForEachPixel then calls the mapping and copies the pixel, or
 * writes the fill colour when the position lies outside the source. RotateBitmap runs on this with
 * RotationMapping, which gets the source size and mode through the data pointer.
 */
#include "imaging/nstretchf/BitmapUtils.h"

#include <cstring>

namespace {

// The fill colour as one pixel of the result's format (indexed formats: the nearest table entry).
struct TFillPixel {
  Byte bytes[4] = {};
  Byte index = 0;
};

TFillPixel EncodeFill(const TBitmap& result, TColor fillColor) {
  TFillPixel f;
  const TColor c = ColorToRGB(fillColor);
  const Byte r = GetRValue(static_cast<DWORD>(c)), g = GetGValue(static_cast<DWORD>(c)),
             b = GetBValue(static_cast<DWORD>(c));
  switch (result.PixelFormat()) {
    case pf1bit:
    case pf4bit:
    case pf8bit:
      f.index = static_cast<Byte>(result.NearestColorIndex(c));
      break;
    // Five bits per channel, low byte first: red 255, green 128, blue 0 become 31, 16, 0, so v is
    // 0x7E00 and the bytes are 00 7E.
    case pf15bit: {
      const unsigned v = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
      f.bytes[0] = static_cast<Byte>(v);
      f.bytes[1] = static_cast<Byte>(v >> 8);
      break;
    }
    case pf16bit: {
      const unsigned v = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
      f.bytes[0] = static_cast<Byte>(v);
      f.bytes[1] = static_cast<Byte>(v >> 8);
      break;
    }
    default:
      f.bytes[0] = b;
      f.bytes[1] = g;
      f.bytes[2] = r;
      break;
  }
  return f;
}

// Calls copy(x, y, sx, sy) for source positions inside the source and fill(x, y) for the others.
template <typename Copy, typename Fill>
void ForEachPixel(Integer width, Integer height, Integer sourceWidth, Integer sourceHeight, void* data,
                  TPixelMapping mapping, Copy copy, Fill fill) {
  for (Integer y = 0; y < height; ++y) {
    for (Integer x = 0; x < width; ++x) {
      // Preset to the target position, so a mapping that leaves s alone, as RotationMapping does
      // for modes above 2, refers to the same coordinates in the source.
      TPoint s(x, y);
      mapping(TPoint(x, y), data, s);
      // The row arrays are indexed without further checks, so this test is what keeps a mapping's
      // result inside them.
      if (s.X < 0 || s.X >= sourceWidth || s.Y < 0 || s.Y >= sourceHeight)
        fill(x, y);
      else
        copy(x, y, s.X, s.Y);
    }
  }
}

}  // namespace

std::unique_ptr<TBitmap> TransformBitmap(const TBitmap& source, Integer newWidth, Integer newHeight,
                                         void* data, TColor fillColor, TPixelMapping mapping) {
  const TPixelFormat pf = source.PixelFormat();
  auto result = std::make_unique<TBitmap>(newWidth, newHeight, pf);
  // Indexed pixels are copied as bare numbers, so the result needs the same colours behind them.
  // This comes before EncodeFill, which looks for the fill colour in the result's table.
  if (HPALETTE palette = source.GetPalette()) result->SetPalette(CopyPalette(palette));
  const int bits = source.BitsPerPixel();
  const Integer sw = source.GetWidth(), sh = source.GetHeight();
  if (newWidth <= 0 || newHeight <= 0) return result;
  std::vector<const Byte*> from(static_cast<size_t>(sh));
  std::vector<Byte*> to(static_cast<size_t>(newHeight));
  for (Integer y = 0; y < sh; ++y) from[y] = source.ScanLine(y);
  for (Integer y = 0; y < newHeight; ++y) to[y] = result->ScanLine(y);
  const TFillPixel f = EncodeFill(*result, fillColor);
  switch (bits) {
    case 1: {
      auto put = [&](Integer x, Integer y, Byte bit) {
        Byte& d = to[y][x >> 3];
        // The leftmost pixel is the top bit: x = 10 is byte 1, mask 0x20.
        const Byte mask = static_cast<Byte>(0x80 >> (x & 7));
        d = bit ? (d | mask) : (d & ~mask);
      };
      ForEachPixel(
          newWidth, newHeight, sw, sh, data, mapping,
          [&](Integer x, Integer y, Integer sx, Integer sy) {
            put(x, y, (from[sy][sx >> 3] >> (7 - (sx & 7))) & 1);
          },
          [&](Integer x, Integer y) { put(x, y, f.index & 1); });
      break;
    }
    case 4: {
      auto put = [&](Integer x, Integer y, Byte v) {
        Byte& d = to[y][x >> 1];
        // Even x is the high half of the byte, and the other half is kept: x = 5 changes the low
        // half of byte 2.
        d = (x & 1) ? static_cast<Byte>((d & 0xF0) | v) : static_cast<Byte>((d & 0x0F) | (v << 4));
      };
      ForEachPixel(
          newWidth, newHeight, sw, sh, data, mapping,
          [&](Integer x, Integer y, Integer sx, Integer sy) {
            const Byte s = from[sy][sx >> 1];
            put(x, y, (sx & 1) ? (s & 0x0F) : (s >> 4));
          },
          [&](Integer x, Integer y) { put(x, y, f.index & 0x0F); });
      break;
    }
    case 8:
      ForEachPixel(
          newWidth, newHeight, sw, sh, data, mapping,
          [&](Integer x, Integer y, Integer sx, Integer sy) { to[y][x] = from[sy][sx]; },
          [&](Integer x, Integer y) { to[y][x] = f.index; });
      break;
    case 16:
    case 24:
    case 32: {
      const size_t n = static_cast<size_t>(bits / 8);
      ForEachPixel(
          newWidth, newHeight, sw, sh, data, mapping,
          [&](Integer x, Integer y, Integer sx, Integer sy) {
            std::memcpy(to[y] + n * static_cast<size_t>(x), from[sy] + n * static_cast<size_t>(sx), n);
          },
          [&](Integer x, Integer y) { std::memcpy(to[y] + n * static_cast<size_t>(x), f.bytes, n); });
      break;
    }
    default:
      break;
  }
  return result;
}

// Answers backwards, from target to source. For a source 4 wide and 3 high, target (0, 0) reads
// (0, 2) in mode 0, a clockwise quarter turn; (3, 2) in mode 1, a half turn; and (3, 0) in mode 2,
// a counterclockwise quarter turn.
void RotationMapping(TPoint destPoint, void* data, TPoint& sourcePoint) {
  const auto* r = static_cast<const TRotationData*>(data);
  switch (r->Mode) {
    case 0:
      sourcePoint = TPoint(destPoint.Y, r->Height - 1 - destPoint.X);
      break;
    case 1:
      sourcePoint = TPoint(r->Width - 1 - destPoint.X, r->Height - 1 - destPoint.Y);
      break;
    case 2:
      sourcePoint = TPoint(r->Width - 1 - destPoint.Y, destPoint.X);
      break;
    default:
      break;
  }
}

std::unique_ptr<TBitmap> RotateBitmap(const TBitmap& bitmap, Byte mode) {
  TRotationData data{bitmap.GetWidth(), bitmap.GetHeight(), mode};
  const bool half = mode == 1;
  // Quarter turns swap width and height. Modes 0 to 2 map every target pixel inside the source, so
  // the fill colour 0 does not show for them.
  return TransformBitmap(bitmap, half ? data.Width : data.Height, half ? data.Height : data.Width, &data, 0,
                         RotationMapping);
}
