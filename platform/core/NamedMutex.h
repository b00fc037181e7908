#pragma once
// A mutex shared by the processes of one user, found by name: an exclusive flock on
// $XDG_RUNTIME_DIR/<name>.lock (fallback /tmp/<name>-<uid>.lock). The kernel releases it when the holder
// dies, so a crashed viewer never blocks the next one.

#include <string>

class TNamedMutex {
 public:
  explicit TNamedMutex(std::string name);
  ~TNamedMutex();
  TNamedMutex(const TNamedMutex&) = delete;
  TNamedMutex& operator=(const TNamedMutex&) = delete;

  // Opens the lock file; false when it cannot be opened (or the /tmp file belongs to someone else).
  bool Open();
  // Blocks without time-out until the mutex is ours. False when it cannot be taken at all.
  bool Acquire();
  bool TryAcquire();
  void Release();
  bool Held() const { return held_; }
  static std::string LockPath(const std::string& name);

 private:
  std::string name_;
  int fd_ = -1;
  bool held_ = false;
};
