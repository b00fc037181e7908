/*
 * Parses ini text into a table of lines, answers lookups through hash tables built on first need,
 * and puts edits back on disk without disturbing the other lines. A line is an offset and length
 * into one of two buffers, the text as read or the text added since, so an edit moves table
 * entries and not the file's bytes. On top of that, reads share parsed documents from a small
 * process-wide cache that is checked against the file's stat data each time. Writes take a lock on
 * the folder, edit the current document, stream it to a temporary file and rename that over the
 * target. Readers keep the document they were given, because an edit works on a copy while anyone
 * else holds it.
 */
#include "platform/core/IniFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/core/Files.h"
#include "platform/core/Log.h"
#include "platform/core/StringList.h"
#include "platform/core/Text.h"

namespace {
constexpr Int64 kMaxIniBytes = 64ll << 20;
// The top bit of an offset selects the buffer: set, the remaining bits index extra_, clear, the
// offset indexes buf_.
constexpr size_t kExtra = size_t{1} << (sizeof(size_t) * 8 - 1);  // a line's offset into extra_

bool Blank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view TrimView(std::string_view s) {
  while (!s.empty() && Blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && Blank(s.back())) s.remove_suffix(1);
  return s;
}

// Accepts a header without a closing bracket: "[Main" gives "Main", and "[ A ] x" gives "A" since
// the text after the first "]" is ignored. Passing a null name only asks whether the line is a
// header.
bool HeaderName(std::string_view line, std::string_view* name) {
  while (!line.empty() && Blank(line.front())) line.remove_prefix(1);
  if (line.empty() || line[0] != '[') return false;
  if (name) {
    const size_t close = line.find(']');
    *name = TrimView(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  }
  return true;
}

// The key of a "key=value" line, trimmed; false for other lines.
bool KeyName(std::string_view line, std::string_view* key) {
  // The first "=" divides the line, so "a=b=c" has the key "a". A line "=x" is accepted with an
  // empty key, which callers that list keys must skip themselves.
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  *key = TrimView(line.substr(0, eq));
  return true;
}

// Folds ASCII letters alone; other bytes are hashed as they are.
char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Key hashes take the section's hash as seed, so the same key in different sections starts probing
// at different slots. The final shift mixes high bits into the low ones, which the table masks use
// as the slot number.
uint64_t FoldedHash(std::string_view s, uint64_t seed = 0) {
  uint64_t h = 1469598103934665603ull ^ (seed * 0x9E3779B97F4A7C15ull);
  for (char c : s) {
    h ^= static_cast<unsigned char>(Fold(c));
    h *= 1099511628211ull;
  }
  return h ^ (h >> 29);
}

// At most two thirds full, so a probe ends soon.
uint32_t Tag(uint64_t hash) { return static_cast<uint32_t>(hash >> 32); }

// Gives a power of two, since probes wrap with size - 1 as a mask. 20 entries ask for at least 30
// slots and get 32. The minimum of 16 leaves free slots even for an empty document, and a free
// slot is what ends an unsuccessful probe.
size_t TableSize(size_t entries) {
  size_t n = 16;
  while (n < entries + entries / 2) n *= 2;
  return n;
}

// A line break inside a name or value would turn into extra lines at the next read.
bool Refused(std::string_view s) { return ContainsLineBreak(s) || s.find('\0') != std::string_view::npos; }
}  // namespace

// Strips one matching pair after trimming, so blanks inside the quotes survive. A lone quote
// character is too short to be a pair and stays.
std::string IniUnquote(std::string_view raw) {
  std::string v = Trim(raw);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return v;
}

TIniDocument::TIniDocument(const TIniDocument& other) { *this = other; }

// Another thread may be building the source's index through a const call, so the index and its
// flag are copied under the source's lock. The flag can be read relaxed there, because it is set
// under the same lock.
TIniDocument& TIniDocument::operator=(const TIniDocument& other) {
  if (this == &other) return *this;
  buf_ = other.buf_;
  extra_ = other.extra_;
  lines_ = other.lines_;
  garbage_ = other.garbage_;
  std::lock_guard<std::mutex> hold(other.indexLock_);
  index_ = other.index_;
  indexed_.store(other.indexed_.load(std::memory_order_relaxed), std::memory_order_relaxed);
  return *this;
}

void TIniDocument::SetText(std::string_view text) { TakeText(std::string(text)); }

// Replaces the whole content. A leading UTF-8 byte order mark is skipped and so is not written
// back, and a final line break does not produce an empty last line.
void TIniDocument::TakeText(std::string&& text) {
  buf_ = std::move(text);
  extra_.clear();
  garbage_ = 0;
  lines_.clear();
  Unindex();
  std::string_view t(buf_);
  size_t pos = t.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  // Room for the lines and a few added ones, so an edit does not move the whole table.
  lines_.reserve(static_cast<size_t>(std::count(t.begin() + static_cast<long>(pos), t.end(), '\n')) + 64);
  // A line ends at CR, LF or CRLF. memchr for each, not a search for either at every byte.
  const char* const base = t.data();
  while (pos < t.size()) {
    const char* p = base + pos;
    const size_t left = t.size() - pos;
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', left));
    // The CR is looked for only in front of the LF already found, so an LF-only file is not
    // scanned to its end for each line.
    const char* cr = static_cast<const char*>(std::memchr(p, '\r', lf ? static_cast<size_t>(lf - p) : left));
    const char* e = cr ? cr : lf;
    if (!e) {
      lines_.push_back({pos, left});
      break;
    }
    lines_.push_back({pos, static_cast<size_t>(e - p)});
    pos = static_cast<size_t>(e - base) + 1;
    // For "a\r\nb" the CR is at 1 and the LF at 2: pos becomes 2, then 3, and the pair counts as
    // one break.
    if (e == cr && e + 1 == lf) ++pos;
  }
}

// The view points into buf_ or extra_, so it must not be used after a call that appends to extra_
// or compacts.
std::string_view TIniDocument::LineAt(size_t i) const {
  const Line& l = lines_[i];
  return {(l.off & kExtra ? extra_.data() + (l.off & ~kExtra) : buf_.data() + l.off), l.len};
}

// Each line ends in CRLF here, the last one too, whatever breaks the source had; that is the 2
// added per line.
std::string TIniDocument::Text() const {
  size_t n = 0;
  for (const auto& l : lines_) n += l.len + 2;
  std::string r;
  r.reserve(n);
  for (size_t i = 0; i < lines_.size(); ++i) r.append(LineAt(i)).append("\r\n");
  return r;
}

// Hands over pieces of about 1 MiB that end on line boundaries, so a large document needs no
// second full copy. A false from the sink stops the run; an empty document succeeds without
// calling it.
bool TIniDocument::WriteText(const std::function<bool(std::string_view)>& sink) const {
  constexpr size_t kPiece = size_t{1} << 20;
  std::string piece;
  piece.reserve(kPiece + 4096);
  for (size_t i = 0; i < lines_.size(); ++i) {
    piece.append(LineAt(i)).append("\r\n");
    if (piece.size() >= kPiece) {
      if (!sink(piece)) return false;
      piece.clear();
    }
  }
  return piece.empty() || sink(piece);
}

// Const lookups on a shared document may race to build the index. The release store pairs with the
// acquire load, so a thread that sees the flag also sees the finished tables; the check under the
// lock stops a waiting thread from building them again.
void TIniDocument::EnsureIndex() const {
  if (indexed_.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> hold(indexLock_);
  if (indexed_.load(std::memory_order_relaxed)) return;
  BuildIndex();
  indexed_.store(true, std::memory_order_release);
}

// All headers are recorded, repeats included, because each one ends the section before it. Only
// the first section of a name gets its keys indexed, so lookups do not see keys under a later
// repeat.
void TIniDocument::BuildIndex() const {
  index_ = Index();
  std::vector<bool> first;  // per header: the first of its name, so its keys count
  for (size_t i = 0; i < lines_.size(); ++i)
    if (HeaderName(LineAt(i), nullptr)) index_.headers.push_back(static_cast<uint32_t>(i));
  index_.sections.assign(TableSize(index_.headers.size()), Slot{});
  first.reserve(index_.headers.size());
  for (uint32_t h : index_.headers) first.push_back(AddSection(h));
  // Size the key table from the lines that can hold a counted key.
  size_t candidates = 0;
  for (size_t s = 0; s < index_.headers.size(); ++s) {
    if (!first[s]) continue;
    const size_t end = s + 1 < index_.headers.size() ? index_.headers[s + 1] : lines_.size();
    candidates += end - index_.headers[s] - 1;
  }
  index_.keys.assign(TableSize(candidates), Slot{});
  for (size_t s = 0; s < index_.headers.size(); ++s) {
    if (!first[s]) continue;
    const size_t h = index_.headers[s];
    const size_t end = s + 1 < index_.headers.size() ? index_.headers[s + 1] : lines_.size();
    const uint64_t hash = SectionHash(h);
    for (size_t i = h + 1; i < end; ++i) AddKey(h, hash, i);
  }
  // AddSection does not advance last for a repeated header. Without this, an insert above such a
  // header could skip the renumbering in InsertLine.
  if (!index_.headers.empty()) index_.last = std::max<size_t>(index_.last, index_.headers.back());
}

// Returns false when the name is already in the table. Slots hold the line number plus one, which
// leaves 0 to mean empty.
bool TIniDocument::AddSection(size_t header) const {
  std::string_view name;
  HeaderName(LineAt(header), &name);
  const size_t mask = index_.sections.size() - 1;
  const uint64_t hash = FoldedHash(name);
  for (size_t p = hash & mask;; p = (p + 1) & mask) {
    const uint32_t v = index_.sections[p].line;
    if (v == 0) {
      index_.sections[p] = {static_cast<uint32_t>(header + 1), Tag(hash)};
      index_.last = std::max(index_.last, header);
      return true;
    }
    // The tag spares reading the line in most mismatches; equal tags still need the text
    // comparison below.
    if (index_.sections[p].tag != Tag(hash)) continue;
    std::string_view other;
    HeaderName(LineAt(v - 1), &other);
    if (SameText(other, name)) return false;
  }
}

size_t TIniDocument::HeaderOf(size_t line) const {
  const auto it = std::upper_bound(index_.headers.begin(), index_.headers.end(), static_cast<uint32_t>(line));
  return it == index_.headers.begin() ? SIZE_MAX : *(it - 1);
}

uint64_t TIniDocument::SectionHash(size_t header) const {
  std::string_view section;
  HeaderName(LineAt(header), &section);
  return FoldedHash(section);
}

// Returns the slot holding the key, or the empty slot where it belongs, so lookup and insertion
// follow the same probe path. The tables must be built and have a free slot, or the loop would not
// end.
size_t TIniDocument::KeySlot(size_t header, uint64_t hash, std::string_view key) const {
  const size_t mask = index_.keys.size() - 1;
  for (size_t p = hash & mask;; p = (p + 1) & mask) {
    const uint32_t v = index_.keys[p].line;
    if (v == 0) return p;
    if (index_.keys[p].tag != Tag(hash)) continue;
    std::string_view other;
    // Hashes may coincide across sections, so the owning header is compared as well as the key
    // text.
    if (HeaderOf(v - 1) == header && KeyName(LineAt(v - 1), &other) && SameText(other, key)) return p;
  }
}

void TIniDocument::AddKey(size_t header, uint64_t sectionHash, size_t line) const {
  std::string_view key;
  if (!KeyName(LineAt(line), &key)) return;
  const uint64_t hash = FoldedHash(key, sectionHash);
  const size_t p = KeySlot(header, hash, key);
  if (index_.keys[p].line != 0) return;  // the first of the name holds
  index_.keys[p] = {static_cast<uint32_t>(line + 1), Tag(hash)};
  index_.last = std::max(index_.last, line);
  ++index_.keyCount;
}

// Renumbers the index for lines that move, but does not enter the new line itself; that is left to
// the caller, which must either add it or drop the index.
void TIniDocument::InsertLine(size_t at, std::string_view line) {
  Line l{extra_.size() | kExtra, line.size()};
  extra_.append(line);
  lines_.insert(lines_.begin() + static_cast<long>(at), l);
  if (!indexed_.load(std::memory_order_relaxed)) return;
  // Indexed lines from `at` on move down one; the names, and so the tables' order, stay.
  if (at <= index_.last) {
    for (uint32_t& h : index_.headers)
      if (h >= at) ++h;
    for (auto* table : {&index_.sections, &index_.keys})
      for (Slot& v : *table)
        if (v.line > at) ++v.line;
    ++index_.last;
  }
  // A line number that no longer fits the table's entries is indexed afresh.
  if (lines_.size() >= UINT32_MAX) Unindex();
}

// The old bytes stay in their buffer and are counted as garbage. The index holds line numbers, so
// it stays valid as long as the new line has the same key, as Set ensures.
void TIniDocument::ReplaceLine(size_t i, std::string_view line) {
  garbage_ += lines_[i].len;
  lines_[i] = {extra_.size() | kExtra, line.size()};
  extra_.append(line);
  if (garbage_ > (size_t{1} << 20) && garbage_ > (buf_.size() + extra_.size()) / 2) Compact();
}

// Copies the live lines into one fresh buffer. The old buffers must survive until the loop ends,
// since LineAt still reads from them; the new offsets lack the kExtra bit and thus refer to buf_.
void TIniDocument::Compact() {
  std::string text;
  size_t n = 0;
  for (const auto& l : lines_) n += l.len;
  text.reserve(n);
  for (size_t i = 0; i < lines_.size(); ++i) {
    const std::string_view s = LineAt(i);
    lines_[i].off = text.size();
    text.append(s);
  }
  buf_ = std::move(text);
  extra_.clear();
  extra_.shrink_to_fit();
  garbage_ = 0;
}

std::optional<TIniDocument::Range> TIniDocument::FindSection(std::string_view section) const {
  EnsureIndex();
  const std::string_view name = TrimView(section);
  const size_t mask = index_.sections.size() - 1;
  const uint64_t hash = FoldedHash(name);
  for (size_t p = hash & mask;; p = (p + 1) & mask) {
    const uint32_t v = index_.sections[p].line;
    if (v == 0) return std::nullopt;
    if (index_.sections[p].tag != Tag(hash)) continue;
    std::string_view other;
    HeaderName(LineAt(v - 1), &other);
    if (!SameText(other, name)) continue;
    const size_t i = v - 1;
    const auto next =
        std::upper_bound(index_.headers.begin(), index_.headers.end(), static_cast<uint32_t>(i));
    // The range ends at the next header of whatever name, or at the end of the document.
    return Range{i, i + 1, next == index_.headers.end() ? lines_.size() : *next};
  }
}

// The range must come from FindSection with no insertion or removal since, because its header
// number is used to hash and match the key.
std::optional<size_t> TIniDocument::FindKey(const Range& r, std::string_view key) const {
  EnsureIndex();
  const std::string_view k = TrimView(key);
  const uint32_t v = index_.keys[KeySlot(r.header, FoldedHash(k, SectionHash(r.header)), k)].line;
  if (v == 0) return std::nullopt;
  return v - 1;
}

std::optional<std::string> TIniDocument::Get(std::string_view section, std::string_view key) const {
  auto r = FindSection(section);
  if (!r) return std::nullopt;
  auto i = FindKey(*r, key);
  if (!i) return std::nullopt;
  const std::string_view line = LineAt(*i);
  // Values may contain "=": "k=a=b" yields "a=b". An indexed key line is known to have one.
  return IniUnquote(line.substr(line.find('=') + 1));
}

// Returns whether the document changed, which decides if Modify writes the file. An existing key
// keeps its place and its spelling.
bool TIniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
  const std::string k = Trim(key);
  auto r = FindSection(section);
  if (!r) {
    EnsureSection(section);
    r = FindSection(section);
    if (!r) {  // a name the header cannot hold as given: the section as it reads back
      // A name such as "a]b" gives the header "[a]b]", which reads back as "a", so the lookup
      // fails again. The key goes directly below that new header at the end.
      InsertLine(lines_.size(), k + "=" + std::string(value));
      Unindex();
      return true;
    }
  }
  if (auto i = FindKey(*r, key)) {
    const std::string_view line = LineAt(*i);
    std::string now = std::string(TrimView(line.substr(0, line.find('=')))) + "=" + std::string(value);
    // The whole line is compared, so "Key = 1" set to "1" counts as a change and becomes "Key=1".
    if (now == line) return false;
    ReplaceLine(*i, now);
    return true;
  }
  // After the last non-blank line of the section, so blank separators stay before the next header.
  size_t at = r->end;
  while (at > r->begin && TrimView(LineAt(at - 1)).empty()) --at;
  InsertLine(at, k + "=" + std::string(value));
  if (indexed_.load(std::memory_order_relaxed)) {
    // Keeps the table near two thirds full: with 16 slots, 8 keys still allow an addition (30
    // against 32), while 9 force a rebuild (33).
    if ((index_.keyCount + 2) * 3 > index_.keys.size() * 2) {
      Unindex();  // full: built afresh, larger, at the next lookup
    } else {
      // The section's header lies above the inserted line, so its number is still right after the
      // renumbering.
      AddKey(r->header, SectionHash(r->header), at);
    }
  }
  return true;
}

bool TIniDocument::DeleteKey(std::string_view section, std::string_view key) {
  auto r = FindSection(section);
  if (!r) return false;
  auto i = FindKey(*r, key);
  if (!i) return false;
  garbage_ += lines_[*i].len;
  lines_.erase(lines_.begin() + static_cast<long>(*i));
  // Taking one entry out would break probe chains and shift the later lines, so the index is
  // rebuilt instead. If the key occurs again further down the section, that line then becomes the
  // one found.
  Unindex();
  return true;
}

bool TIniDocument::EraseSection(std::string_view section) {
  auto r = FindSection(section);
  if (!r) return false;
  for (size_t i = r->header; i < r->end; ++i) garbage_ += lines_[i].len;
  lines_.erase(lines_.begin() + static_cast<long>(r->header), lines_.begin() + static_cast<long>(r->end));
  Unindex();
  return true;
}

bool TIniDocument::EnsureSection(std::string_view section) {
  if (FindSection(section)) return false;
  const size_t at = lines_.size();
  InsertLine(at, "[" + Trim(section) + "]");
  if (indexed_.load(std::memory_order_relaxed) && HeaderName(LineAt(at), nullptr) &&
      (index_.headers.size() + 2) * 3 <= index_.sections.size() * 2) {
    // The new header is the last line, so appending keeps headers in the ascending order that the
    // binary searches need.
    index_.headers.push_back(static_cast<uint32_t>(at));
    AddSection(at);
    index_.last = at;
  } else {
    Unindex();
  }
  return true;
}

bool TIniDocument::HasSection(std::string_view section) const { return FindSection(section).has_value(); }

// Lists headers in file order with their spelling; a repeated section appears once per header.
std::vector<std::string> TIniDocument::Sections() const {
  EnsureIndex();
  std::vector<std::string> r;
  r.reserve(index_.headers.size());
  for (uint32_t h : index_.headers) {
    std::string_view n;
    HeaderName(LineAt(h), &n);
    r.emplace_back(n);
  }
  return r;
}

// Walks the lines instead of the index, so repeated keys are listed too, in file order.
std::vector<std::string> TIniDocument::Keys(std::string_view section) const {
  std::vector<std::string> r;
  auto s = FindSection(section);
  if (!s) return r;
  for (size_t i = s->begin; i < s->end; ++i)
    if (std::string_view k; KeyName(LineAt(i), &k) && !k.empty()) r.emplace_back(k);
  return r;
}

std::vector<std::string> TIniDocument::Pairs(std::string_view section) const {
  std::vector<std::string> r;
  auto s = FindSection(section);
  if (!s) return r;
  for (size_t i = s->begin; i < s->end; ++i) {
    const std::string_view line = LineAt(i);
    std::string_view k;
    if (!KeyName(line, &k) || k.empty()) continue;
    r.push_back(std::string(k) + "=" + IniUnquote(line.substr(line.find('=') + 1)));
  }
  return r;
}

namespace {
// Parsed files by name, each with what identified the file it was read from. A reader stats the file and
// reuses the document while inode, modification time (ns) and size are the same: a write by anyone
// replaces the file or changes its time, and is read again. Our own write leaves the document it wrote,
// identified by the file it wrote.
struct TCachedIni {
  dev_t dev = 0;
  ino_t ino = 0;
  Int64 sec = 0, nsec = 0, size = -1;
  UInt64 used = 0;
  std::shared_ptr<TIniDocument> doc;  // shared as const: changed in place only when nobody else holds it
};
constexpr size_t kCachedInis = 8;
std::mutex gIniCacheLock;
// Access requires gIniCacheLock to be held.
std::unordered_map<std::string, TCachedIni>& IniCache() {
  static auto* cache = new std::unordered_map<std::string, TCachedIni>();  // lives to the process end
  return *cache;
}
// A use counter under the cache lock; the entry with the lowest value is the one evicted.
UInt64 gIniUse = 0;

bool SameFile(const TCachedIni& c, const struct stat& st) {
  return c.dev == st.st_dev && c.ino == st.st_ino && c.sec == st.st_mtim.tv_sec &&
         c.nsec == st.st_mtim.tv_nsec && c.size == st.st_size;
}

// With take, the entry leaves the cache, so no new reader can get the document while it is edited,
// and a use count of 1 then means the caller is its sole holder.
std::shared_ptr<TIniDocument> CachedIni(const std::string& name, const struct stat& st, bool take) {
  std::lock_guard<std::mutex> hold(gIniCacheLock);
  auto it = IniCache().find(name);
  if (it == IniCache().end() || !SameFile(it->second, st)) return nullptr;
  std::shared_ptr<TIniDocument> doc = it->second.doc;
  if (take)
    IniCache().erase(it);
  else
    it->second.used = ++gIniUse;
  return doc;
}

void CacheIni(const std::string& name, const struct stat& st, std::shared_ptr<TIniDocument> doc) {
  std::lock_guard<std::mutex> hold(gIniCacheLock);
  auto& cache = IniCache();
  // Evicts only when a new name would exceed the limit; refreshing a known name costs no other
  // entry.
  if (cache.size() >= kCachedInis && cache.find(name) == cache.end()) {
    auto oldest = cache.begin();
    for (auto it = cache.begin(); it != cache.end(); ++it)
      if (it->second.used < oldest->second.used) oldest = it;
    cache.erase(oldest);
  }
  cache[name] = {st.st_dev,  st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
                 st.st_size, ++gIniUse, std::move(doc)};
}

// Null means unreadable or over the size limit, which callers must keep apart from an empty file.
std::shared_ptr<TIniDocument> ParseIni(const std::string& path) {
  std::string bytes;
  if (!ReadWholeFile(path, bytes, kMaxIniBytes)) return nullptr;
  auto doc = std::make_shared<TIniDocument>();
  doc->TakeText(std::move(bytes));
  return doc;
}

// Streams the document to a temporary file renamed over target; `written` identifies the file then.
bool WriteIni(const std::string& target, const TIniDocument& doc, struct stat& written) {
  std::string tmp;
  const int fd = OpenTempFileBeside(target, tmp);
  if (fd < 0) return false;
  const bool ok = doc.WriteText([fd](std::string_view piece) {
    while (!piece.empty()) {
      const ssize_t n = ::write(fd, piece.data(), piece.size());
      if (n < 0 && errno == EINTR) continue;
      // write may accept part of the piece, so the loop carries on with the rest. A result of 0
      // counts as failure, since repeating it might not end.
      if (n <= 0) return false;
      piece.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  });
  // Publishing changes the file's name and status time, not what the cache compares.
  if (!ok || ::fstat(fd, &written) != 0) {
    DiscardTempFile(fd, tmp);
    return false;
  }
  return PublishTempFile(fd, tmp, target, 0644);
}
}  // namespace

// A missing, unreadable or non-regular file reads as an empty document. The folder lock is not
// needed here, because our writers replace the file by rename and a reader sees either the old or
// the new one.
std::shared_ptr<const TIniDocument> TIniFile::Load() const {
  static const auto empty = std::make_shared<const TIniDocument>();
  struct stat st {};
  if (::stat(fileName_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return empty;
  if (auto doc = CachedIni(fileName_, st, false)) return doc;
  // Stat before read: a change in between leaves an entry that the next stat no longer matches.
  auto doc = ParseIni(fileName_);
  if (!doc) return empty;
  CacheIni(fileName_, st, doc);
  return doc;
}

// Runs one read-edit-write cycle. The edit returns false for "nothing changed", and the file is
// then left untouched; a failure to lock, read or write throws.
template <typename F>
void TIniFile::Modify(F&& edit) {
  // Resolving first makes the rename replace the linked file and leave the link in place.
  std::string target = ResolveLinkTarget(fileName_);
  // The folder itself is the lock: no lock files are left beside the exchange files.
  std::string dir = ExtractFileDir(target);
  // Each call opens the folder anew, so flock also keeps threads of this process apart, not just
  // processes. Close-on-exec stops a started program from holding the lock on.
  int lock = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock < 0) throw EIniFileException(LoggedFileError(msg::FileWriteError(fileName_)));
  while (::flock(lock, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(lock);
      throw EIniFileException(LoggedFileError(msg::FileWriteError(fileName_)));
    }
  }
  bool ok = false;
  struct stat st {};
  // The stat has to follow the lock, or another writer could replace the file in between and its
  // change would be lost.
  const bool exists = ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  std::shared_ptr<TIniDocument> doc = exists ? CachedIni(fileName_, st, true) : nullptr;
  // Readers may still hold the cached document: they keep theirs and this edit works on a copy.
  if (doc && doc.use_count() > 1) doc = std::make_shared<TIniDocument>(*doc);
  // An unreadable existing file must not be replaced by one holding only this edit.
  if (!doc) doc = exists || PathEntryExists(target) ? ParseIni(target) : std::make_shared<TIniDocument>();
  if (doc) {
    if (!edit(*doc)) {
      ok = true;
      // Nothing changed, so the document taken from the cache, or just parsed, still matches the
      // earlier stat.
      if (exists) CacheIni(fileName_, st, doc);
    } else {
      struct stat written {};
      ok = WriteIni(target, *doc, written);
      // After a failed write the edited document stays out of the cache, so readers do not see
      // values that are not on disk.
      if (ok) CacheIni(fileName_, written, doc);
    }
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
  // Rewrites C-style hexadecimal to the Pascal form StrToIntDef reads: "0x1F" becomes "$1F".
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s = "$" + s.substr(2);
  return StrToIntDef(s, def);
}

// Any non-zero number is true, so "2" counts as true.
bool TIniFile::ReadBool(std::string_view section, std::string_view ident, bool def) const {
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

namespace {
// Refuses names that would read back differently: section "a]b" would come back as "a", and ident
// "a=b" as key "a". A value may contain both characters.
bool RefusedPair(std::string_view section, std::string_view ident, std::string_view value) {
  return Refused(section) || Refused(ident) || Refused(value) || Trim(ident).empty() ||
         section.find(']') != std::string_view::npos || ident.find('=') != std::string_view::npos;
}
}  // namespace

void TIniFile::WriteString(std::string_view section, std::string_view ident, std::string_view value) {
  if (RefusedPair(section, ident, value))
    throw EIniFileException(LoggedFileError(msg::FileWriteError(fileName_)));
  Modify([&](TIniDocument& d) { return d.Set(section, ident, value); });
}

// All pairs are checked before the first is applied, so one bad pair leaves the file as it was.
// The accepted ones share a single lock and a single write.
void TIniFile::WriteStrings(std::string_view section,
                            const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [ident, value] : values)
    if (RefusedPair(section, ident, value))
      throw EIniFileException(LoggedFileError(msg::FileWriteError(fileName_)));
  Modify([&](TIniDocument& d) {
    bool changed = false;
    // Set must stand left of the ||; the other way round, the first change would short-circuit the
    // remaining calls.
    for (const auto& [ident, value] : values) changed = d.Set(section, ident, value) || changed;
    return changed;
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
  // Keys returns its own strings, so the loop does not depend on the document that the temporary
  // from Load held.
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

// A name with "]" would not be found again under that name, and each call would add another
// header.
void TIniFile::EnsureSection(std::string_view section) {
  if (Refused(section) || section.find(']') != std::string_view::npos)
    throw EIniFileException(LoggedFileError(msg::FileWriteError(fileName_)));
  Modify([&](TIniDocument& d) { return d.EnsureSection(section); });
}
