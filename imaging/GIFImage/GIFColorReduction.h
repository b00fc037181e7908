#pragma once
// Colour reduction to 8-bit palettes: row access to bitmaps, colour lookups, error-diffusion engines, an
// octree quantiser, fixed palettes and ApplyColorReduction, which combines them.

#include <memory>
#include <vector>

#include "imaging/GIFImage/GIFTypes.h"
#include "platform/core/Object.h"
#include "platform/graphics/Bitmap.h"

// Row access to a bitmap in one pixel format.
class TDIB : public TObject {
 public:
  TDIB(TBitmap& bitmap, TPixelFormat pixelFormat) : bitmap_(bitmap), pixelFormat_(pixelFormat) {}
  // Address of the pixels of row Row, counted from the top.
  virtual Byte* RowPointer(Integer row) = 0;
  TBitmap& Bitmap() const { return bitmap_; }
  TPixelFormat PixelFormat() const { return pixelFormat_; }

 protected:
  TBitmap& bitmap_;
  TPixelFormat pixelFormat_;
};

// Converts the caller's bitmap to the requested format in place and gives its rows.
class TDIBReader : public TDIB {
 public:
  TDIBReader(TBitmap& bitmap, TPixelFormat pixelFormat);
  Byte* RowPointer(Integer row) override;
};

// Builds an 8- or 24-bit DIB in memory on first row access and gives it to the bitmap at the end
// (UpdateBitmap, or the destructor when nobody called it).
class TDIBWriter : public TDIB {
 public:
  TDIBWriter(TBitmap& bitmap, TPixelFormat pixelFormat, Integer width, Integer height, HPALETTE palette);
  ~TDIBWriter() override;
  Byte* RowPointer(Integer row) override;
  void AllocateDIB();
  void UpdateBitmap();
  Integer Width() const { return width_; }
  Integer Height() const { return height_; }

 private:
  Integer width_, height_;
  HPALETTE palette_;
  std::vector<TRGBQuad> colorTable_;
  TBitmap built_;  // the rows until the bitmap takes them
  bool allocated_ = false;
};

// Colour -> palette index.
class TColorLookup : public TObject {
 public:
  explicit TColorLookup(Integer colors) : colors_(colors) {}
  Integer Colors() const { return colors_; }
  virtual Integer MatchColor(Byte r, Byte g, Byte b, Byte& outR, Byte& outG, Byte& outB) = 0;

 protected:
  Integer colors_;
};

class TFastColorLookup : public TColorLookup {
 public:
  explicit TFastColorLookup(HPALETTE palette);
  Integer MatchColor(Byte r, Byte g, Byte b, Byte& outR, Byte& outG, Byte& outB) override;

 private:
  std::vector<TPaletteEntry> entries_;
  std::vector<Word> cache_;  // 32768 cells, 0xFFFF = not yet known
};

class TNetscapeColorLookup : public TColorLookup {
 public:
  TNetscapeColorLookup() : TColorLookup(216) {}
  Integer MatchColor(Byte r, Byte g, Byte b, Byte& outR, Byte& outG, Byte& outB) override;
};

class TGrayScaleLookup : public TColorLookup {
 public:
  TGrayScaleLookup() : TColorLookup(256) {}
  Integer MatchColor(Byte r, Byte g, Byte b, Byte& outR, Byte& outG, Byte& outB) override;
};

class TMonochromeLookup : public TColorLookup {
 public:
  TMonochromeLookup() : TColorLookup(2) {}
  Integer MatchColor(Byte r, Byte g, Byte b, Byte& outR, Byte& outG, Byte& outB) override;
};

// The nearest-colour engine; the ditherers derive from it. Rows are scanned serpentine.
class TDitherEngine : public TObject {
 public:
  TDitherEngine(Integer width, TColorLookup& lookup);
  virtual Integer DitherPixel(Byte r, Byte g, Byte b, Byte& outR, Byte& outG, Byte& outB);
  virtual void AdvanceLine();
  void AdvanceColumn() { column_ += direction_; }
  Integer Direction() const { return direction_; }
  Integer Column() const { return column_; }
  Integer Width() const { return width_; }

 protected:
  TColorLookup& lookup_;
  Integer direction_ = 1;
  Integer column_ = 0;
  Integer width_;
};

class TFloydSteinbergDitherer : public TDitherEngine {
 public:
  TFloydSteinbergDitherer(Integer width, TColorLookup& lookup);
  Integer DitherPixel(Byte r, Byte g, Byte b, Byte& outR, Byte& outG, Byte& outB) override;
  void AdvanceLine() override;

 private:
  std::vector<Integer> errors_[3];
  Integer position_ = 0;
  Integer carry_[3] = {}, below_[3] = {}, belowPrev_[3] = {};
};

// Error diffusion over several rows with a weight table; column c uses entry c + margin of each row.
class TMultiRowDitherer : public TDitherEngine {
 public:
  struct Weight {
    Integer Row, Offset, Value;
  };
  TMultiRowDitherer(Integer width, TColorLookup& lookup, Integer rows, Integer margin, Integer divisor,
                    std::vector<Weight> weights);
  Integer DitherPixel(Byte r, Byte g, Byte b, Byte& outR, Byte& outG, Byte& outB) override;
  void AdvanceLine() override;

 protected:
  Integer rows_, margin_, divisor_;
  std::vector<Weight> weights_;
  // rows_[row][channel] buffers of width + 2 * margin entries.
  std::vector<std::vector<Integer>> buffers_;
};

class T5by3Ditherer : public TMultiRowDitherer {
 public:
  T5by3Ditherer(Integer width, TColorLookup& lookup, Integer divisor, std::vector<Weight> weights)
      : TMultiRowDitherer(width, lookup, 3, 2, divisor, std::move(weights)) {}
};

class TStuckiDitherer : public T5by3Ditherer {
 public:
  TStuckiDitherer(Integer width, TColorLookup& lookup);
};
class TSierraDitherer : public T5by3Ditherer {
 public:
  TSierraDitherer(Integer width, TColorLookup& lookup);
};
class TJaJuNiDitherer : public T5by3Ditherer {
 public:
  TJaJuNiDitherer(Integer width, TColorLookup& lookup);
};
class TSteveArcheDitherer : public TMultiRowDitherer {
 public:
  TSteveArcheDitherer(Integer width, TColorLookup& lookup);
};
class TBurkesDitherer : public TMultiRowDitherer {
 public:
  TBurkesDitherer(Integer width, TColorLookup& lookup);
};

// Fixed palettes (new handles, owned by the caller).
HPALETTE Gray256Palette();
HPALETTE MonochromePalette();
HPALETTE FourGrayPalette();
HPALETTE ScreenHalftonePalette();

// Octree quantiser.
HPALETTE BuildOctreePalette(TDIBReader& reader, Integer colors, Integer colorBits, bool withSystemColors);
HPALETTE BuildOctreePaletteForBitmap(TBitmap& bitmap, Integer colors, Integer colorBits,
                                     bool withSystemColors);

// A new bitmap reduced from Bitmap (which is converted to pf24bit in place). Owned by the caller.
std::unique_ptr<TBitmap> ApplyColorReduction(TBitmap& bitmap, TGIFColorReduction method,
                                             TGIFDitherMode dither, HPALETTE palette, Integer bits);
