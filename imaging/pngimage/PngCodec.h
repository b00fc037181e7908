#pragma once
// The image data chunk: inflates the filtered rows of consecutive IDAT chunks into the header's
// pixels, alpha and low bytes, and filters and deflates them back into IDAT records.

#include <zlib.h>

#include <memory>
#include <vector>

#include "imaging/pngimage/PngChunks.h"

// Filter types; a filter set has bit n for filter type n.
enum TPngFilter : Byte {
  pngFilterNone = 0,
  pngFilterSub = 1,
  pngFilterUp = 2,
  pngFilterAverage = 3,
  pngFilterPaeth = 4
};

// The Paeth predictor (ties go to left, then above).
inline Byte PaethPredict(Byte left, Byte above, Byte upperLeft) {
  const int p = int{left} + above - upperLeft;
  const int pa = p > left ? p - left : left - p;
  const int pb = p > above ? p - above : above - p;
  const int pc = p > upperLeft ? p - upperLeft : upperLeft - p;
  if (pa <= pb && pa <= pc) return left;
  if (pb <= pc) return above;
  return upperLeft;
}

// Row bytes (filter byte excluded) and pixel stride of a row of width pixels; 0, 0 for pairs that have
// no row layout.
void PngPixelInfo(Byte colorType, Byte bitDepth, Int64 width, Int64& rowSize, Integer& pixelStride);

// Undoes filter type row[0] on row[1 .. rowSize] against the previous row prev (same layout). Unknown
// filter types leave the row unchanged.
void UnfilterPngRow(Byte* row, const Byte* prev, Int64 rowSize, Integer pixelStride);

// Adam7 passes: starting row and column, row and column increments.
struct TAdam7Pass {
  Integer startRow, startCol, rowInc, colInc;
};
inline constexpr TAdam7Pass kAdam7[7] = {{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                                         {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}};

class TChunkIDAT : public TChunk {
 public:
  static const char* ChunkTypeName() { return "IDAT"; }
  explicit TChunkIDAT(TPNGObject* owner) : TChunk(owner, ChunkTypeName()) {}
  ~TChunkIDAT() override;
  TChunk* NewOfSameClass(TPNGObject* owner) const override { return new TChunkIDAT(owner); }

  // Decodes the image data beginning with this chunk, reading the IDAT chunks that follow it.
  bool LoadChunk(TStream& stream, const TChunkName& name, Int64 size) override;
  // Writes the whole image as IDAT records of at most the owner's chunk limit.
  bool SaveChunk(TStream& stream) override;

  // Filters rawRow (RowSize bytes) against the previous raw row with the owner's filter set and
  // returns the filter chosen; FilterRows[that filter] then holds the filtered bytes. Public for tests.
  Byte FilterRow();

  Int64 RowSize = 0;
  Integer PixelStride = 0;
  // Encoding: [0] the previous raw row, [1..4] the row filtered with Sub, Up, Average, Paeth.
  std::vector<Byte> FilterRows[5];
  std::vector<Byte> RawRow;

 private:
  // Decoding.
  Int64 ReadZlibData(Byte* buffer, Int64 count);
  void FinishChunkCrc();
  void CheckZlibTrailer();
  void DecodeNonInterlaced();
  void DecodeInterlaced();
  void DecodeRow(const Byte* src, Int64 count, Integer imageRow, Integer startCol, Integer colInc);
  void RebuildGreyPalette();

  // Encoding.
  void PrepareFilterRows();
  void EncodeNonInterlaced();
  void EncodeInterlaced();
  void EncodeRow(Integer imageRow, Int64 count, Integer startCol, Integer colInc);
  void WriteCompressed(const Byte* data, Int64 size);
  void FinishCompress();

  void EndZlib();

  TChunkIHDR* header_ = nullptr;
  TStream* stream_ = nullptr;
  z_stream zs_{};
  bool inflating_ = false, deflating_ = false;
  Cardinal crc_ = 0;
  Int64 chunkEnd_ = 0;
  // What became of the zlib stream's Adler-32 trailer: checked only where the data already read
  // reaches it, and a damaged one is logged, never refused (the chunk CRCs already cover every byte).
  enum class TTrailer { Unread, Good, Mismatch, Missing } trailer_ = TTrailer::Unread;
  std::vector<Byte> input_;  // compressed input, or deflate output of IdatChunkLimit bytes
  std::vector<Byte> rows_[2];
  int current_ = 0;
};

// Writes one IDAT record: length, "IDAT", the bytes and their CRC.
void WriteIdatChunk(TStream& stream, const Byte* buffer, Int64 size);
