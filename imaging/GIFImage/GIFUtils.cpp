#include <algorithm>
#include <atomic>

#include "imaging/GIFImage/GIFTypes.h"

std::string GIFVersionText(TGIFVersion v) {
  static const char kTable[] = "87a89a";
  if (v != gv87a && v != gv89a) return {};
  return std::string(kTable + (v - 1) * 3, 3);
}

void RaiseGIFError(const std::string& message) { throw GIFException(message); }

TGIFWorkCounters& GIFWorkCounters() {
  static TGIFWorkCounters counters;
  return counters;
}

HPALETTE Create6x6x6Palette() {
  std::vector<TPaletteEntry> entries(216);
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        entries[36 * r + 6 * g + b] = {static_cast<Byte>(r * 51), static_cast<Byte>(g * 51),
                                       static_cast<Byte>(b * 51), 0};
  return CreatePalette(entries);
}

Cardinal AlignedRowBytes(Cardinal width, Cardinal bits, Cardinal alignment) {
  return ((width * bits + alignment - 1) & ~(alignment - 1)) / 8;
}

Integer BitsForColorCount(Integer count) {
  if (count <= 0) return 0;
  Integer bits = 1;
  while ((Integer{1} << bits) < count) ++bits;
  return bits;
}

void PutByte(TStream& stream, Byte value) { stream.WriteBuffer(&value, 1); }

bool GetByte(TStream& stream, Byte& value) { return stream.Read(&value, 1) == 1; }

void ReadExact(TStream& stream, void* buffer, Int64 count) {
  Byte* p = static_cast<Byte*>(buffer);
  while (count > 0) {
    const Int64 n = stream.Read(p, count);
    if (n <= 0) RaiseGIFError(gifmsg::kPrematureEnd);
    p += n;
    count -= n;
  }
}

void SkipBytes(TStream& stream, Int64 count) {
  if (count <= 0) return;
  stream.Seek(std::min(count, stream.Remaining()), soCurrent);
}

void WriteTextSubBlocks(TStream& stream, const TGIFStrings& strings) {
  for (const std::string& s : strings) {
    size_t at = 0;
    while (at < s.size()) {
      const size_t n = std::min<size_t>(255, s.size() - at);
      PutByte(stream, static_cast<Byte>(n));
      stream.WriteBuffer(s.data() + at, static_cast<Int64>(n));
      at += n;
    }
  }
  PutByte(stream, 0);
}

void ReadTextSubBlocks(TStream& stream, TGIFStrings& strings) {
  strings.clear();
  Byte size;
  while (GetByte(stream, size) && size != 0) {
    std::string s(size, '\0');
    ReadExact(stream, s.data(), size);
    strings.push_back(std::move(s));
  }
}

TPixelFormat GetBitmapPixelFormat(const TBitmap& bitmap) { return bitmap.PixelFormat(); }

void SetBitmapPixelFormat(TBitmap& bitmap, TPixelFormat pf) { bitmap.SetPixelFormat(pf); }

namespace {
std::atomic<bool> g_screenPaletted{false};
}

bool GIFScreenIsPaletted() { return g_screenPaletted.load(); }
void SetGIFScreenIsPaletted(bool value) { g_screenPaletted.store(value); }
