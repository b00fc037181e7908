/*
 * Reads a BMP in one of two ways, chosen from its header. Plain uncompressed rows go from the
 * stream straight into the scan lines; RLE, 16-bit and 32-bit data is first loaded whole and
 * converted in place to plain rows. Both paths fill a local bitmap, and exchanging it with this
 * one is the last step.
 */
#include "imaging/BigBitmap/BitmapEx.h"

#include <cstring>

#include "imaging/BigBitmap/DIBUtils.h"

void TBitmapEx::LoadFromStream(TStream& stream) {
  TSepDIB d;
  Int64 pixelBytes;
  LoadDIBHeaderFromStream(d, stream, pixelBytes);
  const bool direct = ReadsRowsDirectly(d.Header);
  if (direct) {
    CheckDIBRowsFit(d.Header, pixelBytes);
  } else {
    ReadDIBBits(d, stream, pixelBytes);
    if (d.Header.biCompression == BI_RLE4)
      Convert4BitRLETo4BitRGB(d, d);
    else if (d.Header.biCompression == BI_RLE8)
      Convert8BitRLETo8BitRGB(d, d);
    // RLE expansion leaves 4 or 8 bits, so this applies only to data that was not RLE.
    if (d.Header.biBitCount == 16 || d.Header.biBitCount == 32) ConvertBitFieldsTo24Bit(d, d);
    CheckDIBBitsLength(d);
  }

  const Integer width = d.Header.biWidth;
  const Integer height = d.Header.biHeight < 0 ? -d.Header.biHeight : d.Header.biHeight;
  TBitmap fresh;
  fresh.SetPixelFormat(BitsToPixelFormat(d.Header.biBitCount));
  fresh.SetSize(width, height);
  fresh.SetPalette(CreatePaletteFromDIB(d));
  if (direct) {
    ReadDIBRows(stream, d.Header, pixelBytes, [&](Integer row) { return fresh.ScanLine(row); });
  } else {
    const Int64 r = DIBRowBytes(width, d.Header.biBitCount);
    const Byte* bits = d.Bits.Data();
    for (Integer f = 0; f < height; ++f) {
      // A positive height means bottom-up storage: with height 3, image row 0 is stored row 2.
      const Int64 stored = d.Header.biHeight < 1 ? f : height - 1 - f;
      std::memcpy(fresh.ScanLine(f), bits + stored * r, static_cast<size_t>(r));
    }
  }
  Exchange(fresh);
}
