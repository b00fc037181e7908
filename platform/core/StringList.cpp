/*
 * Keeps an ordered list of lines in one vector and converts it to and from text, Name=Value pairs
 * and files. Loading reads the bytes and hands them to SetText; saving hands the result of Text to
 * an atomic write, so those two methods define the file format. Indexed access and edits check the
 * index and raise EStringListError, while lookups report a miss as -1 or an empty string. Sort and
 * FileNameLess apply the same order and must change together.
 */
#include "platform/core/StringList.h"

#include <QString>
#include <algorithm>

#include "platform/core/Files.h"
#include "platform/core/Log.h"
#include "platform/core/Text.h"

const std::string& TStringList::operator[](Integer i) const {
  if (i < 0 || i >= Count()) throw EStringListError("List index out of bounds (" + std::to_string(i) + ")");
  return items_[static_cast<size_t>(i)];
}

std::string& TStringList::operator[](Integer i) {
  if (i < 0 || i >= Count()) throw EStringListError("List index out of bounds (" + std::to_string(i) + ")");
  return items_[static_cast<size_t>(i)];
}

Integer TStringList::Add(std::string s) {
  items_.push_back(std::move(s));
  return Count() - 1;
}

void TStringList::Insert(Integer index, std::string s) {
  // Count() itself is a valid index here and appends.
  if (index < 0 || index > Count())
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  items_.insert(items_.begin() + index, std::move(s));
}

void TStringList::Delete(Integer index) {
  if (index < 0 || index >= Count())
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  items_.erase(items_.begin() + index);
}

Integer TStringList::IndexOf(std::string_view s) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (CaseSensitive ? items_[i] == s : SameText(items_[i], s)) return static_cast<Integer>(i);
  return -1;
}

std::string TStringList::Text() const {
  std::string r;
  for (const auto& s : items_) {
    r += s;
    r += "\r\n";
  }
  return r;
}

void TStringList::SetText(std::string_view text) {
  items_.clear();
  // A mark left in place would become part of the first line and break lookups of it.
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  size_t pos = 0;
  // A final line break adds no empty item, so the output of Text() loads back with the same count.
  while (pos < text.size()) {
    size_t e = text.find_first_of("\r\n", pos);
    if (e == std::string_view::npos) {
      items_.emplace_back(text.substr(pos));
      break;
    }
    items_.emplace_back(text.substr(pos, e - pos));
    pos = e + 1;
    // CR LF counts as one break: "a\r\nb" gives two items, while "a\n\nb" gives three with an
    // empty one between.
    if (text[e] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
  }
}

Integer TStringList::IndexOfName(std::string_view name) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    size_t eq = items_[i].find('=');
    // Only the first '=' separates: "a=b=c" has the name "a" and the value "b=c". Lines without
    // '=' are skipped.
    if (eq != std::string::npos && SameText(std::string_view(items_[i]).substr(0, eq), name))
      return static_cast<Integer>(i);
  }
  return -1;
}

std::string TStringList::Values(std::string_view name) const {
  Integer i = IndexOfName(name);
  // A missing name and a name with an empty value look the same to the caller; IndexOfName tells
  // them apart.
  if (i < 0) return {};
  const std::string& s = items_[static_cast<size_t>(i)];
  return s.substr(s.find('=') + 1);
}

bool FileNameLess(const std::string& a, const std::string& b) {
  QString qa = QString::fromStdString(a), qb = QString::fromStdString(b);
  int c = QString::compare(qa.toCaseFolded(), qb.toCaseFolded(), Qt::CaseSensitive);
  if (c != 0) return c < 0;
  // Names equal after folding fall back to byte order, so "A" comes before "a".
  return a < b;
}

void TStringList::Sort() {
  // Fold each name once, not at every comparison.
  std::vector<std::pair<QString, std::string>> keyed;
  keyed.reserve(items_.size());
  // The strings are moved out, so items_ holds no usable text until the last loop puts them back.
  for (auto& s : items_) keyed.emplace_back(QString::fromStdString(s).toCaseFolded(), std::move(s));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    int c = QString::compare(a.first, b.first, Qt::CaseSensitive);
    return c != 0 ? c < 0 : a.second < b.second;
  });
  for (size_t i = 0; i < keyed.size(); ++i) items_[i] = std::move(keyed[i].second);
}

void TStringList::CustomSort(const std::function<bool(const std::string&, const std::string&)>& less) {
  // Lines that less treats as equal keep their order.
  std::stable_sort(items_.begin(), items_.end(), less);
}

void TStringList::LoadFromFile(const std::string& fileName) {
  std::string bytes;
  // The limit is 256 * 2^20 = 268435456 bytes. On failure the old items remain, because SetText
  // has not run yet.
  if (!ReadWholeFile(fileName, bytes, 256ll << 20))
    throw EFOpenError(LoggedFileError(msg::CannotOpenFile(fileName)));
  SetText(bytes);
}

void TStringList::SaveToFile(const std::string& fileName) const {
  if (WriteFileAtomic(fileName, Text())) return;
  // Checked only after the write failed, to give a write-protected target its own exception type.
  if (IsWriteProtected(ResolveLinkTarget(fileName))) throw EWriteProtected(WriteProtectedMessage(fileName));
  throw EFCreateError(LoggedFileError(msg::CannotCreateFile(fileName)));
}
