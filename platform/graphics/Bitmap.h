#pragma once
// TBitmap: our own device-independent bitmap. Rows are top-down in memory (ScanLine(0) is the top row),
// each padded to 4 bytes; pf1/pf4/pf8 carry a colour table; pfDevice is stored as 32 bits (B, G, R, 0).

#include <QImage>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "platform/graphics/Graphic.h"

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
enum TTransparentMode { tmAuto, tmFixed };
enum TBitmapHandleType { bmDIB, bmDDB };

// Bits per pixel of a format (pfDevice and pfCustom: 32).
int PixelFormatBits(TPixelFormat pf);
// The format of a bit count (1, 4, 8, 16, 24, 32; 15 gives pf15bit); pfCustom for anything else.
TPixelFormat BitsToPixelFormat(int bits);
// ((width * bits + 31) div 32) * 4, 64-bit.
Int64 BytesPerScanline(Int64 width, Int64 bits, Int64 alignmentBits = 32);

// Gives the whole memory pages inside [data + from, data + to) back to the system; they read as zero
// afterwards. For memory read for the last time (a picture being converted, a file decoded from a buffer).
void DiscardMemoryPages(Byte* data, size_t from, size_t to);
// Sizes a clipboard block to size bytes, new bytes zero. A large new block is backed by 2 MiB pages where
// the system allows: the first touch of a picture-sized block in 4 KiB pages costs many times the copy
// into it.
void ResizeClipboardBlock(TClipboardData& data, size_t size);

// Pixel memory. New memory reads as zero, as a new DIB's does, but is never zeroed by hand: a large block
// is fresh pages that the system zeroes as they are first touched, so a decoder or render that writes every
// pixel pays for the memory once instead of writing zeros first. Large blocks ask for huge pages, which
// the system hands out hundreds of times fewer faults apiece.
class TPixelStore {
 public:
  TPixelStore() = default;
  explicit TPixelStore(size_t size);  // throws std::bad_alloc
  // Not zeroed, for a caller that writes every byte before reading any: a block from the heap is then
  // not cleared first (large blocks are fresh pages either way).
  TPixelStore(size_t size, bool zeroed);
  TPixelStore(const TPixelStore& other);
  TPixelStore& operator=(const TPixelStore& other);
  TPixelStore(TPixelStore&& other) noexcept { swap(other); }
  TPixelStore& operator=(TPixelStore&& other) noexcept {
    swap(other);
    return *this;
  }
  ~TPixelStore();
  Byte* data() { return data_; }
  const Byte* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // A block of its own mapping: until written, every byte of it reads as zero.
  bool Mapped() const { return mapped_ != 0; }
  // Gives the whole pages inside [from, to) back to the system (they read as zero afterwards): a
  // conversion that has read the rows there no longer holds them, so the old and the new picture are
  // not both resident at the end.
  void Discard(size_t from, size_t to);
  void swap(TPixelStore& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(mapped_, other.mapped_);
  }

 private:
  void Obtain(size_t size, bool zeroed);

  Byte* data_ = nullptr;
  size_t size_ = 0;
  size_t mapped_ = 0;  // bytes mapped for a large block (0: from the heap)
};

// Pixel memory that copies share until one of them writes (copy-on-write). Reading never copies; the
// first write access on a shared block copies it for the writer alone. The count is atomic, so a picture
// shared with a worker thread's copy detaches safely while the worker drops or reads its own.
class TSharedPixels {
 public:
  TSharedPixels() = default;
  explicit TSharedPixels(TPixelStore&& store);
  TSharedPixels(const TSharedPixels& other) noexcept;
  TSharedPixels& operator=(const TSharedPixels& other) noexcept;
  TSharedPixels(TSharedPixels&& other) noexcept { swap(other); }
  TSharedPixels& operator=(TSharedPixels&& other) noexcept {
    swap(other);
    return *this;
  }
  ~TSharedPixels() { Release(); }

  const Byte* data() const { return block_ ? block_->store.data() : nullptr; }
  size_t size() const { return block_ ? block_->store.size() : 0; }
  bool empty() const { return size() == 0; }
  // A block of its own mapping (see TPixelStore::Mapped).
  bool Mapped() const { return block_ && block_->store.Mapped(); }
  // True while another holder shares the block.
  bool Shared() const { return block_ && block_->refs.load(std::memory_order_acquire) != 1; }
  // The memory to write into: a shared block is copied first (throws std::bad_alloc).
  Byte* Writable() {
    if (Shared()) Detach();
    return block_ ? block_->store.data() : nullptr;
  }
  // Gives pages back as TPixelStore::Discard does, but only from a block nobody else reads.
  void Discard(size_t from, size_t to);
  void swap(TSharedPixels& other) noexcept { std::swap(block_, other.block_); }

 private:
  struct Block {
    std::atomic<long> refs{1};
    TPixelStore store;
  };
  void Detach();
  void Release() noexcept;

  Block* block_ = nullptr;
};

class TBitmap : public TGraphic {
 public:
  TBitmap();
  TBitmap(Integer width, Integer height, TPixelFormat pf = pf24bit);
  ~TBitmap() override;
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  // Size. New pixels are zero (black, or colour index 0); existing rows keep their top-left content.
  Integer GetWidth() const override { return width_; }
  Integer GetHeight() const override { return height_; }
  void SetWidth(Integer value) override { SetSize(value, height_); }
  void SetHeight(Integer value) override { SetSize(width_, value); }
  void SetSize(Integer width, Integer height);
  // A new size whose pixels are not cleared and not kept (the padding at the rows' ends is cleared): for
  // a caller (a decoder) that writes every row before anything reads one.
  void SetSizeForOverwrite(Integer width, Integer height);
  bool GetEmpty() const override { return width_ == 0 || height_ == 0; }

  // Pixel format; changing it converts the pixels exactly (indexed targets by nearest colour).
  TPixelFormat PixelFormat() const { return pixelFormat_; }
  void SetPixelFormat(TPixelFormat pf);
  int BitsPerPixel() const { return PixelFormatBits(pixelFormat_); }
  Integer RowBytes() const { return stride_; }

  // Row `row` (0 = top). Raises EInvalidGraphicOperation "Scan line index out of range". The pixels of
  // a copy made by Assign are shared until either side writes: the non-const forms are write access and
  // give this bitmap pixels of its own first, so read through the const forms (ConstScanLine, ConstBits).
  Byte* ScanLine(Integer row);
  const Byte* ScanLine(Integer row) const { return ConstScanLine(row); }
  const Byte* ConstScanLine(Integer row) const;
  Byte* Bits() { return WritablePixels(); }
  const Byte* Bits() const { return pixels_.data(); }
  const Byte* ConstBits() const { return pixels_.data(); }
  size_t ImageSize() const { return pixels_.size(); }
  // True while the pixels are shared with a copy.
  bool SharesPixels() const { return pixels_.Shared(); }
  // Gives back the memory of the rows above `row` (they read as zero afterwards): for a caller that has
  // read them for the last time, as a conversion into another holder does.
  void ReleaseRowsAbove(Integer row);

  // Colour table of pf1/pf4/pf8 (at most 2^bits entries); empty for the other formats.
  const std::vector<TRGBQuad>& ColorTable() const { return colors_; }
  void SetColorTable(const std::vector<TRGBQuad>& colors);
  Cardinal GetDIBColorTable(Cardinal start, Cardinal count, TRGBQuad* out) const;
  Cardinal SetDIBColorTable(Cardinal start, Cardinal count, const TRGBQuad* in);

  // The palette handle stays owned by the bitmap. SetPalette takes ownership of the handle; for indexed
  // formats it also becomes the colour table.
  HPALETTE GetPalette() const override;
  void SetPalette(HPALETTE value) override;
  // Gives the palette handle to the caller (the bitmap keeps its colour table).
  HPALETTE ReleasePalette();

  // Pixel colours (0x00BBGGRR); out-of-range reads give -1 (CLR_INVALID), writes are ignored.
  TColor GetPixelColor(Integer x, Integer y) const;
  void SetPixelColor(Integer x, Integer y, TColor color);
  // Index of the colour-table entry nearest to color (indexed formats).
  Integer NearestColorIndex(TColor color) const;

  TColor TransparentColor() const;
  void SetTransparentColor(TColor value);
  TTransparentMode TransparentMode() const { return transparentMode_; }
  void SetTransparentMode(TTransparentMode value);

  bool Monochrome() const;
  void SetMonochrome(bool value);

  // Device handles do not exist here; kept so callers read as they were written.
  TBitmapHandleType HandleType() const { return handleType_; }
  void SetHandleType(TBitmapHandleType value) { handleType_ = value; }
  void Dormant() {}
  void FreeImage() {}
  bool HandleAllocated() const { return !GetEmpty(); }

  TCanvas& Canvas();

  // BMP files: 12/40/108/124-byte headers, BI_RGB and BI_BITFIELDS. Writing uses a 40-byte header,
  // bottom-up rows and the colour table.
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;
  void LoadFromClipboardFormat(TClipboardFormat format, const TClipboardData& data,
                               HPALETTE palette) override;
  void SaveToClipboardFormat(TClipboardFormat& format, TClipboardData& data, HPALETTE& palette) override;

  void Assign(TPersistent* source) override;
  // Swaps the pictures (size, format, pixels, colours, palette, transparency) of two bitmaps; canvases
  // and events stay with their bitmaps. Both are marked changed.
  void Exchange(TBitmap& other);
  // Takes over another bitmap's size, format, pixels and colour table, which leaves it empty; the own
  // transparency settings and canvas stay, a palette of its own is dropped. No pixel is copied.
  void Adopt(TBitmap& fresh);
  void Draw(TCanvas& canvas, const TRect& rect) override;

  // A copy of the pixels as a QImage in RGB32, whatever the format.
  QImage ToQImage() const;
  // A QImage sharing this bitmap's memory (pf24bit: BGR888, pf32bit/pfDevice: RGB32); null otherwise.
  // Valid until the size or format changes, or until the bitmap is assigned to another (the pixels are
  // then shared and the next write must go through a copy): take a fresh view for each drawing.
  QImage MemoryView();
  // The same view for reading: painting it never copies the pixels; writing into it copies the QImage.
  QImage ConstMemoryView() const;
  // Replaces the pixels by a QImage's (pf24bit).
  void AssignQImage(const QImage& image);

  // Marks the pixels changed (Modified, OnChange); call after writing through ScanLine when it matters.
  void Changed(TObject* sender) override;

 private:
  void Allocate(Integer width, Integer height, TPixelFormat pf, bool keep, bool zeroed = true);
  void ResetDefaultColors();
  void InvalidatePalette();
  void DecodeRow(Integer row, DWORD* out) const;  // 0x00RRGGBB per pixel
  void AssignFrom(const TBitmap& other);
  Byte* WritablePixels();  // copies shared pixels first
  // The BMP file's headers and colour table, before its bottom-up rows.
  std::vector<Byte> BmpHeaders() const;

  Integer width_ = 0, height_ = 0;
  Integer stride_ = 0;
  TPixelFormat pixelFormat_ = pfDevice;
  TSharedPixels pixels_;
  std::vector<TRGBQuad> colors_;
  mutable HPALETTE palette_ = nullptr;  // owned; for indexed formats a cache of colors_
  bool paletteExplicit_ = false;        // set by SetPalette on a non-indexed bitmap
  TColor transparentColor_ = clDefault;
  TTransparentMode transparentMode_ = tmAuto;
  TBitmapHandleType handleType_ = bmDIB;
  std::unique_ptr<TCanvas> canvas_;
  friend class TCanvas;
};
