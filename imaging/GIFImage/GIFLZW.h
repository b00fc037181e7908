#pragma once
// The LZW codec of GIF frames: the decoder with its bit reader across data sub-blocks (interlaced
// filling included), the sub-block writer, the encoder's string table and the two encoders.

#include <functional>
#include <memory>
#include <vector>

#include "imaging/GIFImage/GIFTypes.h"
#include "platform/core/Object.h"

class TGIFSubImage;

using TGIFWarningProc = std::function<void(TObject* sender, Byte severity, const std::string& message)>;

// Fills Width x Height indices (rows top to bottom, no gaps) from the stream positioned at the
// code-size byte. Pixels that no code delivers keep what the buffer held. Returns the number of pixels
// delivered.
Int64 DecodePixels(TStream& stream, Byte* pixels, Integer width, Integer height, bool interlaced,
                   const TGIFWarningProc& warn, TObject* sender = nullptr);

// Allocates the frame's pixels, fills them with the transparent index (or 0) and decodes into them.
void DecodeFramePixels(TGIFSubImage& frame, TStream& stream);
// Writes the code-size byte, the code sub-blocks and the terminator for the frame's pixels.
void EncodeFramePixels(TGIFSubImage& frame, TStream& stream);

// The encoder's string table: 8009 open-addressed slots of (key << 12) | code.
class THashTable : public TObject {
 public:
  static constexpr Integer kSize = 8009;
  THashTable();
  void Reset();
  void Store(Cardinal key, Integer code);
  // The code stored for key, or -1.
  Integer Find(Cardinal key) const;
  // Find that also gives the empty slot where key would be stored, for StoreAt.
  Integer Lookup(Cardinal key, Integer& emptySlot) const;
  void StoreAt(Integer slot, Cardinal key, Integer code);

 private:
  std::unique_ptr<Cardinal[]> slots_;
};

// A stream over data sub-blocks; only the writer's Write is supported.
class TGIFStream : public TStream {
 public:
  explicit TGIFStream(TStream& stream) : stream_(stream) {}
  Int64 Read(void* buffer, Int64 count) override;
  Int64 Write(const void* buffer, Int64 count) override;
  Int64 Seek(Int64 offset, TSeekOrigin origin) override;

  TGIFWarningProc OnWarning;
  std::function<void(Integer, Integer)> OnProgress;

 protected:
  TStream& stream_;
  Byte buffer_[256] = {};  // byte 0: length of the block being collected
  Integer fillCount_ = 1;
  bool dirty_ = false;
};

class TGIFWriter : public TGIFStream {
 public:
  using TGIFStream::TGIFStream;
  ~TGIFWriter() override;
  Int64 Write(const void* buffer, Int64 count) override;
  void Flush();
  // One byte; the hot path of the encoders.
  void PutByte(Byte b) {
    dirty_ = true;
    buffer_[fillCount_++] = b;
    if (fillCount_ == 256) Flush();
  }
};

class TGIFEncoder : public TObject {
 public:
  ~TGIFEncoder() override = default;
  void Encode(TStream& stream, Integer bitsPerPixel, Integer colorCount, const Byte* pixels, bool interlaced,
              Integer height, Integer width);
  TGIFWarningProc OnWarning;

 protected:
  virtual void EmitCode(Integer code);
  virtual void ResetTable();
  virtual void CompressPixels() = 0;

  // The pixels in the order they are written (interlaced frames by pass).
  const Byte* Sequence() const { return sequence_; }
  Int64 SequenceLength() const { return sequenceLength_; }
  [[noreturn]] void PixelNotInTable() const;

  std::unique_ptr<TGIFWriter> writer_;
  Integer bitsPerPixel_ = 0;
  Integer initialCodeSize_ = 0;
  Integer codeSize_ = 0;
  Integer maxCode_ = 0;
  Integer clearCode_ = 0;
  Integer endCode_ = 0;
  Integer baseCode_ = 0;
  Cardinal bucket_ = 0;
  Integer bucketBits_ = 0;
  bool clearPending_ = false;
  Integer colorCount_ = 0;

 private:
  const Byte* sequence_ = nullptr;
  Int64 sequenceLength_ = 0;
  std::vector<Byte> interlaced_;
};

class TLZWEncoder final : public TGIFEncoder {
 protected:
  void EmitCode(Integer code) override;
  void ResetTable() override;
  void CompressPixels() override;

 private:
  std::unique_ptr<THashTable> table_;
  Integer nextCode_ = 0;
};

// Runs of equal pixels as codes of the strings a decoder builds by itself; no string table.
class TRLEEncoder : public TGIFEncoder {
 protected:
  void EmitCode(Integer code) override;
  void ResetTable() override;
  void CompressPixels() override;

 private:
  void EncodeRun(Byte pixel, Int64 length);
  void Clear();

  // What the decoder holds: its next free code, its limit, and whether the next code is the first after
  // a clear (which adds no entry).
  Integer decoderNext_ = 0;
  Integer decoderLimit_ = 0;
  bool firstAfterClear_ = true;
};
