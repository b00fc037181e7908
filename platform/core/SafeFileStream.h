#pragma once
// A file written the safe way: the bytes go to a temporary file beside the target, and only Commit
// renames it over the target. A writer that fails, throws or is killed before Commit leaves the target
// exactly as it was. Writes are buffered, so encoders that hand over a few bytes at a time cost no system
// call each.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/core/Streams.h"

class TSafeFileStream : public TStream {
 public:
  // Raises EFCreateError when no temporary file can be made beside fileName (a link is written through
  // to its target), EWriteProtected when fileName exists and the user may not replace it.
  explicit TSafeFileStream(const std::string& fileName, mode_t newMode = 0644);
  ~TSafeFileStream() override;
  TSafeFileStream(const TSafeFileStream&) = delete;
  TSafeFileStream& operator=(const TSafeFileStream&) = delete;

  Int64 Read(void* buffer, Int64 count) override;
  Int64 Write(const void* buffer, Int64 count) override;
  Int64 Seek(Int64 offset, TSeekOrigin origin) override;
  void SetSize(Int64 newSize) override;

  // Publishes the file: flushed, given the old target's permissions, renamed over it. Raises EWriteError
  // (EWriteProtected for a target protected meanwhile) when that fails; the target is then untouched and
  // the temporary file gone.
  void Commit();
  const std::string& FileName() const { return target_; }
  std::string SourceName() const override { return target_; }

  // Called with the bytes handed over so far after every Write; tests use it to stop a writer midway.
  static void SetWriteHook(std::function<void(Int64)> hook);

 private:
  bool Flush();
  void Discard();
  std::string target_, tmp_;
  int fd_ = -1;
  mode_t newMode_;
  std::vector<Byte> buf_;
  Int64 filePos_ = 0;  // where the descriptor stands (the buffer starts there)
  Int64 written_ = 0;
  bool failed_ = false;
  int err_ = 0;  // errno of the write that failed
};
