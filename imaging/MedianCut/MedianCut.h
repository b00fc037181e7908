#pragma once
// Median-cut colour reduction of 24-bit bitmaps to 8-bit paletted ones, for GIF saving. Colours are
// counted in a flat histogram of 2^17 cells (6 bits red, 6 green, 5 blue); boxes of cells are split at
// their count-weighted mean on the widest weighted axis, upper part first.

#include <vector>

#include "platform/core/Object.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Palette.h"

class TMedianCut : public TObject {
 public:
  static constexpr Integer kCellCount = 1 << 17;
  static constexpr Integer kMaxBits = 8;  // the palette has room for 256 entries

  TMedianCut();
  ~TMedianCut() override;
  TMedianCut(const TMedianCut&) = delete;
  TMedianCut& operator=(const TMedianCut&) = delete;

  // color = R shl 16 or G shl 8 or B.
  static constexpr Cardinal CellOf(Cardinal color) {
    return ((color >> 18) & 0x3F) << 11 | ((color >> 10) & 0x3F) << 5 | ((color >> 3) & 0x1F);
  }

  void CountColor(Cardinal color) {
    TCell& c = cells_[CellOf(color)];
    ++c.count;
    c.r += (color >> 16) & 3;
    c.g += (color >> 8) & 3;
    c.b += color & 7;
  }

  // Bits above 8 are taken as 8.
  void BuildPalette(Integer bits, bool dropEmpty);
  Byte ColorIndex(Cardinal color) const { return indexTable_[CellOf(color)]; }
  // A new palette handle with PaletteCount entries; the caller owns it.
  HPALETTE MakePaletteHandle() const;

  Integer PaletteCount() const { return paletteCount_; }
  const TRGBQuad* Palette() const { return palette_; }

 private:
  struct TCell {
    Word paletteIndex = 0;
    Cardinal cellNumber = 0;
    // 64-bit so that a huge image cannot wrap a cell's count or its sums of low bits.
    UInt64 count = 0;
    UInt64 r = 0, g = 0, b = 0;  // sums of the dropped low bits; the cell's colour after BuildPalette
  };

  void SplitBox(Integer first, Integer last, Integer bits, Integer depth);

  std::vector<TCell> cells_;
  std::vector<Byte> indexTable_;
  Integer paletteCount_ = 0;
  TRGBQuad palette_[256] = {};
};

// A new pf8bit bitmap of the source's size whose palette holds at most 2^Bits colours (Bits 0..8; above 8
// counts as 8). The source must be pf24bit and Bits not negative, else EAssertionFailed.
TBitmap* MedianCutQuantize(TBitmap* bitmap, Integer bits);
