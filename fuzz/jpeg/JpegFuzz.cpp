// The JPEG holder over arbitrary bytes: header read, then a decode at the scale and colour mode the
// last byte chooses (the error path of a damaged grey or CMYK file included).
#include <cstdint>

#include "platform/graphics/JpegImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[size - 1];
  try {
    TReadOnlyMemoryStream s(data, static_cast<Int64>(size));
    TJPEGImage j;
    j.LoadFromStream(s);
    j.SetScale(static_cast<TJPEGScale>(mode & 3));
    j.Grayscale = (mode & 4) != 0;
    j.Performance = (mode & 8) ? jpBestSpeed : jpBestQuality;
    // Keep the fuzzer's memory small: a few bytes can claim a picture up to the pixel limit.
    if (Int64{j.Width()} * j.Height() > (Int64{1} << 22)) return 0;
    j.DIBNeeded();
  } catch (const Exception&) {
  }
  return 0;
}
