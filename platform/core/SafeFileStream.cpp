/*
 * Collects written bytes in a buffer, passes them to a temporary file, and lets Commit put that
 * file in the target's place. The logical position is filePos_ plus the buffered bytes, so
 * reading, seeking and resizing flush first. A failed flush is remembered for good: later writes
 * take nothing and Commit discards the file. Without a Commit the destructor discards it too.
 */
#include "platform/core/SafeFileStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/core/Exceptions.h"
#include "platform/core/Files.h"
#include "platform/core/Log.h"
#include "platform/core/SystemReason.h"

namespace {
constexpr size_t kBufferSize = 1 << 20;
// One hook serves all streams; the local static is built on first use.
std::function<void(Int64)>& Hook() {
  static std::function<void(Int64)> h;
  return h;
}
}  // namespace

void TSafeFileStream::SetWriteHook(std::function<void(Int64)> hook) { Hook() = std::move(hook); }

TSafeFileStream::TSafeFileStream(const std::string& fileName, mode_t newMode)
    : target_(ResolveLinkTarget(fileName)), newMode_(newMode) {
  fd_ = fileName.empty() ? -1 : OpenTempFileBeside(target_, tmp_);
  if (fd_ < 0) {
    // Saved at once, since the protection check may change errno.
    const int err = errno;
    if (IsWriteProtected(target_)) throw EWriteProtected(WriteProtectedMessage(fileName));
    throw EFCreateError(LoggedFileError(msg::CannotCreateFile(fileName, msg::SystemReason(err))));
  }
  buf_.reserve(kBufferSize);
}

TSafeFileStream::~TSafeFileStream() { Discard(); }

void TSafeFileStream::Discard() {
  if (fd_ < 0) return;
  DiscardTempFile(fd_, tmp_);
  fd_ = -1;
}

bool TSafeFileStream::Flush() {
  const Byte* p = buf_.data();
  size_t n = buf_.size();
  while (n > 0) {
    ssize_t w = ::write(fd_, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // Kept for the message: whatever runs until then may change errno.
      err_ = w < 0 ? errno : EIO;
      failed_ = true;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
    filePos_ += w;
  }
  buf_.clear();
  return true;
}

Int64 TSafeFileStream::Write(const void* buffer, Int64 count) {
  // TStream::WriteBuffer takes the reason from errno after a short write, so the saved one is put
  // back, here and again after the hook.
  if (failed_) errno = err_;
  if (count <= 0 || fd_ < 0 || failed_) return 0;
  const Byte* p = static_cast<const Byte*>(buffer);
  Int64 done = 0;
  while (done < count) {
    // A full buffer is flushed only when more bytes follow: with 10 bytes free, a write of 25
    // takes 10, flushes, then takes 15.
    if (buf_.size() == kBufferSize && !Flush()) break;
    const size_t take = static_cast<size_t>(std::min<Int64>(count - done, Int64(kBufferSize - buf_.size())));
    buf_.insert(buf_.end(), p + done, p + done + take);
    done += static_cast<Int64>(take);
  }
  written_ += done;
  if (Hook()) Hook()(written_);
  if (failed_) errno = err_;
  return done;
}

Int64 TSafeFileStream::Read(void* buffer, Int64 count) {
  if (count <= 0 || fd_ < 0 || !Flush()) return 0;
  Int64 done = 0;
  Byte* p = static_cast<Byte*>(buffer);
  while (done < count) {
    ssize_t n = ::read(fd_, p + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  filePos_ += done;
  return done;
}

Int64 TSafeFileStream::Seek(Int64 offset, TSeekOrigin origin) {
  if (fd_ < 0) return -1;
  // Asking for the position costs no flush: 1048576 on disk plus 20 buffered gives 1048596.
  if (origin == soCurrent && offset == 0) return filePos_ + static_cast<Int64>(buf_.size());
  if (!Flush()) return -1;
  const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
  const off_t r = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (r < 0) return -1;
  filePos_ = r;
  return filePos_;
}

void TSafeFileStream::SetSize(Int64 newSize) {
  if (fd_ < 0 || !Flush() || ::ftruncate(fd_, static_cast<off_t>(newSize)) != 0)
    throw EStreamError("Cannot set file size");
  if (filePos_ > newSize) Seek(newSize, soBeginning);
}

void TSafeFileStream::Commit() {
  if (fd_ < 0) throw EWriteError(LoggedFileError(msg::FileWriteError(target_)));
  if (failed_ || !Flush()) {
    Discard();
    throw EWriteError(LoggedFileError(msg::FileWriteError(target_, msg::SystemReason(err_))));
  }
  const int fd = fd_;
  // PublishTempFile takes over the descriptor, so the destructor must not discard it again.
  // Clearing errno keeps an older error out of the message.
  fd_ = -1;
  errno = 0;
  if (PublishTempFile(fd, tmp_, target_, newMode_)) return;
  const int err = errno;
  if (IsWriteProtected(target_)) throw EWriteProtected(WriteProtectedMessage(target_));
  throw EWriteError(LoggedFileError(msg::FileWriteError(target_, msg::SystemReason(err))));
}
