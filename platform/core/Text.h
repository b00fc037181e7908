#pragma once
// Text helpers over UTF-8 strings: the class library's string routines with its rules (ASCII case
// folding for names and keys, whitespace = bytes up to blank), number conversion, and code-point work
// where a length was once counted in characters.

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Pascal.h"

// ASCII-only case mapping; other bytes (UTF-8 sequences) are kept.
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
// Case mapping of the whole Unicode text (Latin, Greek, Cyrillic, full-width letters...).
std::string AnsiUpperCase(std::string_view s);
std::string AnsiLowerCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);  // ASCII case-insensitive
int CompareText(std::string_view a, std::string_view b);

// Trim removes bytes up to and including the blank (control characters and blanks) at both ends.
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

std::string IntToStr(Int64 v);
// Val rules: optional blanks, sign, decimal digits or "$"/"0x" hex; nothing may follow. Out of 32-bit
// range is an error.
bool TryStrToInt(std::string_view s, Integer& out);
Integer StrToIntDef(std::string_view s, Integer def);
Integer StrToInt(std::string_view s);  // raises EConvertError "'s' is not a valid integer value"

bool StartsText(std::string_view prefix, std::string_view s);  // ASCII case-insensitive
bool StartsStr(std::string_view prefix, std::string_view s);
bool EndsStr(std::string_view suffix, std::string_view s);
std::string StringReplaceAll(std::string_view s, std::string_view from, std::string_view to);

// UTF-8 code points.
bool IsValidUtf8(std::string_view s);
size_t Utf8Length(std::string_view s);  // code points; an invalid byte counts as one
// The first n code points (all when n is beyond the end).
std::string Utf8Left(std::string_view s, size_t n);
std::u32string Utf8ToUtf32(std::string_view s);  // invalid bytes become U+FFFD
std::string Utf32ToUtf8(std::u32string_view s);
// Invalid sequences replaced by U+FFFD, so the result is always valid UTF-8.
std::string SanitizeUtf8(std::string_view s);

// Splits on '\n', dropping one '\r' before it; a trailing line break gives no empty last line.
std::vector<std::string> SplitLines(std::string_view text);
bool ContainsLineBreak(std::string_view s);
