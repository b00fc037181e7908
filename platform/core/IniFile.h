#pragma once
// Ini files with the profile functions' rules: section and key names are ASCII case-insensitive and
// trimmed, the first matching section and key win, a value is trimmed and loses one pair of enclosing
// quotes. A file is parsed once and its document reused until the file changes on disk (another inode,
// modification time or size), so another process's write is seen at the next read; our own write leaves
// the document it wrote for the next read and write. A write edits the first match in place (order,
// comments and unknown lines kept), adds a missing key at the end of its section and a missing section
// at the end of the file, and is a read-modify-write under an exclusive flock on the file's folder followed
// by a rename, so concurrent writers of different keys lose nothing and readers never see half a file.
// Lines end with CRLF when written. A section, key or value holding CR or LF is refused.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/Pascal.h"

class TStringList;

// The parsed text of one ini file; also usable on its own (tests, exchange files built in memory).
// The text is kept as one buffer with a table of lines; lookups go through an index of the sections and
// of the keys of each name's first section, built at the first lookup, so a file of many sections or
// keys costs time and memory linear in its size. Reading a const document from several threads is safe.
class TIniDocument {
 public:
  TIniDocument() = default;
  explicit TIniDocument(std::string_view text) { SetText(text); }
  TIniDocument(const TIniDocument& other);
  TIniDocument& operator=(const TIniDocument& other);
  void SetText(std::string_view text);
  // SetText without a copy of the bytes.
  void TakeText(std::string&& text);
  std::string Text() const;  // CRLF line ends
  // Text() handed to sink in pieces of about a megabyte, without a copy of the whole; false when the
  // sink refuses a piece.
  bool WriteText(const std::function<bool(std::string_view)>& sink) const;

  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  // True when the text changed (an equal value already there changes nothing).
  bool Set(std::string_view section, std::string_view key, std::string_view value);
  bool DeleteKey(std::string_view section, std::string_view key);
  bool EraseSection(std::string_view section);
  bool HasSection(std::string_view section) const;
  // Adds an empty section at the end when it is missing; true when it was added.
  bool EnsureSection(std::string_view section);
  std::vector<std::string> Sections() const;
  std::vector<std::string> Keys(std::string_view section) const;
  // "key=value" pairs of the section, values as Get gives them.
  std::vector<std::string> Pairs(std::string_view section) const;

 private:
  struct Range {
    size_t header, begin, end;  // header line, first and one-past-last body line
  };
  struct Line {
    size_t off, len;  // in buf_, or in extra_ with the top bit set
  };
  // Open-addressed tables of line numbers + 1 (0: free), hashed by the folded name (a key: and its
  // section's), so lines that move keep their places in them. The tag, more of the hash, spares most
  // comparisons of names.
  struct Slot {
    uint32_t line = 0, tag = 0;
  };
  struct Index {
    std::vector<uint32_t> headers;  // every header line, ascending
    std::vector<Slot> sections;     // the first header of each name
    std::vector<Slot> keys;         // the first line of each key in the first section of each name
    size_t keyCount = 0;
    size_t last = 0;  // the last line in the index: lines added after it move nothing
  };
  std::string_view LineAt(size_t i) const;
  std::optional<Range> FindSection(std::string_view section) const;
  std::optional<size_t> FindKey(const Range& r, std::string_view key) const;
  void EnsureIndex() const;
  void BuildIndex() const;
  bool AddSection(size_t header) const;  // false: a section of that name comes first
  size_t HeaderOf(size_t line) const;
  uint64_t SectionHash(size_t header) const;
  size_t KeySlot(size_t header, uint64_t hash, std::string_view key) const;  // hash: of key and section
  void AddKey(size_t header, uint64_t sectionHash, size_t line) const;
  void InsertLine(size_t at, std::string_view line);
  void ReplaceLine(size_t i, std::string_view line);
  void Compact();
  void Unindex() { indexed_.store(false, std::memory_order_relaxed); }
  std::string buf_;    // the text as parsed
  std::string extra_;  // lines added or changed since
  std::vector<Line> lines_;
  size_t garbage_ = 0;  // bytes no line refers to any more
  mutable Index index_;
  mutable std::atomic<bool> indexed_{false};
  mutable std::mutex indexLock_;
};

// The value of "key = value" text as the profile functions give it: trimmed, one pair of quotes removed.
std::string IniUnquote(std::string_view raw);

class TIniFile {
 public:
  explicit TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}
  const std::string& FileName() const { return fileName_; }

  std::string ReadString(std::string_view section, std::string_view ident, std::string_view def) const;
  // "0x" prefixed values read as hex, as the class library's ini object does; non-integers give def.
  Integer ReadInteger(std::string_view section, std::string_view ident, Integer def) const;
  bool ReadBool(std::string_view section, std::string_view ident, bool def) const;
  // Raise EIniFileException "Unable to write to <file>" when the write fails or is refused.
  void WriteString(std::string_view section, std::string_view ident, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view ident, Integer value);
  void WriteBool(std::string_view section, std::string_view ident, bool value);
  // Several keys of one section in one locked read-modify-write and one rename, so a reader sees all of
  // them or none. Refused as a whole (nothing written) when any pair would be refused alone.
  void WriteStrings(std::string_view section, const std::vector<std::pair<std::string, std::string>>& values);

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view ident) const;
  void ReadSection(std::string_view section, TStringList& keys) const;
  void ReadSections(TStringList& sections) const;
  void ReadSectionValues(std::string_view section, TStringList& pairs) const;
  void EraseSection(std::string_view section);
  void DeleteKey(std::string_view section, std::string_view ident);
  void EnsureSection(std::string_view section);
  void UpdateFile() {}  // writes are never held back

 private:
  std::shared_ptr<const TIniDocument> Load() const;
  template <typename F>
  void Modify(F&& edit);
  std::string fileName_;
};
