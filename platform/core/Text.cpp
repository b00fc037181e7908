/*
 * Handles UTF-8 text bytewise where ASCII rules are enough and by code point elsewhere. ASCII
 * folding and trimming leave bytes from 0x80 up alone, so multi-byte sequences survive;
 * AnsiUpperCase and AnsiLowerCase go through QString for the rest of Unicode. Validation,
 * counting, cutting and decoding share Utf8SequenceAt, which returns 0 for an invalid sequence;
 * the caller must then stop or step one byte itself, or its loop would not advance.
 */
#include "platform/core/Text.h"

#include "platform/core/PathText.h"

#include <QString>
#include <cerrno>
#include <charconv>
#include <cstring>

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return r;
}

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return r;
}

std::string AnsiUpperCase(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toUpper().toStdString();
}

std::string AnsiLowerCase(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toLower().toStdString();
}

// Folding to upper case also decides the order in CompareText: 'a' becomes 'A' (65) and sorts
// before '_' (95).
static inline char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

int CompareText(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Compared as unsigned, so bytes of multi-byte sequences sort after ASCII even where char is
    // signed.
    unsigned char x = static_cast<unsigned char>(FoldAscii(a[i]));
    unsigned char y = static_cast<unsigned char>(FoldAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  // With a common prefix the shorter text comes first: "ab" before "abc".
  return a.size() < b.size() ? -1 : 1;
}

// Without the cast, bytes from 0x80 up would be negative where char is signed and would be trimmed
// as blanks.
static inline bool IsBlankByte(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

std::string TrimLeft(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsBlankByte(s[i])) ++i;
  return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && IsBlankByte(s[n - 1])) --n;
  return std::string(s.substr(0, n));
}

std::string IntToStr(Int64 v) { return std::to_string(v); }

// Reads blanks, sign and base prefix in that order, then digits to the end. A trailing blank, a
// lone sign or a bare "$" fails, and out is written only on success.
bool TryStrToInt(std::string_view s, Integer& out) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= s.size()) return false;
  UInt64 v = 0;
  for (; i < s.size(); ++i) {
    int d;
    char c = s[i];
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    v = v * static_cast<UInt64>(base) + static_cast<UInt64>(d);
    // Testing after each digit keeps v below 2^32 before the next multiplication, so the 64-bit
    // value cannot overflow however long the text is.
    if (v > 0xFFFFFFFFull) return false;
  }
  Int64 r;
  if (base == 16) {
    // Hex text names the bit pattern, as Val does: $FFFFFFFF is -1.
    r = static_cast<Int64>(static_cast<Integer>(static_cast<Cardinal>(v)));
    // The sign applies after the bit pattern is read: "-$10" gives -16.
    if (neg) r = -r;
  } else {
    r = neg ? -static_cast<Int64>(v) : static_cast<Int64>(v);
    // The sign is applied in 64 bits before the range test, so "-2147483648" passes and
    // "2147483648" fails.
    if (r < INT32_MIN || r > INT32_MAX) return false;
  }
  out = static_cast<Integer>(r);
  return true;
}

Integer StrToIntDef(std::string_view s, Integer def) {
  Integer v;
  return TryStrToInt(s, v) ? v : def;
}

Integer StrToInt(std::string_view s) {
  Integer v;
  if (!TryStrToInt(s, v)) throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
  return v;
}

bool StartsText(std::string_view prefix, std::string_view s) {
  return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}
// substr stops at the end of s, so an s shorter than the prefix simply compares unequal.
bool StartsStr(std::string_view prefix, std::string_view s) { return s.substr(0, prefix.size()) == prefix; }
bool EndsStr(std::string_view suffix, std::string_view s) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string StringReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  // An empty pattern matches everywhere without advancing, so the loop would never end.
  if (from.empty()) return std::string(s);
  std::string r;
  size_t pos = 0;
  for (;;) {
    size_t f = s.find(from, pos);
    if (f == std::string_view::npos) break;
    r.append(s.substr(pos, f - pos));
    r.append(to);
    // The search resumes behind the match in the source, so inserted text is not searched again:
    // "aaa" with "aa" replaced by "b" gives "ba".
    pos = f + from.size();
  }
  r.append(s.substr(pos));
  return r;
}

// Decodes one code point at s[i]; returns its length, or 0 for an invalid sequence.
size_t Utf8SequenceAt(std::string_view s, size_t i, char32_t& cp) {
  // The caller must pass i below s.size().
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  size_t len;
  char32_t min;
  if ((c & 0xE0) == 0xC0) {
    len = 2;
    cp = c & 0x1F;
    // min is the smallest value that needs this length. It rejects overlong forms: C0 80 decodes
    // to 0, below 0x80.
    min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3;
    cp = c & 0x0F;
    min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4;
    cp = c & 0x07;
    min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC. After a
    // failure cp may hold a partial value and must not be used.
    cp = (cp << 6) | (d & 0x3F);
  }
  // Surrogates are refused because UTF-8 does not encode them.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

bool IsValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    char32_t cp;
    size_t n = Utf8SequenceAt(s, i, cp);
    if (!n) return false;
    i += n;
  }
  return true;
}

size_t Utf8Length(std::string_view s) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); ++count) {
    char32_t cp;
    size_t n = Utf8SequenceAt(s, i, cp);
    // Invalid bytes count singly, the same step as in Utf8Left, so lengths and cuts agree.
    i += n ? n : 1;
  }
  return count;
}

std::string Utf8Left(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t k = 0; k < n && i < s.size(); ++k) {
    char32_t cp;
    size_t len = Utf8SequenceAt(s, i, cp);
    i += len ? len : 1;
  }
  // i stands on a sequence boundary, so a valid character is not split.
  return std::string(s.substr(0, i));
}

std::u32string Utf8ToUtf32(std::string_view s) {
  std::u32string r;
  for (size_t i = 0; i < s.size();) {
    char32_t cp;
    size_t n = Utf8SequenceAt(s, i, cp);
    if (!n) {
      // Each invalid byte gets its own replacement: a cut-off E2 82 gives two.
      cp = 0xFFFD;
      n = 1;
    }
    r.push_back(cp);
    i += n;
  }
  return r;
}

std::string Utf32ToUtf8(std::u32string_view s) {
  std::string r;
  for (char32_t cp : s) {
    // Values UTF-8 cannot carry are replaced first, so the branches below produce valid output.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
      r.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      r.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      r.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      // The reverse of Utf8SequenceAt: 0x20AC splits into E2 82 AC.
      r.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      r.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      r.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      r.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      r.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      r.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      r.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return r;
}

std::string SanitizeUtf8(std::string_view s) {
  if (IsValidUtf8(s)) return std::string(s);
  return Utf32ToUtf8(Utf8ToUtf32(s));
}

std::string EscapeInvalidUtf8(std::string_view s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t cp;
    const size_t n = Utf8SequenceAt(s, i, cp);
    if (n) {
      r.append(s.substr(i, n));
      i += n;
      continue;
    }
    // A bad byte FF is written as the four characters \xFF; valid text, backslashes included,
    // passes unchanged.
    const auto b = static_cast<unsigned char>(s[i++]);
    r += "\\x";
    r += kHex[b >> 4];
    r += kHex[b & 15];
  }
  return r;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    size_t e = end;
    // Drops a single CR: "a\r\r\n" keeps one. A CR without LF does not split here, unlike in
    // TStringList::SetText.
    if (e > pos && text[e - 1] == '\r') --e;
    lines.emplace_back(text.substr(pos, e - pos));
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return lines;
}

bool ContainsLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }
