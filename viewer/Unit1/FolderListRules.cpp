// The folder list's rules.
#include <algorithm>

#include "common/FileNameOrder.h"
#include "platform/core/StringList.h"
#include "platform/core/Text.h"
#include "viewer/Unit1/FolderList.h"

// The caller passes the extension in upper case and with its dot: ".jpg" would miss the built-in
// list. Only the plug-in extensions are converted here.
bool IsFolderListExtension(const std::string& upperExt, const std::vector<std::string>& pluginExtensions) {
  static const char* const kExts[] = {".BMP", ".MAG", ".GIF", ".JPG", ".JPEG", ".JPE",
                                      ".PNG", ".ICO", ".WMF", ".EMF", ".PMD",  ".JFIF"};
  if (std::any_of(std::begin(kExts), std::end(kExts), [&](const char* e) { return upperExt == e; }))
    return true;
  return std::any_of(pluginExtensions.begin(), pluginExtensions.end(),
                     [&](const std::string& e) { return UpperCase(e) == upperExt; });
}

std::vector<std::string> OrderFolderEntries(std::vector<TFolderEntry> entries, Integer sortType,
                                            Integer turnType) {
  std::sort(entries.begin(), entries.end(),
            [](const TFolderEntry& a, const TFolderEntry& b) { return CompareFileNames(a.Path, b.Path) < 0; });
  std::vector<std::string> list;
  list.reserve(entries.size());
  // Selection by oldest time. Each search starts at entry k, so equal times need not keep name
  // order: times 5, 5, 1 give entries 2, 1, 0. A stable sort would give 2, 0, 1.
  if (sortType == 1) {
    const size_t n = entries.size();
    std::vector<bool> taken(n, false);
    for (size_t k = 0; k < n; ++k) {
      size_t candidate = k;
      for (size_t i = 0; i < n; ++i) {
        if (taken[i]) continue;
        // Entry k may have been picked in an earlier round; then the first free entry replaces it
        // whatever its time.
        if (taken[candidate] || entries[i].Time < entries[candidate].Time) candidate = i;
      }
      list.push_back(entries[candidate].Path);
      taken[candidate] = true;
    }
  } else {
    for (auto& e : entries) list.push_back(std::move(e.Path));
  }
  if (turnType == 1) std::reverse(list.begin(), list.end());
  return list;
}

// An exact match anywhere wins before the list's own comparison is asked.
Integer FindInFolderList(const TStringList& list, const std::string& name) {
  const auto& items = list.Items();
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == name) return static_cast<Integer>(i);
  return list.IndexOf(name);
}

// Direction 1 steps back, other values forward, wrapping at the ends: of 5 entries, 0 goes back to
// 4 and 4 on to 0.
Integer NeighbourIndex(Integer i, Integer count, Integer direction) {
  if (count <= 0) return -1;
  if (direction == 1) return i - 1 < 0 ? count - 1 : i - 1;
  return i + 1 > count - 1 ? 0 : i + 1;
}
