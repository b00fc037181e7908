#pragma once
// Row access to device-independent pixels of any layout, in colours 0x00RRGGBB. The blitter reads a
// bitmap and a caller's DIB memory through the same view.

#include <unordered_map>
#include <vector>

#include "platform/graphics/Bitmap.h"

struct TPixelRows {
  Byte* top = nullptr;  // the top row
  Int64 stride = 0;     // from one row to the one below it; negative for bottom-up memory
  Integer width = 0, height = 0;
  int bits = 24;                                          // 1, 4, 8, 16, 24, 32
  DWORD masks[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};  // 16 and 32 bits
  const TRGBQuad* colors = nullptr;
  int colorCount = 0;

  Byte* Row(Integer y) const { return top + y * stride; }
  bool Valid() const { return top && width > 0 && height > 0; }
};

// COLORREF (0x00BBGGRR) to the pixel colour order used here (0x00RRGGBB) and back.
inline DWORD ColorRefToPixel(DWORD c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
inline DWORD PixelToColorRef(DWORD c) { return ColorRefToPixel(c); }

// The view of a bitmap to write into (empty when the bitmap is); pixels shared with a copy are copied
// first.
TPixelRows RowsOfBitmap(TBitmap& bitmap);
// The view of a bitmap to read from: never copies, and must not be written through.
TPixelRows ReadRowsOfBitmap(const TBitmap& bitmap);
// The view of DIB memory described by a BITMAPINFOHEADER and the colour table or masks after it; false
// for a layout the blitter cannot read (compressed, odd bit count).
struct BITMAPINFO;
bool RowsOfDib(const BITMAPINFO* info, const void* bits, TPixelRows& out);

// Colour of pixel x of a row.
DWORD ReadPixel(const TPixelRows& rows, const Byte* row, Integer x);
// Colours of pixels of rows of one layout. An 8-bit layout's colours are looked up once for all rows, not
// for every row: a tall narrow picture would otherwise cost its colour table per pixel.
class TPixelReader {
 public:
  explicit TPixelReader(const TPixelRows& rows);
  // Colours of the pixels xs[0..n) of row y.
  void Read(Integer y, const Integer* xs, Integer n, DWORD* out) const;
  // The colour of every value of an 8-bit layout.
  const DWORD* Colors8() const { return table_; }

 private:
  const TPixelRows& rows_;
  DWORD table_[256] = {};
};

// Turns colours into the raw values of a layout (the nearest colour-table entry for indexed layouts,
// remembered per colour) and stores them.
class TPixelEncoder {
 public:
  explicit TPixelEncoder(const TPixelRows& rows);
  DWORD Encode(DWORD rgb);
  void Put(Byte* row, Integer x, DWORD raw) const;

 private:
  const TPixelRows& rows_;
  std::unordered_map<DWORD, DWORD> cache_;
  int shifts_[3] = {0, 0, 0}, widths_[3] = {0, 0, 0};
};
