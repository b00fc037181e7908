/*
 * Builds the open dialog's filter text and turns dropped paths into a list of openable images.
 * Folder contents and single files pass through the same canOpen test, supplied by the caller, so
 * these rules need no window. The list is then reduced to one common folder name, or to an empty
 * string when there is none. Nothing is kept between calls.
 */
#include <sys/stat.h>

#include "platform/core/Files.h"
#include "platform/core/Text.h"
#include "viewer/document/OpenCommands.h"

std::string BuildOpenFilter(const std::vector<TFileFormatEntry>& formats) {
  std::string masks, entries;
  for (const TFileFormatEntry& f : formats) {
    std::string ext = f.extension;
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    const std::string mask = "*." + LowerCase(ext);
    masks += (masks.empty() ? "" : ";") + mask;
    entries += "|" + f.description + " (" + mask + ")|" + mask;
  }
  std::string filter = "すべて (" + masks + ")|" + masks + entries;
  // The extra extensions go first into the first entry's masks and last into its description.
  auto addExtension = [&filter](const std::string& mask, const std::string& entry) {
    // Positions are searched anew on each call because the text has grown. The first bar and the
    // first closing bracket belong to the "すべて" entry: "(*.png)|*.png" becomes
    // "(*.png;*.jpe)|*.jpe;*.png".
    const size_t bar = filter.find('|');
    filter.insert(bar + 1, mask + ";");
    const size_t close = filter.find(')');
    if (close != std::string::npos) filter.insert(close, ";" + mask);
    filter += entry;
  };
  addExtension("*.jpe", "|JPEG イメージファイル (*.jpe)|*.jpe");
  addExtension("*.pmd", "|ZelkorPM 編集データ (*.pmd)|*.pmd");
  return filter;
}

namespace {
bool IsFolder(const std::string& path) {
  struct stat st;
  // stat follows links, so a link to a folder counts as a folder; a path that cannot be examined
  // does not.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void AddFolderFiles(const std::string& folder, const std::function<bool(const std::string&)>& canOpen,
                    std::vector<std::string>& out) {
  const std::string base = IncludeTrailingPathDelimiter(folder);
  for (const TDirEntry& e : ListFolder(base)) {
    const std::string path = base + e.Name;
    // Subfolders are skipped, not searched.
    if (IsFolder(path)) continue;
    if (canOpen(path)) out.push_back(path);
  }
}
}  // namespace

std::unique_ptr<TStringList> GetDroppedFiles(const std::vector<std::string>& items,
                                             const std::function<bool(const std::string&)>& canOpen) {
  auto list = std::make_unique<TStringList>();
  std::vector<std::string>& out = list->Items();
  for (const std::string& item : items) {
    if (item.empty()) continue;
    if (IsFolder(item))
      AddFolderFiles(item, canOpen, out);
    else if (canOpen(item))
      out.push_back(item);
  }
  // The count is taken after canOpen, so a drop of several items with one openable file also
  // expands to that file's folder.
  if (out.size() == 1) {
    // The folder is copied out before clear destroys the entry it comes from.
    const std::string folder = ExtractFilePath(out.front());
    out.clear();
    AddFolderFiles(folder, canOpen, out);
  }
  return list;
}

std::string GetCommonFolder(const TStringList& list) {
  if (list.Count() == 0) return {};
  const std::string first = ExtractFilePath(list[0]);
  for (Integer i = 1; i < list.Count(); ++i)
    if (ExtractFilePath(list[i]) != first) return {};
  return ExcludeTrailingPathDelimiter(first);
}
