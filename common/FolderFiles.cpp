/*
 * Lists the files of a folder with their write times, and works out the order in which a time sort
 * takes them. The listing puts each name through the take filter first and spends a file lookup
 * only on names that pass. A folder that cannot be opened gives the same empty list as one without
 * matches. The sort works on times alone and returns positions, leaving the entries where they
 * are.
 */
#include "common/FolderFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <numeric>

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
                                         const std::function<bool(const std::string& name)>& take,
                                         bool withTimes) {
  std::vector<TFolderFile> out;
  const int fd = ::open(ExcludeTrailingPathDelimiter(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return out;
  DIR* dir = ::fdopendir(fd);
  // Once fdopendir succeeds the stream owns fd and closedir closes it; only this failure path has
  // to close it by hand.
  if (!dir) {
    ::close(fd);
    return out;
  }
  while (const dirent* e = ::readdir(dir)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    if (!take(e->d_name)) continue;
    // The listing's own type spares a lookup per file; files only (a link to one counts): a folder,
    // pipe or device named like an image is no image.
    struct stat st;
    bool looked = false;
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      // DT_DIR stands here for everything that is neither a file nor a link; the type test below
      // drops it.
      type = S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_DIR;
      looked = true;
    }
    if (type == DT_LNK) {
      if (::fstatat(fd, e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
      looked = true;
    } else if (type != DT_REG) {
      continue;
    } else if (withTimes && !looked) {
      // The listing gave the type, so st is still unfilled. A file gone since then is skipped.
      if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    }
    TDateTime time = 0.0;
    if (withTimes)
      time = LocalWriteTime(static_cast<Int64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
    out.push_back({folder + e->d_name, time});
  }
  ::closedir(dir);
  return out;
}

std::vector<size_t> TimeSortOrder(const std::vector<TDateTime>& times) {
  const size_t n = times.size();
  std::vector<size_t> byTime(n);
  std::iota(byTime.begin(), byTime.end(), size_t{0});
  std::stable_sort(byTime.begin(), byTime.end(), [&](size_t a, size_t b) { return times[a] < times[b]; });
  std::vector<bool> taken(n, false);
  std::vector<size_t> order;
  order.reserve(n);
  size_t first = 0;  // in byTime: every entry before it is taken
  for (size_t q = 0; q < n; ++q) {
    while (taken[byTime[first]]) ++first;
    size_t pick = byTime[first];
    // Entry q wins a tie even when another equal entry comes first. Times {5, 5, 1} give 2, 1, 0:
    // step 0 takes entry 2, step 1 keeps entry 1 although entry 0 is as early, and step 2 takes
    // what is left. A stable sort would give 2, 0, 1.
    if (!taken[q] && !(times[pick] < times[q])) pick = q;
    taken[pick] = true;
    order.push_back(pick);
  }
  return order;
}
