/*
 * Builds, loads, saves and copies an image held as a row of strips. Code that makes new strips
 * collects them in a local vector and hands it to TakeStrips at the end, so an exception on the
 * way leaves the old picture in place. BMP is the exchange form: LoadFromStream and SaveToStream
 * do the real work, and the clipboard and TBitmap conversions go through them.
 * TShiftedMemoryStream joins a 14-byte file header to a clipboard block, so that those two methods
 * serve CF_DIB as well.
 */
#include "imaging/BigBitmap/BigBitmap.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "imaging/BigBitmap/DIBUtils.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/StopRequest.h"
#include "platform/graphics/ClipboardPort.h"
#include "platform/graphics/PixelLimit.h"

namespace {

// Strip height for rows of rowBytes: as many rows as fit in 8 MB, at most height.
Integer StripRows(Int64 rowBytes, Integer height) {
  // Needs 0 < rowBytes <= kBigBitmapStripBytes: zero would divide by zero, and a longer row would
  // give 0 rows, with which the strip loops never advance. A 24-bit image 10000 wide has
  // 30000-byte rows, so 8388608 / 30000 = 279 rows per strip.
  return static_cast<Integer>(std::min<Int64>(height, kBigBitmapStripBytes / rowBytes));
}

}  // namespace

TPixelFormat BBPixelFormatToPixelFormat(TBBPixelFormat code) {
  switch (code) {
    case bbpf1bit:
      return pf1bit;
    case bbpf4bit:
      return pf4bit;
    case bbpf8bit:
      return pf8bit;
    case bbpf24bit:
      return pf24bit;
  }
  // Reached only by a value outside the enum, such as a cast byte.
  throw EBigBitmapError("BBPixelFormatToPixelFormat: Invalid Pixel Format");
}

TBBPixelFormat PixelFormatToBBPixelFormat(TPixelFormat format) {
  switch (format) {
    case pf1bit:
      return bbpf1bit;
    case pf4bit:
      return bbpf4bit;
    case pf8bit:
      return bbpf8bit;
    case pf24bit:
      return bbpf24bit;
    // Formats without a strip code, pf32bit among them, are refused rather than mapped to a near
    // one.
    default:
      throw EBigBitmapError("PixelFormatToBBPixelFormat: Invalid Pixel Format");
  }
}

TBigBitmap::TBigBitmap() : canvas_(std::make_unique<TBigBitmapCanvas>(this)) {}

TBigBitmap::~TBigBitmap() {
  // The canvas keeps a pointer to this object and reaches the strips through it, so it goes first.
  canvas_.reset();
  strips_.clear();
}

Integer TBigBitmap::GetPixelBits(TBBPixelFormat code) {
  switch (code) {
    case bbpf1bit:
      return 1;
    case bbpf4bit:
      return 4;
    case bbpf8bit:
      return 8;
    case bbpf24bit:
      return 24;
  }
  throw EBigBitmapError("TBigBitmap.GetPixelBits: Invalid Pixel Format");
}

// Width and height stay as they were, so GetEmpty can still return false with no strips left; Draw
// and SaveToStream therefore test strips_ as well.
void TBigBitmap::FreeBitmaps() { strips_.clear(); }

// Commits a finished set of strips: the swap moves them in, and clearing the caller's vector frees
// the old ones. Size and format are set before Changed runs, so whoever it notifies sees a
// consistent image.
void TBigBitmap::TakeStrips(std::vector<std::unique_ptr<TBitmap>>& strips, Integer width, Integer height,
                            TBBPixelFormat code) {
  strips_.swap(strips);
  strips.clear();
  width_ = width;
  height_ = height;
  pixelFormat_ = code;
  paletteModified_ = true;
  Changed(this);
}

void TBigBitmap::SetBitmaps(Integer width, Integer height, TBBPixelFormat code) {
  MakeStrips(width, height, code, true);
}

void TBigBitmap::SetBitmapsForOverwrite(Integer width, Integer height, TBBPixelFormat code) {
  MakeStrips(width, height, code, false);
}

void TBigBitmap::MakeStrips(Integer width, Integer height, TBBPixelFormat code, bool fillWhite) {
  if (width < 0) throw EBigBitmapError("TBigBitmap.SetBitmaps: Negative Width");
  if (height < 0) throw EBigBitmapError("TBigBitmap.SetBitmaps: Negative Height");
  // Its strips are one picture: the limit holds for the whole, not only for each strip.
  if (!zk::WithinPixelLimit(width, height)) throw EBigBitmapError(zk::kImageTooLargeMessage);
  const Int64 rowBytes = DIBRowBytes(width, GetPixelBits(code));
  // A row must fit in one strip; rows are never split.
  if (rowBytes > kBigBitmapStripBytes)
    throw EBigBitmapError("TBigBitmap.SetBitmaps: Too Big Width or Too Many Pixel Bits");
  std::vector<std::unique_ptr<TBitmap>> fresh;
  // An empty image has no strips but keeps the other dimension: SetWidth(100) on a 0 x 0 image
  // stores 100 x 0, and a later SetHeight(50) then builds 100 x 50.
  if (width == 0 || height == 0) {
    TakeStrips(fresh, width, height, code);
    return;
  }
  const Integer rows = StripRows(rowBytes, height);
  const TPixelFormat pf = BBPixelFormatToPixelFormat(code);
  // The last strip takes what is left: 600 rows at 279 per strip give 279, 279 and 42. A stop
  // request that throws here drops only the strips in fresh.
  for (Integer top = 0; top < height; top += rows) {
    CheckStopRequest();
    auto strip = std::make_unique<TBitmap>();
    strip->SetPixelFormat(pf);
    if (fillWhite) {
      strip->SetSize(width, std::min(rows, height - top));
      strip->Canvas().FillRect({0, 0, strip->Width(), strip->Height()});
    } else {
      strip->SetSizeForOverwrite(width, std::min(rows, height - top));
    }
    fresh.push_back(std::move(strip));
  }
  TakeStrips(fresh, width, height, code);
  // Besides setting the pen position, this passes the canvas's tools to the new strips, since
  // MoveTo runs PrepareStrips.
  canvas_->MoveTo(0, 0);
}

void TBigBitmap::SetDrawMode(TBBDrawMode mode) {
  drawMode_ = mode;
  paletteModified_ = true;
  Changed(this);
}

HPALETTE TBigBitmap::GetPalette() const { return strips_.empty() ? nullptr : strips_[0]->GetPalette(); }

void TBigBitmap::SetPalette(HPALETTE value) {
  // Each strip needs a palette of its own, hence the copies; the original is deleted even when
  // there are no strips.
  for (auto& s : strips_) s->SetPalette(CopyPalette(value));
  DeleteObject(value);
  paletteModified_ = true;
  Changed(this);
}

// Works by division because all strips before the last have strip 0's height. With 279 rows per
// strip, row 600 is row 600 % 279 = 42 of strip 600 / 279 = 2.
Byte* TBigBitmap::GetScanline(Integer row) {
  if (strips_.empty()) throw EBigBitmapError("TBigBitmap.GetScanline: No Bitomaps");
  if (row < 0 || row >= height_) throw EBigBitmapError("TBigBitmap.GetScanline: Index is out of Range");
  const Integer sh = strips_[0]->Height();
  return strips_[static_cast<size_t>(row / sh)]->ScanLine(row % sh);
}

// Takes one of two routes. Where ReadsRowsDirectly agrees, rows go from the stream straight into
// the strips, with no second copy of the pixels in memory; otherwise the whole pixel block is read
// into d, brought to a plain format and copied row by row.
void TBigBitmap::LoadFromStream(TStream& stream) {
  TSepDIB d;
  Int64 pixelBytes;
  LoadDIBHeaderFromStream(d, stream, pixelBytes);
  const bool direct = ReadsRowsDirectly(d.Header);
  if (!direct) {
    ReadDIBBits(d, stream, pixelBytes);
    // The conversions work in place and change d.Header too, so the width, bit count and row size
    // must be taken from it only afterwards.
    if (d.Header.biBitCount == 16 || d.Header.biBitCount == 32) ConvertBitFieldsTo24Bit(d, d);
    if (d.Header.biCompression == BI_RLE4)
      Convert4BitRLETo4BitRGB(d, d);
    else if (d.Header.biCompression == BI_RLE8)
      Convert8BitRLETo8BitRGB(d, d);
  }
  const Integer width = d.Header.biWidth;
  // A negative biHeight marks rows stored top-down; the image height is its absolute value.
  const Integer height = d.Header.biHeight < 0 ? -d.Header.biHeight : d.Header.biHeight;
  const Int64 rowBytes = DIBRowBytes(width, d.Header.biBitCount);
  if (rowBytes > kBigBitmapStripBytes)
    throw EBigBitmapError("TBigBitmap.LoadFromStream: Too Big Width or Too Many Pixel Bits");
  // Comes before the strips are allocated, and before the memcpy below relies on height * rowBytes
  // bytes being present in d.Bits.
  if (direct)
    CheckDIBRowsFit(d.Header, pixelBytes);
  else
    CheckDIBBitsLength(d);

  const Integer rows = StripRows(rowBytes, height);
  const TPixelFormat pf = BitsToPixelFormat(d.Header.biBitCount);
  std::vector<std::unique_ptr<TBitmap>> fresh;
  for (Integer top = 0; top < height; top += rows) {
    CheckStopRequest();
    auto strip = std::make_unique<TBitmap>();
    strip->SetPixelFormat(pf);
    // Created anew for each strip, because a strip owns its palette.
    strip->SetPalette(CreatePaletteFromDIB(d));
    strip->SetSize(width, std::min(rows, height - top));
    fresh.push_back(std::move(strip));
  }
  // Image row g lies in strip g div rows at row g mod rows.
  auto target = [&](Integer g) { return fresh[static_cast<size_t>(g / rows)]->ScanLine(g % rows); };
  if (direct) {
    ReadDIBRows(stream, d.Header, pixelBytes, target);
  } else {
    const bool topDown = d.Header.biHeight < 0;
    const Byte* bits = d.Bits.Data();
    for (Integer g = 0; g < height; ++g) {
      // Bottom-up data holds the top image row last: with height 5, row 0 is read from stored row
      // 4.
      const Int64 stored = topDown ? g : height - 1 - g;
      std::memcpy(target(g), bits + stored * rowBytes, static_cast<size_t>(rowBytes));
    }
  }
  TakeStrips(fresh, width, height, PixelFormatToBBPixelFormat(fresh[0]->PixelFormat()));
}

void TBigBitmap::SaveToStream(TStream& stream) {
  if (GetEmpty() || strips_.empty()) return;
  // The call without a buffer asks for the number of colours, the next one fetches them. With n =
  // 0 no table is written and the pixels follow the headers directly.
  const Cardinal n = std::min<Cardinal>(strips_[0]->GetDIBColorTable(0, 256, nullptr), 256);
  std::vector<TRGBQuad> table(n);
  if (n) strips_[0]->GetDIBColorTable(0, n, table.data());
  const Int64 rowBytes = DIBRowBytes(width_, GetPixelBits(pixelFormat_));
  // 54 is the 14-byte file header plus the 40-byte info header. A 10 x 10 image of 8 bits with 256
  // colours has 12-byte rows, so 54 + 1024 + 120 = 1198 bytes, with pixels from offset 1078.
  const Int64 fileSize = 54 + 4 * Int64{n} + rowBytes * height_;
  // Fields not set below stay zero, which for the compression field means BI_RGB; uncompressed
  // data may leave the image size zero too.
  Byte h[54] = {};
  auto put16 = [&](int at, Word v) { std::memcpy(h + at, &v, 2); };
  auto put32 = [&](int at, DWORD v) { std::memcpy(h + at, &v, 4); };
  put16(0, 0x4D42);
  put32(2, static_cast<DWORD>(fileSize));
  put32(10, 54 + 4 * n);
  put32(14, 40);
  put32(18, static_cast<DWORD>(width_));
  put32(22, static_cast<DWORD>(height_));
  put16(26, 1);
  put16(28, static_cast<Word>(GetPixelBits(pixelFormat_)));
  put32(46, n);
  stream.WriteBuffer(h, 54);
  if (n) stream.WriteBuffer(table.data(), 4 * Int64{n});
  // Last strip first and each strip from its bottom row up, so that the strips join into one
  // bottom-up picture.
  for (auto it = strips_.rbegin(); it != strips_.rend(); ++it)
    for (Integer y = (*it)->Height() - 1; y >= 0; --y) stream.WriteBuffer((*it)->ConstScanLine(y), rowBytes);
}

void TBigBitmap::SaveToClipboardFormat(TClipboardFormat& format, TClipboardData& data, HPALETTE& palette) {
  format = CF_DIB;
  data.clear();
  if (GetEmpty()) return;
  const Cardinal n = std::min<Cardinal>(strips_[0]->GetDIBColorTable(0, 256, nullptr), 256);
  // Must match what SaveToStream writes after its first 14 bytes, as the stream over this block
  // cannot grow.
  const Int64 size = 40 + 4 * Int64{n} + DIBRowBytes(width_, GetPixelBits(pixelFormat_)) * height_;
  try {
    ResizeClipboardBlock(data, static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    throw EBigBitmapError("Cannot Allocate Memory");
  } catch (const std::length_error&) {
    throw EBigBitmapError("Cannot Allocate Memory");
  }
  try {
    // Catches the file header, which CF_DIB does not carry; the info header then lands at the
    // start of data.
    Byte scratch[14];
    TShiftedMemoryStream s(scratch, 14, data.data(), size);
    SaveToStream(s);
  } catch (...) {
    // Swapping with an empty temporary releases the memory as well, and the caller gets no
    // half-written block.
    TClipboardData().swap(data);
    throw;
  }
}

// Finds where the pixels start by adding the header, any colour masks and the colour table. For a
// 40-byte header with 8 bits and no colour count that is 40 + 1024 = 1064, so bfOffBits becomes
// 1078.
void MakeBitmapFileHeaderForDIB(const void* dibMemory, Int64 memorySize, BITMAPFILEHEADER& fileHeader) {
  const Byte* p = static_cast<const Byte*>(dibMemory);
  if (!p || memorySize < 12) throw EInvalidGraphic("Invalid Clipbboard data");
  const DWORD headerSize = ReadLe<DWORD>(p);
  Int64 offset = headerSize;
  if (headerSize < 40) {
    // The old 12-byte header has planes and bit count at offsets 8 and 10 and a full table of
    // 3-byte entries: 2, 16 or 256 of them make 6, 48 or 768 bytes.
    switch (Int64{ReadLe<Word>(p + 8)} * ReadLe<Word>(p + 10)) {
      case 1:
        offset += 6;
        break;
      case 4:
        offset += 48;
        break;
      case 8:
        offset += 768;
        break;
      case 24:
        break;
      default:
        throw EInvalidGraphic("Invalid Clipbboard Data");
    }
  } else {
    // The fields read below lie in the first 40 bytes.
    if (memorySize < 40) throw EInvalidGraphic("Invalid Clipbboard data");
    // Three DWORD masks follow a 40-byte header; longer headers hold them inside their own size.
    if (ReadLe<DWORD>(p + 16) == BI_BITFIELDS && headerSize == 40) offset += 12;
    const DWORD used = ReadLe<DWORD>(p + 32);
    if (used != 0) {
      offset += 4 * Int64{used};
    } else {
      // A colour count of zero means the full table for the bit depth, in 4-byte entries; above 8
      // bits there is none.
      switch (Int64{ReadLe<Word>(p + 12)} * ReadLe<Word>(p + 14)) {
        case 1:
          offset += 8;
          break;
        case 4:
          offset += 64;
          break;
        case 8:
          offset += 1024;
          break;
        case 16:
        case 24:
        case 32:
          break;
        default:
          throw EInvalidGraphic("Invalid Clipbboard Data");
      }
    }
  }
  // The pixels follow the header and table inside the block.
  if (offset > memorySize || memorySize + 14 > 0xFFFFFFFFll) throw EInvalidGraphic("Invalid Clipbboard data");
  fileHeader = BITMAPFILEHEADER{};
  fileHeader.bfType = 0x4D42;
  fileHeader.bfSize = static_cast<DWORD>(memorySize + 14);
  fileHeader.bfOffBits = static_cast<DWORD>(offset + 14);
}

void TBigBitmap::LoadFromClipboardFormat(TClipboardFormat format, const TClipboardData& data, HPALETTE) {
  if (format != CF_DIB) throw EInvalidGraphic("Invalid Clipbboard Data");
  if (data.size() < 12) throw EInvalidGraphic("Invalid Clipbboard data");
  BITMAPFILEHEADER fh;
  MakeBitmapFileHeaderForDIB(data.data(), static_cast<Int64>(data.size()), fh);
  // The cast only satisfies the constructor, which takes writable memory; loading just reads the
  // block.
  TShiftedMemoryStream s(&fh, 14, const_cast<Byte*>(data.data()), static_cast<Int64>(data.size()));
  LoadFromStream(s);
}

void TBigBitmap::Assign(TPersistent* source) {
  if (!source) {
    SetWidth(0);
    SetHeight(0);
    return;
  }
  if (auto* big = dynamic_cast<TBigBitmap*>(source)) {
    if (big == this) return;
    std::vector<std::unique_ptr<TBitmap>> fresh;
    // All copies are made before any member changes, so a failed copy leaves this image intact.
    for (const auto& s : big->strips_) {
      auto strip = std::make_unique<TBitmap>();
      strip->Assign(s.get());
      fresh.push_back(std::move(strip));
    }
    // Set before TakeStrips, whose Changed call should already see the new mode.
    drawMode_ = big->drawMode_;
    TakeStrips(fresh, big->width_, big->height_, big->pixelFormat_);
    return;
  }
  if (auto* clipboard = dynamic_cast<TClipboardPort*>(source)) {
    clipboard->Open();
    try {
      LoadFromClipboardFormat(CF_DIB, clipboard->GetAsHandle(CF_DIB), nullptr);
    } catch (...) {
      // The clipboard is closed on both paths, so a failed load does not leave it open.
      clipboard->Close();
      throw;
    }
    clipboard->Close();
    return;
  }
  if (auto* bitmap = dynamic_cast<TBitmap*>(source)) {
    // A BMP in memory carries the bitmap over, and LoadFromStream cuts it into strips.
    TMemoryStream m;
    bitmap->SaveToStream(m);
    m.SetPosition(0);
    LoadFromStream(m);
    return;
  }
  TGraphic::Assign(source);
}

// The reverse route: the strips are written as one BMP, which the target loads as a single bitmap.
void TBigBitmap::AssignTo(TPersistent* dest) {
  if (auto* bitmap = dynamic_cast<TBitmap*>(dest)) {
    TMemoryStream m;
    SaveToStream(m);
    m.SetPosition(0);
    bitmap->LoadFromStream(m);
    return;
  }
  TGraphic::AssignTo(dest);
}

// Keeps bare pointers and owns neither block; both must outlive the stream.
TShiftedMemoryStream::TShiftedMemoryStream(void* header, Integer headerSize, void* data, Int64 dataSize)
    : header_(static_cast<Byte*>(header)),
      headerSize_(headerSize),
      data_(static_cast<Byte*>(data)),
      dataSize_(dataSize) {}

Int64 TShiftedMemoryStream::Seek(Int64 offset, TSeekOrigin origin) {
  return position_ = SeekTarget(position_, Size(), offset, origin);
}

// Serves a request that spans both blocks in two copies. With a 14-byte header, 20 bytes from
// position 10 are 4 from the header and 16 from data_ + 0. Near the end it returns fewer bytes,
// past it 0.
Int64 TShiftedMemoryStream::Read(void* buffer, Int64 count) {
  if (position_ < 0 || count < 0) return 0;
  const Int64 n = std::min(count, Size() - position_);
  if (n <= 0) return 0;
  Byte* out = static_cast<Byte*>(buffer);
  Int64 done = 0;
  if (position_ < headerSize_) {
    const Int64 h = std::min(n, headerSize_ - position_);
    std::memcpy(out, header_ + position_, static_cast<size_t>(h));
    done = h;
  }
  if (done < n)
    std::memcpy(out + done, data_ + (position_ + done - headerSize_), static_cast<size_t>(n - done));
  position_ += n;
  return n;
}

// Splits the bytes as Read does. It never enlarges the data block: what does not fit is left out,
// and the count returned tells so.
Int64 TShiftedMemoryStream::Write(const void* buffer, Int64 count) {
  if (position_ < 0 || count < 0) return 0;
  const Int64 n = std::min(count, Size() - position_);
  if (n <= 0) return 0;
  const Byte* in = static_cast<const Byte*>(buffer);
  Int64 done = 0;
  if (position_ < headerSize_) {
    const Int64 h = std::min(n, headerSize_ - position_);
    std::memcpy(header_ + position_, in, static_cast<size_t>(h));
    done = h;
  }
  if (done < n)
    std::memcpy(data_ + (position_ + done - headerSize_), in + done, static_cast<size_t>(n - done));
  position_ += n;
  return n;
}
