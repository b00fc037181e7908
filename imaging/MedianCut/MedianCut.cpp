/*
 * Reduces a 24-bit picture to at most 256 colours in two passes over its pixels. The first pass
 * counts each pixel into a histogram cell; BuildPalette then turns the cells into colours, splits
 * them recursively into boxes and writes one palette entry per final box; the second pass looks up
 * each pixel's cell in the resulting index table. BuildPalette reorders the cells and overwrites
 * their sums, so it runs once per object, after all counting.
 */
#include "imaging/MedianCut/MedianCut.h"

#include <algorithm>
#include <memory>
#include <utility>

// The axis weights must compare as Extended does; fast-math would let the compiler reassociate them.
#if defined(__FAST_MATH__)
#error "build this unit without fast-math"
#endif

namespace {
// Where the assertions of this unit have always pointed; callers and logs know these texts.
constexpr const char* kAssertSource = "common\\MedianCut";
}  // namespace

// The number must travel with the cell, because splitting moves cells away from their histogram
// position.
TMedianCut::TMedianCut() : cells_(kCellCount), indexTable_(kCellCount, 0) {
  for (Integer i = 0; i < kCellCount; ++i) cells_[i].cellNumber = static_cast<Cardinal>(i);
}

TMedianCut::~TMedianCut() = default;

// bits must not be negative: SplitBox counts its depth up from 0 until it equals bits.
void TMedianCut::BuildPalette(Integer bits, bool dropEmpty) {
  bits = std::min(bits, kMaxBits);
  for (TCell& c : cells_) {
    const UInt64 r = (c.cellNumber >> 11) & 0x3F, g = (c.cellNumber >> 5) & 0x3F, b = c.cellNumber & 0x1F;
    if (c.count > 0) {
      // The mean of the dropped low bits is put back on the cell's base: reds 129 and 130 share
      // base 128 and sum to 1 + 2 = 3, so the cell becomes 3 / 2 + 128 = 129. An empty cell takes
      // its middle instead.
      c.r = c.r / c.count + 4 * r;
      c.g = c.g / c.count + 4 * g;
      c.b = c.b / c.count + 8 * b;
    } else {
      c.r = 4 * r + 2;
      c.g = 4 * g + 2;
      c.b = 8 * b + 4;
    }
  }
  paletteCount_ = 0;
  Integer n = kCellCount;
  if (dropEmpty) {
    n = 0;
    // Counted cells gather at the front; n never passes k, so no cell is skipped.
    for (Integer k = 0; k < kCellCount; ++k)
      if (cells_[k].count > 0) std::swap(cells_[n++], cells_[k]);
  }
  SplitBox(0, n, bits, 0);
  std::fill(indexTable_.begin(), indexTable_.end(), Byte{0});
  for (Integer k = 0; k < n; ++k)
    indexTable_[cells_[k].cellNumber] = static_cast<Byte>(cells_[k].paletteIndex);
}

// Works on the half-open range [first, last) and reorders only the cells inside it, so the boxes
// stay contiguous.
void TMedianCut::SplitBox(Integer first, Integer last, Integer bits, Integer depth) {
  if (first == last) return;
  UInt64 m = 0, sr = 0, sg = 0, sb = 0;
  Byte minR = 255, minG = 255, minB = 255, maxR = 0, maxG = 0, maxB = 0;
  for (Integer k = first; k < last; ++k) {
    const TCell& c = cells_[k];
    const Byte r = static_cast<Byte>(c.r), g = static_cast<Byte>(c.g), b = static_cast<Byte>(c.b);
    m += c.count;
    sr += c.count * r;
    sg += c.count * g;
    sb += c.count * b;
    minR = std::min(minR, r), maxR = std::max(maxR, r);
    minG = std::min(minG, g), maxG = std::max(maxG, g);
    minB = std::min(minB, b), maxB = std::max(maxB, b);
  }
  UInt64 meanR, meanG, meanB;
  if (m > 0) {
    meanR = sr / m, meanG = sg / m, meanB = sb / m;
  } else {
    // Only empty cells in the range (possible without dropping them): the plain mean of their colours.
    UInt64 pr = 0, pg = 0, pb = 0;
    for (Integer k = first; k < last; ++k) pr += cells_[k].r, pg += cells_[k].g, pb += cells_[k].b;
    const UInt64 count = static_cast<UInt64>(last - first);
    meanR = pr / count, meanG = pg / count, meanB = pb / count;
  }

  // A box of a single colour is handed down whole until the depth is reached, so it still yields
  // just one entry.
  if (depth == bits || m == 0) {
    const Integer index = paletteCount_;
    palette_[index] = {static_cast<Byte>(meanB), static_cast<Byte>(meanG), static_cast<Byte>(meanR), 0};
    for (Integer k = first; k < last; ++k) cells_[k].paletteIndex = static_cast<Word>(index);
    ++paletteCount_;
    return;
  }

  // The weights are Extended: an exact tie such as green 45 against blue 63 must stay a tie (double
  // arithmetic would make 45 x 1.4 fall short of 63).
  const Extended wr = (maxR - minR) * 1.2L, wg = (maxG - minG) * 1.4L, wb = (maxB - minB) * 1.0L;
  UInt64 TCell::*axis;
  UInt64 mean;
  // On a tie red goes before green, and green before blue.
  if (!(wg > wr) && !(wb > wr))
    axis = &TCell::r, mean = meanR;
  else if (!(wb > wg))
    axis = &TCell::g, mean = meanG;
  else
    axis = &TCell::b, mean = meanB;

  // Cells up to the mean move to the front, the others to the back. The mean is rounded down but
  // never below the smallest value, so the front part has at least one cell; the back part is
  // empty when all values are equal.
  Integer i = first, j = last;
  for (;;) {
    while (i < j && cells_[i].*axis <= mean) ++i;
    while (j > i && cells_[j - 1].*axis > mean) --j;
    if (i >= j) break;
    std::swap(cells_[i], cells_[j - 1]);
  }
  // The order of these two calls decides the palette order: the upper part gets the lower indices.
  SplitBox(i, last, bits, depth + 1);
  SplitBox(first, i, bits, depth + 1);
}

HPALETTE TMedianCut::MakePaletteHandle() const {
  std::vector<TPaletteEntry> entries(static_cast<size_t>(paletteCount_));
  for (Integer k = 0; k < paletteCount_; ++k)
    entries[k] = {palette_[k].rgbRed, palette_[k].rgbGreen, palette_[k].rgbBlue, 0};
  return CreatePalette(entries);
}

// Rows of a pf24bit bitmap store blue, green, red, hence p[2] for red. The caller owns the
// returned bitmap.
TBitmap* MedianCutQuantize(TBitmap* bitmap, Integer bits) {
  if (bits < 0) RaiseAssertionFailed(kAssertSource, 160);
  if (!bitmap || bitmap->PixelFormat() != pf24bit) RaiseAssertionFailed(kAssertSource, 161);

  auto cut = std::make_unique<TMedianCut>();
  const Integer width = bitmap->GetWidth(), height = bitmap->GetHeight();
  for (Integer y = 0; y < height; ++y) {
    const Byte* p = bitmap->ConstScanLine(y);
    for (Integer x = 0; x < width; ++x, p += 3)
      cut->CountColor(static_cast<Cardinal>(p[2]) << 16 | static_cast<Cardinal>(p[1]) << 8 | p[0]);
  }
  cut->BuildPalette(bits, true);

  auto result = std::make_unique<TBitmap>();
  result->SetPixelFormat(pf8bit);
  result->SetSize(width, height);
  result->SetPalette(cut->MakePaletteHandle());
  for (Integer y = 0; y < height; ++y) {
    const Byte* p = bitmap->ConstScanLine(y);
    Byte* q = result->ScanLine(y);
    for (Integer x = 0; x < width; ++x, p += 3)
      q[x] = cut->ColorIndex(static_cast<Cardinal>(p[2]) << 16 | static_cast<Cardinal>(p[1]) << 8 | p[0]);
  }
  return result.release();
}
