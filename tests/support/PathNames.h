#pragma once
// File names a Japanese user's folders hold, for tests that send a path through a conversion and expect
// the same bytes back.

#include <string>
#include <vector>

namespace zktest {
struct TPathName {
  const char* What;
  std::string Name;
};

inline std::vector<TPathName> PathNames() {
  std::string long250;
  for (int i = 0; i < 82; ++i) long250 += "写";  // 246 bytes
  return {
      {"UTF-8 Japanese", "写真 ファイル.jpg"},
      {"blanks", " a  b .jpg "},
      {"emoji", "😀🎌.png"},
      {"newline", "two\nlines\r.jpg"},
      {"leading dash", "-n --help.jpg"},
      {"250 bytes", long250 + ".jpg"},
      {"Shift_JIS", "\x8E\xCA\x90\x5E.jpg"},
      {"percent and hash", "100% #1?.jpg"},
  };
}
}  // namespace zktest
