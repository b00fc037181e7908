#pragma once
// The folder list's rules without a window: which entries it takes, their order, where a name stands
// in it and which entry is its neighbour.

#include <string>
#include <vector>

#include "common/FolderFiles.h"
#include "platform/core/Pascal.h"

class TStringList;

using TFolderEntry = TFolderFile;

// The extensions a folder list takes: the viewer's own and the first extension of every loaded plug-in.
bool IsFolderListExtension(const std::string& upperExt, const std::vector<std::string>& pluginExtensions);

// The list in its order. Sort type 0: by name, case folded with ties broken case-sensitively, so "A.jpg"
// and "a.jpg" both stay. Sort type 1: oldest first, as a selection sort over the name-sorted listing
// would take them in which pass k starts from entry k and an entry replaces the candidate only when its
// time is strictly earlier (a taken entry counts as later than every file); equal times keep name order.
// Turn type 1 reverses either order.
std::vector<std::string> OrderFolderEntries(std::vector<TFolderEntry> entries, Integer sortType,
                                            Integer turnType);

// The ordered folder list, kept while the folder itself is unchanged: adding, removing or renaming a
// file changes the folder's own times, and only then is the folder listed again. Files are looked up
// one by one only for the time order.
class TFolderListCache {
 public:
  const std::vector<std::string>& Get(const std::string& folder, Integer sortType, Integer turnType,
                                      const std::vector<std::string>& pluginExtensions);
  // How many times the folder was listed (for tests).
  int Builds() const { return builds_; }

 private:
  struct TKey {
    std::string Folder;
    Integer SortType = 0, TurnType = 0;
    std::vector<std::string> Plugins;
    unsigned long long Device = 0, Inode = 0;
    long long MTimeNs = 0, CTimeNs = 0;
    bool operator==(const TKey&) const = default;
  };
  bool valid_ = false;
  TKey key_;
  std::vector<std::string> list_;
  int builds_ = 0;
};

// The position of name in the list: the exact name first, else a case-insensitive match; -1 when absent.
Integer FindInFolderList(const TStringList& list, const std::string& name);
// The previous (direction 1) or next (2) position from i in a list of count entries, wrapping at both
// ends; from -1 (a name not in the list) previous is the last entry and next the first.
Integer NeighbourIndex(Integer i, Integer count, Integer direction);
