#pragma once
// The PNG chunk container: the signature, chunk records with their CRC, the chunk classes and the
// registry that maps a chunk name to its class, and the list of chunks an image holds.

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/pngimage/PngLang.h"
#include "platform/core/Object.h"
#include "platform/core/Streams.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Palette.h"

class TPNGObject;
class TChunk;
class TChunkIHDR;

inline constexpr Byte kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// A decoded image (pixels, alpha and low bytes together) may use at most this much memory; larger
// headers raise EPNGOutMemory before anything is allocated.
inline constexpr Int64 kMaxPngImageBytes = Int64{2} << 30;
// Inflated zTXt text beyond this is treated like text that cannot be inflated: per chunk, and for all
// the compressed texts of one image together.
inline constexpr size_t kMaxPngTextBytes = size_t{16} << 20;
inline constexpr size_t kMaxPngTotalTextBytes = size_t{64} << 20;

// Four ASCII bytes, compared exactly.
using TChunkName = std::array<char, 4>;
inline TChunkName MakeChunkName(const char* s) {
  TChunkName n{};
  std::memcpy(n.data(), s, 4);
  return n;
}
inline std::string ChunkNameText(const TChunkName& n) { return std::string(n.data(), 4); }

// CRC-32 of ISO 3309 (reflected 0xEDB88320). Crc32Update neither starts nor finishes the value: start
// with 0xFFFFFFFF and complement the result.
const std::array<Cardinal, 256>& BuildCrcTable();
Cardinal Crc32Update(Cardinal crc, const void* buffer, size_t count);

// One zlib stream over the whole input. False with zlib's message in errorText on any failure,
// including inflated output beyond maxOutput and a stream that needs a preset dictionary. inflated, when
// given, receives every byte inflated, kept or not. A stop request ends it with EAbort.
bool InflateBuffer(const Byte* input, size_t inputSize, std::vector<Byte>& output, std::string& errorText,
                   size_t maxOutput = kMaxPngTextBytes, size_t* inflated = nullptr);
bool DeflateBuffer(const Byte* input, size_t inputSize, int level, std::vector<Byte>& output,
                   std::string& errorText);

// What a chunk class reference gives: its chunk name, a constructor and a class test.
struct TChunkClass {
  TChunkName name{};
  TChunk* (*create)(TPNGObject* owner) = nullptr;
  bool (*isInstance)(const TChunk* chunk) = nullptr;
};

template <class T>
TChunkClass ChunkClassOf() {
  TChunkClass c;
  const char* n = T::ChunkTypeName();
  if (std::strlen(n) == 4) c.name = MakeChunkName(n);
  c.create = [](TPNGObject* owner) -> TChunk* { return new T(owner); };
  c.isInstance = [](const TChunk* chunk) { return dynamic_cast<const T*>(chunk) != nullptr; };
  return c;
}

void RegisterChunkClass(const TChunkClass& cls);
void RegisterStandardChunkClasses();
void FreeChunkClassRegistry();
// A new chunk of the first registered class whose name equals name, else a plain TChunk; either way
// named name. The caller owns it.
std::unique_ptr<TChunk> CreateChunkForName(TPNGObject* owner, const TChunkName& name);

class TChunk : public TObject {
 public:
  explicit TChunk(TPNGObject* owner) : TChunk(owner, ChunkTypeName()) {}
  ~TChunk() override = default;
  TChunk(const TChunk&) = delete;
  TChunk& operator=(const TChunk&) = delete;

  // The chunk name of the class ("" for the plain chunk, which takes the name it was read with).
  static const char* ChunkTypeName() { return ""; }
  // A new, empty chunk of this chunk's class for owner.
  virtual TChunk* NewOfSameClass(TPNGObject* owner) const { return new TChunk(owner); }

  virtual void CopyFrom(const TChunk& source);
  // Reads size data bytes and the CRC (the name was read already); raises EPngInvalidCRC on a mismatch.
  virtual bool LoadChunk(TStream& stream, const TChunkName& name, Int64 size);
  virtual bool SaveChunk(TStream& stream);

  // Chunk 0 of the owner, which must be the header (EPNGHeaderNotPresent otherwise).
  TChunkIHDR* GetHeader() const;
  void WriteRecord(TStream& stream);
  void ResizeData(Integer newSize);

  Byte* ChunkData() { return data_.data(); }
  const Byte* ChunkData() const { return data_.data(); }
  Integer ChunkSize() const { return size_; }
  TPNGObject* Owner() const { return owner_; }
  const TChunkName& ChunkName() const { return name_; }
  void SetChunkName(const TChunkName& name) { name_ = name; }

 protected:
  TChunk(TPNGObject* owner, const char* typeName);
  // Reads the data and the CRC and checks it; no allocation beyond the bytes the stream still has.
  void LoadData(TStream& stream, Int64 size);

 private:
  std::vector<Byte> data_;  // size_ + 1 bytes
  Integer size_ = 0;
  TPNGObject* owner_ = nullptr;
  TChunkName name_{};
};

// Generic list of pointers that does not own what it holds.
class TPNGPointerList : public TObject {
 public:
  explicit TPNGPointerList(TPNGObject* owner) : owner_(owner) {}
  TPNGObject* Owner() const { return owner_; }
  Integer Count() const { return static_cast<Integer>(items_.size()); }
  void* GetItem(Integer index) const;
  void SetItem(Integer index, void* p);  // nothing outside 0 .. Count - 1
  // Removes the last entry equal to p and returns it, or nullptr.
  virtual void* RemovePointer(void* p);
  void Add(void* p);
  void Resize(Integer newCount);  // new entries are nullptr

 private:
  TPNGObject* owner_;
  std::vector<void*> items_;
};

// The chunks of an image in file order; the image frees them.
class TPNGList : public TPNGPointerList {
 public:
  using TPNGPointerList::TPNGPointerList;
  TChunk* GetChunk(Integer index) const { return static_cast<TChunk*>(GetItem(index)); }
  // The first chunk of that class or a descendant, or nullptr.
  TChunk* FindChunkOfClass(const TChunkClass& cls) const;
  template <class T>
  T* FindChunk() const {
    for (Integer i = 0; i < Count(); ++i)
      if (auto* c = dynamic_cast<T*>(GetChunk(i))) return c;
    return nullptr;
  }
};

// The header; owns the decoded image: a bitmap in the DIB layout of the colour type and bit depth, its
// palette, the alpha values of colour types 4 and 6 and the low bytes of 16-bit samples.
class TChunkIHDR : public TChunk {
 public:
  static const char* ChunkTypeName() { return "IHDR"; }
  explicit TChunkIHDR(TPNGObject* owner) : TChunk(owner, ChunkTypeName()) {}
  ~TChunkIHDR() override;
  TChunk* NewOfSameClass(TPNGObject* owner) const override { return new TChunkIHDR(owner); }

  bool LoadChunk(TStream& stream, const TChunkName& name, Int64 size) override;
  bool SaveChunk(TStream& stream) override;
  void CopyFrom(const TChunk& source) override;

  // Allocates the image buffers for the current fields (EPNGOutMemory beyond the memory limit) and
  // sets up the colour table.
  void PrepareImageData();
  void FreeImageData();

  // The DIB bits per pixel for the colour type and bit depth: 1, 4, 8 or 24; 0 for pairs without a
  // row decoder.
  static int DibBitCountFor(Byte colorType, Byte bitDepth);
  int DibBitCount() const { return dib_ ? dib_->BitsPerPixel() : 0; }
  TBitmap* DibHandle() const { return dib_.get(); }
  HPALETTE DibPalette() const { return palette_.get(); }
  // Takes ownership of palette; the previous one is deleted.
  void SetDibPalette(HPALETTE palette) { palette_.reset(palette); }
  // Replaces the image bitmap (by Resize).
  void ReplaceDib(std::unique_ptr<TBitmap> dib) { dib_ = std::move(dib); }
  // Image row `row` (0 = top) of the pixels and of the low bytes.
  Byte* DibRow(Integer row) const { return dib_->ScanLine(row); }
  Byte* LowByteRow(Integer row) { return LowBytes.data() + static_cast<Int64>(row) * DibRowBytes; }

  bool UsesPalette = false;
  std::vector<Byte> LowBytes;     // 16-bit samples: DibRowBytes x Height, laid out like the pixels
  std::vector<Byte> AlphaValues;  // colour types 4 and 6: Width x Height, top row first
  Cardinal Width = 0, Height = 0;
  Byte BitDepth = 0, ColorType = 0, CompressionMethod = 0, FilterMethod = 0, InterlaceMethod = 0;
  Integer DibRowBytes = 0;

 private:
  std::unique_ptr<TBitmap> dib_;
  TPaletteHandle palette_;
};

class TChunkIEND : public TChunk {
 public:
  static const char* ChunkTypeName() { return "IEND"; }
  explicit TChunkIEND(TPNGObject* owner) : TChunk(owner, ChunkTypeName()) {}
  TChunk* NewOfSameClass(TPNGObject* owner) const override { return new TChunkIEND(owner); }
};

class TChunktRNS : public TChunk {
 public:
  static const char* ChunkTypeName() { return "tRNS"; }
  explicit TChunktRNS(TPNGObject* owner) : TChunk(owner, ChunkTypeName()) { Values.fill(255); }
  TChunk* NewOfSameClass(TPNGObject* owner) const override { return new TChunktRNS(owner); }

  bool LoadChunk(TStream& stream, const TChunkName& name, Int64 size) override;
  bool SaveChunk(TStream& stream) override;
  void CopyFrom(const TChunk& source) override;

  void SetTransparentColor(TColor color);
  TColor GetTransparentColor() const;

  bool SingleColor = false;  // the chunk names one fully transparent colour
  std::array<Byte, 256> Values{};
};

// Text chunks keep the keyword and text as the bytes of the file (tEXt is Latin-1 by the standard;
// some writers put UTF-8 there), so a save writes them back unchanged.
class TChunktEXt : public TChunk {
 public:
  static const char* ChunkTypeName() { return "tEXt"; }
  explicit TChunktEXt(TPNGObject* owner) : TChunk(owner, ChunkTypeName()) {}
  TChunk* NewOfSameClass(TPNGObject* owner) const override { return new TChunktEXt(owner); }

  bool LoadChunk(TStream& stream, const TChunkName& name, Int64 size) override;
  bool SaveChunk(TStream& stream) override;
  void CopyFrom(const TChunk& source) override;

  std::string Keyword, Text;

 protected:
  TChunktEXt(TPNGObject* owner, const char* typeName) : TChunk(owner, typeName) {}
};

class TChunkzTXt : public TChunktEXt {
 public:
  static const char* ChunkTypeName() { return "zTXt"; }
  explicit TChunkzTXt(TPNGObject* owner) : TChunktEXt(owner, ChunkTypeName()) {}
  TChunk* NewOfSameClass(TPNGObject* owner) const override { return new TChunkzTXt(owner); }

  bool LoadChunk(TStream& stream, const TChunkName& name, Int64 size) override;
  bool SaveChunk(TStream& stream) override;
};

class TChunktIME : public TChunk {
 public:
  static const char* ChunkTypeName() { return "tIME"; }
  explicit TChunktIME(TPNGObject* owner) : TChunk(owner, ChunkTypeName()) {}
  TChunk* NewOfSameClass(TPNGObject* owner) const override { return new TChunktIME(owner); }

  bool LoadChunk(TStream& stream, const TChunkName& name, Int64 size) override;
  bool SaveChunk(TStream& stream) override;
  void CopyFrom(const TChunk& source) override;

  Word Year = 0;
  Byte Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};

class TChunkPLTE : public TChunk {
 public:
  static const char* ChunkTypeName() { return "PLTE"; }
  explicit TChunkPLTE(TPNGObject* owner) : TChunk(owner, ChunkTypeName()) {}
  TChunk* NewOfSameClass(TPNGObject* owner) const override { return new TChunkPLTE(owner); }

  bool LoadChunk(TStream& stream, const TChunkName& name, Int64 size) override;
  bool SaveChunk(TStream& stream) override;
  void CopyFrom(const TChunk& source) override;

  // The colour-table entry Index as a colour; EPngError when the palette has no such entry.
  TColor GetEntry(Integer index) const;

  Integer EntryCount = 0;
};

// The data is the gamma value x 100000, big-endian; a new chunk holds 1.
class TChunkgAMA : public TChunk {
 public:
  static const char* ChunkTypeName() { return "gAMA"; }
  explicit TChunkgAMA(TPNGObject* owner);
  TChunk* NewOfSameClass(TPNGObject* owner) const override { return new TChunkgAMA(owner); }

  bool LoadChunk(TStream& stream, const TChunkName& name, Int64 size) override;
  void CopyFrom(const TChunk& source) override;

  Cardinal GetValue();
  void SetValue(Cardinal value);
};

class TChunkpHYs : public TChunk {
 public:
  static const char* ChunkTypeName() { return "pHYs"; }
  explicit TChunkpHYs(TPNGObject* owner) : TChunk(owner, ChunkTypeName()) {}
  TChunk* NewOfSameClass(TPNGObject* owner) const override { return new TChunkpHYs(owner); }

  bool LoadChunk(TStream& stream, const TChunkName& name, Int64 size) override;
  bool SaveChunk(TStream& stream) override;
  void CopyFrom(const TChunk& source) override;

  Integer PixelsPerUnitX = 0, PixelsPerUnitY = 0;
  Byte UnitSpecifier = 0;
};

// Reads until n bytes arrived or the stream has no more (a stream may hand out less than asked);
// returns the bytes read.
Int64 ReadUpTo(TStream& stream, void* buffer, Int64 n);

// Big-endian helpers shared by the chunk and codec code.
inline Cardinal ReadBE32(const Byte* p) {
  return (Cardinal{p[0]} << 24) | (Cardinal{p[1]} << 16) | (Cardinal{p[2]} << 8) | p[3];
}
inline void WriteBE32(Byte* p, Cardinal v) {
  p[0] = static_cast<Byte>(v >> 24);
  p[1] = static_cast<Byte>(v >> 16);
  p[2] = static_cast<Byte>(v >> 8);
  p[3] = static_cast<Byte>(v);
}
