#include "imaging/GIFImage/GIFLZW.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/GIFImage/GIFExtensions.h"
#include "imaging/GIFImage/GIFImageBase.h"
#include "imaging/GIFImage/GIFSubImage.h"

namespace {

constexpr Integer kMaxCodes = 4096;
constexpr Integer kStackSize = 8192;

// Skips data sub-blocks up to and including the terminator (or the end of the stream).
void SkipSubBlocks(TStream& stream) {
  Byte size;
  while (GetByte(stream, size) && size != 0) SkipBytes(stream, size);
}

class TLZWDecoder {
 public:
  TLZWDecoder(TStream& stream, Integer initialCodeSize, const TGIFWarningProc& warn, TObject* sender)
      : stream_(stream), warn_(warn), sender_(sender), initial_(initialCodeSize) {
    clear_ = 1 << initial_;
    end_ = clear_ + 1;
    codeSize_ = initial_ + 1;
    limit_ = 2 * clear_;
    next_ = clear_ + 2;
    for (Integer i = 0; i < clear_; ++i) {
      prefix_[i] = 0;
      suffix_[i] = static_cast<Byte>(i);
      length_[i] = 1;
    }
    ZeroEntries(clear_, limit_);
    zeroedTo_ = limit_;
  }

  Int64 Decode(Byte* pixels, Integer width, Integer height, bool interlaced) {
    const Int64 total = Int64{width} * height;
    Int64 left = total;
    Integer row = 0, pass = 0, col = 0;
    static constexpr Integer kStart[4] = {0, 4, 2, 1};
    static constexpr Integer kStep[4] = {8, 8, 4, 2};
    Byte* rowPtr = pixels;
    // A row is full: on to the next, in pass order when interlaced.
    auto EndRow = [&] {
      col = 0;
      if (!interlaced) {
        rowPtr += width;
      } else {
        row += kStep[pass];
        while (row >= height && ++pass < 4) row = kStart[pass];
        if (pass < 4) rowPtr = pixels + Int64{row} * width;
      }
    };
    while (left > 0) {
      if (sp_ == 0) {
        const Integer room = static_cast<Integer>(std::min<Int64>(width - col, left));
        const Integer written = NextString(rowPtr + col, room);
        if (written < 0) break;
        if (written > 0) {
          col += written;
          left -= written;
          if (col == width) EndRow();
          continue;
        }
      }
      const Integer n = static_cast<Integer>(std::min<Int64>({sp_, width - col, left}));
      const Byte* s = stack_ + sp_;
      Byte* d = rowPtr + col;
      for (Integer i = 0; i < n; ++i) d[i] = *--s;
      sp_ -= n;
      col += n;
      left -= n;
      if (col == width) EndRow();
    }
    if (left == 0) {
      // Consume the end code; a stream that goes on past it is skipped through its terminator so the
      // blocks after the frame still read.
      if (sp_ > 0)
        --sp_;
      else
        NextString(nullptr, 0);
      if (!terminated_ && !ended_) SkipSubBlocks(stream_);
    }
    return total - left;
  }

 private:
  void Warn(const char* message) {
    if (warn_) warn_(sender_, kGIFWarningSeverity, message);
  }

  // Moves the unread bytes to the front and appends sub-blocks until a window's worth is buffered, the
  // terminator is read or the stream ends. Reading ahead changes nothing the decoder sees: a frame is
  // always read through its terminator, and a code that the data cannot complete fails either way.
  void Refill() {
    const size_t used = static_cast<size_t>(bitPos_ >> 3);
    if (used > 0) {
      std::memmove(data_.data(), data_.data() + used, avail_ - used);
      avail_ -= used;
      bitPos_ -= static_cast<Int64>(used) * 8;
    }
    while (avail_ < kWindow && !terminated_ && !ended_) {
      Byte length;
      if (!GetByte(stream_, length)) {
        ended_ = true;
        break;
      }
      if (length == 0) {
        terminated_ = true;
        break;
      }
      Int64 got = stream_.Read(data_.data() + avail_, length);
      if (got < 0) got = 0;
      if (got < length) Warn(gifmsg::kPrematureEnd);
      avail_ += static_cast<size_t>(got);
    }
    std::memset(data_.data() + avail_, 0, kSlack);
  }

  Integer GetCode(Integer bits) {
    if (fresh_) {
      fresh_ = false;
      return clear_;
    }
    if (bitPos_ + bits > static_cast<Int64>(avail_) * 8) {
      if (!terminated_ && !ended_) Refill();
      // Never take bits beyond what was read. Data that ends with its terminator ran short of codes.
      if (bitPos_ + bits > static_cast<Int64>(avail_) * 8) {
        if (terminated_) Warn(gifmsg::kBitBufferUnderrun);
        return -1;
      }
    }
    const size_t at = static_cast<size_t>(bitPos_ >> 3);
    const Cardinal raw =
        Cardinal{data_[at]} | (Cardinal{data_[at + 1]} << 8) | (Cardinal{data_[at + 2]} << 16);
    const unsigned shift = static_cast<unsigned>(bitPos_ & 7);
    bitPos_ += bits;
    return static_cast<Integer>((raw >> shift) & ((1u << bits) - 1));
  }

  // Codes read are always below the limit, and an entry not yet defined must read as zero (a root), so
  // the entries from the first free one up to the limit are kept zero; clearing them all for every
  // clear code would cost more than decoding a small frame.
  void ZeroEntries(Integer from, Integer to) {
    if (to <= from) return;
    const size_t n = static_cast<size_t>(to - from);
    std::memset(prefix_ + from, 0, sizeof(prefix_[0]) * n);
    std::memset(suffix_ + from, 0, n);
    std::memset(length_ + from, 0, sizeof(length_[0]) * n);
  }

  [[noreturn]] static void Circular() { RaiseGIFError(gifmsg::kCircularEntry); }

  // Decodes the next code. A string that fits in room is written to dst directly and its length
  // returned; otherwise its pixels go onto the stack (top = first pixel) and 0 is returned. Negative
  // when decoding ends.
  Integer NextString(Byte* dst, Integer room) {
    Integer code = GetCode(codeSize_);
    if (code < 0) return code;
    if (code == clear_) {
      // Only entries below the limit can have been written; the ones above it are still zero.
      ZeroEntries(clear_, limit_);
      codeSize_ = initial_ + 1;
      limit_ = 2 * clear_;
      next_ = clear_ + 2;
      sp_ = 0;
      do {
        code = GetCode(codeSize_);
      } while (code == clear_);
      if (code < 0) return code;
      if (code == end_) return EndCode();
      firstCode_ = prevCode_ = code;
      stack_[sp_++] = static_cast<Byte>(code);
      return 0;
    }
    if (code == end_) return EndCode();
    const Integer incoming = code;
    Integer written = 0;
    // Lengths are only a hint: the walk must end on a root after exactly that many steps, else the
    // stack path below decodes the chain as it stands.
    const Integer length = code < next_ ? length_[code] : 0;
    if (length > 0 && length <= room) {
      Byte* p = dst + length - 1;
      Integer c = code;
      Integer k = length - 1;
      for (; k > 0 && c >= clear_; --k) {
        *p-- = suffix_[c];
        c = prefix_[c];
      }
      if (k == 0 && c < clear_) {
        *p = suffix_[c];
        firstCode_ = suffix_[c];
        written = length;
      }
    }
    if (written == 0) {
      if (code >= next_) {
        stack_[sp_++] = static_cast<Byte>(firstCode_);
        code = prevCode_;
      }
      while (code >= clear_) {
        if (sp_ >= kStackSize - 1) Circular();
        stack_[sp_++] = suffix_[code];
        if (prefix_[code] == code) Circular();
        code = prefix_[code];
      }
      firstCode_ = suffix_[code];
      stack_[sp_++] = static_cast<Byte>(firstCode_);
    }
    if (next_ <= kMaxCodes - 1) {
      prefix_[next_] = static_cast<Word>(prevCode_);
      suffix_[next_] = static_cast<Byte>(firstCode_);
      length_[next_] = static_cast<Word>(std::min(length_[prevCode_] + 1, kMaxCodes));
      ++next_;
      if (next_ >= limit_ && limit_ < kMaxCodes) {
        if (zeroedTo_ < 2 * limit_) {
          ZeroEntries(zeroedTo_, 2 * limit_);
          zeroedTo_ = 2 * limit_;
        }
        limit_ *= 2;
        ++codeSize_;
      }
    }
    prevCode_ = incoming;
    return written;
  }

  Integer EndCode() {
    if (!terminated_) {
      if (!ended_) SkipSubBlocks(stream_);
      terminated_ = true;
    }
    return -2;
  }

  TStream& stream_;
  const TGIFWarningProc& warn_;
  TObject* sender_;
  Integer initial_, clear_, end_, codeSize_, limit_, next_;
  Integer zeroedTo_ = 0;  // entries from the limit up to here are zero
  Integer firstCode_ = 0, prevCode_ = 0;
  Word prefix_[kMaxCodes];
  Byte suffix_[kMaxCodes];
  Word length_[kMaxCodes];  // string length of each entry as stored; a hint for direct writes
  Byte stack_[kStackSize];
  Integer sp_ = 0;
  // Sub-block data read ahead: avail_ bytes from data_[0], the next code at bit bitPos_, and zero slack
  // after them for the 3-byte reads.
  static constexpr size_t kWindow = 16384, kSlack = 4;
  std::vector<Byte> data_ = std::vector<Byte>(kWindow + 255 + kSlack);
  size_t avail_ = 0;
  Int64 bitPos_ = 0;
  bool terminated_ = false, ended_ = false, fresh_ = true;
};

}  // namespace

Int64 DecodePixels(TStream& stream, Byte* pixels, Integer width, Integer height, bool interlaced,
                   const TGIFWarningProc& warn, TObject* sender) {
  Byte codeSize;
  if (!GetByte(stream, codeSize)) return 0;
  if (codeSize < 1 || codeSize > 11) {
    // Tables of 4096 codes cannot hold such a stream: leave the fill and step over the data.
    if (warn) warn(sender, kGIFWarningSeverity, gifmsg::kInvalidData);
    SkipSubBlocks(stream);
    return 0;
  }
  if (width <= 0 || height <= 0) width = height = 0;
  auto decoder = std::make_unique<TLZWDecoder>(stream, codeSize, warn, sender);
  return decoder->Decode(pixels, width, height, interlaced);
}

void DecodeFramePixels(TGIFSubImage& frame, TStream& stream) {
  frame.AllocPixels();
  if (frame.Transparent() && frame.ControlExtension() && frame.Pixels())
    std::memset(frame.Pixels(), frame.ControlExtension()->TransparentIndex(),
                static_cast<size_t>(frame.PixelsSize()));
  TGIFImageBase* image = frame.Image();
  TGIFWarningProc warn;
  if (image)
    warn = [image](TObject* sender, Byte severity, const std::string& message) {
      image->NotifyWarning(sender, severity, message);
    };
  Byte* pixels = frame.Pixels();
  DecodePixels(stream, pixels, pixels ? frame.Width() : 0, pixels ? frame.Height() : 0, frame.IsInterlaced(),
               warn, &frame);
}

void EncodeFramePixels(TGIFSubImage& frame, TStream& stream) {
  TGIFImageBase* image = frame.Image();
  Integer bits, colors;
  const Integer count = frame.ColorMap().Count();
  if (count > 0) {
    bits = BitsForColorCount(count);
    colors = count;
  } else {
    bits = image ? image->BitsPerPixel() : 8;
    colors = 1 << bits;
  }
  std::unique_ptr<TGIFEncoder> encoder;
  if (image && image->Compression == gcmRLE)
    encoder = std::make_unique<TRLEEncoder>();
  else
    encoder = std::make_unique<TLZWEncoder>();
  if (image)
    encoder->OnWarning = [image](TObject* sender, Byte severity, const std::string& message) {
      image->NotifyWarning(sender, severity, message);
    };
  encoder->Encode(stream, bits, colors, frame.Pixels(), frame.IsInterlaced(), frame.Height(), frame.Width());
}

// ---------------------------------------------------------------------------------------------------

THashTable::THashTable() : slots_(new Cardinal[kSize]) { Reset(); }

void THashTable::Reset() { std::memset(slots_.get(), 0xFF, sizeof(Cardinal) * kSize); }

namespace {
constexpr Cardinal kEmptyKey = 0xFFFFF000u;
inline Integer HashSlot(Cardinal key) { return static_cast<Integer>((key ^ (key >> 4)) % THashTable::kSize); }
inline Integer Displacement(Integer slot) { return slot == 0 ? 1 : THashTable::kSize - slot; }
}  // namespace

void THashTable::Store(Cardinal key, Integer code) {
  Integer h = HashSlot(key);
  const Integer step = Displacement(h);
  while ((slots_[h] & kEmptyKey) != kEmptyKey) {
    h -= step;
    if (h < 0) h += kSize;
  }
  slots_[h] = (key << 12) | (static_cast<Cardinal>(code) & 0xFFF);
}

Integer THashTable::Find(Cardinal key) const {
  Integer empty;
  return Lookup(key, empty);
}

Integer THashTable::Lookup(Cardinal key, Integer& emptySlot) const {
  Integer h = HashSlot(key);
  const Integer step = Displacement(h);
  const Cardinal want = key << 12;
  for (;;) {
    const Cardinal slot = slots_[h];
    if ((slot & kEmptyKey) == want) return static_cast<Integer>(slot & 0xFFF);
    if ((slot & kEmptyKey) == kEmptyKey) {
      emptySlot = h;
      return -1;
    }
    h -= step;
    if (h < 0) h += kSize;
  }
}

void THashTable::StoreAt(Integer slot, Cardinal key, Integer code) {
  slots_[slot] = (key << 12) | (static_cast<Cardinal>(code) & 0xFFF);
}

// ---------------------------------------------------------------------------------------------------

Int64 TGIFStream::Read(void*, Int64) { throw Exception(gifmsg::kInvalidStreamOp); }
Int64 TGIFStream::Write(const void*, Int64) { throw Exception(gifmsg::kInvalidStreamOp); }
Int64 TGIFStream::Seek(Int64, TSeekOrigin) { throw Exception(gifmsg::kInvalidStreamOp); }

TGIFWriter::~TGIFWriter() {
  try {
    if (fillCount_ > 1) Flush();
  } catch (...) {
    // A failing underlying stream has already reported through the encoder's own writes.
  }
}

Int64 TGIFWriter::Write(const void* buffer, Int64 count) {
  dirty_ = true;
  const Byte* p = static_cast<const Byte*>(buffer);
  Int64 left = count;
  while (left > 0) {
    const Integer n = static_cast<Integer>(std::min<Int64>(left, 256 - fillCount_));
    std::memcpy(buffer_ + fillCount_, p, static_cast<size_t>(n));
    fillCount_ += n;
    p += n;
    left -= n;
    if (fillCount_ == 256) Flush();
  }
  return count;
}

void TGIFWriter::Flush() {
  if (fillCount_ > 1) {
    buffer_[0] = static_cast<Byte>(fillCount_ - 1);
    stream_.WriteBuffer(buffer_, fillCount_);
  }
  fillCount_ = 1;
  dirty_ = false;
}

// ---------------------------------------------------------------------------------------------------

void TGIFEncoder::PixelNotInTable() const { RaiseGIFError(gifmsg::kColorNotInTable); }

void TGIFEncoder::Encode(TStream& stream, Integer bitsPerPixel, Integer colorCount, const Byte* pixels,
                         bool interlaced, Integer height, Integer width) {
  if (bitsPerPixel < 2) bitsPerPixel = 2;
  bitsPerPixel_ = bitsPerPixel;
  colorCount_ = colorCount;
  initialCodeSize_ = bitsPerPixel + 1;
  codeSize_ = initialCodeSize_;
  maxCode_ = (1 << codeSize_) - 1;
  clearCode_ = 1 << (initialCodeSize_ - 1);
  endCode_ = clearCode_ + 1;
  baseCode_ = clearCode_ + 2;
  bucket_ = 0;
  bucketBits_ = 0;
  clearPending_ = false;
  PutByte(stream, static_cast<Byte>(bitsPerPixel));
  writer_ = std::make_unique<TGIFWriter>(stream);
  writer_->OnWarning = OnWarning;
  if (pixels && width > 0 && height > 0) {
    sequenceLength_ = Int64{width} * height;
    if (!interlaced) {
      sequence_ = pixels;
    } else {
      interlaced_.resize(static_cast<size_t>(sequenceLength_));
      Byte* d = interlaced_.data();
      static constexpr Integer kStart[4] = {0, 4, 2, 1};
      static constexpr Integer kStep[4] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (Integer row = kStart[pass]; row < height; row += kStep[pass]) {
          std::memcpy(d, pixels + Int64{row} * width, static_cast<size_t>(width));
          d += width;
        }
      sequence_ = interlaced_.data();
    }
    CompressPixels();
    EmitCode(endCode_);
  } else {
    EmitCode(endCode_);
  }
  writer_->Flush();
  writer_.reset();
  PutByte(stream, 0);
  interlaced_.clear();
  sequence_ = nullptr;
}

void TGIFEncoder::EmitCode(Integer code) {
  bucket_ &= (1u << bucketBits_) - 1;
  bucket_ |= static_cast<Cardinal>(code) << bucketBits_;
  bucketBits_ += codeSize_;
  while (bucketBits_ >= 8) {
    writer_->PutByte(static_cast<Byte>(bucket_));
    bucket_ >>= 8;
    bucketBits_ -= 8;
  }
  if (code == endCode_ && bucketBits_ > 0) {
    writer_->PutByte(static_cast<Byte>(bucket_ & ((1u << bucketBits_) - 1)));
    bucket_ = 0;
    bucketBits_ = 0;
  }
}

void TGIFEncoder::ResetTable() {
  clearPending_ = true;
  EmitCode(clearCode_);
}

void TLZWEncoder::EmitCode(Integer code) {
  TGIFEncoder::EmitCode(code);
  if (nextCode_ > maxCode_ || clearPending_) {
    if (clearPending_) {
      codeSize_ = initialCodeSize_;
      maxCode_ = (1 << codeSize_) - 1;
      clearPending_ = false;
    } else {
      ++codeSize_;
      maxCode_ = codeSize_ == 12 ? 4096 : (1 << codeSize_) - 1;
    }
  }
}

void TLZWEncoder::ResetTable() {
  TGIFEncoder::ResetTable();
  table_->Reset();
  nextCode_ = clearCode_ + 2;
}

void TLZWEncoder::CompressPixels() {
  table_ = std::make_unique<THashTable>();
  struct Free {
    std::unique_ptr<THashTable>& t;
    ~Free() { t.reset(); }
  } freeTable{table_};
  nextCode_ = clearCode_ + 2;
  ResetTable();
  const Byte* p = Sequence();
  const Int64 n = SequenceLength();
  // Every pixel must lie in the table; checked before any code is written.
  Byte highest = 0;
  for (Int64 i = 0; i < n; ++i) highest = std::max(highest, p[i]);
  if (highest >= colorCount_) PixelNotInTable();
  Integer prefix = p[0];
  THashTable& table = *table_;
  for (Int64 i = 1; i < n; ++i) {
    const Integer pixel = p[i];
    const Cardinal key = (static_cast<Cardinal>(prefix) << 8) | static_cast<Cardinal>(pixel);
    Integer slot;
    const Integer code = table.Lookup(key, slot);
    if (code >= 0) {
      prefix = code;
      continue;
    }
    TLZWEncoder::EmitCode(prefix);
    prefix = pixel;
    if (nextCode_ < 4095) {
      table.StoreAt(slot, key, nextCode_);
      ++nextCode_;
    } else {
      TLZWEncoder::ResetTable();
    }
  }
  TLZWEncoder::EmitCode(prefix);
}

// ---------------------------------------------------------------------------------------------------

void TRLEEncoder::EmitCode(Integer code) {
  TGIFEncoder::EmitCode(code);
  if (clearPending_) {
    clearPending_ = false;
    codeSize_ = initialCodeSize_;
    decoderNext_ = baseCode_;
    decoderLimit_ = 2 * clearCode_;
    firstAfterClear_ = true;
    return;
  }
  if (code == endCode_) return;
  // Mirror the decoder: every code but the first after a clear adds one entry, and the code size grows
  // when the entries reach the limit.
  if (firstAfterClear_) {
    firstAfterClear_ = false;
    return;
  }
  if (decoderNext_ < 4096) {
    ++decoderNext_;
    if (decoderNext_ >= decoderLimit_ && decoderLimit_ < 4096) {
      decoderLimit_ *= 2;
      ++codeSize_;
    }
  }
}

void TRLEEncoder::ResetTable() { TGIFEncoder::ResetTable(); }

void TRLEEncoder::Clear() { ResetTable(); }

void TRLEEncoder::CompressPixels() {
  // The decoder's code size after a clear is one above the encoder's initial size.
  initialCodeSize_ = bitsPerPixel_ + 1;
  ResetTable();
  const Byte* p = Sequence();
  const Int64 n = SequenceLength();
  Int64 i = 0;
  while (i < n) {
    const Byte pixel = p[i];
    if (pixel >= colorCount_) PixelNotInTable();
    Int64 j = i + 1;
    while (j < n && p[j] == pixel) ++j;
    EncodeRun(pixel, j - i);
    i = j;
  }
}

void TRLEEncoder::EncodeRun(Byte pixel, Int64 length) {
  // codes[k] is the code of a string of k pixels of this run (k >= 2) that the decoder holds.
  std::vector<Integer> codes;
  auto literal = [&] {
    if (decoderNext_ >= 4093) Clear();
    EmitCode(pixel);
    codes.assign(2, -1);
    --length;
  };
  literal();
  Integer last = 1;  // length of the string the decoder saw last
  while (length > 0) {
    if (decoderNext_ >= 4093) {
      literal();
      last = 1;
      continue;
    }
    if (!firstAfterClear_ && last + 1 <= length) {
      // A code equal to the decoder's next free code repeats the last string plus its first pixel.
      const Integer code = decoderNext_;
      EmitCode(code);
      ++last;
      codes.resize(static_cast<size_t>(last) + 1, -1);
      codes[static_cast<size_t>(last)] = code;
      length -= last;
    } else if (length >= 2 && length < static_cast<Int64>(codes.size()) &&
               codes[static_cast<size_t>(length)] >= 0) {
      EmitCode(codes[static_cast<size_t>(length)]);
      last = static_cast<Integer>(length);
      length = 0;
    } else {
      EmitCode(pixel);
      last = 1;
      --length;
    }
  }
}
