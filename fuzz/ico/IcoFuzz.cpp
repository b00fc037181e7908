// The icon reader over arbitrary bytes, then a draw of what it read.
#include <cstdint>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Icon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    TReadOnlyMemoryStream s(data, static_cast<Int64>(size));
    TIcon icon;
    icon.LoadFromStream(s);
    TBitmap target(16, 16, pf24bit);
    target.Canvas().StretchDraw({0, 0, 16, 16}, &icon);
  } catch (const Exception&) {
  }
  return 0;
}
