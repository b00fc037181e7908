// The thumbnail cache's text-chunk reader over arbitrary bytes.
#include <cstdint>

#include "platform/shell/Thumbnails.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TReadOnlyMemoryStream s(data, static_cast<Int64>(size));
  const auto texts = ReadThumbnailTexts(s);
  size_t total = 0;
  for (const auto& [key, value] : texts) total += key.size() + value.size();
  return total > (size_t{1} << 30) ? 1 : 0;
}
