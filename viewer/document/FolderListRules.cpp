// The folder list's rules.
#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "common/FileNameOrder.h"
#include "common/Helpers.h"
#include "platform/core/StringList.h"
#include "platform/core/Text.h"
#include "viewer/document/FolderList.h"

// Picks the files of a folder that count as pictures, puts them in name or time order and finds
// the neighbour of a position. The cache's Get ties the first two together: it stats the folder,
// returns the kept list while the key matches, and otherwise lists the folder through the
// extension test and orders the entries.
bool IsFolderListExtension(const std::string& upperExt, const std::vector<std::string>& pluginExtensions) {
  static const char* const kExts[] = {".BMP", ".MAG", ".GIF", ".JPG", ".JPEG", ".JPE",
                                      ".PNG", ".ICO", ".WMF", ".EMF", ".PMD",  ".JFIF"};
  if (std::any_of(std::begin(kExts), std::end(kExts), [&](const char* e) { return upperExt == e; }))
    return true;
  // Only the plug-in's side is upper-cased here, so upperExt must arrive in capitals with its dot.
  return std::any_of(pluginExtensions.begin(), pluginExtensions.end(),
                     [&](const std::string& e) { return UpperCase(e) == upperExt; });
}

std::vector<std::string> OrderFolderEntries(std::vector<TFolderEntry> entries, Integer sortType,
                                            Integer turnType) {
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (auto& e : entries) names.push_back(std::move(e.Path));
  const std::vector<size_t> byName = SortFileNameIndices(names);
  std::vector<size_t> order = byName;
  if (sortType == 1) {
    std::vector<TDateTime> times;
    times.reserve(entries.size());
    for (size_t i : byName) times.push_back(entries[i].Time);
    order = TimeSortOrder(times);
    // The times were gathered in name order, so the sorted positions index byName, not entries:
    // byName {2,0,1} with order {1,2,0} becomes {0,1,2}.
    for (size_t& i : order) i = byName[i];
  }
  std::vector<std::string> list;
  list.reserve(order.size());
  for (size_t i : order) list.push_back(std::move(names[i]));
  if (turnType == 1) std::reverse(list.begin(), list.end());
  return list;
}

const std::vector<std::string>& TFolderListCache::Get(const std::string& folder, Integer sortType,
                                                      Integer turnType,
                                                      const std::vector<std::string>& pluginExtensions) {
  // Read before the stat and the listing, so a change made during them counts as recent.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct stat st;
  TKey key{folder, sortType, turnType, pluginExtensions, 0, 0, 0, 0};
  if (::stat(folder.c_str(), &st) == 0) {
    key.Device = st.st_dev;
    key.Inode = st.st_ino;
    key.MTimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    key.CTimeNs = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  }
  // The reference stays tied to list_, whose contents the next rebuild replaces.
  if (valid_ && key == key_) return list_;
  const std::vector<std::string>& plugins = pluginExtensions;
  std::vector<TFolderEntry> entries = ListFolderFiles(
      folder,
      [&](const std::string& name) {
        return IsFolderListExtension(UpperCase(ExtractExtensionW(name)), plugins);
      },
      sortType == 1);
  list_ = OrderFolderEntries(std::move(entries), sortType, turnType);
  ++builds_;
  key_ = std::move(key);
  // A change within the file system's timestamp step after the listing would leave the folder's
  // modification time as it is: a folder changed that recently is listed again next time. Any later
  // change moves it on.
  const long long nowNs = static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec;
  constexpr long long kSettledNs = 3000000000;
  // A failed stat leaves Inode 0, so that list is never reused. With the clock at 10 s, a folder
  // changed at 8 s is listed again; one changed at 6 s is kept.
  valid_ = key_.Inode != 0 && key_.MTimeNs < nowNs - kSettledNs;
  return list_;
}

Integer FindInFolderList(const TStringList& list, const std::string& name) {
  const auto& items = list.Items();
  // An exact match wins over whatever IndexOf's own comparison would find first.
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == name) return static_cast<Integer>(i);
  return list.IndexOf(name);
}

Integer NeighbourIndex(Integer i, Integer count, Integer direction) {
  if (count <= 0) return -1;
  // Direction 1 steps back, anything else forward, both wrapping: of 5, 0 goes back to 4 and 4
  // forward to 0. An index of -1 gives the last or first entry.
  if (direction == 1) return i - 1 < 0 ? count - 1 : i - 1;
  return i + 1 > count - 1 ? 0 : i + 1;
}
