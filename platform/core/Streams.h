#pragma once
// Byte streams with the class library's semantics: Read and Write return what they moved, ReadBuffer
// and WriteBuffer raise EReadError / EWriteError when short. Positions and sizes are 64-bit.

#include <cstdio>
#include <string>
#include <vector>

#include "platform/core/Pascal.h"

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream {
 public:
  virtual ~TStream() = default;
  virtual Int64 Read(void* buffer, Int64 count) = 0;
  virtual Int64 Write(const void* buffer, Int64 count) = 0;
  virtual Int64 Seek(Int64 offset, TSeekOrigin origin) = 0;

  Int64 Position() { return Seek(0, soCurrent); }
  void SetPosition(Int64 p) { Seek(p, soBeginning); }
  virtual Int64 Size();
  virtual void SetSize(Int64 newSize);
  // Bytes left from the position to the end; never negative.
  Int64 Remaining();

  // Raise EReadError / EWriteError, naming the stream's file when it has one.
  void ReadBuffer(void* buffer, Int64 count);
  void WriteBuffer(const void* buffer, Int64 count);
  // The file behind the stream, for error texts; empty for a stream in memory.
  virtual std::string SourceName() const { return {}; }
  // Copies count bytes from source (count 0: the whole source from its start). Returns the count.
  Int64 CopyFrom(TStream& source, Int64 count);

  template <typename T>
  T ReadValue() {
    T v{};
    ReadBuffer(&v, sizeof(T));
    return v;
  }
  template <typename T>
  void WriteValue(const T& v) {
    WriteBuffer(&v, sizeof(T));
  }

 protected:
  // Where Seek(offset, origin) lands from position in a stream of size bytes. Any position is allowed;
  // reading there moves nothing.
  static Int64 SeekTarget(Int64 position, Int64 size, Int64 offset, TSeekOrigin origin);
};

class TCustomMemoryStream : public TStream {
 public:
  Int64 Read(void* buffer, Int64 count) override;
  Int64 Seek(Int64 offset, TSeekOrigin origin) override;
  Int64 Size() override { return size_; }
  const Byte* Memory() const { return data_; }
  Byte* Memory() { return data_; }
  void SaveToStream(TStream& stream);
  void SaveToFile(const std::string& fileName);

 protected:
  void SetPointer(Byte* p, Int64 size) {
    data_ = p;
    size_ = size;
  }
  Byte* data_ = nullptr;
  Int64 size_ = 0;
  Int64 position_ = 0;
};

// Growable in-memory stream.
class TMemoryStream : public TCustomMemoryStream {
 public:
  Int64 Write(const void* buffer, Int64 count) override;
  void SetSize(Int64 newSize) override;
  void Clear();
  void LoadFromStream(TStream& stream);
  void LoadFromFile(const std::string& fileName);

 private:
  std::vector<Byte> buf_;
};

// Read-only view of caller-owned memory.
class TReadOnlyMemoryStream : public TCustomMemoryStream {
 public:
  TReadOnlyMemoryStream(const void* data, Int64 size) {
    SetPointer(const_cast<Byte*>(static_cast<const Byte*>(data)), size);
  }
  Int64 Write(const void*, Int64) override { throw EWriteError(msg::kWriteError); }
};

enum : Word {
  fmCreate = 0xFF00,
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmShareDenyNone = 0x0040,
  fmShareDenyWrite = 0x0020,
  fmShareExclusive = 0x0010,
};

class TFileStream : public TStream {
 public:
  // fmCreate creates or truncates; otherwise the file must exist. Raises EFCreateError / EFOpenError.
  TFileStream(const std::string& fileName, Word mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  // Reads go through a buffer, so decoders that read a few bytes at a time cost one system call per
  // 64 KiB; large reads go straight to the caller's memory.
  Int64 Read(void* buffer, Int64 count) override;
  Int64 Write(const void* buffer, Int64 count) override;
  Int64 Seek(Int64 offset, TSeekOrigin origin) override;
  Int64 Size() override;
  void SetSize(Int64 newSize) override;
  const std::string& FileName() const { return fileName_; }
  std::string SourceName() const override { return fileName_; }

 private:
  // Puts the descriptor at the logical position and forgets the buffered bytes.
  void DropReadBuffer();
  std::string fileName_;
  int fd_ = -1;
  std::vector<Byte> buffer_;  // buffered bytes start at the file offset bufferStart_
  Int64 bufferStart_ = 0;
  size_t bufferAt_ = 0, bufferLength_ = 0;
};

// Whole-file helpers.
std::vector<Byte> ReadFileBytes(const std::string& fileName);  // raises EFOpenError / EReadError
