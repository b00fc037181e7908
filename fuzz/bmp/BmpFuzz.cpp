/*
 * Feeds arbitrary bytes to the bitmap and icon readers and draws some of what loads. Input
 * starting with "BM" goes whole to three bitmap classes in turn; otherwise the first byte picks
 * the clipboard DIB or the icon reader for the rest. A thrown Exception counts as a refusal.
 */
#include <cstdint>
#include <cstring>

#include "imaging/BigBitmap/BigBitmap.h"
#include "imaging/BigBitmap/BitmapEx.h"
#include "platform/graphics/Icon.h"

namespace {

// Copies the bytes because p may be unaligned; the caller checks that enough of them are there.
template <typename T>
T Le(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// RLE lets a few bytes describe a picture up to the reader's cap; keep the fuzzer's memory small.
bool HugeRle(const uint8_t* dib, size_t size) {
  if (size < 20 || Le<uint32_t>(dib) < 40) return false;
  // Widened to 64 bits so that negating the lowest 32-bit value and multiplying cannot overflow.
  // 8192 x 4096 is over the limit of 2^24 pixels, 4096 x 4096 is not.
  const int64_t w = Le<int32_t>(dib + 4), h = Le<int32_t>(dib + 8);
  const uint32_t compression = Le<uint32_t>(dib + 16);
  return (compression == 1 || compression == 2) && (w < 0 ? -w : w) * (h < 0 ? -h : h) > (int64_t{1} << 24);
}

void Exercise(TBigBitmap& big) {
  if (big.Empty()) return;
  TBitmap target(64, 48, pf24bit);
  big.SetDrawMode(bbdmSampledTiles);
  target.Canvas().StretchDraw({0, 0, 64, 48}, &big);
  CopyRectBigBitmap({60, 40, 0, 0}, target.Canvas(), {0, 0, big.Width(), big.Height()}, big);
  TMemoryStream out;
  big.SaveToStream(out);
  big.GetScanline(big.Height() - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  try {
    if (data[0] == 'B' && data[1] == 'M') {
      if (size >= 14 && HugeRle(data + 14, size - 14)) return 0;
      // A try block of its own, so that a refusal here still lets the next reader see the same
      // bytes.
      try {
        TReadOnlyMemoryStream s(data, static_cast<Int64>(size));
        TBitmapEx ex;
        ex.LoadFromStream(s);
        TBitmap target(32, 32, pf24bit);
        target.Canvas().StretchDraw({31, 31, -1, -1}, &ex);
      } catch (const Exception&) {
      }
      try {
        TReadOnlyMemoryStream s(data, static_cast<Int64>(size));
        TBigBitmap big;
        big.LoadFromStream(s);
        Exercise(big);
      } catch (const Exception&) {
      }
      TReadOnlyMemoryStream s(data, static_cast<Int64>(size));
      TBitmap plain;
      plain.LoadFromStream(s);
      return 0;
    }
    const TClipboardData block(data + 1, data + size);
    // A 'B' not followed by 'M' is 66, remainder 0, and so goes to the DIB readers.
    switch (data[0] % 3) {
      case 0: {
        if (HugeRle(block.data(), block.size())) return 0;
        try {
          TBigBitmap big;
          big.LoadFromClipboardFormat(CF_DIB, block, nullptr);
          Exercise(big);
        } catch (const Exception&) {
        }
        TBitmap plain;
        plain.LoadFromClipboardFormat(CF_DIB, block, nullptr);
        break;
      }
      default: {
        TReadOnlyMemoryStream s(block.data(), static_cast<Int64>(block.size()));
        TIcon icon;
        icon.LoadFromStream(s);
        TBitmap target(16, 16, pf24bit);
        target.Canvas().Draw(0, 0, &icon);
        break;
      }
    }
  } catch (const Exception&) {
  }
  return 0;
}
