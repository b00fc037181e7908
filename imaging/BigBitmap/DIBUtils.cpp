/*
 * Splits a BMP stream into header, colour table and pixel bytes, and turns the pixels into plain
 * padded rows. The header loader comes first, since it reduces the header variants to one 40-byte
 * form and leaves the stream at the pixels. After it, either ReadDIBRows hands rows directly to
 * the caller or ReadDIBBits loads them for the RLE and bit-field converters. Each converter builds
 * its result in a separate array and writes dest last, so source and dest may be the same record.
 */
#include "imaging/BigBitmap/DIBUtils.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/core/ByteOrder.h"
#include "platform/core/StopRequest.h"
#include "platform/graphics/PixelLimit.h"

namespace {

// Widening comes before the negation because the lowest 32-bit height has no positive 32-bit
// counterpart.
Int64 AbsHeight(const BITMAPINFOHEADER& h) { return h.biHeight < 0 ? -Int64{h.biHeight} : Int64{h.biHeight}; }

void AllocateZeroed(TDynamicByteArray& a, Int64 n) {
  try {
    a.SetLength(n);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory(msg::kOutOfMemory);
  }
}

// The expansion target of an RLE stream: rows of rowBytes, bounds checked by the decoder.
// RLE data can describe far more pixels than it holds: only the pixel limit bounds the output.
void PrepareRleOutput(const TSepDIB& source, Int64 rowBytes, TDynamicByteArray& out, const char* tooBig) {
  // The pixel limit is tested before the multiplication, so a small stream that claims a huge
  // picture is refused before memory is requested.
  UInt64 size;
  if (!zk::WithinPixelLimit(source.Header.biWidth, AbsHeight(source.Header)))
    throw EDIBUtilsError(zk::kImageTooLargeMessage);
  if (!CheckedMul(static_cast<UInt64>(rowBytes), static_cast<UInt64>(AbsHeight(source.Header)), size))
    throw EDIBUtilsError(tooBig);
  AllocateZeroed(out, static_cast<Int64>(size));
}

// Header and colours go through local copies, and the old pixel bytes are released only when
// dest.Bits takes the new array. The header then has to say BI_RGB, because later steps choose
// their path by biCompression.
void FinishRle(const TSepDIB& source, TSepDIB& dest, TDynamicByteArray& out) {
  BITMAPINFOHEADER h = source.Header;
  TRGBQuad colors[259];
  std::memcpy(colors, source.Colors, sizeof colors);
  dest.Header = h;
  std::memcpy(dest.Colors, colors, sizeof colors);
  dest.Bits = out;
  dest.Header.biCompression = BI_RGB;
  dest.Header.biSizeImage = 0;
}

}  // namespace

void TDynamicByteArray::SetLength(Int64 n) {
  if (n < 0) throw ERangeError("Range check error");
  // make_shared value-initialises the array, which is where the zero bytes come from. If the
  // allocation throws, data_ and length_ keep their old values.
  data_ = std::make_shared<Byte[]>(static_cast<size_t>(n));
  length_ = n;
}

void TDynamicByteArray::SetLengthForOverwrite(Int64 n) {
  if (n < 0) throw ERangeError("Range check error");
  // Plain new[] leaves the bytes uninitialised, which spares a zeroing pass over memory that is
  // about to be overwritten.
  data_ = std::shared_ptr<Byte[]>(new Byte[static_cast<size_t>(n)]);
  length_ = n;
}

// Rows are padded to whole 4-byte units: width 3 at 24 bits is 72 bits, (72 + 31) / 32 = 3 units,
// so 12 bytes.
Int64 DIBRowBytes(Int64 width, Int64 bitCount) { return ((bitCount * width + 31) / 32) * 4; }

Integer BitCountToColorCount(Integer bitCount) {
  switch (bitCount) {
    case 1:
      return 2;
    case 4:
      return 16;
    case 8:
      return 256;
    default:
      return 0;
  }
}

// Mask 0x7C00 is halved 7 times to 0xF8 and gives 7; mask 0x001F is doubled 3 times to 0xF8 and
// gives -3. Zero returns early because the doubling loop would never end on it.
Integer MaskTopBitShift(DWORD mask) {
  if (mask == 0) return 0;
  Integer count = 0;
  while (mask >= 256) {
    mask >>= 1;
    ++count;
  }
  while (mask < 128) {
    mask <<= 1;
    --count;
  }
  return count;
}

// The product is formed with an overflow check, so a huge height cannot wrap round to a small
// need. Width 3, height 2 at 24 bits needs 2 * 12 = 24 bytes. pixelBytes must not be negative, as
// the cast would turn it into a very large count.
void CheckDIBRowsFit(const BITMAPINFOHEADER& header, Int64 pixelBytes) {
  UInt64 need;
  const Int64 row = DIBRowBytes(header.biWidth, header.biBitCount);
  if (row < 0 || !CheckedMul(static_cast<UInt64>(row), static_cast<UInt64>(AbsHeight(header)), need) ||
      need > static_cast<UInt64>(pixelBytes))
    throw EDIBUtilsError("LoadDIBFromStream: Pixel Data Too Short");
}

void CheckDIBBitsLength(const TSepDIB& dib) { CheckDIBRowsFit(dib.Header, dib.Bits.Length()); }

// Uncompressed 16- and 32-bit rows are left out because they still have to go through
// ConvertBitFieldsTo24Bit.
bool ReadsRowsDirectly(const BITMAPINFOHEADER& header) {
  const Word bits = header.biBitCount;
  return header.biCompression == BI_RGB && (bits == 1 || bits == 4 || bits == 8 || bits == 24);
}

void ReadDIBRows(TStream& stream, const BITMAPINFOHEADER& header, Int64 pixelBytes,
                 const std::function<Byte*(Integer row)>& rowTarget) {
  CheckDIBRowsFit(header, pixelBytes);
  const Int64 rowBytes = DIBRowBytes(header.biWidth, header.biBitCount);
  const Int64 height = AbsHeight(header);
  for (Int64 k = 0; k < height; ++k) {
    // The stream is read strictly forward, so the target row moves instead: with height 3, a
    // bottom-up file delivers rows 2, 1, 0 and a top-down file 0, 1, 2.
    const Int64 row = header.biHeight < 0 ? k : height - 1 - k;
    stream.ReadBuffer(rowTarget(static_cast<Integer>(row)), rowBytes);
  }
  // Left after the pixel bytes, as a whole read would leave it.
  stream.Seek(pixelBytes - rowBytes * height, soCurrent);
}

// The core fields are 16 bits wide and its colour entries 3 bytes long, while the results are
// wider and occupy the same memory. Both are therefore copied out before anything is written back.
// With 24 bits there is no colour table and n is 0.
void ConvertCoreHeaderToInfoHeader(TSepDIB& dib) {
  Byte core[12];
  std::memcpy(core, &dib.Header, 12);
  const Word bits = ReadLe<Word>(core + 10);
  const Integer n = BitCountToColorCount(bits);
  Byte entries[3 * 256];
  std::memcpy(entries, dib.Colors, 3 * static_cast<size_t>(n));
  BITMAPINFOHEADER h;
  h.biSize = 40;
  h.biWidth = ReadLe<Word>(core + 4);
  // The 16-bit height is read as unsigned, so a core bitmap is never top-down.
  h.biHeight = ReadLe<Word>(core + 6);
  h.biPlanes = ReadLe<Word>(core + 8);
  h.biBitCount = bits;
  h.biCompression = BI_RGB;
  h.biSizeImage = 0;
  h.biXPelsPerMeter = 3780;
  h.biYPelsPerMeter = 3780;
  h.biClrUsed = static_cast<DWORD>(n);
  h.biClrImportant = 0;
  dib.Header = h;
  std::fill(std::begin(dib.Colors), std::end(dib.Colors), TRGBQuad{});
  for (Integer i = 0; i < n; ++i) dib.Colors[i] = {entries[3 * i], entries[3 * i + 1], entries[3 * i + 2], 0};
}

void LoadDIBHeaderFromStream(TSepDIB& dib, TStream& stream, Int64& pixelBytesOut) {
  const Int64 start = stream.Position();
  Byte fh[14];
  stream.ReadBuffer(fh, 14);
  if (ReadLe<Word>(fh) != 0x4D42) throw EDIBUtilsError("LoadDIBFromStream: File type is invalid");
  const DWORD bfSize = ReadLe<DWORD>(fh + 2), bfOffBits = ReadLe<DWORD>(fh + 10);
  // The pixel count is whatever the file size leaves after the pixel offset: size 118 with offset
  // 54 gives 64 bytes. An offset beyond the size makes it negative and is refused.
  const Int64 pixelBytes = Int64{bfSize} - Int64{bfOffBits};
  if (pixelBytes < 0 || pixelBytes > INT32_MAX) throw ERangeError("Range check error");

  DWORD headerSize;
  stream.ReadBuffer(&headerSize, 4);
  dib.Header.biSize = headerSize;
  std::fill(std::begin(dib.Colors), std::end(dib.Colors), TRGBQuad{});
  Byte* header = reinterpret_cast<Byte*>(&dib.Header);
  if (headerSize >= 40) {
    stream.ReadBuffer(header + 4, 36);
    if (headerSize > 40) {
      // Up to 12 bytes after the 40-byte part go into the mask entries, and the rest of a longer
      // header is skipped: a 56-byte header yields 12 mask bytes and a skip of 4. Without
      // BI_BITFIELDS a colour table then overwrites these entries from 0 on.
      const Int64 masks = std::min<Int64>(headerSize, 52) - 40;
      stream.ReadBuffer(dib.Colors, masks);
      if (headerSize > 52) stream.Seek(Int64{headerSize} - 52, soCurrent);
    }
    const Word bits = dib.Header.biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
      throw EDIBUtilsError("LoadDIBFromStream: Invalid BitCout");
    // Zero used colours stands for the full table of the bit depth, for example 16 entries at 4
    // bits.
    if (dib.Header.biClrUsed == 0) dib.Header.biClrUsed = static_cast<DWORD>(BitCountToColorCount(bits));
    // The cap keeps the reads inside Colors: 12 mask bytes plus 4 * 256 make 1036 bytes, exactly
    // 259 entries. With a 40-byte header the masks follow it and are read together with the table;
    // with a longer header they are already in place, so the table is read from entry 3.
    const Int64 n = std::min<DWORD>(dib.Header.biClrUsed, 256);
    if (dib.Header.biCompression != BI_BITFIELDS)
      stream.ReadBuffer(dib.Colors, 4 * n);
    else if (headerSize == 40)
      stream.ReadBuffer(dib.Colors, 12 + 4 * n);
    else
      stream.ReadBuffer(dib.Colors + 3, 4 * n);
    dib.Header.biClrUsed = std::min<DWORD>(dib.Header.biClrUsed, 256);
    // From here on the record holds a plain info header, whatever length the file had.
    dib.Header.biSize = 40;
  } else if (headerSize == 12) {
    stream.ReadBuffer(header + 4, 8);
    const Word bits = ReadLe<Word>(header + 10);
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24)
      throw EDIBUtilsError("TBigBitmap.LoadFromStream: Invalid BitCount");
    stream.ReadBuffer(dib.Colors, 3 * Int64{BitCountToColorCount(bits)});
    ConvertCoreHeaderToInfoHeader(dib);
  } else {
    throw EDIBUtilsError("LoadDIBFromStream: Invalid Bitmap Header Size");
  }
  // Sizes decide divisions and allocations further on; a picture without pixels is no picture.
  if (dib.Header.biWidth <= 0 || dib.Header.biHeight == 0 || dib.Header.biHeight == INT32_MIN)
    throw EDIBUtilsError("LoadDIBFromStream: Invalid Bitmap Size");
  if (!zk::WithinPixelLimit(dib.Header.biWidth, AbsHeight(dib.Header)))
    throw EDIBUtilsError(zk::kImageTooLargeMessage);

  // The offset counts from where the BMP began, not from the start of the stream, so a BMP
  // embedded in other data loads too. The jump also passes over colour entries beyond 256.
  stream.SetPosition(start + bfOffBits);
  // The file must hold what its size field promises before anything is allocated for it.
  if (pixelBytes > stream.Remaining()) throw EReadError(msg::kReadError);
  pixelBytesOut = pixelBytes;
}

// pixelBytes should be the count from LoadDIBHeaderFromStream, which has already been compared
// with the rest of the stream.
void ReadDIBBits(TSepDIB& dib, TStream& stream, Int64 pixelBytes) {
  try {
    dib.Bits.SetLengthForOverwrite(pixelBytes);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory(msg::kOutOfMemory);
  }
  stream.ReadBuffer(dib.Bits.Data(), pixelBytes);
}

void LoadDIBFromStream(TSepDIB& dib, TStream& stream) {
  Int64 pixelBytes;
  LoadDIBHeaderFromStream(dib, stream, pixelBytes);
  ReadDIBBits(dib, stream, pixelBytes);
}

HPALETTE CreatePaletteFromDIB(const TSepDIB& dib) {
  DWORD n = dib.Header.biClrUsed ? dib.Header.biClrUsed
                                 : static_cast<DWORD>(BitCountToColorCount(dib.Header.biBitCount));
  n = std::min<DWORD>(n, 256);
  // While the header still says BI_BITFIELDS, the first three entries are masks, not colours.
  // ConvertBitFieldsTo24Bit moves the table down and sets BI_RGB, so this works before and after
  // the conversion.
  const int first = dib.Header.biCompression == BI_BITFIELDS ? 3 : 0;
  std::vector<TPaletteEntry> entries(n);
  for (DWORD i = 0; i < n; ++i) {
    const TRGBQuad& q = dib.Colors[first + i];
    entries[i] = {q.rgbRed, q.rgbGreen, q.rgbBlue, 0};
  }
  return CreatePalette(entries);
}

// Each channel is masked out, shifted so that its mask ends at bit 7, and scaled so that a full
// field becomes 255. For mask 0x7C00 and pixel 0x4000 the shift is 7, the value 128 and the top
// 248, so the result is 128 * 255 / 248 = 131.
void ConvertBitFieldsTo24Bit(const TSepDIB& source, TSepDIB& dest) {
  const BITMAPINFOHEADER& h = source.Header;
  const Int64 w = h.biWidth, height = AbsHeight(h);
  const int bits = h.biBitCount;
  const Int64 srcRow = bits == 16 ? ((w * 2 + 3) / 4) * 4 : w * 4;
  const Int64 dstRow = ((w * 3 + 3) / 4) * 4;
  if (w <= 0 || (bits != 16 && bits != 32)) throw EDIBUtilsError("LoadDIBFromStream: Invalid BitCout");
  UInt64 need;
  if (!CheckedMul(static_cast<UInt64>(srcRow), static_cast<UInt64>(height), need) ||
      need > static_cast<UInt64>(source.Bits.Length()))
    throw EDIBUtilsError("LoadDIBFromStream: Pixel Data Too Short");

  DWORD masks[3];
  // Without masks in the file the defaults are 5 bits per channel at 16 bits and 8 per channel at
  // 32 bits.
  if (h.biCompression == BI_RGB) {
    if (bits == 16)
      masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    else
      masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
  } else {
    std::memcpy(masks, source.Colors, 12);
  }
  Integer shift[3];
  DWORD top[3];
  for (int k = 0; k < 3; ++k) {
    // A zero mask would make top zero and the scaling below a division by zero; any other mask
    // gives a top of at least 128.
    if (masks[k] == 0) throw EDIBUtilsError("TBigBitmap.LoadFromStream: Invalid Masks");
    shift[k] = MaskTopBitShift(masks[k]);
    top[k] = shift[k] >= 0 ? masks[k] >> shift[k] : masks[k] << -shift[k];
  }

  TDynamicByteArray out;
  // Zeroed memory also gives the row padding a defined value, since the loop writes only the 3 * w
  // pixel bytes.
  AllocateZeroed(out, dstRow * height);
  const Byte* in = source.Bits.Data();
  Byte* o = out.Data();
  for (Int64 y = 0; y < height; ++y) {
    const Byte* s = in + y * srcRow;
    Byte* d = o + y * dstRow;
    for (Int64 x = 0; x < w; ++x) {
      const DWORD p = bits == 16 ? ReadLe<Word>(s + 2 * x) : ReadLe<DWORD>(s + 4 * x);
      for (int k = 0; k < 3; ++k) {
        const DWORD m = p & masks[k];
        const DWORD v = shift[k] >= 0 ? m >> shift[k] : m << -shift[k];
        // Masks are ordered red, green, blue but a 24-bit pixel stores blue first, so k = 0 goes
        // to byte 2 and k = 2 to byte 0.
        d[3 * x + 2 - k] = static_cast<Byte>((UInt64{v} * 255) / top[k]);
      }
    }
  }
  BITMAPINFOHEADER nh = h;
  TRGBQuad colors[259];
  std::memcpy(colors, source.Colors, sizeof colors);
  if (h.biCompression == BI_BITFIELDS) {
    // The colour table takes the place of the masks, as BI_RGB readers expect it at entry 0. The
    // ranges overlap, hence memmove.
    std::memmove(colors, colors + 3, 256 * sizeof(TRGBQuad));
    std::fill_n(colors + 256, 3, TRGBQuad{});
  }
  nh.biCompression = BI_RGB;
  nh.biBitCount = 24;
  nh.biSizeImage = 0;
  // h refers to source.Header and changes here when dest is the same record, so it must not be
  // used for the old values after this line.
  dest.Header = nh;
  std::memcpy(dest.Colors, colors, sizeof colors);
  dest.Bits = out;
}

// Decodes byte pairs. A non-zero count repeats the value, so 3, 5 writes 5, 5, 5. After a zero
// count, 0 ends the row, 1 ends the picture, 2 moves by the next two bytes, and 3 or more
// announces that many literal bytes. Rows keep their stored order, and the sign of the height is
// carried over.
void Convert8BitRLETo8BitRGB(const TSepDIB& source, TSepDIB& dest) {
  const BITMAPINFOHEADER& h = source.Header;
  if (h.biBitCount != 8 || h.biCompression != BI_RLE8)
    throw EDIBUtilsError("Convert8BitRLETo8BitRGB: Invalid Bitcount & Compression Combination");
  const Int64 W = h.biWidth, H = AbsHeight(h), R = DIBRowBytes(W, 8);
  TDynamicByteArray out;
  PrepareRleOutput(source, R, out, "Convert8BitRLETo8BitRGB: Bitmap Too Big");
  const Byte* in = source.Bits.Data();
  const Int64 n = source.Bits.Length();
  Byte* o = out.Data();
  Int64 x = 0, y = 0, i = 0;
  // Data that ends without an end-of-bitmap code leaves the rest of the picture at index 0.
  while (i + 2 <= n) {
    const Byte count = in[i], value = in[i + 1];
    i += 2;
    if (count != 0) {
      // Runs do not wrap into the next row; one that crosses the right edge is an error.
      if (x + count > W || y >= H) throw EDIBUtilsError("Convert8BitRLETo8BitRGB: Bad RLE Data 4");
      std::memset(o + y * R + x, value, count);
      x += count;
    } else if (value == 0) {
      x = 0;
      ++y;
      // y may equal H, because the last row can have its own end-of-row code; only writing there
      // is refused.
      if (y > H) throw EDIBUtilsError("Convert8BitRLETo8BitRGB: Bad RLE Data 1");
      if ((y & 255) == 0) CheckStopRequest();
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      if (i + 2 > n) break;
      x += in[i];
      y += in[i + 1];
      i += 2;
      if (x > W || y > H) throw EDIBUtilsError("Convert8BitRLETo8BitRGB: Bad RLE Data 2");
    } else {
      if (x + value > W || y >= H) throw EDIBUtilsError("Convert8BitRLETo8BitRGB: Bad RLE Data 3");
      // A literal run cut off by the end of the data keeps the bytes that are there, and decoding
      // stops without an error.
      const Int64 take = std::min<Int64>(value, n - i);
      std::memcpy(o + y * R + x, in + i, static_cast<size_t>(take));
      if (take < value) break;
      // Literal runs are padded to an even length: 5 bytes take up 6 in the stream, 4 take up 4.
      i += (value + 1) & ~1;
      x += value;
    }
  }
  FinishRle(source, dest, out);
}

// Follows the same code scheme as the 8-bit decoder, with counts in pixels and two pixels to a
// byte, high nibble first.
void Convert4BitRLETo4BitRGB(const TSepDIB& source, TSepDIB& dest) {
  const BITMAPINFOHEADER& h = source.Header;
  if (h.biBitCount != 4 || h.biCompression != BI_RLE4)
    throw EDIBUtilsError("Convert4BitRLETo4BitRGB: Invalid Bitcount & Compression Combination");
  const Int64 W = h.biWidth, H = AbsHeight(h), R = DIBRowBytes(W, 4);
  // Runs may also fill the spare nibble of an odd row: width 5 allows 6 pixels, which still fit
  // the row's bytes.
  const Int64 L = ((W + 1) / 2) * 2;
  TDynamicByteArray out;
  PrepareRleOutput(source, R, out, "Convert4BitRLETo4BitRGB: Bitmap Too Big");
  const Byte* in = source.Bits.Data();
  const Int64 n = source.Bits.Length();
  Byte* o = out.Data();
  Int64 x = 0, y = 0, i = 0;
  // An even pixel overwrites the whole byte and an odd one is merged into it, so pixels of a row
  // have to arrive left to right. They do, since x only grows within a row; an odd start after a
  // move merges into a zero byte.
  auto put = [&](Int64 px, Byte nibble) {
    Byte& b = o[y * R + px / 2];
    if (px % 2 == 0)
      b = static_cast<Byte>(nibble << 4);
    else
      b |= nibble & 0x0F;
  };
  while (i + 2 <= n) {
    const Byte count = in[i], value = in[i + 1];
    i += 2;
    if (count != 0) {
      if (x + count > L || y >= H) throw EDIBUtilsError("Convert4BitRLETo4BitRGB: Bad RLE Data 8");
      // The two nibbles alternate from the start of the run, not by column: count 3 with value
      // 0xAB writes A, B, A.
      for (Int64 k = 0; k < count; ++k) put(x + k, k % 2 == 0 ? value >> 4 : value & 0x0F);
      x += count;
    } else if (value == 0) {
      x = 0;
      ++y;
      if (y > H) throw EDIBUtilsError("Convert4BitRLETo4BitRGB: Bad RLE Data 5");
      if ((y & 255) == 0) CheckStopRequest();
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      if (i + 2 > n) break;
      x += in[i];
      y += in[i + 1];
      i += 2;
      if (x > L || y > H) throw EDIBUtilsError("Convert4BitRLETo4BitRGB: Bad RLE Data 6");
    } else {
      if (x + value > L || y >= H) throw EDIBUtilsError("Convert4BitRLETo4BitRGB: Bad RLE Data 7");
      // Literal pixels are padded to 2-byte units: 5 pixels fill 3 bytes and take up ((20 + 15) >>
      // 4) * 2 = 4.
      const Int64 bytes = ((value * 4 + 15) >> 4) * 2;
      bool complete = true;
      for (Int64 k = 0; k < value; ++k) {
        if (i + k / 2 >= n) {
          complete = false;
          break;
        }
        const Byte b = in[i + k / 2];
        put(x + k, k % 2 == 0 ? b >> 4 : b & 0x0F);
      }
      if (!complete) break;
      i += bytes;
      x += value;
    }
  }
  FinishRle(source, dest, out);
}
