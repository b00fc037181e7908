#pragma once
// TStringList: an ordered list of UTF-8 lines with the class library's file rules. Files are read with
// any line break (CRLF, LF, CR) and an optional UTF-8 byte-order mark, and written with CRLF through a
// temporary file renamed over the target, so a reader in another process never sees half a list.

#include <functional>
#include <string>
#include <vector>

#include "platform/core/Pascal.h"

class TStringList {
 public:
  TStringList() = default;

  Integer Count() const { return static_cast<Integer>(items_.size()); }
  const std::string& operator[](Integer i) const;
  std::string& operator[](Integer i);
  const std::string& Strings(Integer i) const { return (*this)[i]; }
  Integer Add(std::string s);
  void Insert(Integer index, std::string s);
  void Delete(Integer index);  // raises EStringListError for a bad index
  void Clear() { items_.clear(); }
  // First index whose text equals s (ASCII case-insensitive unless CaseSensitive), or -1.
  Integer IndexOf(std::string_view s) const;
  bool CaseSensitive = false;

  // Lines joined with CRLF, each line ended by one.
  std::string Text() const;
  void SetText(std::string_view text);

  // Name=Value lines.
  std::string Values(std::string_view name) const;
  Integer IndexOfName(std::string_view name) const;

  // Sorted order for file names: case folded first, ties broken case-sensitively (keeps "A" and "a").
  void Sort();
  void CustomSort(const std::function<bool(const std::string&, const std::string&)>& less);

  // Raises EFOpenError when the file cannot be read; a file above 256 MiB is refused the same way.
  void LoadFromFile(const std::string& fileName);
  // Raises EFCreateError when it cannot be written; the old file stays whole then.
  void SaveToFile(const std::string& fileName) const;

  const std::vector<std::string>& Items() const { return items_; }
  std::vector<std::string>& Items() { return items_; }

 private:
  std::vector<std::string> items_;
};

// Ordering of file names used by sorted lists (see TStringList::Sort).
bool FileNameLess(const std::string& a, const std::string& b);
