#pragma once
// A path as a settings value. A value cannot hold a line break, and the settings file trims blanks and
// quotes from a value's ends: such a path is written as its file URL (percent-encoded bytes) instead,
// which no plain path resembles, and read back to the same bytes. Any other path is written as it
// stands. The keys of section "Zelkor" that hold a path (DllFileName) go through these in
// WriteIniString, WriteIniValues and ReadSettingText.

#include <string>
#include <string_view>

std::string PathSettingValue(std::string_view path);
std::string PathFromSettingValue(std::string_view value);
