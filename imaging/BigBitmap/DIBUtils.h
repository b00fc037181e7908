#pragma once
// BMP files read into a plain record (header, colour table, raw pixel bytes) and turned into plain
// rows of 1, 4, 8 or 24 bits: RLE8 and RLE4 expansion, 16- and 32-bit bit-field pixels to 24 bits, and
// a palette from the colour table.

#include <functional>
#include <memory>
#include <vector>

#include "platform/core/Streams.h"
#include "platform/graphics/Gdi.h"
#include "platform/graphics/Palette.h"

ZK_DECLARE_EXCEPTION(EDIBUtilsError, Exception);

// A byte array shared by its copies (copying a TSepDIB shares its pixels); new elements are zero.
class TDynamicByteArray {
 public:
  Int64 Length() const { return length_; }
  // A fresh array of n zero bytes (the old contents stay with the other holders).
  void SetLength(Int64 n);
  // A fresh array of n bytes that the caller fills completely at once.
  void SetLengthForOverwrite(Int64 n);
  Byte* Data() { return data_.get(); }
  const Byte* Data() const { return data_.get(); }

 private:
  std::shared_ptr<Byte[]> data_;
  Int64 length_ = 0;
};

struct TSepDIB {
  TDynamicByteArray Bits;
  BITMAPINFOHEADER Header;
  // With BI_BITFIELDS entries 0..2 hold the red, green and blue masks and the colour table starts at 3.
  TRGBQuad Colors[259] = {};
};

// Reads one BMP file from the stream's position; the stream is left after the pixel bytes.
void LoadDIBFromStream(TSepDIB& dib, TStream& stream);
// All of LoadDIBFromStream but the pixel bytes: Bits stays empty, the stream is left at the pixels and
// pixelBytes is their count (checked against what the stream holds).
void LoadDIBHeaderFromStream(TSepDIB& dib, TStream& stream, Int64& pixelBytes);
// The rest: pixelBytes bytes into Bits.
void ReadDIBBits(TSepDIB& dib, TStream& stream, Int64 pixelBytes);
// The core header and 3-byte colour entries just read (in Header's and Colors' memory) become an info
// header and RGBQUAD entries.
void ConvertCoreHeaderToInfoHeader(TSepDIB& dib);
// A new palette of the colour table; the caller owns it.
HPALETTE CreatePaletteFromDIB(const TSepDIB& dib);
void ConvertBitFieldsTo24Bit(const TSepDIB& source, TSepDIB& dest);
void Convert4BitRLETo4BitRGB(const TSepDIB& source, TSepDIB& dest);
void Convert8BitRLETo8BitRGB(const TSepDIB& source, TSepDIB& dest);
// 2 for 1, 16 for 4, 256 for 8, else 0.
Integer BitCountToColorCount(Integer bitCount);
// The shift that brings the highest set bit of mask to bit 7 (positive: right, negative: left).
Integer MaskTopBitShift(DWORD mask);

// Row bytes of uncompressed rows: ((bitCount * width + 31) div 32) * 4, 64-bit.
Int64 DIBRowBytes(Int64 width, Int64 bitCount);
// Raises EDIBUtilsError when Bits (or pixelBytes) cannot hold |biHeight| rows of the header's row size.
void CheckDIBBitsLength(const TSepDIB& dib);
void CheckDIBRowsFit(const BITMAPINFOHEADER& header, Int64 pixelBytes);
// Uncompressed rows of 1, 4, 8 or 24 bits need no conversion: the readers take them straight from the
// stream into their own rows (rowTarget gives where image row r, 0 = top, goes).
bool ReadsRowsDirectly(const BITMAPINFOHEADER& header);
void ReadDIBRows(TStream& stream, const BITMAPINFOHEADER& header, Int64 pixelBytes,
                 const std::function<Byte*(Integer row)>& rowTarget);
