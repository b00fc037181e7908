#pragma once
// Ini files with the profile functions' rules: section and key names are ASCII case-insensitive and
// trimmed, the first matching section and key win, a value is trimmed and loses one pair of enclosing
// quotes. A file is parsed once and its document reused until the file changes on disk (another inode,
// modification time or size), so another process's write is seen at the next read. A write edits the first match in place (order,
// comments and unknown lines kept), adds a missing key at the end of its section and a missing section
// at the end of the file, and is a read-modify-write under an exclusive flock on the file's folder followed
// by a rename, so concurrent writers of different keys lose nothing and readers never see half a file.
// Lines end with CRLF when written. A section, key or value holding CR or LF is refused.

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/Pascal.h"

class TStringList;

// The parsed text of one ini file; also usable on its own (tests, exchange files built in memory).
class TIniDocument {
 public:
  TIniDocument() = default;
  explicit TIniDocument(std::string_view text) { SetText(text); }
  void SetText(std::string_view text);
  std::string Text() const;  // CRLF line ends

  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  void Set(std::string_view section, std::string_view key, std::string_view value);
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
  std::optional<Range> FindSection(std::string_view section) const;
  std::optional<size_t> FindKey(const Range& r, std::string_view key) const;
  // Lookups go through an index of the sections and of the keys of each name's first section, so a
  // file of many sections or keys is read in time linear in its size. Rebuilt after an edit that moves
  // lines; kept up to date by the edits that only add at the end.
  void BuildIndex() const;
  void InsertLine(size_t at, std::string line);
  std::vector<std::string> lines_;
  struct Index {
    std::unordered_map<std::string, size_t> sections;  // lower-case name -> header line (the first)
    std::vector<size_t> headers;                         // every header line, ascending
    std::unordered_map<std::string, size_t> keys;       // header line + '\n' + lower-case key -> line
  };
  mutable Index index_;
  mutable bool indexed_ = false;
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
