/*
 * Copies a source file into a uniquely named file in the work folder and owns that file until it
 * is removed. The constructor stores the path only after copying and closing have both succeeded,
 * so every early return leaves it empty, which means failure.
 */
#include "common/ReadCopy.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "common/Helpers.h"
#include "common/WorkFiles.h"
#include "platform/core/Text.h"

namespace {
// write may take fewer bytes than asked, so the rest is sent again; a result of 0 counts as
// failure and cannot loop forever.
bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool CopyContent(int in, int out) {
  // The kernel copies within one file system without passing the bytes through us.
  for (;;) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0);
    if (n > 0) continue;
    if (n == 0) return true;
    if (errno == EINTR) continue;
    // These errors mean the kernel cannot copy this pair. Both file offsets have advanced with
    // what was copied, so the loop below continues from there.
    if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL) return false;
    break;
  }
  std::vector<char> buf(size_t{1} << 20);
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!WriteAll(out, buf.data(), static_cast<size_t>(n))) return false;
  }
}
}  // namespace

TReadCopy::TReadCopy(const std::string& source, const std::string& folder, Integer instance) {
  ext_ = UpperCase(ExtractExtensionW(source));
  if (ext_.empty() || source.empty() || folder.empty()) return;
  // Non-blocking, so a pipe named like an image cannot hang the open; only regular files go on.
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return;
  struct stat st;
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return;
  }
  ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) & ~O_NONBLOCK);
  std::string name = zk::ReadCopyFile(folder, std::to_string(instance) + "_XXXXXX" + ext_);
  std::vector<char> tmpl(name.begin(), name.end());
  tmpl.push_back('\0');
  // The suffix length tells mkostemps that the six X's stand before the extension.
  int out = ::mkostemps(tmpl.data(), static_cast<int>(ext_.size()), O_CLOEXEC);
  if (out < 0) {
    ::close(in);
    return;
  }
  std::string made(tmpl.data());
  const bool ok = CopyContent(in, out);
  ::close(in);
  // close runs first, so the descriptor is released even after a failed copy, and a late write
  // error still counts.
  if (::close(out) != 0 || !ok) {
    ::unlink(made.c_str());
    return;
  }
  path_ = made;
}

TReadCopy::~TReadCopy() { Remove(); }

void TReadCopy::Remove() {
  if (path_.empty()) return;
  ::unlink(path_.c_str());
  path_.clear();
}
