#pragma once
// The one size rule every decoder applies before it allocates pixels: an image of more pixels than
// this is refused with the message below (each decoder raises it with its own exception class), and no
// buffer is sized from a header's claim beyond what the file's remaining bytes can back.

#include "platform/core/Types.h"

namespace zk {

// 16384 × 16384; at 24 bits that is 768 MiB, the most one viewer should ever hold for one image.
inline constexpr Int64 kMaxImagePixels = Int64{1} << 28;

inline constexpr const char* kImageTooLargeMessage =
    "Image is too large to open (more than 268435456 pixels)";

// True when a width × height image may be decoded: no negative side, the product within the limit. An
// empty image passes; whether it is an error is the decoder's own rule.
inline constexpr bool WithinPixelLimit(Int64 width, Int64 height) {
  return width >= 0 && height >= 0 && width <= kMaxImagePixels && height <= kMaxImagePixels &&
         width * height <= kMaxImagePixels;
}

// The most decoded bytes that `compressedBytes` of input can produce when one input byte yields at most
// `ratio` output bytes (deflate: 1032, LZW: 4096 per 12-bit code). Saturates instead of overflowing.
inline constexpr Int64 BytesBackedBy(Int64 compressedBytes, Int64 ratio) {
  if (compressedBytes <= 0) return 0;
  if (compressedBytes > INT64_MAX / ratio) return INT64_MAX;
  return compressedBytes * ratio;
}

}  // namespace zk
