/*
 * Gives the GIF code its byte-level stream access, its packed string list and small size and
 * palette calculations. Text travels as sub-blocks: reading appends each block to the list as a
 * length-prefixed record, and writing walks the list with its iterator and splits long strings.
 * Data that runs out inside a block raises GIFException. The work counters and the paletted-screen
 * flag are shared by the whole process.
 */
#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>

#include "imaging/GIFImage/GIFTypes.h"
#include "platform/core/StopRequest.h"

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
  // alignment counts bits and must be a power of two for the mask to work. A row of 10 pixels at 4
  // bits, aligned to 32: 40 + 31 = 71, masked to 64, gives 8 bytes.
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

TGIFStrings::const_iterator::const_iterator(const char* at, const char* end) : at_(at), end_(end) {
  Decode();
}

void TGIFStrings::const_iterator::Decode() {
  if (at_ == end_) {
    current_ = {};
    return;
  }
  size_t length = 0;
  const char* p = at_;
  for (int shift = 0; p != end_; shift += 7) {
    const auto b = static_cast<unsigned char>(*p++);
    length |= static_cast<size_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) break;
  }
  current_ = std::string_view(p, std::min<size_t>(length, static_cast<size_t>(end_ - p)));
}

TGIFStrings::const_iterator& TGIFStrings::const_iterator::operator++() {
  // The current view ends where the next record's length begins. At the end the view is null, so
  // an end iterator must not be advanced.
  at_ = current_.data() + current_.size();
  Decode();
  return *this;
}

TGIFStrings::TGIFStrings(std::initializer_list<std::string_view> items) {
  for (std::string_view s : items) push_back(s);
}

size_t TGIFStrings::size() const { return static_cast<size_t>(std::distance(begin(), end())); }

char* TGIFStrings::Append(size_t count) {
  size_t n = count;
  do {
    // A count of 300 is stored as 0xAC 0x02: the low seven bits 0x2C with the high bit set, then
    // 2. The loop runs at least once, so an empty string still stores a zero byte.
    bytes_.push_back(static_cast<char>((n & 0x7F) | (n > 0x7F ? 0x80 : 0)));
    n >>= 7;
  } while (n != 0);
  const size_t at = bytes_.size();
  bytes_.resize(at + count);
  // Valid until the list next changes, since growth may move the buffer.
  return bytes_.data() + at;
}

void TGIFStrings::push_back(std::string_view text) {
  char* to = Append(text.size());
  if (!text.empty()) std::memcpy(to, text.data(), text.size());
}

void WriteTextSubBlocks(TStream& stream, const TGIFStrings& strings) {
  for (std::string_view s : strings) {
    size_t at = 0;
    // A 300-byte string goes out as blocks of 255 and 45 and reads back as two strings. An empty
    // one writes nothing, because a zero size would end the chain.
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
  // A stream that ends where a size byte is due closes the chain without an error, just as a zero
  // size does.
  for (size_t blocks = 1; GetByte(stream, size) && size != 0; ++blocks) {
    if ((blocks & 4095) == 0) CheckStopRequest();
    ReadExact(stream, strings.Append(size), size);
  }
}

TPixelFormat GetBitmapPixelFormat(const TBitmap& bitmap) { return bitmap.PixelFormat(); }

void SetBitmapPixelFormat(TBitmap& bitmap, TPixelFormat pf) { bitmap.SetPixelFormat(pf); }

namespace {
std::atomic<bool> g_screenPaletted{false};
}

bool GIFScreenIsPaletted() { return g_screenPaletted.load(); }
void SetGIFScreenIsPaletted(bool value) { g_screenPaletted.store(value); }
