#pragma once
// Shared vocabulary of the GIF unit: versions, settings enumerations, the unit's texts, GIFException and
// the small stream and table helpers every GIF item uses.

#include <atomic>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Exceptions.h"
#include "platform/core/Pascal.h"
#include "platform/core/Streams.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Palette.h"
#include "platform/graphics/PixelLimit.h"

enum TGIFVersion : Byte { gvUnknown = 0, gv87a = 1, gv89a = 2 };
// "87a" or "89a"; empty for gvUnknown.
std::string GIFVersionText(TGIFVersion v);

enum TGIFCompression : Byte { gcmLZW = 0, gcmRLE = 1 };

enum TGIFColorReduction : Byte {
  gcrNone = 0,
  gcrSystem20 = 1,
  gcrHalftone = 2,
  gcrGray4 = 3,
  gcrMonochrome = 4,
  gcrGray256 = 5,
  gcr216Colors = 6,
  gcrQuantize = 7,
  gcrQuantizeSystem = 8,
  gcrPalette = 9,
};

enum TGIFDitherMode : Byte {
  gdmNearest = 0,
  gdmFloydSteinberg = 1,
  gdmStucki = 2,
  gdmSierra = 3,
  gdmJaJuNi = 4,
  gdmSteveArche = 5,
  gdmBurkes = 6,
};

enum TGIFDisposal : Byte {
  dmNone = 0,
  dmNoDisposal = 1,
  dmBackground = 2,
  dmPrevious = 3,
};

// Paint option bits (a 16-bit set).
using TGIFPaintOptions = Word;
enum : Word {
  gpoAsynchronous = 1 << 0,
  gpoTransparent = 1 << 1,
  gpoAnimate = 1 << 2,
  gpoLoop = 1 << 3,
  gpoLoopForever = 1 << 4,
  gpoCheckCanvas = 1 << 5,
  gpoDirectDraw = 1 << 6,
  gpoClearOnLoop = 1 << 7,
  gpoTile = 1 << 8,
  gpoDither = 1 << 9,
  gpoAutoDither = 1 << 10,
};

ZK_DECLARE_EXCEPTION(GIFException, EInvalidGraphic);

// The unit's texts, exactly as the program's string table holds them.
namespace gifmsg {
inline constexpr const char* kImageEmpty = "Image is empty";
inline constexpr const char* kInvalidReduction = "Invalid reduction method";
inline constexpr const char* kGIFImage = "GIF Image";
inline constexpr const char* kLoading = "Loading...";
inline constexpr const char* kSaving = "Saving...";
inline constexpr const char* kConverting = "Converting...";
inline constexpr const char* kRendering = "Rendering...";
inline constexpr const char* kCopying = "Copying...";
inline constexpr const char* kOptimizing = "Optimizing...";
inline constexpr const char* kAppExtBlockSize = "Unsupported Application Extension block size";
inline constexpr const char* kUnknownBlockType = "Unknown GIF block type";
inline constexpr const char* kUnsupportedClass = "Object type not supported for operation";
inline constexpr const char* kInvalidData = "Invalid GIF data";
inline constexpr const char* kHeightTooSmall = "Image height too small for contained frames";
inline constexpr const char* kWidthTooSmall = "Image width too small for contained frames";
inline constexpr const char* kClipboardStore = "Failed to store GIF on clipboard";
inline constexpr const char* kExceedsScreen = "Image exceeds Logical Screen size";
inline constexpr const char* kNoColorTable = "No global or local color table defined";
inline constexpr const char* kInvalidPixel = "Invalid pixel coordinates";
inline constexpr const char* kUnsupportedPixelFormat = "Unsupported PixelFormat";
inline constexpr const char* kInvalidDimensions = "Invalid image dimensions";
inline constexpr const char* kNoDIB = "Image has no DIB";
inline constexpr const char* kDIBAlloc = "Failed to allocate memory for GIF DIB";
inline constexpr const char* kInvalidStreamOp = "Invalid stream operation";
inline constexpr const char* kColorNotInTable = "Color not in color table";
inline constexpr const char* kTableEmpty = "Color table is empty";
inline constexpr const char* kTableOverflow = "Color table overflow";
inline constexpr const char* kInvalidColorIndex = "Invalid color index";
inline constexpr const char* kPrematureEnd = "Premature end of data";
inline constexpr const char* kUnsupportedVersion = "Unsupported GIF version";
inline constexpr const char* kInvalidSignature = "Invalid GIF signature";
inline constexpr const char* kUnknownExtension = "Unknown extension type";
inline constexpr const char* kInvalidIntroducer = "Invalid extension introducer";
inline constexpr const char* kExtensionMismatch =
    "Internal error: Extension Instance does not match Extension Label";
inline constexpr const char* kBitBufferUnderrun = "Decoder bit buffer under-run";
inline constexpr const char* kCircularEntry = "Circular decoder table entry";
inline constexpr const char* kInvalidTrailer = "Invalid Image trailer";
inline constexpr const char* kNoSystemResources = "システム リソースが足りません";
}  // namespace gifmsg

// Every warning of the unit carries this severity.
constexpr Byte kGIFWarningSeverity = 1;

// What all frames of one image may hold together, in the one size rule's units: one frame stays within
// zk::kMaxImagePixels, an animation may hold twice that.
constexpr Int64 kMaxGIFHeldPixels = 2 * zk::kMaxImagePixels;
// The most pixels one byte of LZW data can yield: a code of at least 3 bits expanding to 4096 pixels.
constexpr Int64 kGIFPixelsPerDataByte = 4096 * 8 / 3;

// Work the list and frame bookkeeping does while loading; tests check that it grows linearly.
struct TGIFWorkCounters {
  std::atomic<Int64> ListItemVisits{0};    // items deleted or stepped over by clears and searches
  std::atomic<Int64> FrameTotalVisits{0};  // frames visited to total the image's pixels
};
TGIFWorkCounters& GIFWorkCounters();

[[noreturn]] void RaiseGIFError(const std::string& message);

// 216-entry palette: entry 36r + 6g + b is (51r, 51g, 51b).
HPALETTE Create6x6x6Palette();

// Raises EOutOfResources for a zero / null result of a graphics call.
template <typename T>
T CheckGdiResult(T value) {
  if (!value) throw EOutOfResources(gifmsg::kNoSystemResources);
  return value;
}

// ((Width x Bits + Alignment - 1) and not (Alignment - 1)) div 8, unsigned.
Cardinal AlignedRowBytes(Cardinal width, Cardinal bits, Cardinal alignment);
// 0 for 0 colours, else the smallest b >= 1 with 2^b >= count.
Integer BitsForColorCount(Integer count);

void PutByte(TStream& stream, Byte value);
// False at the end of the stream.
bool GetByte(TStream& stream, Byte& value);
// Reads exactly count bytes or raises "Premature end of data".
void ReadExact(TStream& stream, void* buffer, Int64 count);
// Moves forward by count bytes, never beyond the end of the stream.
void SkipBytes(TStream& stream, Int64 count);

// A list of strings kept in one buffer, each as its length (seven bits a byte, low bits first, the high
// bit marking more) followed by its bytes: a chain of millions of sub-blocks costs their bytes and a
// byte or two each, not a string object each. Read in order, as views into the buffer.
class TGIFStrings {
 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string_view*;
    using reference = std::string_view;
    const_iterator() = default;
    std::string_view operator*() const { return current_; }
    const_iterator& operator++();
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.at_ == b.at_; }

   private:
    friend class TGIFStrings;
    const_iterator(const char* at, const char* end);
    void Decode();
    const char* at_ = nullptr;
    const char* end_ = nullptr;
    std::string_view current_;
  };
  using iterator = const_iterator;
  using value_type = std::string_view;

  TGIFStrings() = default;
  TGIFStrings(std::initializer_list<std::string_view> items);
  const_iterator begin() const { return {bytes_.data(), bytes_.data() + bytes_.size()}; }
  const_iterator end() const { return {bytes_.data() + bytes_.size(), bytes_.data() + bytes_.size()}; }
  size_t size() const;  // walks the list
  bool empty() const { return bytes_.empty(); }
  void clear() { std::string().swap(bytes_); }
  void push_back(std::string_view text);
  // Appends a string of count bytes and returns where its bytes go.
  char* Append(size_t count);
  friend bool operator==(const TGIFStrings&, const TGIFStrings&) = default;

 private:
  std::string bytes_;
};
void WriteTextSubBlocks(TStream& stream, const TGIFStrings& strings);
// Each sub-block becomes one string. A stop request ends a long chain with EAbort.
void ReadTextSubBlocks(TStream& stream, TGIFStrings& strings);

TPixelFormat GetBitmapPixelFormat(const TBitmap& bitmap);
void SetBitmapPixelFormat(TBitmap& bitmap, TPixelFormat pf);

// Set once by the unit's start when the screen has 8 bits per pixel or less.
bool GIFScreenIsPaletted();
void SetGIFScreenIsPaletted(bool value);
