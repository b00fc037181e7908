// The one order of file names in sorted lists: the folder list, the arrange sort and the library's lists.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class QLocale;

// Compares like the desktop's file manager in the given locale, case folded. Names the collation holds
// equal are told apart by their case-folded code units, then by their bytes, so "A.jpg" and "a.jpg" both
// stay and always in the same order.
class TFileNameOrder {
 public:
  explicit TFileNameOrder(const QLocale& locale);
  ~TFileNameOrder();
  TFileNameOrder(const TFileNameOrder&) = delete;
  TFileNameOrder& operator=(const TFileNameOrder&) = delete;

  int Compare(const std::string& a, const std::string& b) const;
  bool Less(const std::string& a, const std::string& b) const { return Compare(a, b) < 0; }
  // The positions of names in the order of Compare. Each name's collation key is made once, rather
  // than two strings and a collation per comparison.
  std::vector<size_t> SortedIndices(const std::vector<std::string>& names) const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

// <0, 0 or >0 in the user's locale (QLocale()); 0 only for equal byte strings.
int CompareFileNames(const std::string& a, const std::string& b);
// SortedIndices in the user's locale.
std::vector<size_t> SortFileNameIndices(const std::vector<std::string>& names);
