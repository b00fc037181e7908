// Loads any bytes as a PNG; what loads (fully or in part) is drawn, converted and saved again. The last
// byte chooses the options, so plain PNG files serve as the corpus: bit 0 feeds the loader in small
// pieces, bits 1-2 the bitmap format drawn on, bit 3 a stretched draw, bit 4 a save and reload, bit 5
// mends every chunk CRC first so that mutations reach the decoders behind the CRC checks.
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/pngimage/pngimage.h"
#include "platform/graphics/Canvas.h"

namespace {

class TrickleStream : public TReadOnlyMemoryStream {
 public:
  using TReadOnlyMemoryStream::TReadOnlyMemoryStream;
  Int64 Read(void* buffer, Int64 count) override {
    step_ = step_ % 5 + 1;
    return TReadOnlyMemoryStream::Read(buffer, count < step_ ? count : step_);
  }

 private:
  Int64 step_ = 0;
};

// The unit allows images of up to 2 GiB; the fuzzer cannot afford that many per input.
bool TooLargeForFuzzing(const uint8_t* data, size_t size) {
  if (size < 24 || std::memcmp(data + 12, "IHDR", 4) != 0) return false;
  auto be = [](const uint8_t* p) { return (uint64_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; };
  return be(data + 16) * be(data + 20) > (uint64_t{1} << 22);
}

void MendCrcs(std::vector<uint8_t>& d) {
  size_t at = 8;
  while (at + 12 <= d.size()) {
    const uint64_t len = (uint64_t{d[at]} << 24) | (d[at + 1] << 16) | (d[at + 2] << 8) | d[at + 3];
    if (len > d.size() - at - 12) break;
    const uint32_t crc = static_cast<uint32_t>(crc32(0, d.data() + at + 4, static_cast<uInt>(len + 4)));
    uint8_t* c = d.data() + at + 8 + len;
    c[0] = static_cast<uint8_t>(crc >> 24);
    c[1] = static_cast<uint8_t>(crc >> 16);
    c[2] = static_cast<uint8_t>(crc >> 8);
    c[3] = static_cast<uint8_t>(crc);
    at += 12 + len;
  }
}

void Exercise(TPNGObject& png, uint8_t options) {
  if (png.Empty()) return;
  static const TPixelFormat formats[] = {pf24bit, pf8bit, pf32bit, pf1bit};
  TBitmap target(9, 7, formats[(options >> 1) & 3]);
  const TRect r = (options & 8) ? Rect(8, 6, -3, -2) : Rect(0, 0, png.Width(), png.Height());
  png.Draw(target.Canvas(), r);
  TBitmap copy;
  copy.Assign(&png);
  if (options & 16) {
    TMemoryStream m;
    png.SaveToStream(m);
    m.SetPosition(0);
    TPNGObject again;
    again.LoadFromStream(m);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || TooLargeForFuzzing(data, size)) return 0;
  const uint8_t options = data[size - 1];
  std::vector<uint8_t> mended;
  if (options & 32) {
    mended.assign(data, data + size);
    MendCrcs(mended);
    data = mended.data();
  }
  TPNGObject png;
  try {
    if (options & 1) {
      TrickleStream s(data, static_cast<Int64>(size));
      png.LoadFromStream(s);
    } else {
      TReadOnlyMemoryStream s(data, static_cast<Int64>(size));
      png.LoadFromStream(s);
    }
  } catch (const Exception&) {
  }
  try {
    Exercise(png, options);
  } catch (const Exception&) {
  }
  return 0;
}
