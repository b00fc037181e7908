// The clipboard's device-independent bitmap over arbitrary bytes, read as the plain bitmap takes it.
#include <cstdint>

#include "platform/graphics/Bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const TClipboardData block(data, data + size);
    TBitmap b;
    b.LoadFromClipboardFormat(CF_DIB, block, nullptr);
    if (!b.Empty()) b.SetPixelFormat(pf24bit);
  } catch (const Exception&) {
  }
  return 0;
}
