// BMP reading and writing of TBitmap, and its CF_DIB clipboard exchange.
#include <algorithm>
#include <cstring>

#include "platform/core/ByteOrder.h"
#include "platform/core/StopRequest.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/PixelLimit.h"

namespace {

[[noreturn]] void Invalid() { throw EInvalidGraphic(msg::kInvalidGraphic); }

// Counts the zero bits below the lowest set bit, so 0x07E0 gives 5. A zero mask gives 0, because
// the loop also tests the mask itself.
int MaskShift(DWORD mask) {
  int s = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++s;
  }
  return s;
}

// Length of the lowest run of ones, so 0x07E0 gives 6 and a zero mask 0. A gap ends the count:
// bits above it do not add to the result.
int MaskBits(DWORD mask) {
  mask >>= MaskShift(mask);
  int n = 0;
  while (mask & 1) {
    mask >>= 1;
    ++n;
  }
  return n;
}

// Brings a component of `bits` bits to 0..255. Short ones are scaled with rounding, so 5-bit 16
// becomes (16 * 255 + 15) / 31 = 132 and 31 becomes 255; long ones keep their top 8 bits.
Byte ScaleComponent(DWORD value, int bits) {
  if (bits <= 0) return 0;
  if (bits >= 8) return static_cast<Byte>(value >> (bits - 8));
  return static_cast<Byte>((value * 255 + ((1u << bits) - 1) / 2) / ((1u << bits) - 1));
}

// RLE8 (bits 8) and RLE4 (bits 4) as the window system reads them: runs and absolute runs past the
// row end are dropped, the data may stop early with or without an end-of-bitmap code, and what no code
// reaches stays index 0. Row y counts from the bottom, as RLE bitmaps are stored.
template <class RowOf>
void DecodeRle(const Byte* in, size_t n, int bits, Integer width, Integer height, RowOf rowOf) {
  // 64-bit, because runs and deltas may carry the position far past the picture; put then drops
  // the pixel instead of the position wrapping back into the row.
  Int64 x = 0, y = 0;
  auto put = [&](Int64 at, Byte index) {
    if (at >= width || y >= height) return;
    Byte* row = rowOf(static_cast<Integer>(y));
    // With 4 bits two pixels share a byte, the even one in the high half, so the other half has to
    // be kept.
    if (bits == 8) {
      row[at] = index;
    } else if (at % 2 == 0) {
      row[at / 2] = static_cast<Byte>((row[at / 2] & 0x0F) | (index << 4));
    } else {
      row[at / 2] = static_cast<Byte>((row[at / 2] & 0xF0) | (index & 0x0F));
    }
  };
  size_t i = 0;
  // A code takes two bytes, so a single leftover byte ends the data. Reaching the top row's end
  // also stops the loop, which makes the end-of-bitmap code optional.
  while (i + 2 <= n && y < height) {
    const Byte count = in[i], value = in[i + 1];
    i += 2;
    // An RLE4 run alternates the two halves of its value byte: count 5 with value 0x12 draws 1, 2,
    // 1, 2, 1.
    if (count != 0) {
      for (Int64 k = 0; k < count; ++k)
        put(x + k, bits == 8 ? value : static_cast<Byte>(k % 2 == 0 ? value >> 4 : value & 0x0F));
      x += count;
    } else if (value == 0) {  // end of line
      x = 0;
      ++y;
      if ((y & 255) == 0) CheckStopRequest();
    } else if (value == 1) {  // end of bitmap
      return;
    } else if (value == 2) {  // delta
      // The two bytes move the position right and up. They are unsigned, so a delta cannot go
      // back, and the pixels it skips keep index 0.
      if (i + 2 > n) return;
      x += in[i];
      y += in[i + 1];
      i += 2;
    } else {  // absolute run of `value` pixels, padded to a whole word
      // Bytes the run's pixels occupy before padding: 5 RLE4 pixels take 3 bytes, and the step
      // below rounds that up to 4 so that the next code is read from an even distance.
      const size_t bytes = bits == 8 ? value : (value + 1u) / 2;
      for (Int64 k = 0; k < value; ++k) {
        const size_t at = i + static_cast<size_t>(bits == 8 ? k : k / 2);
        // Data that ends inside the run keeps the pixels already drawn and is not an error.
        if (at >= n) return;
        put(x + k, bits == 8 ? in[at] : static_cast<Byte>(k % 2 == 0 ? in[at] >> 4 : in[at] & 0x0F));
      }
      x += value;
      i += (bytes + 1) & ~size_t{1};
    }
  }
}

}  // namespace

// Reads a BMP that begins at the stream's current position. The picture is built in a local bitmap
// and handed to Adopt only when complete, so an exception before that leaves this bitmap as it
// was, though the stream has moved.
void TBitmap::LoadFromStream(TStream& stream) {
  const Int64 start = stream.Position();
  Byte fh[14];
  stream.ReadBuffer(fh, 14);
  if (ReadLe<Word>(fh) != 0x4D42) Invalid();
  const DWORD offBits = ReadLe<DWORD>(fh + 10);

  Byte hdr[124] = {};
  stream.ReadBuffer(hdr, 4);
  const DWORD hsize = ReadLe<DWORD>(hdr);
  Integer width, height;
  int bits;
  DWORD compression = 0, clrUsed = 0, sizeImage = 0;
  DWORD masks[3] = {0, 0, 0};
  bool core = false;
  if (hsize == 12) {
    // The 12-byte header has unsigned 16-bit sizes, so its height cannot be negative and the rows
    // are bottom-up.
    stream.ReadBuffer(hdr + 4, 8);
    width = ReadLe<Word>(hdr + 4);
    height = ReadLe<Word>(hdr + 6);
    bits = ReadLe<Word>(hdr + 10);
    core = true;
  } else if (hsize >= 40 && hsize <= 4096) {
    stream.ReadBuffer(hdr + 4, 36);
    if (hsize > 40) {
      Int64 extra = static_cast<Int64>(hsize) - 40;
      // Longer headers are kept up to the buffer's 124 bytes and the rest is skipped, which leaves
      // the stream just past the header, where the colour table is read.
      Int64 take = std::min<Int64>(extra, 124 - 40);
      stream.ReadBuffer(hdr + 40, take);
      if (extra > take) stream.Seek(extra - take, soCurrent);
    }
    width = ReadLe<Integer>(hdr + 4);
    height = ReadLe<Integer>(hdr + 8);
    bits = ReadLe<Word>(hdr + 14);
    compression = ReadLe<DWORD>(hdr + 16);
    sizeImage = ReadLe<DWORD>(hdr + 20);
    clrUsed = ReadLe<DWORD>(hdr + 32);
    // With a 40-byte header the three masks follow it as separate data; longer headers contain
    // them at the same offset, 40, and they are already in hdr.
    if (compression == 3 && hsize == 40) {
      Byte m[12];
      stream.ReadBuffer(m, 12);
      for (int i = 0; i < 3; ++i) masks[i] = ReadLe<DWORD>(m + 4 * i);
    } else if (compression == 3) {
      for (int i = 0; i < 3; ++i) masks[i] = ReadLe<DWORD>(hdr + 40 + 4 * i);
    }
  } else {
    Invalid();
  }
  // INT32_MIN is refused because its negation, needed below for a top-down picture, does not fit
  // an Integer.
  if (width <= 0 || height == 0 || height == INT32_MIN) Invalid();
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) Invalid();
  // The RLE codes are tied to their depth: 1 goes with 8 bits and 2 with 4. Other pairs fall
  // through to the test below and are refused.
  const bool rle = (compression == 1 && bits == 8) || (compression == 2 && bits == 4);
  if (compression != 0 && !rle && !(compression == 3 && (bits == 16 || bits == 32))) Invalid();
  // RLE bitmaps are stored bottom-up only.
  if (rle && height < 0) Invalid();
  const bool topDown = height < 0;
  const Integer h = topDown ? -height : height;
  if (!zk::WithinPixelLimit(width, h)) throw EInvalidGraphic(zk::kImageTooLargeMessage);

  std::vector<TRGBQuad> table;
  if (bits <= 8) {
    // A count of 0 means a full table, and a larger one is cut to what the depth can index: for 8
    // bits, 0 gives 256, 16 gives 16 and 1000 gives 256.
    DWORD n = clrUsed ? std::min<DWORD>(clrUsed, 1u << bits) : (1u << bits);
    const int entry = core ? 3 : 4;
    // Entries are 3 bytes after a 12-byte header and 4 otherwise. Checking first reports a cut-off
    // table as an invalid graphic.
    if (static_cast<Int64>(n) * entry > stream.Remaining()) Invalid();
    std::vector<Byte> raw(static_cast<size_t>(n) * entry);
    stream.ReadBuffer(raw.data(), static_cast<Int64>(raw.size()));
    for (DWORD i = 0; i < n; ++i)
      table.push_back({raw[i * entry], raw[i * entry + 1], raw[i * entry + 2], 0});
  }

  const Int64 srcStride = BytesPerScanline(width, bits);
  UInt64 need;
  // The pixel offset counts from the file header, not from the start of the stream, so a BMP
  // inside a longer stream is found. The jump also passes over whatever lies between the table and
  // the pixels.
  stream.SetPosition(start + offBits);
  if (rle) {
    // The codes run to the image size the header gives, else to the end of the file; a few bytes
    // may describe the whole picture, so only the pixel limit bounds it.
    Int64 length = stream.Remaining();
    if (sizeImage != 0) length = std::min<Int64>(length, sizeImage);
    // The lower bound of 0 keeps a negative length from turning into a huge size_t.
    std::vector<Byte> codes(static_cast<size_t>(std::max<Int64>(length, 0)));
    stream.ReadBuffer(codes.data(), static_cast<Int64>(codes.size()));
    TBitmap fresh(width, h, BitsToPixelFormat(bits));
    fresh.colors_ = table;
    DecodeRle(codes.data(), codes.size(), bits, width, h,
              [&](Integer y) { return fresh.ScanLine(h - 1 - y); });
    Adopt(fresh);
    return;
  }
  // The file must hold every row before the bitmap is made.
  if (!CheckedMul(static_cast<UInt64>(srcStride), static_cast<UInt64>(h), need) ||
      need > static_cast<UInt64>(stream.Remaining()))
    throw EReadError(msg::kReadError);

  // Masks that match a native format keep the pixels as stored. Other masks are expanded to 24
  // bits, a component at a time, in the row loop.
  TPixelFormat pf;
  bool convertMasks = false;
  if (bits == 16) {
    if (compression == 0 || (masks[0] == 0x7C00 && masks[1] == 0x03E0 && masks[2] == 0x001F))
      pf = pf15bit;
    else if (masks[0] == 0xF800 && masks[1] == 0x07E0 && masks[2] == 0x001F)
      pf = pf16bit;
    else
      pf = pf24bit, convertMasks = true;
  } else if (bits == 32) {
    if (compression == 0 || (masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF))
      pf = pf32bit;
    else
      pf = pf24bit, convertMasks = true;
  } else {
    pf = BitsToPixelFormat(bits);
  }
  // A component with an empty mask has no bits to scale, so such a file is refused before the
  // bitmap is made.
  if (convertMasks && (masks[0] == 0 || masks[1] == 0 || masks[2] == 0)) Invalid();

  TBitmap fresh(width, h, pf);
  if (bits <= 8) fresh.colors_ = table;
  std::vector<Byte> row(static_cast<size_t>(srcStride));
  for (Integer i = 0; i < h; ++i) {
    stream.ReadBuffer(row.data(), srcStride);
    Byte* d = fresh.ScanLine(topDown ? i : h - 1 - i);
    if (!convertMasks) {
      // The shorter of the two row sizes bounds the copy, so neither the row buffer nor the scan
      // line is overrun.
      std::memcpy(d, row.data(), static_cast<size_t>(std::min<Int64>(srcStride, fresh.stride_)));
      continue;
    }
    for (Integer x = 0; x < width; ++x) {
      DWORD v = bits == 16 ? ReadLe<Word>(row.data() + 2 * x) : ReadLe<DWORD>(row.data() + 4 * x);
      // The masks come in the order red, green, blue while a 24-bit pixel is stored blue first, so
      // k = 0 writes byte 3 * x + 2.
      for (int k = 0; k < 3; ++k)
        d[3 * x + 2 - k] = ScaleComponent((v & masks[k]) >> MaskShift(masks[k]), MaskBits(masks[k]));
    }
  }
  Adopt(fresh);
}

// Takes over a freshly read bitmap's pixels and colours.
void TBitmap::Adopt(TBitmap& fresh) {
  // The palette belonged to the replaced picture. Clearing the handle at once keeps the deleted
  // object from being used or deleted again.
  DeleteObject(palette_);
  palette_ = nullptr;
  paletteExplicit_ = false;
  pixelFormat_ = fresh.pixelFormat_;
  width_ = fresh.width_;
  height_ = fresh.height_;
  stride_ = fresh.stride_;
  pixels_.swap(fresh.pixels_);
  colors_.swap(fresh.colors_);
  // After the swap the local bitmap holds the old pixels and colours. They are dropped and its
  // size zeroed here, before Changed runs.
  fresh.pixels_ = TSharedPixels();
  fresh.colors_.clear();
  fresh.width_ = fresh.height_ = fresh.stride_ = 0;
  paletteModified_ = true;
  Changed(this);
}

// Builds what precedes the pixels: file header, 40-byte info header, masks for pf16bit, then the
// colour table. Its length is also the pixel offset, for example 14 + 40 + 4 * 256 = 1078 with 256
// colours.
std::vector<Byte> TBitmap::BmpHeaders() const {
  const int bits = BitsPerPixel();
  const bool indexed = bits <= 8;
  const DWORD n = indexed ? static_cast<DWORD>(colors_.size()) : 0;
  // Uncompressed 16-bit data is read back as 5-5-5, so the 5-6-5 format has to be written with its
  // masks.
  const bool fields = pixelFormat_ == pf16bit;
  const DWORD headerBytes = 14 + 40 + (fields ? 12 : 0) + 4 * n;
  const Int64 image = static_cast<Int64>(stride_) * height_;
  std::vector<Byte> h(headerBytes, 0);
  WriteLe<Word>(h.data(), 0x4D42);
  WriteLe<DWORD>(h.data() + 2, static_cast<DWORD>(headerBytes + image));
  WriteLe<DWORD>(h.data() + 10, headerBytes);
  WriteLe<DWORD>(h.data() + 14, 40);
  WriteLe<Integer>(h.data() + 18, width_);
  // A positive height declares bottom-up rows, so callers must write the last scan line first, as
  // SaveToStream and SaveToClipboardFormat do.
  WriteLe<Integer>(h.data() + 22, height_);
  WriteLe<Word>(h.data() + 26, 1);
  WriteLe<Word>(h.data() + 28, static_cast<Word>(bits));
  WriteLe<DWORD>(h.data() + 30, fields ? 3 : 0);
  WriteLe<DWORD>(h.data() + 34, static_cast<DWORD>(image));
  WriteLe<DWORD>(h.data() + 46, n);
  size_t at = 54;
  if (fields) {
    WriteLe<DWORD>(h.data() + 54, 0xF800);
    WriteLe<DWORD>(h.data() + 58, 0x07E0);
    WriteLe<DWORD>(h.data() + 62, 0x001F);
    at += 12;
  }
  for (DWORD i = 0; i < n; ++i) {
    h[at + 4 * i] = colors_[i].rgbBlue;
    h[at + 4 * i + 1] = colors_[i].rgbGreen;
    h[at + 4 * i + 2] = colors_[i].rgbRed;
  }
  return h;
}

void TBitmap::SaveToStream(TStream& stream) {
  const std::vector<Byte> h = BmpHeaders();
  stream.WriteBuffer(h.data(), static_cast<Int64>(h.size()));
  for (Integer y = height_ - 1; y >= 0; --y) stream.WriteBuffer(ConstScanLine(y), stride_);
}

// Puts a file header in front of the block and lets LoadFromStream do the parsing. The only thing
// to work out here is where the pixels begin, which a DIB block leaves implicit.
void TBitmap::LoadFromClipboardFormat(TClipboardFormat format, const TClipboardData& data, HPALETTE) {
  if (format != CF_DIB && format != CF_BITMAP) throw EInvalidGraphic("Unsupported clipboard format");
  // Every field read below must lie inside the block.
  if (data.size() < 12) throw EInvalidGraphic(msg::kInvalidGraphic);
  const DWORD hsize = ReadLe<DWORD>(data.data());
  // The fields used from a longer header end at byte 36, hence the 40-byte minimum for anything
  // but the 12-byte form.
  if (hsize != 12 && (hsize < 40 || data.size() < 40)) throw EInvalidGraphic(msg::kInvalidGraphic);
  DWORD offset = hsize;
  if (hsize == 12) {
    int bits = ReadLe<Word>(data.data() + 10);
    // Three bytes for each of 2^bits colours: 8 bits add 3 << 8 = 768.
    if (bits <= 8) offset += 3u << bits;
  } else {
    int bits = ReadLe<Word>(data.data() + 14);
    DWORD compression = ReadLe<DWORD>(data.data() + 16), used = ReadLe<DWORD>(data.data() + 32);
    // Separate masks lie between a 40-byte header and the pixels and must be counted; longer
    // headers already include them in hsize.
    if (compression == 3 && hsize == 40) offset += 12;
    if (bits <= 8) offset += 4 * (used ? std::min<DWORD>(used, 256) : (1u << bits));
  }
  std::vector<Byte> file(14 + data.size());
  WriteLe<Word>(file.data(), 0x4D42);
  WriteLe<DWORD>(file.data() + 2, static_cast<DWORD>(file.size()));
  // The offset in a file counts from the file header, so its 14 bytes are added: a 40-byte header
  // with 256 colours gives 14 + 40 + 1024 = 1078.
  WriteLe<DWORD>(file.data() + 10, 14 + offset);
  std::memcpy(file.data() + 14, data.data(), data.size());
  TReadOnlyMemoryStream s(file.data(), static_cast<Int64>(file.size()));
  LoadFromStream(s);
}

void TBitmap::SaveToClipboardFormat(TClipboardFormat& format, TClipboardData& data, HPALETTE& palette) {
  format = CF_DIB;
  palette = nullptr;
  // The file without its 14-byte file header, written straight into the block: a large picture is
  // copied once, in the event loop of a copy command.
  const std::vector<Byte> h = BmpHeaders();
  const size_t image = static_cast<size_t>(stride_) * static_cast<size_t>(std::max(height_, 0));
  // The first 14 bytes of the headers are left out of both the size and the copy, as a DIB block
  // starts at the info header.
  ResizeClipboardBlock(data, h.size() - 14 + image);
  std::memcpy(data.data(), h.data() + 14, h.size() - 14);
  Byte* out = data.data() + h.size() - 14;
  for (Integer y = height_ - 1; y >= 0; --y, out += stride_) std::memcpy(out, ConstScanLine(y), stride_);
}
