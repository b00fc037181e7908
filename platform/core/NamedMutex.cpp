/*
 * Takes an flock on a per-user file that the first acquire opens and the destructor closes.
 * Acquire and TryAcquire both go through Open, and held_ keeps them from nesting: one Release
 * undoes any number of acquires on the same object.
 */
#include "platform/core/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/core/Paths.h"

TNamedMutex::TNamedMutex(std::string name) : name_(std::move(name)) {}

TNamedMutex::~TNamedMutex() {
  Release();
  if (fd_ >= 0) ::close(fd_);
}

std::string TNamedMutex::LockPath(const std::string& name) {
  std::string rt = RuntimeFolder();
  if (!rt.empty()) return rt + "/" + name + ".lock";
  return "/tmp/" + name + "-" + std::to_string(::getuid()) + ".lock";
}

bool TNamedMutex::Open() {
  if (fd_ >= 0) return true;
  int fd = ::open(LockPath(name_).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  struct stat st;
  // Others can create files in /tmp too, so ownership and type are checked before fd_ is set.
  if (::fstat(fd, &st) != 0 || st.st_uid != ::getuid() || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool TNamedMutex::Acquire() {
  if (held_) return true;
  if (!Open()) return false;
  // A signal can interrupt the wait with EINTR; other errors end it.
  while (::flock(fd_, LOCK_EX) != 0)
    if (errno != EINTR) return false;
  held_ = true;
  return true;
}

bool TNamedMutex::TryAcquire() {
  if (held_) return true;
  if (!Open()) return false;
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) return false;
  held_ = true;
  return true;
}

void TNamedMutex::Release() {
  if (!held_) return;
  ::flock(fd_, LOCK_UN);
  held_ = false;
}
