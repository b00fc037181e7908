#include "platform/core/IniFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/core/Files.h"
#include "platform/core/Log.h"
#include "platform/core/StringList.h"
#include "platform/core/Text.h"

namespace {
constexpr Int64 kMaxIniBytes = 64ll << 20;

bool IsHeader(const std::string& line, std::string* name) {
  std::string t = TrimLeft(line);
  if (t.empty() || t[0] != '[') return false;
  size_t close = t.find(']');
  if (name)
    *name = Trim(std::string_view(t).substr(1, close == std::string::npos ? std::string::npos : close - 1));
  return true;
}

// The key of a "key=value" line, trimmed; nullopt for other lines.
std::optional<std::string> KeyOf(const std::string& line) {
  size_t eq = line.find('=');
  if (eq == std::string::npos) return std::nullopt;
  return Trim(std::string_view(line).substr(0, eq));
}

bool Refused(std::string_view s) { return ContainsLineBreak(s) || s.find('\0') != std::string_view::npos; }
}  // namespace

std::string IniUnquote(std::string_view raw) {
  std::string v = Trim(raw);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return v;
}

void TIniDocument::SetText(std::string_view text) {
  TStringList l;
  l.SetText(text);
  lines_ = std::move(l.Items());
}

std::string TIniDocument::Text() const {
  std::string r;
  for (const auto& l : lines_) r += l + "\r\n";
  return r;
}

std::optional<TIniDocument::Range> TIniDocument::FindSection(std::string_view section) const {
  std::string name = Trim(section);
  for (size_t i = 0; i < lines_.size(); ++i) {
    std::string n;
    if (IsHeader(lines_[i], &n) && SameText(n, name)) {
      size_t e = i + 1;
      while (e < lines_.size() && !IsHeader(lines_[e], nullptr)) ++e;
      return Range{i, i + 1, e};
    }
  }
  return std::nullopt;
}

std::optional<size_t> TIniDocument::FindKey(const Range& r, std::string_view key) const {
  std::string k = Trim(key);
  for (size_t i = r.begin; i < r.end; ++i) {
    auto lk = KeyOf(lines_[i]);
    if (lk && SameText(*lk, k)) return i;
  }
  return std::nullopt;
}

std::optional<std::string> TIniDocument::Get(std::string_view section, std::string_view key) const {
  auto r = FindSection(section);
  if (!r) return std::nullopt;
  auto i = FindKey(*r, key);
  if (!i) return std::nullopt;
  const std::string& line = lines_[*i];
  return IniUnquote(std::string_view(line).substr(line.find('=') + 1));
}

void TIniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
  std::string k = Trim(key);
  auto r = FindSection(section);
  if (!r) {
    lines_.push_back("[" + Trim(section) + "]");
    lines_.push_back(k + "=" + std::string(value));
    return;
  }
  if (auto i = FindKey(*r, key)) {
    const std::string& line = lines_[*i];
    lines_[*i] = Trim(std::string_view(line).substr(0, line.find('='))) + "=" + std::string(value);
    return;
  }
  // After the last non-blank line of the section, so blank separators stay before the next header.
  size_t at = r->end;
  while (at > r->begin && Trim(lines_[at - 1]).empty()) --at;
  lines_.insert(lines_.begin() + static_cast<long>(at), k + "=" + std::string(value));
}

bool TIniDocument::DeleteKey(std::string_view section, std::string_view key) {
  auto r = FindSection(section);
  if (!r) return false;
  auto i = FindKey(*r, key);
  if (!i) return false;
  lines_.erase(lines_.begin() + static_cast<long>(*i));
  return true;
}

bool TIniDocument::EraseSection(std::string_view section) {
  auto r = FindSection(section);
  if (!r) return false;
  lines_.erase(lines_.begin() + static_cast<long>(r->header), lines_.begin() + static_cast<long>(r->end));
  return true;
}

bool TIniDocument::EnsureSection(std::string_view section) {
  if (FindSection(section)) return false;
  lines_.push_back("[" + Trim(section) + "]");
  return true;
}

bool TIniDocument::HasSection(std::string_view section) const { return FindSection(section).has_value(); }

std::vector<std::string> TIniDocument::Sections() const {
  std::vector<std::string> r;
  for (const auto& l : lines_) {
    std::string n;
    if (IsHeader(l, &n)) r.push_back(n);
  }
  return r;
}

std::vector<std::string> TIniDocument::Keys(std::string_view section) const {
  std::vector<std::string> r;
  auto s = FindSection(section);
  if (!s) return r;
  for (size_t i = s->begin; i < s->end; ++i)
    if (auto k = KeyOf(lines_[i]); k && !k->empty()) r.push_back(*k);
  return r;
}

std::vector<std::string> TIniDocument::Pairs(std::string_view section) const {
  std::vector<std::string> r;
  auto s = FindSection(section);
  if (!s) return r;
  for (size_t i = s->begin; i < s->end; ++i) {
    auto k = KeyOf(lines_[i]);
    if (!k || k->empty()) continue;
    r.push_back(*k + "=" + IniUnquote(std::string_view(lines_[i]).substr(lines_[i].find('=') + 1)));
  }
  return r;
}

TIniDocument TIniFile::Load() const {
  std::string bytes;
  if (!ReadWholeFile(fileName_, bytes, kMaxIniBytes)) return TIniDocument();
  return TIniDocument(bytes);
}

template <typename F>
void TIniFile::Modify(F&& edit) {
  std::string target = ResolveLinkTarget(fileName_);
  // The folder itself is the lock: no lock files are left beside the exchange files.
  std::string dir = ExtractFileDir(target);
  int lock = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock < 0) throw EIniFileException(LoggedFileError(msg::FileWriteError(fileName_)));
  while (::flock(lock, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(lock);
      throw EIniFileException(LoggedFileError(msg::FileWriteError(fileName_)));
    }
  }
  bool ok = false;
  std::string bytes;
  // An unreadable existing file must not be replaced by one holding only this edit.
  if (ReadWholeFile(target, bytes, kMaxIniBytes) || !PathEntryExists(target)) {
    TIniDocument doc(bytes);
    if (edit(doc))
      ok = WriteFileAtomic(target, doc.Text(), 0644);
    else
      ok = true;
  }
  ::flock(lock, LOCK_UN);
  ::close(lock);
  if (!ok) throw EIniFileException(LoggedFileError(msg::FileWriteError(fileName_)));
}

std::string TIniFile::ReadString(std::string_view section, std::string_view ident,
                                 std::string_view def) const {
  auto v = Load().Get(section, ident);
  return v ? *v : std::string(def);
}

Integer TIniFile::ReadInteger(std::string_view section, std::string_view ident, Integer def) const {
  std::string s = ReadString(section, ident, "");
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s = "$" + s.substr(2);
  return StrToIntDef(s, def);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view ident, bool def) const {
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

namespace {
bool RefusedPair(std::string_view section, std::string_view ident, std::string_view value) {
  return Refused(section) || Refused(ident) || Refused(value) || Trim(ident).empty() ||
         section.find(']') != std::string_view::npos || ident.find('=') != std::string_view::npos;
}
}  // namespace

void TIniFile::WriteString(std::string_view section, std::string_view ident, std::string_view value) {
  if (RefusedPair(section, ident, value))
    throw EIniFileException(LoggedFileError(msg::FileWriteError(fileName_)));
  Modify([&](TIniDocument& d) {
    d.Set(section, ident, value);
    return true;
  });
}

void TIniFile::WriteStrings(std::string_view section,
                            const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [ident, value] : values)
    if (RefusedPair(section, ident, value))
      throw EIniFileException(LoggedFileError(msg::FileWriteError(fileName_)));
  Modify([&](TIniDocument& d) {
    for (const auto& [ident, value] : values) d.Set(section, ident, value);
    return true;
  });
}

void TIniFile::WriteInteger(std::string_view section, std::string_view ident, Integer value) {
  WriteString(section, ident, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

bool TIniFile::SectionExists(std::string_view section) const { return Load().HasSection(section); }

bool TIniFile::ValueExists(std::string_view section, std::string_view ident) const {
  return Load().Get(section, ident).has_value();
}

void TIniFile::ReadSection(std::string_view section, TStringList& keys) const {
  keys.Clear();
  for (auto& k : Load().Keys(section)) keys.Add(k);
}

void TIniFile::ReadSections(TStringList& sections) const {
  sections.Clear();
  for (auto& s : Load().Sections()) sections.Add(s);
}

void TIniFile::ReadSectionValues(std::string_view section, TStringList& pairs) const {
  pairs.Clear();
  for (auto& p : Load().Pairs(section)) pairs.Add(p);
}

void TIniFile::EraseSection(std::string_view section) {
  Modify([&](TIniDocument& d) { return d.EraseSection(section); });
}

void TIniFile::DeleteKey(std::string_view section, std::string_view ident) {
  Modify([&](TIniDocument& d) { return d.DeleteKey(section, ident); });
}

void TIniFile::EnsureSection(std::string_view section) {
  if (Refused(section) || section.find(']') != std::string_view::npos)
    throw EIniFileException(LoggedFileError(msg::FileWriteError(fileName_)));
  Modify([&](TIniDocument& d) { return d.EnsureSection(section); });
}
