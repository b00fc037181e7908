#include "platform/core/IniFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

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
  BuildIndex();
}

std::string TIniDocument::Text() const {
  size_t n = 0;
  for (const auto& l : lines_) n += l.size() + 2;
  std::string r;
  r.reserve(n);
  for (const auto& l : lines_) r.append(l).append("\r\n");
  return r;
}

namespace {
std::string KeyIndexName(size_t header, std::string_view key) { return std::to_string(header) + '\n' + LowerCase(key); }
}  // namespace

void TIniDocument::BuildIndex() const {
  index_ = Index();
  bool first = false;  // the current section is the first of its name: its keys count
  size_t header = 0;
  for (size_t i = 0; i < lines_.size(); ++i) {
    std::string n;
    if (IsHeader(lines_[i], &n)) {
      index_.headers.push_back(i);
      header = i;
      first = index_.sections.emplace(LowerCase(n), i).second;
      continue;
    }
    if (!first) continue;
    if (auto k = KeyOf(lines_[i])) index_.keys.emplace(KeyIndexName(header, *k), i);
  }
  indexed_ = true;
}

void TIniDocument::InsertLine(size_t at, std::string line) {
  // Lines after `at` move down: the index holds only when none of them is a header or a key.
  if (indexed_ && !index_.headers.empty() && index_.headers.back() >= at) indexed_ = false;
  if (indexed_)
    for (size_t i = at; i < lines_.size(); ++i)
      if (KeyOf(lines_[i])) {
        indexed_ = false;
        break;
      }
  lines_.insert(lines_.begin() + static_cast<long>(at), std::move(line));
}

std::optional<TIniDocument::Range> TIniDocument::FindSection(std::string_view section) const {
  if (!indexed_) BuildIndex();
  const auto it = index_.sections.find(LowerCase(Trim(section)));
  if (it == index_.sections.end()) return std::nullopt;
  const size_t i = it->second;
  const auto next = std::upper_bound(index_.headers.begin(), index_.headers.end(), i);
  return Range{i, i + 1, next == index_.headers.end() ? lines_.size() : *next};
}

std::optional<size_t> TIniDocument::FindKey(const Range& r, std::string_view key) const {
  if (!indexed_) BuildIndex();
  const auto it = index_.keys.find(KeyIndexName(r.header, Trim(key)));
  if (it == index_.keys.end()) return std::nullopt;
  return it->second;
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
    EnsureSection(section);
    r = FindSection(section);
    if (!r) {  // a name the header cannot hold as given: the section as it reads back
      lines_.push_back(k + "=" + std::string(value));
      indexed_ = false;
      return;
    }
  }
  if (auto i = FindKey(*r, key)) {
    const std::string& line = lines_[*i];
    lines_[*i] = Trim(std::string_view(line).substr(0, line.find('='))) + "=" + std::string(value);
    return;
  }
  // After the last non-blank line of the section, so blank separators stay before the next header.
  size_t at = r->end;
  while (at > r->begin && Trim(lines_[at - 1]).empty()) --at;
  InsertLine(at, k + "=" + std::string(value));
  if (indexed_) index_.keys.emplace(KeyIndexName(r->header, k), at);
}

bool TIniDocument::DeleteKey(std::string_view section, std::string_view key) {
  auto r = FindSection(section);
  if (!r) return false;
  auto i = FindKey(*r, key);
  if (!i) return false;
  lines_.erase(lines_.begin() + static_cast<long>(*i));
  indexed_ = false;
  return true;
}

bool TIniDocument::EraseSection(std::string_view section) {
  auto r = FindSection(section);
  if (!r) return false;
  lines_.erase(lines_.begin() + static_cast<long>(r->header), lines_.begin() + static_cast<long>(r->end));
  indexed_ = false;
  return true;
}

bool TIniDocument::EnsureSection(std::string_view section) {
  if (FindSection(section)) return false;
  const size_t at = lines_.size();
  lines_.push_back("[" + Trim(section) + "]");
  std::string n;
  if (indexed_ && IsHeader(lines_.back(), &n)) {
    index_.headers.push_back(at);
    index_.sections.emplace(LowerCase(n), at);
  } else {
    indexed_ = false;
  }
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

namespace {
// Parsed files by name, each with what identified the file it was read from. A reader stats the file and
// reuses the document while inode, modification time (ns) and size are the same: a write by anyone
// replaces the file or changes its time, and is read again.
struct TCachedIni {
  dev_t dev = 0;
  ino_t ino = 0;
  Int64 sec = 0, nsec = 0, size = -1;
  UInt64 used = 0;
  std::shared_ptr<const TIniDocument> doc;
};
constexpr size_t kCachedInis = 8;
std::mutex gIniCacheLock;
std::unordered_map<std::string, TCachedIni>& IniCache() {
  static auto* cache = new std::unordered_map<std::string, TCachedIni>();  // lives to the process end
  return *cache;
}
UInt64 gIniUse = 0;
}  // namespace

std::shared_ptr<const TIniDocument> TIniFile::Load() const {
  static const auto empty = std::make_shared<const TIniDocument>();
  struct stat st {};
  if (::stat(fileName_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return empty;
  {
    std::lock_guard<std::mutex> hold(gIniCacheLock);
    auto it = IniCache().find(fileName_);
    if (it != IniCache().end()) {
      TCachedIni& c = it->second;
      if (c.dev == st.st_dev && c.ino == st.st_ino && c.sec == st.st_mtim.tv_sec && c.nsec == st.st_mtim.tv_nsec &&
          c.size == st.st_size) {
        c.used = ++gIniUse;
        return c.doc;
      }
    }
  }
  // Stat before read: a change in between leaves an entry that the next stat no longer matches.
  std::string bytes;
  if (!ReadWholeFile(fileName_, bytes, kMaxIniBytes)) return empty;
  auto doc = std::make_shared<const TIniDocument>(bytes);
  std::lock_guard<std::mutex> hold(gIniCacheLock);
  auto& cache = IniCache();
  if (cache.size() >= kCachedInis && cache.find(fileName_) == cache.end()) {
    auto oldest = cache.begin();
    for (auto it = cache.begin(); it != cache.end(); ++it)
      if (it->second.used < oldest->second.used) oldest = it;
    cache.erase(oldest);
  }
  cache[fileName_] = {st.st_dev, st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_size, ++gIniUse, doc};
  return doc;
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
  auto v = Load()->Get(section, ident);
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

bool TIniFile::SectionExists(std::string_view section) const { return Load()->HasSection(section); }

bool TIniFile::ValueExists(std::string_view section, std::string_view ident) const {
  return Load()->Get(section, ident).has_value();
}

void TIniFile::ReadSection(std::string_view section, TStringList& keys) const {
  keys.Clear();
  for (auto& k : Load()->Keys(section)) keys.Add(k);
}

void TIniFile::ReadSections(TStringList& sections) const {
  sections.Clear();
  for (auto& s : Load()->Sections()) sections.Add(s);
}

void TIniFile::ReadSectionValues(std::string_view section, TStringList& pairs) const {
  pairs.Clear();
  for (auto& p : Load()->Pairs(section)) pairs.Add(p);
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
