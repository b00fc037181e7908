/*
 * Copies bitmap pixels out through ScanLine into plain vectors, which tests can compare whole.
 */
#include "tests/imaging/nstretchf/PixelRows.h"

#include <gtest/gtest.h>

namespace nstretchf_test {

std::vector<int> Values(const TBitmap& b) {
  std::vector<int> out;
  const bool vertical = b.GetWidth() == 1;
  const Integer n = vertical ? b.GetHeight() : b.GetWidth();
  for (Integer i = 0; i < n; ++i) {
    const Byte* p = vertical ? b.ScanLine(i) : b.ScanLine(0) + 3 * i;
    EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]) << "channels differ at " << i;
    out.push_back(p[0]);
  }
  return out;
}

std::vector<Byte> PixelBytes(const TBitmap& b) {
  std::vector<Byte> out;
  // Counts just the visible pixels, so bytes that pad a row stay out: 13 pixels of 24 bits give
  // 39.
  const size_t n = static_cast<size_t>(b.GetWidth()) * b.BitsPerPixel() / 8;
  for (Integer y = 0; y < b.GetHeight(); ++y) out.insert(out.end(), b.ScanLine(y), b.ScanLine(y) + n);
  return out;
}

}  // namespace nstretchf_test
