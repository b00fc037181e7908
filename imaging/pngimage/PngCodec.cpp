/*
 * Converts PNG image data between zlib-compressed, filtered rows in IDAT chunks and the pixel,
 * low-byte and alpha buffers that the header chunk owns. Loading inflates one row at a time across
 * consecutive chunks, undoes its filter against the row before it, and spreads the samples over
 * the image. Saving goes the other way: gather a raw row, filter it, deflate it, and write a chunk
 * whenever the buffer is full. Both directions share the zlib stream, the row size and stride, and
 * input_, which holds compressed input on load and compressed output on save. The row routines
 * therefore depend on LoadChunk or SaveChunk having set these up.
 */
#include "imaging/pngimage/PngCodec.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "imaging/pngimage/PngImage.h"
#include "platform/core/Log.h"
#include "platform/core/StopRequest.h"

namespace {

// Upper bound for one read of compressed bytes. Longer chunks are read in pieces, and chunkEnd_
// counts what remains.
constexpr Int64 kInputBufferSize = 65535;

// Lets DecodeRow choose the variant without table lookups when the gamma map changes nothing.
bool IsIdentity(const std::array<Byte, 256>& map) {
  for (int i = 0; i < 256; ++i)
    if (map[static_cast<size_t>(i)] != i) return false;
  return true;
}

// Sample k of a row of packed samples of depth bits (1, 2, 4 or 8), first sample in the high bits.
inline unsigned PackedSample(const Byte* src, Int64 k, int depth) {
  if (depth == 8) return src[k];
  // Example: depth 2, k = 5 gives bit 10, so byte 1 is shifted right by 8 - 2 - 2 = 4 and masked
  // with 3.
  const Int64 bit = k * depth;
  return (src[bit >> 3] >> (8 - depth - (bit & 7))) & ((1u << depth) - 1);
}

// ORs value into pixel x of a packed row of depth bits.
inline void OrPackedSample(Byte* row, Int64 x, int depth, unsigned value) {
  if (depth == 8) {
    row[x] |= static_cast<Byte>(value);
    return;
  }
  // ORing cannot clear bits, so the pixel must be zero beforehand. Example: x = 3 at depth 4 gives
  // bit 12, the low nibble of byte 1.
  const Int64 bit = x * depth;
  row[bit >> 3] |= static_cast<Byte>(value << (8 - depth - (bit & 7)));
}

}  // namespace

// rowSize leaves out the filter byte that precedes each row. pixelStride is the distance in bytes
// to the matching byte of the pixel on the left, and is 1 when several pixels share a byte.
void PngPixelInfo(Byte colorType, Byte bitDepth, Int64 width, Int64& rowSize, Integer& pixelStride) {
  const Int64 d = bitDepth;
  switch (colorType) {
    case 0:
      // Rounds up to whole bytes: 10 pixels of 1 bit give (10 + 7) / 8 = 2.
      rowSize = (width * d + 7) / 8;
      pixelStride = d == 16 ? 2 : 1;
      break;
    case 3:
      rowSize = (width * d + 7) / 8;
      pixelStride = 1;
      break;
    case 2:
      rowSize = width * d * 3 / 8;
      // Three samples per pixel: 3 bytes at depth 8, 6 at depth 16.
      pixelStride = static_cast<Integer>(d * 3 / 8);
      break;
    case 4:
      rowSize = width * d * 2 / 8;
      // Grey plus alpha: 2 bytes at depth 8, 4 at depth 16.
      pixelStride = static_cast<Integer>(d / 4);
      break;
    case 6:
      rowSize = width * d * 4 / 8;
      pixelStride = static_cast<Integer>(d / 2);
      break;
    // A zero row size makes the interlaced loops skip the pass, and UnfilterPngRow raises a zero
    // stride to 1.
    default:
      rowSize = 0;
      pixelStride = 0;
      break;
  }
}

namespace {

// S is the stride when known at compile time; S = 0 takes it from s instead. The loop must run
// left to right, because r[i - step] has to be restored already. The first pixel has no left
// neighbour and stays as it is.
template <int S>
void UnfilterSub(Byte* r, Int64 n, Integer s) {
  const Int64 step = S ? S : s;
  for (Int64 i = step; i < n; ++i) r[i] = static_cast<Byte>(r[i] + r[i - step]);
}

template <int S>
void UnfilterAverage(Byte* r, const Byte* p, Int64 n, Integer s) {
  const Int64 step = S ? S : s;
  // The first pixel counts its left neighbour as 0. The minimum keeps a row shorter than one
  // stride in bounds.
  const Int64 head = std::min(step, n);
  for (Int64 i = 0; i < head; ++i) r[i] = static_cast<Byte>(r[i] + (p[i] >> 1));
  // The sum is formed as int, so up to 510 is halved without losing the carry.
  for (Int64 i = step; i < n; ++i) r[i] = static_cast<Byte>(r[i] + ((p[i] + r[i - step]) >> 1));
}

// Branch-free Paeth on ints, the same choice as PaethPredict.
inline int PaethInt(int a, int b, int c) {
  // With the estimate a + b - c, the distance to a is |b - c|, to b |a - c|, and to c the absolute
  // sum of both differences. Example: a = 10, b = 20, c = 12 gives 8, 2 and 6, so b is chosen.
  // Ties prefer a, then b, as the PNG format demands.
  const int pa0 = b - c, pb0 = a - c;
  const int pa = pa0 < 0 ? -pa0 : pa0;
  const int pb = pb0 < 0 ? -pb0 : pb0;
  const int pc0 = pa0 + pb0;
  const int pc = pc0 < 0 ? -pc0 : pc0;
  const int bc = pb <= pc ? b : c;
  return (pa <= pb && pa <= pc) ? a : bc;
}

template <int S>
void UnfilterPaeth(Byte* r, const Byte* p, Int64 n, Integer s) {
  const Int64 step = S ? S : s;
  const Int64 head = std::min(step, n);
  // With left and upper left both 0 the Paeth choice is always the byte above, so the first pixel
  // needs no predictor call.
  for (Int64 i = 0; i < head; ++i) r[i] = static_cast<Byte>(r[i] + p[i]);
  for (Int64 i = step; i < n; ++i) r[i] = static_cast<Byte>(r[i] + PaethInt(r[i - step], p[i], p[i - step]));
}

template <int S>
void UnfilterWith(Byte type, Byte* r, const Byte* p, Int64 n, Integer s) {
  switch (type) {
    case pngFilterSub:
      UnfilterSub<S>(r, n, s);
      break;
    case pngFilterUp:
      for (Int64 i = 0; i < n; ++i) r[i] = static_cast<Byte>(r[i] + p[i]);
      break;
    case pngFilterAverage:
      UnfilterAverage<S>(r, p, n, s);
      break;
    case pngFilterPaeth:
      UnfilterPaeth<S>(r, p, n, s);
      break;
    // Any other type byte leaves the row as it was read.
    default:
      break;
  }
}

}  // namespace

// Restores row in place. Both buffers start with their filter byte, and prev must already be
// unfiltered, or all zero for the first row of an image or interlace pass.
void UnfilterPngRow(Byte* row, const Byte* prev, Int64 rowSize, Integer pixelStride) {
  Byte* r = row + 1;
  const Byte* p = prev + 1;
  // Fixed strides let the compiler keep the left pixel in registers.
  switch (pixelStride) {
    case 1:
      UnfilterWith<1>(row[0], r, p, rowSize, 1);
      break;
    case 2:
      UnfilterWith<2>(row[0], r, p, rowSize, 2);
      break;
    case 3:
      UnfilterWith<3>(row[0], r, p, rowSize, 3);
      break;
    case 4:
      UnfilterWith<4>(row[0], r, p, rowSize, 4);
      break;
    case 6:
      UnfilterWith<6>(row[0], r, p, rowSize, 6);
      break;
    case 8:
      UnfilterWith<8>(row[0], r, p, rowSize, 8);
      break;
    // The stride is kept at 1 or more: with a step of 0 the filters would add each byte to itself.
    default:
      UnfilterWith<0>(row[0], r, p, rowSize, std::max<Integer>(pixelStride, 1));
      break;
  }
}

void WriteIdatChunk(TStream& stream, const Byte* buffer, Int64 size) {
  Byte head[8];
  WriteBE32(head, static_cast<Cardinal>(size));
  std::memcpy(head + 4, "IDAT", 4);
  stream.WriteBuffer(head, 8);
  if (size > 0) stream.WriteBuffer(buffer, size);
  // The CRC covers the name and the data but not the length. The running value of the name is
  // carried into the data, and the complement comes last.
  const Cardinal crc = ~Crc32Update(Crc32Update(0xFFFFFFFFu, "IDAT", 4), buffer, static_cast<size_t>(size));
  Byte tail[4];
  WriteBE32(tail, crc);
  stream.WriteBuffer(tail, 4);
}

TChunkIDAT::~TChunkIDAT() { EndZlib(); }

// The flags make repeated calls harmless, so the destructor, the scope guards and the normal path
// can all call it.
void TChunkIDAT::EndZlib() {
  if (inflating_) inflateEnd(&zs_);
  if (deflating_) deflateEnd(&zs_);
  inflating_ = deflating_ = false;
}

// ---------------------------------------------------------------------------------------------------
// Decoding

void TChunkIDAT::RebuildGreyPalette() {
  // Spreads the grey levels evenly over 0 to 255 and then applies the gamma map. With 4 bits, n is
  // 16 and level 5 becomes 5 * 255 / 15 = 85 before gamma.
  const int n = 1 << header_->DibBitCount();
  const auto& g = Owner()->GammaMap;
  std::vector<TPaletteEntry> entries;
  for (int i = 0; i < n; ++i) {
    const Byte v = g[static_cast<size_t>(Round(static_cast<Extended>(i) * 255 / (n - 1)))];
    entries.push_back({v, v, v, 0});
  }
  Owner()->SetPalette(CreatePalette(entries));
}

// One call consumes the whole run of image data chunks that the rows need, starting with the one
// whose name and length have been read already.
bool TChunkIDAT::LoadChunk(TStream& stream, const TChunkName& name, Int64 size) {
  header_ = GetHeader();
  if (!header_->DibHandle()) throw EPNGHeaderNotPresent();
  // Grey images get their gamma through the palette, which is why DecodeRow maps only the samples
  // of colour types 2 and 6.
  if (header_->UsesPalette && (header_->ColorType == 0 || header_->ColorType == 4)) RebuildGreyPalette();
  // The CRC includes the name, which the stream has already passed.
  crc_ = Crc32Update(0xFFFFFFFFu, name.data(), 4);
  Owner()->GetPixelInfo(header_->Width, RowSize, PixelStride);

  // Releases a stream still open from earlier use before zs_ is overwritten, which would lose its
  // memory.
  EndZlib();
  zs_ = z_stream{};
  if (inflateInit(&zs_) != Z_OK) throw EPNGZLIBError(zs_.msg ? zs_.msg : zError(Z_MEM_ERROR));
  inflating_ = true;
  trailer_ = TTrailer::Unread;
  // Ends the inflater when a row read, a stop request or a CRC error throws.
  struct EndGuard {
    TChunkIDAT* chunk;
    ~EndGuard() { chunk->EndZlib(); }
  } guard{this};
  stream_ = &stream;
  chunkEnd_ = size;  // bytes of the current chunk's data not yet read
  try {
    input_.assign(static_cast<size_t>(kInputBufferSize), 0);
    // Sized for the full width plus the filter byte; interlace passes are never wider and reuse
    // these buffers. The zeros serve as the row above the first one.
    rows_[0].assign(static_cast<size_t>(RowSize + 1), 0);
    rows_[1].assign(static_cast<size_t>(RowSize + 1), 0);
  } catch (const std::bad_alloc&) {
    throw EPNGOutMemory();
  }
  // rows_[current_] receives the next row and rows_[current_ ^ 1] holds the one before it.
  current_ = 1;
  if (Owner()->Interlacing == 0)
    DecodeNonInterlaced();
  else
    DecodeInterlaced();
  // Needs the live inflater and the unread part of input_, so it runs before both are released.
  // FinishChunkCrc follows, as it reads the remaining chunk bytes and the stored CRC.
  CheckZlibTrailer();
  EndZlib();
  // Swapping with an empty vector releases the memory, where clear() would keep the capacity.
  std::vector<Byte>().swap(input_);
  std::vector<Byte>().swap(rows_[0]);
  std::vector<Byte>().swap(rows_[1]);
  FinishChunkCrc();
  if (trailer_ == TTrailer::Missing) {
    // The trailer may still follow in another image data chunk, which is passed over unread.
    Byte head[8];
    const Int64 got = ReadUpTo(*stream_, head, 8);
    // Only a look ahead: going back by the bytes actually read leaves the next chunk header for
    // the caller, even near the end of the stream.
    stream_->Seek(-got, soCurrent);
    if (got == 8 && std::memcmp(head + 4, "IDAT", 4) == 0) trailer_ = TTrailer::Unread;
  }
  if (trailer_ == TTrailer::Mismatch)
    qCWarning(lcLoad) << "PNG image data: the zlib checksum (Adler-32) does not match; image kept";
  else if (trailer_ == TTrailer::Missing)
    qCWarning(lcLoad) << "PNG image data: the zlib stream ends without its checksum; image kept";
  stream_ = nullptr;
  return true;
}

// Sets trailer_ only for the log message in LoadChunk. It does nothing when ReadZlibData has
// already met the end of the stream, and returning without a verdict leaves Unread, which logs
// nothing.
void TChunkIDAT::CheckZlibTrailer() {
  if (trailer_ != TTrailer::Unread) return;
  // The rest of this chunk is read for its CRC anyway: inflate it on the way. Output past the image
  // ends the check (no verdict), so a chunk of extra data costs no more than reading it.
  Byte spare = 0;
  for (;;) {
    if (zs_.avail_in == 0) {
      if (chunkEnd_ == 0) {
        trailer_ = TTrailer::Missing;
        return;
      }
      const Int64 got = stream_->Read(input_.data(), std::min(chunkEnd_, kInputBufferSize));
      if (got <= 0) return;  // a cut file: the CRC check that follows refuses it
      crc_ = Crc32Update(crc_, input_.data(), static_cast<size_t>(got));
      chunkEnd_ -= got;
      zs_.next_in = input_.data();
      zs_.avail_in = static_cast<uInt>(got);
    }
    // A single spare byte is enough to tell the cases apart: the stream end leaves it free, while
    // surplus image data fills it.
    zs_.next_out = &spare;
    zs_.avail_out = 1;
    const int r = inflate(&zs_, Z_NO_FLUSH);
    if (r == Z_STREAM_END) {
      trailer_ = TTrailer::Good;
      return;
    }
    // zlib returns Z_DATA_ERROR for every kind of damage, so only its message identifies a failed
    // checksum.
    if (r == Z_DATA_ERROR && zs_.msg && std::strcmp(zs_.msg, "incorrect data check") == 0) {
      trailer_ = TTrailer::Mismatch;
      return;
    }
    // Z_BUF_ERROR only means that no progress was possible, so the loop goes on to fetch more
    // input. Other errors end the check without a verdict.
    if (r < 0 && r != Z_BUF_ERROR) return;
    if (zs_.avail_out == 0) return;
  }
}

void TChunkIDAT::FinishChunkCrc() {
  // The rows may end before the chunk does (the zlib trailer, padding): read the rest first so that
  // the CRC covers the whole chunk.
  Byte buf[4096];
  while (chunkEnd_ > 0) {
    const Int64 got = stream_->Read(buf, std::min<Int64>(chunkEnd_, sizeof buf));
    if (got <= 0) break;
    crc_ = Crc32Update(crc_, buf, static_cast<size_t>(got));
    chunkEnd_ -= got;
  }
  Byte crcBytes[4];
  // Bytes still missing from the chunk count as a CRC failure, and so does an incomplete CRC. This
  // is where a file cut inside its last chunk is refused.
  if (chunkEnd_ != 0 || ReadUpTo(*stream_, crcBytes, 4) != 4 || ReadBE32(crcBytes) != ~crc_)
    throw EPngInvalidCRC();
}

// Inflates exactly count bytes, moving into following chunks as needed. Compressed bytes left over
// stay in zs_ for the next call. The result is short only when the stream runs dry inside a chunk;
// chunkEnd_ then stays above 0 and FinishChunkCrc throws.
Int64 TChunkIDAT::ReadZlibData(Byte* buffer, Int64 count) {
  zs_.next_out = buffer;
  zs_.avail_out = static_cast<uInt>(count);
  while (zs_.avail_out > 0) {
    if (zs_.avail_in == 0) {
      if (chunkEnd_ == 0) {
        // This chunk is used up: check it, then go on with the next one, which must be image data too.
        Byte crcBytes[4];
        if (ReadUpTo(*stream_, crcBytes, 4) != 4 || ReadBE32(crcBytes) != ~crc_) throw EPngInvalidCRC();
        Byte head[8];
        if (ReadUpTo(*stream_, head, 8) != 8) throw EPngUnexpectedEnd();
        if (std::memcmp(head + 4, "IDAT", 4) != 0) throw EPNGMissingMultipleIDAT();
        // Each chunk has its own CRC, started afresh with its name, while the zlib stream
        // continues unbroken across the boundary.
        crc_ = Crc32Update(0xFFFFFFFFu, head + 4, 4);
        chunkEnd_ = ReadBE32(head);
        // Tests again instead of reading, since the new chunk may have no data at all.
        continue;
      }
      const Int64 got = stream_->Read(input_.data(), std::min(chunkEnd_, kInputBufferSize));
      if (got <= 0) break;
      crc_ = Crc32Update(crc_, input_.data(), static_cast<size_t>(got));
      chunkEnd_ -= got;
      zs_.next_in = input_.data();
      zs_.avail_in = static_cast<uInt>(got);
    }
    const int r = inflate(&zs_, Z_NO_FLUSH);
    // The stream ended exactly with the last byte asked for, so zlib has already verified the
    // checksum.
    if (r == Z_STREAM_END && zs_.avail_out == 0) trailer_ = TTrailer::Good;
    // The last row's inflate can reach a damaged trailer: every byte asked for is there, so keep them.
    if (r == Z_DATA_ERROR && zs_.avail_out == 0 && trailer_ == TTrailer::Unread && zs_.msg &&
        std::strcmp(zs_.msg, "incorrect data check") == 0) {
      trailer_ = TTrailer::Mismatch;
      break;
    }
    // Each call starts with input and output space, so any negative result is fatal here,
    // Z_BUF_ERROR included.
    if (r < 0) throw EPNGZLIBError(zs_.msg ? zs_.msg : zError(r));
    // A finished stream or a dictionary request can give no more rows: an error, never a loop.
    if (r == Z_NEED_DICT || (r == Z_STREAM_END && zs_.avail_out > 0))
      throw EPNGZLIBError(zs_.msg ? zs_.msg : zError(r));
  }
  return count - zs_.avail_out;
}

void TChunkIDAT::DecodeNonInterlaced() {
  const Integer height = static_cast<Integer>(header_->Height);
  for (Integer y = 0; y < height; ++y) {
    // Looks for a stop request once every 64 rows to keep the cost per row low.
    if ((y & 63) == 0) CheckStopRequest();
    Byte* cur = rows_[current_].data();
    // Nothing arrived, so the stream is cut: the remaining rows are left alone and LoadChunk fails
    // at the CRC check.
    if (ReadZlibData(cur, RowSize + 1) == 0) return;
    UnfilterPngRow(cur, rows_[current_ ^ 1].data(), RowSize, PixelStride);
    DecodeRow(cur + 1, header_->Width, y, 0, 1);
    // The unfiltered row becomes the previous row of the next one, and the older buffer is
    // overwritten.
    current_ ^= 1;
    if (Owner()->OnRowDecoded) Owner()->OnRowDecoded(y);
  }
}

void TChunkIDAT::DecodeInterlaced() {
  const Int64 width = header_->Width;
  const Integer height = static_cast<Integer>(header_->Height);
  for (const TAdam7Pass& pass : kAdam7) {
    // Counts the columns of this pass by rounding up (width - startCol) / colInc. With startCol 4
    // and colInc 8, width 5 gives 8 / 8 = 1 and width 4 gives 7 / 8 = 0.
    const Int64 passWidth = (width + pass.colInc - pass.startCol - 1) / pass.colInc;
    Owner()->GetPixelInfo(passWidth, RowSize, PixelStride);
    // A pass without columns has no bytes in the stream, not even filter bytes, so reading a row
    // for it would shift everything after it.
    if (RowSize <= 0) continue;
    // Every pass is filtered like an image of its own, so its first row must see zeros above, not
    // the last row of the pass before.
    std::fill(rows_[current_ ^ 1].begin(), rows_[current_ ^ 1].begin() + RowSize + 1, Byte{0});
    for (Integer y = pass.startRow; y < height; y += pass.rowInc) {
      if ((y & 63) == 0) CheckStopRequest();
      Byte* cur = rows_[current_].data();
      if (ReadZlibData(cur, RowSize + 1) == 0) break;
      UnfilterPngRow(cur, rows_[current_ ^ 1].data(), RowSize, PixelStride);
      DecodeRow(cur + 1, passWidth, y, pass.startCol, pass.colInc);
      current_ ^= 1;
    }
  }
}

namespace {

// The pointers refer to column 0 of the image row; the decoders add the column offset of the pass
// themselves.
struct TRowTarget {
  Byte* dib;
  Byte* low;    // nullptr unless 16-bit
  Byte* alpha;  // nullptr unless colour types 4 and 6
};

// The template arguments settle the sample layout and the gamma choice at compile time, keeping
// those tests out of the pixel loop.
template <bool Gamma, int Depth, bool Alpha>
void DecodeRgb(const Byte* src, Int64 count, Int64 x0, Int64 dx, const TRowTarget& t, const Byte* g) {
  constexpr int sampleBytes = Depth / 8;
  constexpr int pixelBytes = sampleBytes * (Alpha ? 4 : 3);
  auto map = [g](Byte v) -> Byte { return Gamma ? g[v] : v; };
  for (Int64 k = 0; k < count; ++k) {
    const Byte* s = src + k * pixelBytes;
    const Int64 x = x0 + k * dx;
    Byte* d = t.dib + 3 * x;
    // The file stores red, green, blue and the DIB blue, green, red. Samples are big-endian, so at
    // depth 16 blue has its high byte in s[4], stored here, and its low byte in s[5], stored in
    // t.low.
    d[0] = map(s[2 * sampleBytes]);
    d[1] = map(s[sampleBytes]);
    d[2] = map(s[0]);
    if constexpr (Depth == 16) {
      Byte* l = t.low + 3 * x;
      l[0] = map(s[5]);
      l[1] = map(s[3]);
      l[2] = map(s[1]);
    }
    // Alpha is not gamma mapped. At depth 16 only its high byte, s[6], is kept.
    if constexpr (Alpha) t.alpha[x] = s[3 * sampleBytes];
  }
}

template <bool Gamma>
void DecodeColorRow(Byte colorType, Byte depth, const Byte* src, Int64 count, Int64 x0, Int64 dx,
                    const TRowTarget& t, const Byte* g) {
  if (colorType == 2)
    depth == 8 ? DecodeRgb<Gamma, 8, false>(src, count, x0, dx, t, g)
               : DecodeRgb<Gamma, 16, false>(src, count, x0, dx, t, g);
  else
    depth == 8 ? DecodeRgb<Gamma, 8, true>(src, count, x0, dx, t, g)
               : DecodeRgb<Gamma, 16, true>(src, count, x0, dx, t, g);
}

}  // namespace

// Stores count unfiltered samples in one image row: sample k goes to column startCol + k * colInc.
// A full row uses 0 and 1.
void TChunkIDAT::DecodeRow(const Byte* src, Int64 count, Integer imageRow, Integer startCol, Integer colInc) {
  const Byte type = header_->ColorType, depth = header_->BitDepth;
  TRowTarget t{header_->DibRow(imageRow), nullptr, nullptr};
  if (depth == 16) t.low = header_->LowByteRow(imageRow);
  if (type == 4 || type == 6)
    t.alpha = header_->AlphaValues.data() + static_cast<Int64>(imageRow) * header_->Width;
  const Int64 x0 = startCol, dx = colInc;
  switch (type) {
    case 0:
    case 3:
      if (depth == 16) {
        for (Int64 k = 0; k < count; ++k) {
          t.dib[x0 + k * dx] = src[2 * k];
          t.low[x0 + k * dx] = src[2 * k + 1];
        }
      } else if (depth == 2) {
        // Held as 4-bit nibbles; grey values spread over the 16-level ramp (v v in two bits each).
        const unsigned scale = type == 0 ? 5 : 1;
        // Grey 2 becomes 2 * 5 = 10, binary 1010, and 3 becomes 15, the top level. Palette indices
        // are multiplied by 1, since scaling would select other entries.
        for (Int64 k = 0; k < count; ++k)
          OrPackedSample(t.dib, x0 + k * dx, 4, PackedSample(src, k, 2) * scale);
      } else if (dx == 1) {
        // Packed rows have the same layout in the file and in the bitmap, so adjacent columns can
        // be copied as whole bytes.
        std::memcpy(t.dib, src, static_cast<size_t>((count * depth + 7) / 8));
      } else {
        for (Int64 k = 0; k < count; ++k)
          OrPackedSample(t.dib, x0 + k * dx, depth, PackedSample(src, k, depth));
      }
      break;
    case 4: {
      const int sb = depth / 8;
      for (Int64 k = 0; k < count; ++k) {
        // At depth 16 a pixel is 4 bytes: grey high, grey low, alpha high, alpha low. The last one
        // is not kept.
        const Byte* s = src + k * 2 * sb;
        const Int64 x = x0 + k * dx;
        t.dib[x] = s[0];
        if (depth == 16) t.low[x] = s[1];
        t.alpha[x] = s[sb];
      }
      break;
    }
    case 2:
    case 6: {
      const auto& g = Owner()->GammaMap;
      if (IsIdentity(g))
        DecodeColorRow<false>(type, depth, src, count, x0, dx, t, g.data());
      else
        DecodeColorRow<true>(type, depth, src, count, x0, dx, t, g.data());
      break;
    }
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------------------
// Encoding

void TChunkIDAT::PrepareFilterRows() {
  const size_t n = static_cast<size_t>(RowSize);
  RawRow.assign(n, 0);
  // FilterRows[0] is needed whatever the filter set is: it holds the previous raw row for the
  // predictors and then takes the current one. It starts as zeros for the first row.
  FilterRows[0].assign(n, 0);
  for (int f = 1; f <= 4; ++f) {
    // Only filters in the set get a buffer; the others give up theirs.
    if (Owner()->FilterSet & (1 << f))
      FilterRows[f].assign(n, 0);
    else
      std::vector<Byte>().swap(FilterRows[f]);
  }
}

// Filters RawRow with each filter of the set and returns the number of the one to use; the caller
// writes FilterRows[that number]. FilterRows[0] must hold the previous raw row on entry and holds
// the current one on return.
Byte TChunkIDAT::FilterRow() {
  const Byte set = Owner()->FilterSet & 0x1F;
  const Byte* x = RawRow.data();
  const Byte* p = FilterRows[0].data();
  const Int64 n = RowSize, s = PixelStride;
  for (int f = 1; f <= 4; ++f) {
    if (!(set & (1 << f)) || FilterRows[f].size() < static_cast<size_t>(n)) continue;
    Byte* out = FilterRows[f].data();
    for (Int64 i = 0; i < n; ++i) {
      // Predictions use the raw bytes, not the filtered output, because the decoder predicts from
      // restored bytes.
      const Byte left = i >= s ? x[i - s] : 0;
      const Byte upperLeft = i >= s ? p[i - s] : 0;
      Byte pred = 0;
      switch (f) {
        case pngFilterSub:
          pred = left;
          break;
        case pngFilterUp:
          pred = p[i];
          break;
        case pngFilterAverage:
          pred = static_cast<Byte>((p[i] + left) >> 1);
          break;
        default:
          pred = PaethPredict(left, p[i], upperLeft);
          break;
      }
      // The difference wraps modulo 256: 3 - 5 is stored as 254, and adding 5 again on load gives
      // 3.
      out[i] = static_cast<Byte>(x[i] - pred);
    }
  }
  // Must come after all filters have run, since they still need the previous row that this
  // overwrites.
  std::memcpy(FilterRows[0].data(), x, static_cast<size_t>(n));

  int members = 0, only = 0;
  for (int f = 0; f <= 4; ++f)
    if (set & (1 << f)) {
      ++members;
      only = f;
    }
  if (members == 0) return pngFilterNone;
  if (members == 1) return static_cast<Byte>(only);
  // Several filters: the row with most bytes equal to one of the two before them compresses best.
  int best = pngFilterNone, bestScore = 0;
  for (int f = 0; f <= 4; ++f) {
    if (!(set & (1 << f))) continue;
    const Byte* r = FilterRows[f].data();
    int score = 0;
    // Example: 7 7 9 7 scores 1, because the last 7 equals the byte two places before it.
    for (Int64 i = 2; i < n; ++i) score += r[i] == r[i - 1] || r[i] == r[i - 2];
    // A tie keeps the lower filter number. If no row scores, the result is no filtering, whose row
    // is ready in FilterRows[0].
    if (score > bestScore) {
      bestScore = score;
      best = f;
    }
  }
  return static_cast<Byte>(best);
}

// Writes the complete image data as one or more chunks, straight to the stream.
bool TChunkIDAT::SaveChunk(TStream& stream) {
  header_ = GetHeader();
  if (!header_->DibHandle()) throw EPNGHeaderNotPresent();
  // 2-bit rows are held and written as 4-bit rows.
  const Byte depth = header_->BitDepth == 2 ? 4 : header_->BitDepth;
  PngPixelInfo(header_->ColorType, depth, header_->Width, RowSize, PixelStride);
  const Int64 limit = Owner()->IdatChunkLimit();
  try {
    PrepareFilterRows();
    // Here input_ gathers compressed output. Its size is the largest data length of one chunk.
    input_.assign(static_cast<size_t>(limit), 0);
  } catch (const std::bad_alloc&) {
    throw EPNGOutMemory();
  }
  EndZlib();
  zs_ = z_stream{};
  const int r = deflateInit(&zs_, Owner()->DeflateLevel);
  if (r != Z_OK) throw EPNGZLIBError(zs_.msg ? zs_.msg : zError(r));
  deflating_ = true;
  struct EndGuard {
    TChunkIDAT* chunk;
    ~EndGuard() { chunk->EndZlib(); }
  } guard{this};
  stream_ = &stream;
  // The output position lives on in zs_ between rows, so chunk boundaries are independent of row
  // boundaries.
  zs_.next_out = input_.data();
  zs_.avail_out = static_cast<uInt>(limit);
  if (Owner()->Interlacing == 0)
    EncodeNonInterlaced();
  else
    EncodeInterlaced();
  EndZlib();
  std::vector<Byte>().swap(input_);
  std::vector<Byte>().swap(RawRow);
  for (auto& f : FilterRows) std::vector<Byte>().swap(f);
  stream_ = nullptr;
  return true;
}

// Fills RawRow with count pixels taken from every colInc-th column, the reverse of DecodeRow.
// RowSize must already match count.
void TChunkIDAT::EncodeRow(Integer imageRow, Int64 count, Integer startCol, Integer colInc) {
  const Byte type = header_->ColorType;
  const Byte depth = header_->BitDepth == 2 ? 4 : header_->BitDepth;
  const Byte* d = header_->DibRow(imageRow);
  const Byte* alpha = (type == 4 || type == 6)
                          ? header_->AlphaValues.data() + static_cast<Int64>(imageRow) * header_->Width
                          : nullptr;
  // Undoes the gamma map that loading applied to colour samples. Grey and palette rows are written
  // without it.
  const auto& inv = Owner()->InverseGammaMap;
  Byte* raw = RawRow.data();
  const Int64 x0 = startCol, dx = colInc;
  switch (type) {
    case 0:
    case 3:
      if (depth == 16) {
        for (Int64 k = 0; k < count; ++k) {
          raw[2 * k] = d[x0 + k * dx];
          raw[2 * k + 1] = 0;
        }
      } else if (dx == 1) {
        std::memcpy(raw, d, static_cast<size_t>(RowSize));
      } else {
        // OrPackedSample only sets bits, so what the previous row left behind must be cleared
        // first.
        std::fill(raw, raw + RowSize, Byte{0});
        for (Int64 k = 0; k < count; ++k) OrPackedSample(raw, k, depth, PackedSample(d, x0 + k * dx, depth));
      }
      break;
    case 4: {
      const int sb = depth / 8;
      for (Int64 k = 0; k < count; ++k) {
        const Int64 x = x0 + k * dx;
        Byte* o = raw + k * 2 * sb;
        o[0] = d[x];
        o[sb] = alpha[x];
        if (sb == 2) o[1] = o[3] = 0;
      }
      break;
    }
    case 2:
    case 6: {
      const int sb = depth / 8;
      const int channels = type == 6 ? 4 : 3;
      for (Int64 k = 0; k < count; ++k) {
        const Int64 x = x0 + k * dx;
        Byte* o = raw + k * channels * sb;
        // Turns the blue, green, red order of the bitmap back into red, green, blue. With alpha at
        // depth 16, a pixel takes 8 bytes and its alpha goes to o[6].
        o[0] = inv[d[3 * x + 2]];
        o[sb] = inv[d[3 * x + 1]];
        o[2 * sb] = inv[d[3 * x]];
        if (type == 6) o[3 * sb] = alpha[x];
        if (sb == 2)
          for (int c = 0; c < channels; ++c) o[2 * c + 1] = 0;
      }
      break;
    }
    default:
      break;
  }
}

void TChunkIDAT::EncodeNonInterlaced() {
  const Integer height = static_cast<Integer>(header_->Height);
  for (Integer y = 0; y < height; ++y) {
    EncodeRow(y, header_->Width, 0, 1);
    const Byte f = FilterRow();
    // The filter byte goes into the same zlib stream directly before its row, as the decoder reads
    // them together.
    WriteCompressed(&f, 1);
    WriteCompressed(FilterRows[f].data(), RowSize);
  }
  FinishCompress();
}

void TChunkIDAT::EncodeInterlaced() {
  const Int64 width = header_->Width;
  const Integer height = static_cast<Integer>(header_->Height);
  const Byte depth = header_->BitDepth == 2 ? 4 : header_->BitDepth;
  for (const TAdam7Pass& pass : kAdam7) {
    const Int64 passWidth = (width + pass.colInc - pass.startCol - 1) / pass.colInc;
    // Sets RowSize and PixelStride for this pass; EncodeRow and FilterRow both work from these
    // members.
    PngPixelInfo(header_->ColorType, depth, passWidth, RowSize, PixelStride);
    // An empty pass writes nothing, matching the skip in DecodeInterlaced.
    if (RowSize <= 0) continue;
    // Clears the last row of the previous pass, because each pass starts with zeros above it.
    std::fill(FilterRows[0].begin(), FilterRows[0].end(), Byte{0});
    for (Integer y = pass.startRow; y < height; y += pass.rowInc) {
      EncodeRow(y, passWidth, pass.startCol, pass.colInc);
      const Byte f = FilterRow();
      WriteCompressed(&f, 1);
      WriteCompressed(FilterRows[f].data(), RowSize);
    }
  }
  // All passes form one zlib stream, so it is finished only once, after the last pass.
  FinishCompress();
}

// Returns only when zlib has taken all the input, so the caller may reuse its row buffer at once.
// Output that does not fill the buffer waits there for a later call.
void TChunkIDAT::WriteCompressed(const Byte* data, Int64 size) {
  const uInt limit = static_cast<uInt>(input_.size());
  zs_.next_in = const_cast<Byte*>(data);
  zs_.avail_in = static_cast<uInt>(size);
  while (zs_.avail_in > 0) {
    if (zs_.avail_out == 0) {
      WriteIdatChunk(*stream_, input_.data(), limit);
      zs_.next_out = input_.data();
      zs_.avail_out = limit;
    }
    const int r = deflate(&zs_, Z_NO_FLUSH);
    // Z_BUF_ERROR is not fatal when deflating; it only reports that no progress was made.
    if (r < 0 && r != Z_BUF_ERROR) throw EPNGZLIBError(zs_.msg ? zs_.msg : zError(r));
  }
}

void TChunkIDAT::FinishCompress() {
  const uInt limit = static_cast<uInt>(input_.size());
  for (;;) {
    if (zs_.avail_out == 0) {
      WriteIdatChunk(*stream_, input_.data(), limit);
      zs_.next_out = input_.data();
      zs_.avail_out = limit;
    }
    // Z_FINISH has to be repeated with fresh output space until zlib reports the stream end; until
    // then more output is pending.
    const int r = deflate(&zs_, Z_FINISH);
    if (r == Z_STREAM_END) break;
    if (r < 0 && r != Z_BUF_ERROR) throw EPNGZLIBError(zs_.msg ? zs_.msg : zError(r));
  }
  // Writes the last, usually shorter chunk: a limit of 100 with 30 bytes free leaves 70. If the
  // stream ends just as the buffer fills, used equals limit and the full buffer is written here.
  const Int64 used = limit - zs_.avail_out;
  if (used > 0) WriteIdatChunk(*stream_, input_.data(), used);
}
