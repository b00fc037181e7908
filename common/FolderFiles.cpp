#include "common/FolderFiles.h"

#include <sys/stat.h>

#include "common/Helpers.h"
#include "platform/core/Files.h"

namespace {
// 100-ns ticks from 1601 to 1970.
constexpr Int64 kFileTimeAt1970 = 116444736000000000;

TDateTime LocalWriteTime(Int64 mtimeNs) {
  const Int64 ticks = mtimeNs / 100 + kFileTimeAt1970;
  return ticks < 0 ? 0.0 : FileTimeToLocalDateTime(static_cast<UInt64>(ticks));
}
}  // namespace

std::vector<TFolderFile> ListFolderFiles(const std::string& folder,
                                         const std::function<bool(const std::string& name)>& take) {
  std::vector<TFolderFile> out;
  for (const TDirEntry& e : ListFolder(folder)) {
    if (!take(e.Name)) continue;
    const std::string path = folder + e.Name;
    // Files only (a link to one counts): a folder, pipe or device named like an image is no image.
    Int64 mtime = e.MTimeNs;
    if (!e.IsFile) {
      struct stat st;
      if (!e.IsSymlink || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      mtime = static_cast<Int64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    out.push_back({path, LocalWriteTime(mtime)});
  }
  return out;
}
