/*
 * Manages pixel memory and the bitmap built on it. TPixelStore obtains raw blocks, TSharedPixels
 * lets bitmaps share one until a write, and TBitmap gets a new block through Allocate whenever its
 * size or format changes. Writes go through WritablePixels, which separates shared pixels first,
 * while format conversion and QImage export read through DecodeRow as 0x00RRGGBB values. For
 * indexed formats the colour table is what counts and the palette handle is a cache rebuilt on
 * demand, so a change to the table must drop that handle.
 */
#include "platform/graphics/Bitmap.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/PixelLimit.h"

namespace {

constexpr Int64 kMaxBitmapBytes = Int64{1} << 32;  // 4 GiB of pixels in one bitmap at most

[[noreturn]] void ThrowOutOfResources() {
  throw EOutOfResources("Not enough storage is available to process this command");
}

// Gives 0x00RRGGBB, the order DecodeRow produces, and drops the reserved byte. This is not the
// TColor order.
inline DWORD QuadToRgb(const TRGBQuad& q) {
  return (DWORD{q.rgbRed} << 16) | (DWORD{q.rgbGreen} << 8) | q.rgbBlue;
}

// Swaps red and blue: 0x112233 becomes the TColor 0x332211.
inline TColor RgbToColor(DWORD rgb) {
  return RGB(static_cast<Byte>(rgb >> 16), static_cast<Byte>(rgb >> 8), static_cast<Byte>(rgb));
}

// Linear search by squared distance. The largest distance is 3 * 255 * 255 = 195075, far below the
// starting value, so the first entry is always taken. Ties keep the lower index, and an empty
// table gives 0.
Integer NearestIndex(const std::vector<TRGBQuad>& colors, int r, int g, int b) {
  Integer best = 0;
  int bestD = 1 << 30;
  for (size_t i = 0; i < colors.size(); ++i) {
    int dr = colors[i].rgbRed - r, dg = colors[i].rgbGreen - g, db = colors[i].rgbBlue - b;
    int d = dr * dr + dg * dg + db * db;
    if (d < bestD) {
      bestD = d;
      best = static_cast<Integer>(i);
      if (d == 0) break;
    }
  }
  return best;
}

// Stops at max, so a long palette cannot give a table more entries than the format's indices can
// reach.
std::vector<TRGBQuad> QuadsOf(const std::vector<TPaletteEntry>& entries, size_t max) {
  std::vector<TRGBQuad> out;
  for (size_t i = 0; i < entries.size() && i < max; ++i) out.push_back(PaletteEntryToQuad(entries[i]));
  return out;
}

bool IsIndexed(TPixelFormat pf) { return pf == pf1bit || pf == pf4bit || pf == pf8bit; }

}  // namespace

int PixelFormatBits(TPixelFormat pf) {
  switch (pf) {
    case pf1bit:
      return 1;
    case pf4bit:
      return 4;
    case pf8bit:
      return 8;
    // Both formats occupy two bytes per pixel; they differ only in how the bits are divided
    // between the channels.
    case pf15bit:
    case pf16bit:
      return 16;
    case pf24bit:
      return 24;
    default:
      return 32;
  }
}

TPixelFormat BitsToPixelFormat(int bits) {
  switch (bits) {
    case 1:
      return pf1bit;
    case 4:
      return pf4bit;
    case 8:
      return pf8bit;
    case 15:
      return pf15bit;
    case 16:
      return pf16bit;
    case 24:
      return pf24bit;
    case 32:
      return pf32bit;
    default:
      return pfCustom;
  }
}

Int64 BytesPerScanline(Int64 width, Int64 bits, Int64 alignmentBits) {
  // The mask trick needs an alignment that is a power of two. Width 10 at 24 bits: 240 + 31 = 271,
  // masked down to 256 bits, which is 32 bytes.
  --alignmentBits;
  return ((width * bits + alignmentBits) & ~alignmentBits) / 8;
}

TBitmap::TBitmap() = default;

TBitmap::TBitmap(Integer width, Integer height, TPixelFormat pf) {
  // Set before ResetDefaultColors, which picks the table by the current format.
  pixelFormat_ = pf;
  ResetDefaultColors();
  Allocate(width, height, pf, false);
}

TBitmap::~TBitmap() { DeleteObject(palette_); }

namespace {
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kHeapOnly = true;  // the sanitizer watches heap blocks only
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kHeapOnly = true;
#else
constexpr bool kHeapOnly = false;
#endif
#else
constexpr bool kHeapOnly = false;
#endif
constexpr size_t kHugePage = size_t{2} << 20;
// Blocks from this size on get their own mapping; Discard uses the same threshold to leave smaller
// blocks alone.
constexpr size_t kMapFrom = size_t{4} << 20;
constexpr size_t kDiscardStep = size_t{2} << 20;  // a conversion gives back its source in steps this big
}  // namespace

// Large blocks are their own mapping, aligned to and rounded up to huge pages: touching 72 MB of
// 4 KiB pages costs several times the time of the same memory in 2 MiB pages.
void TPixelStore::Obtain(size_t size, bool zeroed) {
  if (!kHeapOnly && size >= kMapFrom) {
    // A 5 MiB request becomes 6 MiB; the requested size is still what size() reports.
    const size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    // One huge page more than needed is mapped, because mmap promises only ordinary page alignment
    // and an aligned start must fit somewhere inside.
    void* raw =
        mmap(nullptr, rounded + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw != MAP_FAILED) {
      const auto start = reinterpret_cast<uintptr_t>(raw);
      const uintptr_t aligned = (start + kHugePage - 1) & ~(uintptr_t{kHugePage} - 1);
      // The surplus on both sides is returned. A start of 0x10001000 aligns to 0x10200000, so the
      // head is 0x1FF000 bytes and the tail 0x1000, together one huge page.
      const size_t head = aligned - start, tail = kHugePage - head;
      if (head) munmap(raw, head);
      if (tail) munmap(reinterpret_cast<void*>(aligned + rounded), tail);
      data_ = reinterpret_cast<Byte*>(aligned);
      madvise(data_, rounded, MADV_HUGEPAGE);  // a hint: without it the block still works
      // The destructor must unmap the rounded length, so it is kept apart from size_. A nonzero
      // value also marks the block as not from the heap.
      mapped_ = rounded;
      size_ = size;
      return;
    }
  }
  // Small blocks come here, and so do large ones whose mapping was refused. Only this path needs
  // the zeroed flag, as anonymous mappings start out zero.
  data_ = static_cast<Byte*>(zeroed ? std::calloc(size, 1) : std::malloc(size));
  if (!data_) throw std::bad_alloc();
  size_ = size;
}

namespace {
// The advice for the whole memory pages inside [data + from, data + to).
void AdviseWholePages(Byte* data, size_t from, size_t to, int advice) {
  if (!data || from >= to) return;
  constexpr uintptr_t kPage = 4096;
  // The start rounds up and the end down, because a page only partly in the range also holds bytes
  // outside it. From a page-aligned block, 100 to 10000 covers just 4096 to 8192; a range within
  // one page covers nothing.
  const uintptr_t a = (reinterpret_cast<uintptr_t>(data) + from + kPage - 1) & ~(kPage - 1);
  const uintptr_t b = (reinterpret_cast<uintptr_t>(data) + to) & ~(kPage - 1);
  if (b > a) madvise(reinterpret_cast<void*>(a), b - a, advice);
}
}  // namespace

void DiscardMemoryPages(Byte* data, size_t from, size_t to) {
  AdviseWholePages(data, from, to, MADV_DONTNEED);
}

void ResizeClipboardBlock(TClipboardData& data, size_t size) {
  // A block that already has the capacity is simply resized; the detour is for a growth that would
  // reallocate anyway.
  if (size >= kMapFrom && data.capacity() < size) {
    TClipboardData fresh;
    fresh.reserve(size);
    AdviseWholePages(fresh.data(), 0, size, MADV_HUGEPAGE);  // before the first touch; a hint
    // Fits within the reserved capacity, so no reallocation moves the data away from the advised
    // memory.
    fresh.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), size)));
    data.swap(fresh);
  }
  data.resize(size);
}

void TPixelStore::Discard(size_t from, size_t to) {
  // Small blocks and ranges past the end are ignored. The bytes in the range are lost, so the
  // caller must be done with them.
  if (size_ < kMapFrom || to > size_) return;
  DiscardMemoryPages(data_, from, to);
}

TPixelStore::TPixelStore(size_t size) : TPixelStore(size, true) {}

TPixelStore::TPixelStore(size_t size, bool zeroed) {
  // An empty store owns no memory: data() is null and the destructor has nothing to unmap.
  if (size == 0) return;
  Obtain(size, zeroed);
}

TPixelStore::TPixelStore(const TPixelStore& other) {
  if (other.size_ == 0) return;
  // Every byte is copied over: no zeroing first.
  Obtain(other.size_, false);
  std::memcpy(data_, other.data_, other.size_);
}

TPixelStore& TPixelStore::operator=(const TPixelStore& other) {
  if (&other != this) {
    // The copy is made before the swap, so a failed allocation leaves this store unchanged. The
    // old block goes when the local is destroyed.
    TPixelStore copy(other);
    swap(copy);
  }
  return *this;
}

TPixelStore::~TPixelStore() {
  // Mapped and heap blocks must be released by different calls, and mapped_ tells which applies.
  if (mapped_)
    munmap(data_, mapped_);
  else
    std::free(data_);
}

TSharedPixels::TSharedPixels(TPixelStore&& store) {
  // An empty store gets no block, so holders of empty pixels have a null block_ and read a null
  // data().
  if (store.empty()) return;
  block_ = new Block;
  block_->store = std::move(store);
}

TSharedPixels::TSharedPixels(const TSharedPixels& other) noexcept : block_(other.block_) {
  // Relaxed order is enough for adding a holder: the source already holds the block, so it cannot
  // vanish meanwhile.
  if (block_) block_->refs.fetch_add(1, std::memory_order_relaxed);
}

TSharedPixels& TSharedPixels::operator=(const TSharedPixels& other) noexcept {
  // Two holders of the same block need no change of count, which also covers self-assignment.
  if (other.block_ != block_) {
    TSharedPixels copy(other);
    swap(copy);
  }
  return *this;
}

void TSharedPixels::Release() noexcept {
  // The last holder frees the block; acquire-release so that its reads and writes happen before.
  if (block_ && block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block_;
  block_ = nullptr;
}

void TSharedPixels::Detach() {
  // Needs a non-null block; Writable calls this only when the block is shared. The copy is
  // complete before the old reference is dropped, so if memory runs out this holder still has the
  // shared pixels.
  auto own = std::make_unique<Block>();
  own->store = block_->store;  // every byte copied over, no zeroing first
  Release();
  block_ = own.release();
}

void TSharedPixels::Discard(size_t from, size_t to) {
  // On a shared block this does nothing, since clearing pages would blank the picture of the other
  // holders.
  if (block_ && !Shared()) block_->store.Discard(from, to);
}

// Replaces the pixel block and sets size, stride and format together, after everything that can
// throw. A refused request therefore leaves the bitmap as it was. The colour table, the palette
// and the change notification are left to the caller.
void TBitmap::Allocate(Integer width, Integer height, TPixelFormat pf, bool keep, bool zeroed) {
  if (width < 0 || height < 0) throw EInvalidGraphic(msg::kInvalidGraphic);
  // Every picture, whatever made its size (a GIF screen, a pasted DIB, a metafile frame), stays within
  // the one limit the decoders apply.
  if (!zk::WithinPixelLimit(width, height)) throw EInvalidGraphic(zk::kImageTooLargeMessage);
  Int64 stride = BytesPerScanline(width, PixelFormatBits(pf));
  // The stride is stored as an Integer, so a longer row could not be represented.
  if (stride > INT32_MAX) ThrowOutOfResources();
  Int64 bytes = stride * static_cast<Int64>(height);  // both below 2^31: no overflow
  if (bytes > kMaxBitmapBytes) ThrowOutOfResources();
  TPixelStore fresh;
  try {
    fresh = TPixelStore(static_cast<size_t>(bytes), zeroed);
  } catch (const std::bad_alloc&) {
    ThrowOutOfResources();
  }
  // Rows are copied as raw bytes, which makes sense only within one format. Going from 10 rows to
  // 6 copies the top 6, each up to the shorter stride.
  if (keep && !pixels_.empty() && pf == pixelFormat_) {
    Integer rows = std::min(height, height_);
    Int64 n = std::min<Int64>(stride, stride_);
    for (Integer y = 0; y < rows; ++y)
      std::memcpy(fresh.data() + y * stride, pixels_.data() + static_cast<Int64>(y) * stride_,
                  static_cast<size_t>(n));
  }
  TSharedPixels own(std::move(fresh));
  // The previous pixels end up in the local and lose this reference on return; another bitmap
  // sharing them keeps them.
  pixels_.swap(own);
  width_ = width;
  height_ = height;
  stride_ = static_cast<Integer>(stride);
  pixelFormat_ = pf;
}

// Gives indexed formats their standard table of at most 2, 16 or 256 entries and clears it for the
// rest. Pixels are not touched, so existing indices may take on new colours.
void TBitmap::ResetDefaultColors() {
  switch (pixelFormat_) {
    case pf1bit:
      colors_ = QuadsOf(MonochromePaletteEntries(), 2);
      break;
    case pf4bit:
      colors_ = QuadsOf(Vga16PaletteEntries(), 16);
      break;
    case pf8bit:
      colors_ = QuadsOf(HalftonePaletteEntries(), 256);
      break;
    default:
      colors_.clear();
      break;
  }
  InvalidatePalette();
}

void TBitmap::InvalidatePalette() {
  // A handle that merely caches the table is dropped, and GetPalette rebuilds it on demand. One
  // given explicitly to a non-indexed bitmap does not derive from the table and stays.
  if (!paletteExplicit_) {
    DeleteObject(palette_);
    palette_ = nullptr;
  }
}

void TBitmap::SetSize(Integer width, Integer height) {
  if (width == width_ && height == height_) return;
  // Without a table, DecodeRow would show every index as black.
  if (colors_.empty() && IsIndexed(pixelFormat_)) ResetDefaultColors();
  Allocate(width, height, pixelFormat_, true);
  Changed(this);
}

void TBitmap::SetSizeForOverwrite(Integer width, Integer height) {
  if (width == width_ && height == height_) return;
  if (colors_.empty() && IsIndexed(pixelFormat_)) ResetDefaultColors();
  // Neither kept nor zeroed: on a heap block the pixels hold arbitrary bytes until the caller
  // writes them.
  Allocate(width, height, pixelFormat_, false, false);
  // The bytes that pad rows to four are nobody's to write; cleared, so that no old heap contents go
  // out with a saved or copied picture. A fresh mapping is zero already: clearing it would only touch
  // every page early, one call per row (a tall narrow picture has hundreds of millions).
  const Int64 used = (Int64{width_} * PixelFormatBits(pixelFormat_) + 7) / 8;
  if (used < stride_ && !pixels_.Mapped())
    for (Integer y = 0; y < height_; ++y)
      std::memset(WritablePixels() + Int64{y} * stride_ + used, 0, static_cast<size_t>(stride_ - used));
  Changed(this);
}

void TBitmap::ReleaseRowsAbove(Integer row) {
  // A row equal to the height is allowed and releases the whole picture. Shared pixels are left
  // untouched by the call below.
  if (row <= 0 || row > height_) return;
  pixels_.Discard(0, static_cast<size_t>(row) * static_cast<size_t>(stride_));
}

Byte* TBitmap::ScanLine(Integer row) {
  if (row < 0 || row >= height_) throw EInvalidGraphicOperation("Scan line index out of range");
  // Asking for write access may move the pixels to a new block, so pointers taken earlier from the
  // const forms may no longer belong to this bitmap. The 64-bit product matters because offsets
  // can pass 2^31.
  return WritablePixels() + static_cast<Int64>(row) * stride_;
}

// Turns a failed copy of shared pixels into the same exception Allocate raises. Returns null when
// the bitmap has no pixels.
Byte* TBitmap::WritablePixels() {
  try {
    return pixels_.Writable();
  } catch (const std::bad_alloc&) {
    ThrowOutOfResources();
  }
}

const Byte* TBitmap::ConstScanLine(Integer row) const {
  if (row < 0 || row >= height_) throw EInvalidGraphicOperation("Scan line index out of range");
  return pixels_.data() + static_cast<Int64>(row) * stride_;
}

void TBitmap::DecodeRow(Integer row, DWORD* out) const {
  // The row is not range-checked, and out must have room for width_ values. An index beyond the
  // colour table decodes to black.
  const Byte* p = pixels_.data() + static_cast<Int64>(row) * stride_;
  auto color = [&](unsigned idx) -> DWORD { return idx < colors_.size() ? QuadToRgb(colors_[idx]) : 0; };
  switch (pixelFormat_) {
    case pf1bit:
      // The leftmost pixel is the highest bit: x = 10 lies in byte 1, shifted right by 5.
      for (Integer x = 0; x < width_; ++x) out[x] = color((p[x >> 3] >> (7 - (x & 7))) & 1);
      break;
    case pf4bit:
      // Even columns sit in the high half of the byte, odd ones in the low half.
      for (Integer x = 0; x < width_; ++x) out[x] = color((x & 1) ? (p[x >> 1] & 0x0F) : (p[x >> 1] >> 4));
      break;
    case pf8bit:
      for (Integer x = 0; x < width_; ++x) out[x] = color(p[x]);
      break;
    case pf15bit:
      for (Integer x = 0; x < width_; ++x) {
        unsigned v = p[2 * x] | (p[2 * x + 1] << 8);
        // Each 5-bit channel moves to the top of its output byte and the low three bits stay zero,
        // so full intensity 31 reads as 248, not 255.
        out[x] = (((v >> 10) & 31) << 19) | (((v >> 5) & 31) << 11) | ((v & 31) << 3);
      }
      break;
    case pf16bit:
      for (Integer x = 0; x < width_; ++x) {
        unsigned v = p[2 * x] | (p[2 * x + 1] << 8);
        // Green has six bits here and its maximum 63 reads as 252; red and blue top out at 248.
        out[x] = (((v >> 11) & 31) << 19) | (((v >> 5) & 63) << 10) | ((v & 31) << 3);
      }
      break;
    case pf24bit:
      for (Integer x = 0; x < width_; ++x)
        out[x] = (DWORD{p[3 * x + 2]} << 16) | (DWORD{p[3 * x + 1]} << 8) | p[3 * x];
      break;
    // Covers the 32-bit layouts, including pfDevice. The fourth byte is not read.
    default:
      for (Integer x = 0; x < width_; ++x)
        out[x] = (DWORD{p[4 * x + 2]} << 16) | (DWORD{p[4 * x + 1]} << 8) | p[4 * x];
      break;
  }
}

// Takes one of three routes: an empty bitmap just changes format and table, an indexed one going
// wider keeps its indices, and everything else is decoded to RGB and encoded again.
void TBitmap::SetPixelFormat(TPixelFormat pf) {
  if (pf == pfCustom) throw EInvalidGraphic("Invalid pixel format");
  if (pf == pixelFormat_) return;
  const TPixelFormat old = pixelFormat_;
  if (GetEmpty()) {
    pixelFormat_ = pf;
    ResetDefaultColors();
    Allocate(width_, height_, pf, false);
    Changed(this);
    return;
  }
  // Indexed to a wider indexed format keeps indices and table.
  if (IsIndexed(old) && IsIndexed(pf) && PixelFormatBits(pf) > PixelFormatBits(old)) {
    // The old pixels are moved out, not copied: the conversion holds the two pictures, never three.
    TSharedPixels oldPixels = std::move(pixels_);
    // Saved because Allocate overwrites stride_, while the old rows are still to be read at their
    // old spacing.
    const Integer oldStride = stride_;
    try {
      Allocate(width_, height_, pf, false);
    } catch (...) {
      // Allocate changes no member before it can fail, so putting the pixels back restores the
      // whole bitmap.
      pixels_ = std::move(oldPixels);
      throw;
    }
    const int ob = PixelFormatBits(old);
    size_t released = 0;
    for (Integer y = 0; y < height_; ++y) {
      const size_t at = static_cast<size_t>(y) * static_cast<size_t>(oldStride);
      // Only rows above y, already converted, are released, and in large steps so that the system
      // is not called for every row.
      if (at - released >= kDiscardStep) {
        oldPixels.Discard(released, at);
        released = at;
      }
      const Byte* s = oldPixels.data() + at;
      Byte* d = ScanLine(y);
      for (Integer x = 0; x < width_; ++x) {
        unsigned idx =
            ob == 1 ? (s[x >> 3] >> (7 - (x & 7))) & 1 : ((x & 1) ? (s[x >> 1] & 0x0F) : (s[x >> 1] >> 4));
        // Two 4-bit pixels share a byte and are merged with OR, which works only because Allocate
        // zeroed the new rows.
        if (pf == pf8bit)
          d[x] = static_cast<Byte>(idx);
        else
          d[x >> 1] |= static_cast<Byte>((x & 1) ? idx : idx << 4);
      }
    }
    InvalidatePalette();
    Changed(this);
    return;
  }
  // Target colour table: the bitmap's own palette handle when it has one, else the default of the format.
  std::vector<TRGBQuad> table;
  if (IsIndexed(pf)) {
    const size_t max = size_t{1} << PixelFormatBits(pf);
    // An explicit handle exists when SetPalette was called on a non-indexed bitmap; its entries,
    // cut to what the format can index, then decide the result.
    if (palette_ && paletteExplicit_ && !palette_->entries.empty())
      table = QuadsOf(palette_->entries, max);
    else if (pf == pf1bit)
      table = QuadsOf(MonochromePaletteEntries(), 2);
    else if (pf == pf4bit)
      table = QuadsOf(Vga16PaletteEntries(), 16);
    else
      table = QuadsOf(HalftonePaletteEntries(), 256);
  }
  // Converted a row at a time from the old pixels into the new: the working set is one row, so a
  // picture of many short rows costs no more than the two pictures.
  TBitmap source;
  // The temporary takes on the old layout so that DecodeRow can read it while this bitmap already
  // has the new one. Its palette_ stays null, so its destructor does not delete this bitmap's
  // handle.
  source.width_ = width_;
  source.height_ = height_;
  source.stride_ = stride_;
  source.pixelFormat_ = old;
  source.colors_ = colors_;
  source.pixels_ = std::move(pixels_);
  try {
    Allocate(width_, height_, pf, false);
  } catch (...) {
    pixels_ = std::move(source.pixels_);  // refused: the picture stays as it was
    throw;
  }
  // Replaced only after the allocation succeeded, so a refusal leaves the old indices with their
  // old table.
  colors_ = table;
  // Maps each distinct colour to its index, so the search through up to 256 entries runs once per
  // colour, not once per pixel.
  std::unordered_map<DWORD, Byte> cache;
  std::vector<DWORD> row(static_cast<size_t>(width_));
  size_t released = 0;
  for (Integer y = 0; y < height_; ++y) {
    const size_t at = static_cast<size_t>(y) * static_cast<size_t>(source.stride_);
    if (at - released >= kDiscardStep) {
      source.pixels_.Discard(released, at);
      released = at;
    }
    source.DecodeRow(y, row.data());
    Byte* d = ScanLine(y);
    const DWORD* s = row.data();
    for (Integer x = 0; x < width_; ++x) {
      const DWORD c = s[x];
      const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
      switch (pf) {
        case pf1bit:
        case pf4bit:
        case pf8bit: {
          auto it = cache.find(c);
          Byte idx;
          if (it != cache.end()) {
            idx = it->second;
          } else {
            idx = static_cast<Byte>(NearestIndex(colors_, r, g, b));
            cache.emplace(c, idx);
          }
          // The packed formats OR into rows that start at zero; at 1 bit, index 0 therefore needs
          // no write.
          if (pf == pf8bit)
            d[x] = idx;
          else if (pf == pf4bit)
            d[x >> 1] |= static_cast<Byte>((x & 1) ? idx : idx << 4);
          else if (idx)
            d[x >> 3] |= static_cast<Byte>(0x80 >> (x & 7));
          break;
        }
        case pf15bit: {
          // For red 255, green 128, blue 8 the parts are 31, 16 and 1, giving 0x7E01, stored low
          // byte first as 01 7E.
          unsigned v = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
          d[2 * x] = static_cast<Byte>(v);
          d[2 * x + 1] = static_cast<Byte>(v >> 8);
          break;
        }
        case pf16bit: {
          // Green keeps six bits: the same colour gives 31, 32 and 1, which is 0xFC01.
          unsigned v = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
          d[2 * x] = static_cast<Byte>(v);
          d[2 * x + 1] = static_cast<Byte>(v >> 8);
          break;
        }
        case pf24bit:
          d[3 * x] = static_cast<Byte>(b);
          d[3 * x + 1] = static_cast<Byte>(g);
          d[3 * x + 2] = static_cast<Byte>(r);
          break;
        default:
          d[4 * x] = static_cast<Byte>(b);
          d[4 * x + 1] = static_cast<Byte>(g);
          d[4 * x + 2] = static_cast<Byte>(r);
          d[4 * x + 3] = 0;
          break;
      }
    }
  }
  InvalidatePalette();
  Changed(this);
}

void TBitmap::SetColorTable(const std::vector<TRGBQuad>& colors) {
  if (!IsIndexed(pixelFormat_)) return;
  const size_t max = size_t{1} << PixelFormatBits(pixelFormat_);
  // Surplus entries are cut off. A shorter table is accepted, and pixels with indices past its end
  // then read as black.
  colors_.assign(colors.begin(), colors.begin() + std::min(colors.size(), max));
  // Cleared first, or InvalidatePalette would keep a handle that no longer matches the table.
  paletteExplicit_ = false;
  InvalidatePalette();
  paletteModified_ = true;
  Changed(this);
}

Cardinal TBitmap::GetDIBColorTable(Cardinal start, Cardinal count, TRGBQuad* out) const {
  // Checked before the subtraction below, which is unsigned and would wrap. With 16 entries, start
  // 10 and count 20 give 6; a null out only returns the number.
  if (start >= colors_.size()) return 0;
  Cardinal n = std::min<Cardinal>(count, static_cast<Cardinal>(colors_.size()) - start);
  if (out) std::copy_n(colors_.begin() + start, n, out);
  return n;
}

Cardinal TBitmap::SetDIBColorTable(Cardinal start, Cardinal count, const TRGBQuad* in) {
  if (!IsIndexed(pixelFormat_) || !in) return 0;
  const Cardinal max = 1u << PixelFormatBits(pixelFormat_);
  if (start >= max) return 0;
  // Limited by the format, not by the current table: at 4 bits, start 12 and count 10 write 4
  // entries.
  Cardinal n = std::min(count, max - start);
  // Grows a short table as needed; entries skipped before start become black. Unlike
  // SetColorTable, this method does not call Changed.
  if (colors_.size() < start + n) colors_.resize(start + n);
  std::copy_n(in, n, colors_.begin() + start);
  paletteExplicit_ = false;
  InvalidatePalette();
  paletteModified_ = true;
  return n;
}

HPALETTE TBitmap::GetPalette() const {
  // Built on first request and kept, hence the mutable member. A non-indexed bitmap returns its
  // explicit handle or null.
  if (!palette_ && IsIndexed(pixelFormat_) && !colors_.empty()) {
    std::vector<TPaletteEntry> e;
    for (const auto& q : colors_) e.push_back(QuadToPaletteEntry(q));
    palette_ = CreatePalette(e);
  }
  return palette_;
}

void TBitmap::SetPalette(HPALETTE value) {
  // Setting the handle already held must stop here, or it would be deleted and then stored.
  if (value == palette_) return;
  DeleteObject(palette_);
  palette_ = value;
  paletteExplicit_ = value != nullptr;
  if (value && IsIndexed(pixelFormat_)) {
    // Only a non-null handle replaces the table; passing null to an indexed bitmap drops the
    // handle and keeps the colours.
    colors_ = QuadsOf(value->entries, size_t{1} << PixelFormatBits(pixelFormat_));
    paletteExplicit_ = false;  // the table now is the palette; keep handle as its cache
  }
  paletteModified_ = true;
  Changed(this);
}

HPALETTE TBitmap::ReleasePalette() {
  // Goes through GetPalette so that an indexed bitmap hands out a handle even if none was built
  // yet. Clearing the member without deleting passes ownership on, and a later call builds a new
  // one.
  HPALETTE p = GetPalette();
  palette_ = nullptr;
  paletteExplicit_ = false;
  return p;
}

TColor TBitmap::GetPixelColor(Integer x, Integer y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return -1;
  const Byte* p = pixels_.data() + static_cast<Int64>(y) * stride_;
  auto color = [&](unsigned idx) -> TColor {
    return idx < colors_.size() ? RgbToColor(QuadToRgb(colors_[idx])) : 0;
  };
  switch (pixelFormat_) {
    case pf1bit:
      return color((p[x >> 3] >> (7 - (x & 7))) & 1);
    case pf4bit:
      return color((x & 1) ? (p[x >> 1] & 0x0F) : (p[x >> 1] >> 4));
    case pf8bit:
      return color(p[x]);
    case pf24bit:
      return RGB(p[3 * x + 2], p[3 * x + 1], p[3 * x]);
    case pf15bit:
    case pf16bit: {
      DWORD row[1];
      // Decode a single pixel through the row decoder's rules.
      unsigned v = p[2 * x] | (p[2 * x + 1] << 8);
      row[0] = pixelFormat_ == pf15bit
                   ? ((((v >> 10) & 31) << 19) | (((v >> 5) & 31) << 11) | ((v & 31) << 3))
                   : ((((v >> 11) & 31) << 19) | (((v >> 5) & 63) << 10) | ((v & 31) << 3));
      return RgbToColor(row[0]);
    }
    default:
      return RGB(p[4 * x + 2], p[4 * x + 1], p[4 * x]);
  }
}

// System colours are resolved first, as their raw bits are not RGB. With no colour table the
// result is 0.
Integer TBitmap::NearestColorIndex(TColor color) const {
  color = ColorToRGB(color);
  return NearestIndex(colors_, GetRValue(color), GetGValue(color), GetBValue(color));
}

void TBitmap::SetPixelColor(Integer x, Integer y, TColor color) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  color = ColorToRGB(color);
  const Byte r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
  // Separates shared pixels before the write, so a copy made by Assign keeps its old colour.
  // Changed is not called here.
  Byte* p = WritablePixels() + static_cast<Int64>(y) * stride_;
  switch (pixelFormat_) {
    case pf1bit: {
      Byte bit = static_cast<Byte>(0x80 >> (x & 7));
      // At x = 10 the mask is 0x20 in byte 1. The bit follows the nearest table entry, so with a
      // reversed table white may clear it.
      if (NearestColorIndex(color))
        p[x >> 3] |= bit;
      else
        p[x >> 3] &= static_cast<Byte>(~bit);
      break;
    }
    case pf4bit: {
      Byte idx = static_cast<Byte>(NearestColorIndex(color));
      Byte& v = p[x >> 1];
      // The other half of the byte belongs to the neighbouring pixel and is kept.
      v = (x & 1) ? static_cast<Byte>((v & 0xF0) | idx) : static_cast<Byte>((v & 0x0F) | (idx << 4));
      break;
    }
    case pf8bit:
      p[x] = static_cast<Byte>(NearestColorIndex(color));
      break;
    case pf15bit: {
      unsigned v = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
      p[2 * x] = static_cast<Byte>(v);
      p[2 * x + 1] = static_cast<Byte>(v >> 8);
      break;
    }
    case pf16bit: {
      unsigned v = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
      p[2 * x] = static_cast<Byte>(v);
      p[2 * x + 1] = static_cast<Byte>(v >> 8);
      break;
    }
    case pf24bit:
      p[3 * x] = b;
      p[3 * x + 1] = g;
      p[3 * x + 2] = r;
      break;
    default:
      p[4 * x] = b;
      p[4 * x + 1] = g;
      p[4 * x + 2] = r;
      p[4 * x + 3] = 0;
      break;
  }
}

TColor TBitmap::TransparentColor() const {
  if (transparentMode_ == tmFixed) return transparentColor_;
  if (GetEmpty()) return clDefault;
  // The bottom-left pixel, flagged as an RGB colour the way the class library reports it.
  return GetPixelColor(0, height_ - 1) | 0x02000000;
}

void TBitmap::SetTransparentColor(TColor value) {
  if (value == transparentColor_ && transparentMode_ == tmFixed) return;
  transparentColor_ = value;
  // clDefault is not stored as a fixed colour but switches back to following the bottom-left
  // pixel.
  transparentMode_ = value == clDefault ? tmAuto : tmFixed;
  Changed(this);
}

void TBitmap::SetTransparentMode(TTransparentMode value) {
  if (value == transparentMode_) return;
  if (value == tmAuto)
    SetTransparentColor(clDefault);
  else
    SetTransparentColor(TransparentColor());
}

// The order matters: entry 0 must be black and entry 1 white, so a 1-bit bitmap with other colours
// is not monochrome.
bool TBitmap::Monochrome() const {
  return pixelFormat_ == pf1bit && colors_.size() == 2 && QuadToRgb(colors_[0]) == 0 &&
         QuadToRgb(colors_[1]) == 0xFFFFFF;
}

void TBitmap::SetMonochrome(bool value) {
  if (value == Monochrome()) return;
  if (value) {
    SetPixelFormat(pf1bit);
    // Needed even after the conversion: the format may already have been 1 bit with other colours,
    // or an explicit palette may have supplied the table.
    SetColorTable(QuadsOf(MonochromePaletteEntries(), 2));
  } else {
    SetPixelFormat(pfDevice);
  }
}

TCanvas& TBitmap::Canvas() {
  // Created on first use and bound to this bitmap, which is why Exchange and AssignFrom leave it
  // in place.
  if (!canvas_) canvas_ = std::make_unique<TCanvas>(this);
  return *canvas_;
}

void TBitmap::Changed(TObject* sender) { TGraphic::Changed(sender); }

void TBitmap::AssignFrom(const TBitmap& other) {
  // Self-assignment must stop here, since the palette is deleted below before the source's is
  // copied.
  if (&other == this) return;
  // The pixels are shared, not copied: the first write on either side copies them for that side.
  pixels_ = other.pixels_;
  width_ = other.width_;
  height_ = other.height_;
  stride_ = other.stride_;
  pixelFormat_ = other.pixelFormat_;
  colors_ = other.colors_;
  DeleteObject(palette_);
  // Each bitmap owns its handle, so an explicit one is duplicated. A cached one is left out,
  // because GetPalette can rebuild it from the copied table.
  palette_ = other.paletteExplicit_ ? CopyPalette(other.palette_) : nullptr;
  paletteExplicit_ = other.paletteExplicit_;
  transparentColor_ = other.transparentColor_;
  transparentMode_ = other.transparentMode_;
  transparent_ = other.transparent_;
  handleType_ = other.handleType_;
  paletteModified_ = true;
}

void TBitmap::Assign(TPersistent* source) {
  if (!source) {
    // Assigning null empties the picture but keeps its pixel format.
    Allocate(0, 0, pixelFormat_, false);
    Changed(this);
    return;
  }
  if (auto* b = dynamic_cast<TBitmap*>(source)) {
    AssignFrom(*b);
    Changed(this);
    return;
  }
  TPersistent::Assign(source);
}

void TBitmap::Exchange(TBitmap& other) {
  // Only members and pointers change places, so the cost does not depend on the picture size.
  if (&other == this) return;
  std::swap(width_, other.width_);
  std::swap(height_, other.height_);
  std::swap(stride_, other.stride_);
  std::swap(pixelFormat_, other.pixelFormat_);
  pixels_.swap(other.pixels_);
  colors_.swap(other.colors_);
  std::swap(palette_, other.palette_);
  std::swap(paletteExplicit_, other.paletteExplicit_);
  std::swap(transparentColor_, other.transparentColor_);
  std::swap(transparentMode_, other.transparentMode_);
  std::swap(transparent_, other.transparent_);
  std::swap(handleType_, other.handleType_);
  paletteModified_ = other.paletteModified_ = true;
  Changed(this);
  other.Changed(&other);
}

void TBitmap::Draw(TCanvas& canvas, const TRect& rect) { canvas.StretchDrawBitmap(rect, *this); }

QImage TBitmap::ToQImage() const {
  QImage img(width_, height_, QImage::Format_RGB32);
  // Qt returns a null image for an empty size or a failed allocation; there are then no rows to
  // write.
  if (img.isNull()) return img;
  for (Integer y = 0; y < height_; ++y) {
    auto* out = reinterpret_cast<DWORD*>(img.scanLine(y));
    DecodeRow(y, out);
    // Format_RGB32 expects 0xFF in the top byte, which DecodeRow leaves at zero.
    for (Integer x = 0; x < width_; ++x) out[x] |= 0xFF000000u;
  }
  return img;
}

QImage TBitmap::MemoryView() {
  if (GetEmpty()) return {};
  switch (pixelFormat_) {
    case pf24bit:
      // The QImage does not own this memory, and the stride is passed because Qt could not
      // otherwise know the row spacing. Shared pixels are separated first, so painting on the view
      // changes only this bitmap.
      return QImage(WritablePixels(), width_, height_, stride_, QImage::Format_BGR888);
    case pf32bit:
    case pfDevice:
      return QImage(WritablePixels(), width_, height_, stride_, QImage::Format_RGB32);
    default:
      return {};
  }
}

QImage TBitmap::ConstMemoryView() const {
  if (GetEmpty()) return {};
  switch (pixelFormat_) {
    case pf24bit:
      // Passing a const pointer makes Qt copy the data before any write through the image, so
      // pixels shared with other bitmaps stay intact.
      return QImage(pixels_.data(), width_, height_, stride_, QImage::Format_BGR888);
    case pf32bit:
    case pfDevice:
      return QImage(pixels_.data(), width_, height_, stride_, QImage::Format_RGB32);
    default:
      return {};
  }
}

void TBitmap::AssignQImage(const QImage& image) {
  // Brings any source format to 32-bit values with blue in the low byte, which the loop below
  // relies on. Alpha is not stored.
  QImage src = image.convertToFormat(QImage::Format_RGB32);
  pixelFormat_ = pf24bit;
  colors_.clear();
  InvalidatePalette();
  Allocate(src.width(), src.height(), pf24bit, false);
  for (Integer y = 0; y < height_; ++y) {
    const auto* s = reinterpret_cast<const DWORD*>(src.constScanLine(y));
    Byte* d = ScanLine(y);
    for (Integer x = 0; x < width_; ++x) {
      d[3 * x] = static_cast<Byte>(s[x]);
      d[3 * x + 1] = static_cast<Byte>(s[x] >> 8);
      d[3 * x + 2] = static_cast<Byte>(s[x] >> 16);
    }
  }
  Changed(this);
}
