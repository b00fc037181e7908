#pragma once
// Small 24-bit fixtures for the resampling tests: rows and columns of grey values, random images.

#include <memory>
#include <random>
#include <vector>

#include "platform/graphics/Bitmap.h"

namespace nstretchf_test {

// A pf24bit bitmap of width x height with every byte from `byte(x, y, channel)`.
template <typename F>
std::unique_ptr<TBitmap> MakeBitmap(Integer width, Integer height, F byte) {
  auto b = std::make_unique<TBitmap>(width, height, pf24bit);
  for (Integer y = 0; y < height; ++y)
    for (Integer x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) b->ScanLine(y)[3 * x + c] = static_cast<Byte>(byte(x, y, c));
  return b;
}

// Grey values along one axis: a row (vertical = false) or a column.
inline std::unique_ptr<TBitmap> Line(const std::vector<int>& v, bool vertical) {
  const Integer n = static_cast<Integer>(v.size());
  return MakeBitmap(vertical ? 1 : n, vertical ? n : 1, [&](Integer x, Integer y, int) { return v[x + y]; });
}

// The blue bytes along the bitmap's one row or column; fails the test when the channels differ.
std::vector<int> Values(const TBitmap& b);

inline std::unique_ptr<TBitmap> RandomBitmap(Integer width, Integer height, unsigned seed) {
  std::mt19937 rng(seed);
  return MakeBitmap(width, height, [&](Integer, Integer, int) { return static_cast<int>(rng() & 0xFF); });
}

// Every pixel byte of the visible width, row by row.
std::vector<Byte> PixelBytes(const TBitmap& b);

}  // namespace nstretchf_test
