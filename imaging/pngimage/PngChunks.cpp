/*
 * Reads, writes and copies PNG chunks, and keeps the registry that turns a four-letter chunk name
 * into an object of the right class. On loading, LoadData takes in the bytes and checks their CRC
 * before a class parses them; on saving, a class packs its fields into the data buffer and
 * WriteRecord frames them with length, name and CRC. The header chunk has to be first in the
 * owner's list, because it allocates the image and the palette and transparency code looks things
 * up in it. Chunks also meet through the owner's gamma maps, so the order in which they are loaded
 * affects the colours.
 */
#include "imaging/pngimage/PngChunks.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <new>
#include <utility>

#include "imaging/pngimage/PngCodec.h"
#include "imaging/pngimage/PngImage.h"
#include "platform/core/StopRequest.h"

// ---------------------------------------------------------------------------------------------------
// CRC and zlib helpers

const std::array<Cardinal, 256>& BuildCrcTable() {
  // A function-local static is built once, even with several threads calling. Each entry is a byte
  // value pushed through eight steps, low bit first: 128 is shifted down to 1 in seven steps and
  // the eighth gives 0xEDB88320.
  static const std::array<Cardinal, 256> table = [] {
    std::array<Cardinal, 256> t{};
    for (Cardinal n = 0; n < 256; ++n) {
      Cardinal c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  return table;
}

// Takes and returns the running value without the final complement, so one call can continue where
// another ended. Callers start with 0xFFFFFFFF and complement the last result themselves.
Cardinal Crc32Update(Cardinal crc, const void* buffer, size_t count) {
  // zlib's crc32 computes the same polynomial with the start and final complement built in.
  if (count == 0) return crc;
  return ~static_cast<Cardinal>(crc32_z(~crc & 0xFFFFFFFFu, static_cast<const Bytef*>(buffer), count));
}

namespace {

// zlib leaves msg null for some failures; the general text for the result code stands in then.
std::string ZlibMessage(const z_stream& zs, int result) {
  if (zs.msg) return zs.msg;
  return zError(result);
}

}  // namespace

// Inflates a complete zlib stream into output. On failure output is empty and errorText says why,
// while inflated still reports how many bytes were produced, so that a caller can charge for the
// work done.
bool InflateBuffer(const Byte* input, size_t inputSize, std::vector<Byte>& output, std::string& errorText,
                   size_t maxOutput, size_t* inflated) {
  if (inflated) *inflated = 0;
  output.clear();
  errorText.clear();
  z_stream zs{};
  int r = inflateInit(&zs);
  if (r != Z_OK) {
    errorText = ZlibMessage(zs, r);
    return false;
  }
  bool ok = false;
  zs.next_in = const_cast<Bytef*>(input);
  zs.avail_in = static_cast<uInt>(std::min<size_t>(inputSize, std::numeric_limits<uInt>::max()));
  std::vector<Byte> windowBuffer(65536);
  Byte* const window = windowBuffer.data();
  const uInt windowSize = static_cast<uInt>(windowBuffer.size());
  for (;;) {
    // The zlib state has no destructor, so it is released before CheckStopRequest, which may leave
    // by an exception.
    if (StopRequestRaised()) {
      inflateEnd(&zs);
      CheckStopRequest();
    }
    zs.next_out = window;
    zs.avail_out = windowSize;
    r = inflate(&zs, Z_NO_FLUSH);
    const size_t produced = windowSize - zs.avail_out;
    if (inflated) *inflated += produced;
    // Tested before appending, so output stays within maxOutput, while the count in inflated
    // includes the block that crossed it. With a limit of 100000 the second block of 65536 is
    // refused and inflated is 131072.
    if (output.size() + produced > maxOutput) {
      errorText = "inflated data exceeds the size limit";
      break;
    }
    output.insert(output.end(), window, window + produced);
    if (r == Z_STREAM_END) {
      ok = true;
      break;
    }
    // Anything but progress ends the loop: errors, a dictionary request, input that ran out.
    if (r != Z_OK) {
      errorText = ZlibMessage(zs, r);
      break;
    }
  }
  inflateEnd(&zs);
  if (!ok) output.clear();
  return ok;
}

// Compresses the whole input in one go; as with InflateBuffer, a failure leaves output empty and a
// message in errorText.
bool DeflateBuffer(const Byte* input, size_t inputSize, int level, std::vector<Byte>& output,
                   std::string& errorText) {
  output.clear();
  errorText.clear();
  z_stream zs{};
  int r = deflateInit(&zs, level);
  if (r != Z_OK) {
    errorText = ZlibMessage(zs, r);
    return false;
  }
  bool ok = false;
  zs.next_in = const_cast<Bytef*>(input);
  zs.avail_in = static_cast<uInt>(inputSize);
  std::vector<Byte> windowBuffer(65536);
  Byte* const window = windowBuffer.data();
  const uInt windowSize = static_cast<uInt>(windowBuffer.size());
  for (;;) {
    zs.next_out = window;
    zs.avail_out = windowSize;
    // All the input is present from the start, hence Z_FINISH on the first call. Z_OK then means
    // that the window filled up, and the loop goes round with an empty one.
    r = deflate(&zs, Z_FINISH);
    output.insert(output.end(), window, window + (windowSize - zs.avail_out));
    if (r == Z_STREAM_END) {
      ok = true;
      break;
    }
    if (r != Z_OK) {
      errorText = ZlibMessage(zs, r);
      break;
    }
  }
  deflateEnd(&zs);
  if (!ok) output.clear();
  return ok;
}

// Joins short reads until n bytes have arrived or the stream gives no more. A result below n is
// how callers learn that the data ended early.
Int64 ReadUpTo(TStream& stream, void* buffer, Int64 n) {
  Byte* p = static_cast<Byte*>(buffer);
  Int64 done = 0;
  while (done < n) {
    const Int64 got = stream.Read(p + done, n - done);
    if (got <= 0) break;
    done += got;
  }
  return done;
}

// ---------------------------------------------------------------------------------------------------
// Chunk-class registry

namespace {

std::mutex g_registryLock;
// Null means not set up, or freed, which CreateChunkForName takes as the signal to register the
// standard classes. It is used only with g_registryLock held; the functions ending in Locked rely
// on their caller for that.
std::unique_ptr<std::vector<TChunkClass>> g_registry;

void RegisterLocked(const TChunkClass& cls) {
  if (!g_registry) g_registry = std::make_unique<std::vector<TChunkClass>>();
  g_registry->push_back(cls);
}

// Starts from nothing, so calling it again makes no duplicates but drops classes that were added
// in between.
void RegisterStandardLocked() {
  g_registry.reset();
  RegisterLocked(ChunkClassOf<TChunkIEND>());
  RegisterLocked(ChunkClassOf<TChunkIHDR>());
  RegisterLocked(ChunkClassOf<TChunkIDAT>());
  RegisterLocked(ChunkClassOf<TChunkPLTE>());
  RegisterLocked(ChunkClassOf<TChunkgAMA>());
  RegisterLocked(ChunkClassOf<TChunktRNS>());
  RegisterLocked(ChunkClassOf<TChunkpHYs>());
  RegisterLocked(ChunkClassOf<TChunktIME>());
  RegisterLocked(ChunkClassOf<TChunktEXt>());
  RegisterLocked(ChunkClassOf<TChunkzTXt>());
}

}  // namespace

// On a registry that is not set up this creates one holding just cls, and the standard classes are
// then no longer filled in on demand. Register those first.
void RegisterChunkClass(const TChunkClass& cls) {
  std::lock_guard<std::mutex> lock(g_registryLock);
  RegisterLocked(cls);
}

void RegisterStandardChunkClasses() {
  std::lock_guard<std::mutex> lock(g_registryLock);
  RegisterStandardLocked();
}

void FreeChunkClassRegistry() {
  std::lock_guard<std::mutex> lock(g_registryLock);
  g_registry.reset();
}

std::unique_ptr<TChunk> CreateChunkForName(TPNGObject* owner, const TChunkName& name) {
  // Only the factory pointer is fetched under the lock. The chunk is constructed after the lock is
  // released, so a constructor that used the registry would not deadlock.
  TChunk* (*create)(TPNGObject*) = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_registryLock);
    // A loader that runs before the unit was started still knows the standard chunks.
    if (!g_registry) RegisterStandardLocked();
    for (const auto& c : *g_registry)
      if (c.name == name) {
        // The first match wins, so a class registered later under a name already present is not
        // used.
        create = c.create;
        break;
      }
  }
  // An unknown name gets a plain TChunk, which holds the raw bytes and writes them back as they
  // came.
  std::unique_ptr<TChunk> chunk(create ? create(owner) : new TChunk(owner));
  chunk->SetChunkName(name);
  return chunk;
}

// ---------------------------------------------------------------------------------------------------
// TChunk

TChunk::TChunk(TPNGObject* owner, const char* typeName) : data_(1, 0), owner_(owner) {
  // A name of any other length is ignored here; CreateChunkForName sets the name afterwards.
  if (std::strlen(typeName) == 4) name_ = MakeChunkName(typeName);
}

void TChunk::CopyFrom(const TChunk& source) {
  name_ = source.name_;
  size_ = source.size_;
  data_ = source.data_;
}

void TChunk::LoadData(TStream& stream, Int64 size) {
  // A length the stream cannot hold is a cut or damaged file: the same outcome as reading what is
  // there and failing the CRC, without allocating what the length claims.
  if (size < 0 || size > std::numeric_limits<Integer>::max() || size > stream.Remaining())
    throw EPngInvalidCRC();
  // The check above keeps size within Integer, so the cast loses nothing.
  ResizeData(static_cast<Integer>(size));
  Int64 got = size > 0 ? ReadUpTo(stream, data_.data(), size) : 0;
  Byte crcBytes[4];
  const bool complete = got == size && ReadUpTo(stream, crcBytes, 4) == 4;
  // The CRC covers the name and the data but not the length. It uses name_, not the name passed to
  // LoadChunk, so the chunk must have its name before it is loaded.
  Cardinal crc = Crc32Update(0xFFFFFFFFu, name_.data(), 4);
  crc = ~Crc32Update(crc, data_.data(), static_cast<size_t>(size));
  if (!complete || ReadBE32(crcBytes) != crc) throw EPngInvalidCRC();
}

bool TChunk::LoadChunk(TStream& stream, const TChunkName&, Int64 size) {
  LoadData(stream, size);
  return true;
}

bool TChunk::SaveChunk(TStream& stream) {
  WriteRecord(stream);
  return true;
}

// Looks at position 0 only and goes by the object's class. A chunk without an owner, or a list
// that starts with something else, throws, so callers need not test the result for null.
TChunkIHDR* TChunk::GetHeader() const {
  auto* h = owner_ ? dynamic_cast<TChunkIHDR*>(owner_->Chunks().GetChunk(0)) : nullptr;
  if (!h) throw EPNGHeaderNotPresent();
  return h;
}

// The length field counts the data alone. An IHDR with 13 data bytes therefore takes 8 + 13 + 4 =
// 25 bytes in the file.
void TChunk::WriteRecord(TStream& stream) {
  Byte head[8];
  WriteBE32(head, static_cast<Cardinal>(size_));
  std::memcpy(head + 4, name_.data(), 4);
  stream.WriteBuffer(head, 8);
  if (size_ > 0) stream.WriteBuffer(data_.data(), size_);
  Cardinal crc = Crc32Update(0xFFFFFFFFu, name_.data(), 4);
  crc = ~Crc32Update(crc, data_.data(), static_cast<size_t>(size_));
  Byte tail[4];
  WriteBE32(tail, crc);
  stream.WriteBuffer(tail, 4);
}

// Keeps one zero byte after the data that size_ does not count, so the buffer is not empty even
// for a chunk without data. Resizing may move the buffer: fetch ChunkData again afterwards.
void TChunk::ResizeData(Integer newSize) {
  if (newSize < 0) newSize = 0;
  data_.resize(static_cast<size_t>(newSize) + 1);
  data_[static_cast<size_t>(newSize)] = 0;
  size_ = newSize;
}

// ---------------------------------------------------------------------------------------------------
// TPNGPointerList / TPNGList

void* TPNGPointerList::GetItem(Integer index) const {
  // A bad index gives the same null as an empty slot.
  if (index < 0 || index >= Count()) return nullptr;
  return items_[static_cast<size_t>(index)];
}

void TPNGPointerList::SetItem(Integer index, void* p) {
  if (index < 0 || index >= Count()) return;
  items_[static_cast<size_t>(index)] = p;
}

// Searches from the end and takes out one occurrence, the last. The items after it move down by
// one, and the object itself is not freed.
void* TPNGPointerList::RemovePointer(void* p) {
  for (Integer i = Count() - 1; i >= 0; --i)
    if (items_[static_cast<size_t>(i)] == p) {
      items_.erase(items_.begin() + i);
      return p;
    }
  return nullptr;
}

void TPNGPointerList::Add(void* p) { items_.push_back(p); }

// New slots are null. Entries cut off by a smaller count are dropped without being freed, and a
// count of zero or less also gives the list's memory back.
void TPNGPointerList::Resize(Integer newCount) {
  if (newCount <= 0) {
    items_.clear();
    items_.shrink_to_fit();
    return;
  }
  items_.resize(static_cast<size_t>(newCount), nullptr);
}

// Returns the first match in list order. Empty slots are passed over, and a class without an
// isInstance test matches nothing.
TChunk* TPNGList::FindChunkOfClass(const TChunkClass& cls) const {
  for (Integer i = 0; i < Count(); ++i)
    if (TChunk* c = GetChunk(i); c && cls.isInstance && cls.isInstance(c)) return c;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------------
// TChunkIHDR

TChunkIHDR::~TChunkIHDR() { FreeImageData(); }

// Bits per pixel of the bitmap that holds an image of this PNG colour type and depth, or 0 for a
// pair that is not supported. LoadChunk uses the 0 as its validity test. Alpha is not counted,
// since it lives in AlphaValues, and 16-bit samples count as 8 because their other halves have
// room in LowBytes. Depth 2 is widened to 4.
int TChunkIHDR::DibBitCountFor(Byte colorType, Byte bitDepth) {
  switch (colorType) {
    case 0:
      switch (bitDepth) {
        case 1:
          return 1;
        case 2:
        case 4:
          return 4;
        case 8:
        case 16:
          return 8;
      }
      return 0;
    case 3:
      switch (bitDepth) {
        case 1:
          return 1;
        case 2:
        case 4:
          return 4;
        case 8:
          return 8;
      }
      return 0;
    case 4:
      return bitDepth == 8 || bitDepth == 16 ? 8 : 0;
    case 2:
    case 6:
      return bitDepth == 8 || bitDepth == 16 ? 24 : 0;
    default:
      return 0;
  }
}

// Reads and checks the header, then allocates the image. The tests run on the raw bytes, and
// PrepareImageData depends on the limit of 65535 for its arithmetic.
bool TChunkIHDR::LoadChunk(TStream& stream, const TChunkName& name, Int64 size) {
  LoadData(stream, size);
  if (ChunkSize() < 13) throw EPngInvalidIHDR();
  const Byte* d = ChunkData();
  const Cardinal width = ReadBE32(d), height = ReadBE32(d + 4);
  if (width > 65535 || height > 65535) throw EPNGSizeExceeds();
  if (width == 0 || height == 0) throw EPngInvalidIHDR();
  if (d[10] != 0) throw EPNGUnknownCompression();
  if (d[12] > 1) throw EPNGUnknownInterlace();
  // Pairs outside the standard's table have no row decoder.
  if (DibBitCountFor(d[9], d[8]) == 0) throw EPngInvalidIHDR();
  if (!zk::WithinPixelLimit(width, height)) throw EPNGImageTooLarge();
  // The image is allocated here, before any image data is read: rows that the rest of the file cannot
  // inflate to (deflate yields at most 1032 bytes per input byte) mean a cut or hostile file.
  const Int64 leastRowBytes = (Int64{width} * d[8] + 7) / 8 + 1;
  // A lower bound that counts one sample per pixel plus the filter byte of each row. For 1000 x
  // 1000 at depth 8 it is 1001 * 1000 = 1001000 bytes, which takes at least 970 bytes of remaining
  // input.
  if (leastRowBytes * height > zk::BytesBackedBy(stream.Remaining(), 1032)) throw EPngUnexpectedEnd();
  // Only a header that passed is taken: a refused one leaves an image of size 0.
  Width = width;
  Height = height;
  BitDepth = d[8];
  ColorType = d[9];
  CompressionMethod = d[10];
  FilterMethod = d[11];
  InterlaceMethod = d[12];
  // SaveChunk writes the owner's value, not InterlaceMethod, so the two are made equal here.
  Owner()->Interlacing = InterlaceMethod;
  try {
    PrepareImageData();
  } catch (...) {
    // A size without storage behind it would mislead later users of the header, so it goes back to
    // 0.
    Width = Height = 0;
    throw;
  }
  return true;
}

void TChunkIHDR::FreeImageData() {
  dib_.reset();
  palette_.reset();
  // Swapping with an empty vector gives the memory back, which clear() would not do.
  std::vector<Byte>().swap(AlphaValues);
  std::vector<Byte>().swap(LowBytes);
}

// Builds the bitmap, the palette and the side buffers anew from Width, Height, BitDepth and
// ColorType, which must be set beforehand. What was there is freed first.
void TChunkIHDR::PrepareImageData() {
  FreeImageData();
  const int bits = DibBitCountFor(ColorType, BitDepth);
  if (bits == 0) throw EPngInvalidIHDR();
  UsesPalette = bits <= 8;
  const Int64 rowBytes = BytesPerScanline(Width, bits);
  // Width and height are at most 65535, so none of these products overflows 64 bits.
  const Int64 dibBytes = rowBytes * Height;
  const Int64 alphaBytes = (ColorType == 4 || ColorType == 6) ? Int64{Width} * Height : 0;
  // Has the same layout size as the bitmap, one low byte for each byte stored there.
  const Int64 lowBytes = BitDepth == 16 ? dibBytes : 0;
  // The total is compared with the cap before anything is allocated.
  if (dibBytes + alphaBytes + lowBytes > kMaxPngImageBytes) throw EPNGOutMemory();
  DibRowBytes = static_cast<Integer>(rowBytes);

  try {
    AlphaValues.assign(static_cast<size_t>(alphaBytes), 0);
    LowBytes.assign(static_cast<size_t>(lowBytes), 0);

    std::vector<TPaletteEntry> entries;
    if (UsesPalette) {
      // A palette image starts with halftone colours, which stand until a PLTE chunk supplies its
      // own.
      if (ColorType == 3) {
        entries = HalftonePaletteEntries();
      } else {
        const int n = BitDepth >= 8 ? 256 : 1 << BitDepth;
        const auto& g = Owner()->GammaMap;
        for (int i = 0; i < n; ++i) {
          // Spreads the n grey levels evenly over 0 to 255 and then applies gamma. At depth 4,
          // level 5 becomes 5 * 255 / 15 = 85 before the map.
          const Byte v = g[static_cast<size_t>(Round(static_cast<Extended>(i) * 255 / (n - 1)))];
          entries.push_back({v, v, v, 0});
        }
      }
      // Fills the table up to what the pixel format can index, so that no index in a row lies
      // beyond it.
      entries.resize(size_t{1} << bits, TPaletteEntry{});
      palette_.reset(CreatePalette(entries));
    }
    auto dib = std::make_unique<TBitmap>(static_cast<Integer>(Width), static_cast<Integer>(Height),
                                         BitsToPixelFormat(bits));
    if (UsesPalette) {
      std::vector<TRGBQuad> table;
      for (const auto& e : entries) table.push_back(PaletteEntryToQuad(e));
      dib->SetColorTable(table);
    }
    // The bitmap is moved in last, when its colour table is complete, so dib_ does not point at a
    // half-built one.
    dib_ = std::move(dib);
  } catch (const std::bad_alloc&) {
    // Releases whatever was allocated before the failure; both kinds of memory error reach the
    // caller as the same PNG error.
    FreeImageData();
    throw EPNGOutMemory();
  } catch (const EOutOfMemory&) {
    FreeImageData();
    throw EPNGOutMemory();
  }
}

// The change of BitDepth below stays on the object, so chunks saved after the header see depth 4
// for a 2-bit image.
bool TChunkIHDR::SaveChunk(TStream& stream) {
  // 2-bit images are held as 4-bit rows, and the image data is written from those rows.
  if (BitDepth == 2) BitDepth = 4;
  ResizeData(13);
  Byte* d = ChunkData();
  WriteBE32(d, Width);
  WriteBE32(d + 4, Height);
  d[8] = BitDepth;
  d[9] = ColorType;
  d[10] = CompressionMethod;
  d[11] = FilterMethod;
  d[12] = Owner()->Interlacing;
  WriteRecord(stream);
  return true;
}

// Needs another header as its source. The fields are copied first because PrepareImageData sizes
// the new storage from them; the pixels follow row by row.
void TChunkIHDR::CopyFrom(const TChunk& source) {
  const auto* s = dynamic_cast<const TChunkIHDR*>(&source);
  if (!s) throw EPngError(LoadPngMessage(pmChunksNotCompatible));
  TChunk::CopyFrom(source);
  Width = s->Width;
  Height = s->Height;
  BitDepth = s->BitDepth;
  ColorType = s->ColorType;
  CompressionMethod = s->CompressionMethod;
  FilterMethod = s->FilterMethod;
  InterlaceMethod = s->InterlaceMethod;
  PrepareImageData();
  // Without a bitmap in the source, the freshly prepared image stays as it is.
  if (!s->dib_) return;
  for (Integer y = 0; y < static_cast<Integer>(Height); ++y)
    std::memcpy(dib_->ScanLine(y), std::as_const(*s->dib_).ScanLine(y), static_cast<size_t>(DibRowBytes));
  if (!AlphaValues.empty() && AlphaValues.size() == s->AlphaValues.size()) AlphaValues = s->AlphaValues;
  if (UsesPalette) {
    // PrepareImageData has put in default colours, so the source's real table has to be set after
    // it.
    dib_->SetColorTable(s->dib_->ColorTable());
    // A copy of the palette, so that each header frees its own.
    if (s->palette_) palette_.reset(CopyPalette(s->palette_.get()));
  }
}

// ---------------------------------------------------------------------------------------------------
// TChunktRNS

bool TChunktRNS::LoadChunk(TStream& stream, const TChunkName&, Int64 size) {
  LoadData(stream, size);
  // Keeps the copy below inside the 256 entries of Values.
  if (ChunkSize() > 256) throw EPNGInvalidPalette();
  // Palette entries that the chunk does not mention are opaque, so the array starts at 255 and the
  // data overwrites its beginning.
  Values.fill(255);
  std::memcpy(Values.data(), ChunkData(), static_cast<size_t>(ChunkSize()));
  switch (GetHeader()->ColorType) {
    case 0:
    case 2:
      SingleColor = true;
      break;
    case 3: {
      // One fully transparent entry is a key colour; any partial value needs blending.
      int below = 0, zeros = 0;
      for (Integer i = 0; i < ChunkSize(); ++i) {
        // The comparisons add 0 or 1. The bytes 255, 0, 255 give one below and one zero, a key
        // colour; 0, 128 give two below, so they need blending.
        below += Values[static_cast<size_t>(i)] != 255;
        zeros += Values[static_cast<size_t>(i)] == 0;
      }
      SingleColor = below == 1 && zeros == 1;
      break;
    }
    default:
      break;
  }
  return true;
}

bool TChunktRNS::SaveChunk(TStream& stream) {
  // Values is the working copy, and changes to it reach the file through this line. The chunk
  // keeps its current length.
  if (ChunkSize() <= 256) std::memcpy(ChunkData(), Values.data(), static_cast<size_t>(ChunkSize()));
  WriteRecord(stream);
  return true;
}

void TChunktRNS::CopyFrom(const TChunk& source) {
  TChunk::CopyFrom(source);
  if (const auto* s = dynamic_cast<const TChunktRNS*>(&source)) {
    SingleColor = s->SingleColor;
    Values = s->Values;
  }
}

// Makes color the one transparent colour and rewrites the chunk data to match. The header must
// already have its bitmap, since palette images look the colour up there.
void TChunktRNS::SetTransparentColor(TColor color) {
  TChunkIHDR* h = GetHeader();
  if (!h->DibHandle()) throw EPNGHeaderNotPresent();
  Values.fill(0);
  SingleColor = true;
  const Byte r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
  switch (h->ColorType) {
    case 0:
      // A grey key is a single two-byte sample, taken from the red part of the colour.
      ResizeData(2);
      Values[0] = 0;
      Values[1] = r;
      break;
    case 2:
      // Three two-byte samples, high byte first, with the 8-bit channel value in the low byte.
      ResizeData(6);
      Values[0] = 0;
      Values[1] = r;
      Values[2] = 0;
      Values[3] = g;
      Values[4] = 0;
      Values[5] = b;
      break;
    case 3: {
      const auto& table = h->DibHandle()->ColorTable();
      size_t index = table.size();
      // The first equal entry is taken, even if the palette holds the colour more than once.
      for (size_t i = 0; i < table.size(); ++i)
        if (table[i].rgbRed == r && table[i].rgbGreen == g && table[i].rgbBlue == b) {
          index = i;
          break;
        }
      if (index == table.size()) {
        // The colour is not in the palette, so no pixel can have it: an all-opaque chunk.
        Values.fill(255);
        SingleColor = false;
        ResizeData(1);
        break;
      }
      // Entries before the key become opaque, and the key keeps the 0 from the fill above. The
      // chunk ends there: index 3 gives the four bytes 255, 255, 255, 0.
      std::fill(Values.begin(), Values.begin() + static_cast<std::ptrdiff_t>(index), Byte{255});
      ResizeData(static_cast<Integer>(index) + 1);
      break;
    }
    default:
      break;
  }
  if (ChunkSize() <= 256) std::memcpy(ChunkData(), Values.data(), static_cast<size_t>(ChunkSize()));
}

// Gives the colour that the chunk marks as transparent. A result of 0 is black but also stands for
// no such colour, so it cannot tell the two apart.
TColor TChunktRNS::GetTransparentColor() const {
  TChunkIHDR* h = GetHeader();
  if (!h->DibHandle()) return 0;
  switch (h->ColorType) {
    case 0: {
      // The index the image rows hold for the stored sample.
      size_t index = Values[1];
      // At depth 16 the high byte of the sample, which comes first, is the index.
      if (h->BitDepth == 16) index = Values[0];
      if (h->BitDepth == 2) index = static_cast<size_t>(Values[1] & 3) * 5;
      const auto& table = h->DibHandle()->ColorTable();
      if (index >= table.size()) return 0;
      return RGB(table[index].rgbRed, table[index].rgbGreen, table[index].rgbBlue);
    }
    case 2: {
      const auto& gm = Owner()->GammaMap;
      // Selects the high byte of each two-byte sample at depth 16 and the low byte otherwise. The
      // gamma map is applied as PLTE applies it to its entries.
      const int hi = h->BitDepth == 16 ? 0 : 1;
      return RGB(gm[Values[0 + hi]], gm[Values[2 + hi]], gm[Values[4 + hi]]);
    }
    case 3: {
      auto* plte = Owner()->Chunks().FindChunk<TChunkPLTE>();
      const auto& table = h->DibHandle()->ColorTable();
      // Finds the first fully transparent entry. The tests before GetEntry cover the cases in
      // which it would throw.
      for (Integer i = 0; i < 256; ++i)
        if (Values[static_cast<size_t>(i)] == 0) {
          if (!plte || i >= plte->EntryCount || static_cast<size_t>(i) >= table.size()) return 0;
          return plte->GetEntry(i);
        }
      return 0;
    }
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------------------------------
// Text and time chunks

bool TChunktEXt::LoadChunk(TStream& stream, const TChunkName&, Int64 size) {
  LoadData(stream, size);
  // Bytes before the first zero are the keyword and the rest is the text; without a zero the whole
  // data is the keyword. Data of two bytes or fewer leaves both fields as they were.
  if (ChunkSize() > 2) {
    const char* d = reinterpret_cast<const char*>(ChunkData());
    const size_t n = static_cast<size_t>(ChunkSize());
    const char* nul = static_cast<const char*>(std::memchr(d, 0, n));
    if (nul) {
      Keyword.assign(d, nul);
      Text.assign(nul + 1, d + n);
    } else {
      Keyword.assign(d, n);
      Text.clear();
    }
  }
  return true;
}

bool TChunktEXt::SaveChunk(TStream& stream) {
  const size_t n = Keyword.size() + 1 + Text.size();
  // Chunk sizes are Integer, so a longer text is refused before anything is written.
  if (n > static_cast<size_t>(std::numeric_limits<Integer>::max())) return false;
  ResizeData(static_cast<Integer>(n));
  Byte* d = ChunkData();
  std::memcpy(d, Keyword.data(), Keyword.size());
  d[Keyword.size()] = 0;
  std::memcpy(d + Keyword.size() + 1, Text.data(), Text.size());
  WriteRecord(stream);
  return true;
}

void TChunktEXt::CopyFrom(const TChunk& source) {
  TChunk::CopyFrom(source);
  if (const auto* s = dynamic_cast<const TChunktEXt*>(&source)) {
    Keyword = s->Keyword;
    Text = s->Text;
  }
}

// The inherited reader does the CRC check and a first split, which leaves the packed bytes in
// Text. The code below replaces them with the inflated text.
bool TChunkzTXt::LoadChunk(TStream& stream, const TChunkName& name, Int64 size) {
  TChunktEXt::LoadChunk(stream, name, size);
  if (ChunkSize() >= 4) {
    const Byte* d = ChunkData();
    const size_t n = static_cast<size_t>(ChunkSize());
    const Byte* nul = static_cast<const Byte*>(std::memchr(d, 0, n));
    // Cleared early, so that the returns below do not leave packed bytes behind as text.
    Text.clear();
    if (!nul) return true;  // Keyword is the whole data, as tEXt reads it
    Keyword.assign(reinterpret_cast<const char*>(d), reinterpret_cast<const char*>(nul));
    // The method byte follows the zero, and the packed data follows the method byte. With the
    // keyword Title the zero is at 5, the method at 6 and the data starts at 7. Method 0, deflate,
    // is the one handled.
    const size_t methodAt = static_cast<size_t>(nul - d) + 1;
    if (methodAt >= n || d[methodAt] != 0) return true;
    // Every inflated byte counts, also those of a text that fails or passes its cap: otherwise each of
    // many over-cap texts would be inflated up to the cap again.
    size_t& used = Owner()->inflatedText_;
    // A single text and the sum of the owner's texts have separate caps. The inner min prevents
    // unsigned wrap-around, because used can pass the total by part of the last inflated block.
    const size_t budget =
        std::min(kMaxPngTextBytes, kMaxPngTotalTextBytes - std::min(used, kMaxPngTotalTextBytes));
    if (budget == 0) return true;
    std::vector<Byte> out;
    std::string error;
    size_t inflated = 0;
    const bool ok = InflateBuffer(d + methodAt + 1, n - methodAt - 1, out, error, budget, &inflated);
    used += inflated;
    // A text that does not inflate stays empty, and the chunk still counts as loaded, so it does
    // not cost the user the image.
    if (ok) Text.assign(out.begin(), out.end());
  }
  return true;
}

bool TChunkzTXt::SaveChunk(TStream& stream) {
  // An empty text is saved as a single space, and the object keeps that space afterwards.
  if (Text.empty()) Text = " ";
  std::vector<Byte> packed;
  std::string error;
  if (!DeflateBuffer(reinterpret_cast<const Byte*>(Text.data()), Text.size(), Owner()->DeflateLevel, packed,
                     error))
    return false;
  // The 2 stands for the zero after the keyword and the method byte.
  const size_t n = Keyword.size() + 2 + packed.size();
  if (n > static_cast<size_t>(std::numeric_limits<Integer>::max())) return false;
  ResizeData(static_cast<Integer>(n));
  Byte* d = ChunkData();
  std::memcpy(d, Keyword.data(), Keyword.size());
  d[Keyword.size()] = 0;
  d[Keyword.size() + 1] = 0;
  std::memcpy(d + Keyword.size() + 2, packed.data(), packed.size());
  WriteRecord(stream);
  return true;
}

bool TChunktIME::LoadChunk(TStream& stream, const TChunkName&, Int64 size) {
  LoadData(stream, size);
  // Another length leaves the fields as they were without failing the load.
  if (ChunkSize() == 7) {
    const Byte* d = ChunkData();
    // The year is stored high byte first: 7 and 208 give 7 * 256 + 208 = 2000.
    Year = static_cast<Word>((d[0] << 8) | d[1]);
    Month = d[2];
    Day = d[3];
    Hour = d[4];
    Minute = d[5];
    Second = d[6];
  }
  return true;
}

bool TChunktIME::SaveChunk(TStream& stream) {
  ResizeData(7);
  Byte* d = ChunkData();
  d[0] = static_cast<Byte>(Year >> 8);
  d[1] = static_cast<Byte>(Year);
  d[2] = Month;
  d[3] = Day;
  d[4] = Hour;
  d[5] = Minute;
  d[6] = Second;
  WriteRecord(stream);
  return true;
}

void TChunktIME::CopyFrom(const TChunk& source) {
  TChunk::CopyFrom(source);
  if (const auto* s = dynamic_cast<const TChunktIME*>(&source)) {
    Year = s->Year;
    Month = s->Month;
    Day = s->Day;
    Hour = s->Hour;
    Minute = s->Minute;
    Second = s->Second;
  }
}

// ---------------------------------------------------------------------------------------------------
// Palette, gamma and physical size

bool TChunkPLTE::LoadChunk(TStream& stream, const TChunkName&, Int64 size) {
  LoadData(stream, size);
  // Three bytes per entry, and no more entries than an 8-bit index can reach.
  if (ChunkSize() % 3 != 0 || ChunkSize() / 3 > 256) throw EPNGInvalidPalette();
  EntryCount = ChunkSize() / 3;
  const auto& g = Owner()->GammaMap;
  std::vector<TPaletteEntry> entries(static_cast<size_t>(EntryCount));
  const Byte* d = ChunkData();
  // Colours go through the gamma map as it stands now, so a gAMA chunk affects them only when it
  // was loaded before this one.
  for (Integer i = 0; i < EntryCount; ++i)
    entries[static_cast<size_t>(i)] = {g[d[3 * i]], g[d[3 * i + 1]], g[d[3 * i + 2]], 0};
  Owner()->SetPalette(CreatePalette(entries));
  return true;
}

// Rebuilds the data from the header's palette, so colours changed since loading are what gets
// saved.
bool TChunkPLTE::SaveChunk(TStream& stream) {
  TChunkIHDR* h = GetHeader();
  HPALETTE palette = h->DibPalette();
  // With no count of its own the chunk takes the size of the bitmap's colour table.
  if (EntryCount == 0)
    EntryCount = h->DibHandle() ? static_cast<Integer>(h->DibHandle()->ColorTable().size()) : 0;
  // Without a colour table (a suggested palette of an RGB image) the chunk keeps what it holds.
  if (palette) {
    EntryCount = std::min(EntryCount, 256);
    ResizeData(EntryCount * 3);
    const auto& inv = Owner()->InverseGammaMap;
    Byte* d = ChunkData();
    for (Integer i = 0; i < EntryCount; ++i) {
      // Starts as zeros, which is what an entry past the end of the palette is written from.
      TPaletteEntry e{};
      if (static_cast<size_t>(i) < palette->entries.size()) e = palette->entries[static_cast<size_t>(i)];
      // Undoes the gamma applied on loading, so the file gets its former values back as far as the
      // map kept them distinct.
      d[3 * i] = inv[e.peRed];
      d[3 * i + 1] = inv[e.peGreen];
      d[3 * i + 2] = inv[e.peBlue];
    }
  }
  WriteRecord(stream);
  return true;
}

void TChunkPLTE::CopyFrom(const TChunk& source) {
  const auto* s = dynamic_cast<const TChunkPLTE*>(&source);
  if (!s) throw EPngError(LoadPngMessage(pmChunksNotCompatible));
  TChunk::CopyFrom(source);
  EntryCount = s->EntryCount;
}

// Reads the header's colour table rather than the chunk's bytes, so the colours returned already
// include gamma. The index must be inside both the chunk's count and the table.
TColor TChunkPLTE::GetEntry(Integer index) const {
  const TBitmap* dib = GetHeader()->DibHandle();
  if (index < 0 || index >= EntryCount || !dib || static_cast<size_t>(index) >= dib->ColorTable().size())
    throw EPngError(LoadPngMessage(pmNoSuchPaletteEntry));
  const TRGBQuad& q = dib->ColorTable()[static_cast<size_t>(index)];
  return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

TChunkgAMA::TChunkgAMA(TPNGObject* owner) : TChunk(owner, ChunkTypeName()) { SetValue(1); }

// Not a pure getter: data that is not four bytes long is replaced by the default 1 before that is
// returned.
Cardinal TChunkgAMA::GetValue() {
  if (ChunkSize() == 4) return ReadBE32(ChunkData());
  SetValue(1);
  return 1;
}

void TChunkgAMA::SetValue(Cardinal value) {
  if (ChunkSize() != 4) ResizeData(4);
  WriteBE32(ChunkData(), value);
}

// Turns the stored gamma into the owner's two lookup tables, which other chunks use when they load
// and save.
bool TChunkgAMA::LoadChunk(TStream& stream, const TChunkName&, Int64 size) {
  LoadData(stream, size);
  // A gAMA of another length says nothing; reading it as the default 1 would black the image out.
  if (ChunkSize() != 4) return true;
  const Cardinal value = ReadBE32(ChunkData());
  // Zero would make the division below fail, so the maps stay as they are.
  if (value == 0) return true;
  auto& map = Owner()->GammaMap;
  auto& inverse = Owner()->InverseGammaMap;
  // The file holds gamma times 100000. A value of 45455 gives an exponent near 1 and leaves
  // colours almost unchanged; 100000 gives 1 / 2.2, about 0.4545, which lifts 128 to 186.
  const Extended exponent = 1.0L / (static_cast<Extended>(value) / 100000.0L * 2.2L);
  for (int i = 0; i < 256; ++i) {
    const Extended base = static_cast<Extended>(i) / 255.0L;
    // The logarithm of 0 is not finite, so black is handled on its own and stays black.
    const Extended power =
        base == 0.0L ? 0.0L : (exponent == 0.0L ? 1.0L : std::exp(exponent * std::log(base)));
    const Byte g = static_cast<Byte>(std::clamp<Int64>(Round(255.0L * power), 0, 255));
    map[static_cast<size_t>(i)] = g;
    // When several inputs share one output, the highest input is the one remembered. Outputs that
    // no input reaches keep their earlier entry.
    inverse[g] = static_cast<Byte>(i);
  }
  return true;
}

void TChunkgAMA::CopyFrom(const TChunk& source) {
  auto* s = dynamic_cast<const TChunkgAMA*>(&source);
  if (!s) throw EPngError(LoadPngMessage(pmChunksNotCompatible));
  TChunk::CopyFrom(source);
  // A source whose data is not four bytes long is copied as the default 1.
  SetValue(s->ChunkSize() == 4 ? ReadBE32(s->ChunkData()) : 1);
}

bool TChunkpHYs::LoadChunk(TStream& stream, const TChunkName&, Int64 size) {
  LoadData(stream, size);
  if (ChunkSize() == 9) {
    // Values above the Integer range turn negative here, and the cast in SaveChunk restores the
    // same bits.
    PixelsPerUnitX = static_cast<Integer>(ReadBE32(ChunkData()));
    PixelsPerUnitY = static_cast<Integer>(ReadBE32(ChunkData() + 4));
    UnitSpecifier = ChunkData()[8];
  }
  return true;
}

bool TChunkpHYs::SaveChunk(TStream& stream) {
  ResizeData(9);
  WriteBE32(ChunkData(), static_cast<Cardinal>(PixelsPerUnitX));
  WriteBE32(ChunkData() + 4, static_cast<Cardinal>(PixelsPerUnitY));
  ChunkData()[8] = UnitSpecifier;
  WriteRecord(stream);
  return true;
}

// A source of another class gives its raw data but no fields, and unlike the palette and gamma
// chunks this does not throw.
void TChunkpHYs::CopyFrom(const TChunk& source) {
  TChunk::CopyFrom(source);
  if (const auto* s = dynamic_cast<const TChunkpHYs*>(&source)) {
    PixelsPerUnitX = s->PixelsPerUnitX;
    PixelsPerUnitY = s->PixelsPerUnitY;
    UnitSpecifier = s->UnitSpecifier;
  }
}
