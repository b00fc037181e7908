#pragma once
// What tells a file's contents apart without reading them: a picture prepared ahead is used only while
// its file still has the stamp it was read with.

#include <sys/stat.h>

#include <string>

struct TFileStamp {
  dev_t Device = 0;
  ino_t Inode = 0;
  off_t Size = 0;
  long long MTimeNs = 0, CTimeNs = 0;
  bool operator==(const TFileStamp&) const = default;
};

// False for a missing file or one that is not a regular file.
inline bool FileStampOf(const std::string& path, TFileStamp& stamp) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  stamp = {st.st_dev, st.st_ino, st.st_size,
           static_cast<long long>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
           static_cast<long long>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
  return true;
}
