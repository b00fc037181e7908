/*
 * Implements the stream base class and its memory and file versions. Read and Write may transfer
 * less than asked; ReadBuffer and WriteBuffer repeat them until the count is reached or throw, and
 * copying, loading and saving build on those two. Memory streams work on data_, size_ and
 * position_, which must be set anew whenever the storage moves. File streams read ahead, so their
 * descriptor may stand beyond the logical position; a write or resize first brings it back.
 */
#include "platform/core/Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/core/Log.h"
#include "platform/core/SystemReason.h"

Int64 TStream::Size() {
  // The length is found by seeking to the end and back, so this works only on streams that can
  // seek.
  Int64 pos = Seek(0, soCurrent);
  Int64 end = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return end;
}

void TStream::SetSize(Int64) { throw EStreamError("Stream size cannot be changed"); }

Int64 TStream::Remaining() {
  Int64 r = Size() - Position();
  // A position beyond the end leaves nothing, not a negative count.
  return r < 0 ? 0 : r;
}

namespace {
// The system's reason for a short read or write of a file; nothing for the end of a file or for memory.
std::string SystemReason(const TStream& s, int err) {
  return err != 0 && !s.SourceName().empty() ? msg::SystemReason(err) : std::string();
}

// Decoders meet short memory streams all the time (a cut file is an ordinary error): only a file's
// failure is logged.
std::string StreamError(const TStream& s, std::string text) {
  return s.SourceName().empty() ? text : LoggedFileError(std::move(text));
}
}  // namespace

void TStream::ReadBuffer(void* buffer, Int64 count) {
  if (count < 0) throw EReadError(msg::FileReadError(SourceName()));
  Byte* p = static_cast<Byte*>(buffer);
  while (count > 0) {
    // At the end of a file Read returns 0 without setting errno; clearing it first keeps an older
    // error from being given as the reason.
    errno = 0;
    Int64 n = Read(p, count);
    if (n <= 0)
      throw EReadError(StreamError(*this, msg::FileReadError(SourceName(), SystemReason(*this, errno))));
    p += n;
    count -= n;
  }
}

void TStream::WriteBuffer(const void* buffer, Int64 count) {
  if (count < 0) throw EWriteError(msg::FileWriteError(SourceName()));
  const Byte* p = static_cast<const Byte*>(buffer);
  while (count > 0) {
    errno = 0;
    Int64 n = Write(p, count);
    if (n <= 0)
      throw EWriteError(StreamError(*this, msg::FileWriteError(SourceName(), SystemReason(*this, errno))));
    p += n;
    count -= n;
  }
}

Int64 TStream::CopyFrom(TStream& source, Int64 count) {
  // A count of 0 means the whole source from its start; another count copies from where the source
  // stands.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  Int64 total = count;
  // The buffer holds at most 1 MiB, so 2.5 MiB go over in steps of 1, 1 and 0.5. A source that
  // ends early makes ReadBuffer throw, with the earlier steps already written.
  std::vector<Byte> buf(static_cast<size_t>(std::min<Int64>(count, 1 << 20)));
  while (count > 0) {
    Int64 n = std::min<Int64>(count, static_cast<Int64>(buf.size()));
    source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    count -= n;
  }
  return total;
}

Int64 TCustomMemoryStream::Read(void* buffer, Int64 count) {
  if (position_ < 0 || count <= 0) return 0;
  // With size 10 and position 8, a request for 5 gets 2. A position past the end makes this
  // negative, and nothing is read.
  Int64 n = std::min(count, size_ - position_);
  if (n <= 0) return 0;
  std::memcpy(buffer, data_ + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

// The result isn't clamped: with size 10, soEnd and -4 give 6, while soEnd and 5 give 15. Memory
// streams accept such a position; reading there yields nothing, and writing there enlarges the
// stream.
Int64 TStream::SeekTarget(Int64 position, Int64 size, Int64 offset, TSeekOrigin origin) {
  switch (origin) {
    case soBeginning:
      return offset;
    case soCurrent:
      return position + offset;
    case soEnd:
      return size + offset;
  }
  return position;
}

Int64 TCustomMemoryStream::Seek(Int64 offset, TSeekOrigin origin) {
  return position_ = SeekTarget(position_, size_, offset, origin);
}

void TCustomMemoryStream::SaveToStream(TStream& stream) {
  if (size_ > 0) stream.WriteBuffer(data_, size_);
}

void TCustomMemoryStream::SaveToFile(const std::string& fileName) {
  TFileStream f(fileName, fmCreate);
  SaveToStream(f);
}

Int64 TMemoryStream::Write(const void* buffer, Int64 count) {
  if (position_ < 0 || count <= 0) return 0;
  Int64 end = position_ + count;
  // Growing may move the storage, so data_ must be read after this call, not before.
  if (end > size_) SetSize(end);
  std::memcpy(data_ + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

void TMemoryStream::SetSize(Int64 newSize) {
  if (newSize < 0) throw EStreamError("Invalid stream size");
  try {
    // Capacity grows by at least half: from 1000, a size of 1001 reserves 1500. Many small writes
    // thus don't copy the whole content each time.
    if (static_cast<UInt64>(newSize) > buf_.capacity()) {
      buf_.reserve(std::max<size_t>(static_cast<size_t>(newSize), buf_.capacity() + buf_.capacity() / 2));
    }
    buf_.resize(static_cast<size_t>(newSize));
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory(msg::kOutOfMemory);
  } catch (const std::length_error&) {
    throw EOutOfMemory(msg::kOutOfMemory);
  }
  // resize may have moved the bytes, and data_ would otherwise still point to the old block.
  SetPointer(buf_.data(), newSize);
  if (position_ > newSize) position_ = newSize;
}

void TMemoryStream::Clear() {
  buf_.clear();
  // clear alone keeps the capacity; this asks for the memory back.
  buf_.shrink_to_fit();
  SetPointer(nullptr, 0);
  position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& stream) {
  stream.SetPosition(0);
  Int64 n = stream.Size();
  // The old content is given up before reading, so a failed read doesn't bring it back.
  SetSize(n);
  if (n > 0) stream.ReadBuffer(data_, n);
  position_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f);
}

TFileStream::TFileStream(const std::string& fileName, Word mode) : fileName_(fileName) {
  if (mode == fmCreate || (mode & 0xFF00) == fmCreate) {
    fd_ = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0)
      throw EFCreateError(LoggedFileError(msg::CannotCreateFile(fileName, msg::SystemReason(errno))));
    return;
  }
  int flags = O_CLOEXEC;
  // Only the two lowest bits choose the access; a share mode such as fmShareDenyWrite takes no
  // lock here.
  switch (mode & 3) {
    case fmOpenWrite:
      flags |= O_WRONLY;
      break;
    case fmOpenReadWrite:
      flags |= O_RDWR;
      break;
    default:
      flags |= O_RDONLY;
      break;
  }
  fd_ = ::open(fileName.c_str(), flags);
  if (fd_ < 0) throw EFOpenError(LoggedFileError(msg::CannotOpenFile(fileName, msg::SystemReason(errno))));
  struct stat st {};
  // Opening a directory for reading succeeds, so it is refused here. The descriptor is closed by
  // hand because a constructor that throws runs no destructor.
  if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    throw EFOpenError(LoggedFileError(msg::CannotOpenFile(fileName, msg::SystemReason(EISDIR))));
  }
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {
constexpr size_t kFileBufferSize = 64 * 1024;

// read() until count bytes, the end, or an error; what it got.
Int64 ReadFully(int fd, Byte* p, Int64 count) {
  // An error after some bytes still returns those bytes, so a caller learns of it by the short
  // count.
  Int64 done = 0;
  while (done < count) {
    ssize_t n = ::read(fd, p + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}
}  // namespace

void TFileStream::DropReadBuffer() {
  // Without buffered bytes the descriptor already stands at the logical position. Otherwise it is
  // ahead: with the buffer starting at 1000, 500 bytes long and 20 used, it stands at 1500 and
  // goes back to 1020.
  if (bufferLength_ == 0) return;
  ::lseek(fd_, static_cast<off_t>(bufferStart_ + static_cast<Int64>(bufferAt_)), SEEK_SET);
  bufferAt_ = bufferLength_ = 0;
}

Int64 TFileStream::Read(void* buffer, Int64 count) {
  if (count <= 0) return 0;
  Byte* p = static_cast<Byte*>(buffer);
  Int64 done = 0;
  while (done < count) {
    if (bufferAt_ < bufferLength_) {
      const size_t n =
          static_cast<size_t>(std::min<Int64>(count - done, static_cast<Int64>(bufferLength_ - bufferAt_)));
      std::memcpy(p + done, buffer_.data() + bufferAt_, n);
      bufferAt_ += n;
      done += static_cast<Int64>(n);
      continue;
    }
    // The buffer is used up: the descriptor stands right after it.
    const off_t here = bufferLength_ != 0
                           ? static_cast<off_t>(bufferStart_ + static_cast<Int64>(bufferLength_))
                           : ::lseek(fd_, 0, SEEK_CUR);
    bufferAt_ = bufferLength_ = 0;
    // A request of 64 KiB or more goes straight to the caller's memory, saving a copy. The buffer
    // is empty by then, so the descriptor itself keeps the position.
    if (count - done >= static_cast<Int64>(kFileBufferSize)) {
      const Int64 n = ReadFully(fd_, p + done, count - done);
      done += n;
      break;
    }
    // Allocated at the first small read, so a stream that is just written never pays for it.
    if (buffer_.size() < kFileBufferSize) buffer_.resize(kFileBufferSize);
    const Int64 n = ReadFully(fd_, buffer_.data(), static_cast<Int64>(kFileBufferSize));
    if (n <= 0) break;
    // A pipe can't tell its position, so its buffer is counted from 0.
    bufferStart_ = here < 0 ? 0 : static_cast<Int64>(here);
    bufferLength_ = static_cast<size_t>(n);
  }
  return done;
}

Int64 TFileStream::Write(const void* buffer, Int64 count) {
  if (count <= 0) return 0;
  // Without this the bytes would land after the data read ahead, not where the reader stands.
  DropReadBuffer();
  const Byte* p = static_cast<const Byte*>(buffer);
  Int64 done = 0;
  while (done < count) {
    ssize_t n = ::write(fd_, p + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    done += n;
  }
  return done;
}

Int64 TFileStream::Seek(Int64 offset, TSeekOrigin origin) {
  if (bufferLength_ != 0 && origin != soEnd) {
    const Int64 logical = bufferStart_ + static_cast<Int64>(bufferAt_);
    const Int64 target = origin == soCurrent ? logical + offset : offset;
    // Inside the buffered bytes (its end included): only the read point moves.
    if (target >= bufferStart_ && target <= bufferStart_ + static_cast<Int64>(bufferLength_)) {
      // With a buffer from 1000 to 1500, seeking to 1200 sets the read point to 200 and needs no
      // system call.
      bufferAt_ = static_cast<size_t>(target - bufferStart_);
      return target;
    }
    // The target lies outside, so the buffer is dropped. A negative target fails, but the
    // descriptor is first put back to the logical position, so the next read goes on where it
    // would have.
    bufferAt_ = bufferLength_ = 0;
    if (target < 0) {
      ::lseek(fd_, static_cast<off_t>(logical), SEEK_SET);
      return -1;
    }
    off_t r = ::lseek(fd_, static_cast<off_t>(target), SEEK_SET);
    return r < 0 ? -1 : static_cast<Int64>(r);
  }
  DropReadBuffer();
  int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(fd_, static_cast<off_t>(offset), whence);
  return r < 0 ? -1 : static_cast<Int64>(r);
}

Int64 TFileStream::Size() {
  struct stat st {};
  // A regular file's size comes from fstat, which moves nothing and keeps the read buffer;
  // anything else is measured by seeking.
  if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) return static_cast<Int64>(st.st_size);
  return TStream::Size();
}

void TFileStream::SetSize(Int64 newSize) {
  // The buffer might hold bytes that the new size cuts off.
  DropReadBuffer();
  if (::ftruncate(fd_, static_cast<off_t>(newSize)) != 0) throw EStreamError("Cannot set file size");
  if (Position() > newSize) SetPosition(newSize);
}

std::vector<Byte> ReadFileBytes(const std::string& fileName) {
  TFileStream f(fileName, fmOpenRead);
  Int64 n = f.Size();
  // The size is taken once, before reading: a file that shrinks meanwhile makes ReadBuffer throw,
  // and bytes added later are left out.
  std::vector<Byte> out(static_cast<size_t>(std::max<Int64>(n, 0)));
  if (n > 0) f.ReadBuffer(out.data(), n);
  return out;
}
