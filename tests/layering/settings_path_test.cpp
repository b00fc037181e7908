// Every key of the settings table is read through the table, so its default and correction (and each
// reader's own rule) live in one place. This walks the source tree outside common/ and fails on a direct
// ReadIniInteger/ReadIniString of section "Zelkor" whose key is a table key, or a key the scan cannot
// see (a variable or an expression could name any table key).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/Settings.h"

namespace fs = std::filesystem;

namespace {

// The arguments of the call whose opening parenthesis is at `open`, split at top-level commas.
std::vector<std::string> CallArguments(const std::string& text, size_t open) {
  std::vector<std::string> args(1);
  int depth = 0;
  for (size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      const size_t start = i;
      for (++i; i < text.size() && text[i] != c; ++i)
        if (text[i] == '\\') ++i;
      args.back() += text.substr(start, i - start + 1);
      continue;
    }
    if (c == '(') {
      if (depth++ == 0) continue;
    } else if (c == ')') {
      if (--depth == 0) break;
    } else if (c == ',' && depth == 1) {
      args.emplace_back();
      continue;
    }
    args.back() += c;
  }
  for (auto& a : args) {
    a.erase(0, a.find_first_not_of(" \t\r\n"));
    a.erase(a.find_last_not_of(" \t\r\n") + 1);
  }
  return args;
}

// Why a direct read in `text` bypasses the table, one line per offence ("" when none).
std::string Bypasses(const std::string& text) {
  static const std::regex call(R"(\bReadIni(Integer|String)\s*\()");
  static const std::regex literal(R"x(^"([^"\\]*)"$)x");
  std::string found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), call); it != std::sregex_iterator(); ++it) {
    const size_t open = static_cast<size_t>(it->position() + it->length() - 1);
    const auto args = CallArguments(text, open);
    if (args.size() < 2) continue;
    if (args[0] != "zk::kSection" && args[0] != "\"Zelkor\"") continue;
    const int line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + it->position(), '\n'));
    std::smatch m;
    if (!std::regex_match(args[1], m, literal))
      found += "line " + std::to_string(line) + ": key " + args[1] + " is not a literal\n";
    else if (FindSettingKey(m[1].str()))
      found += "line " + std::to_string(line) + ": table key " + m[1].str() + "\n";
  }
  return found;
}

TEST(SettingsPath, ScanRule) {
  struct Case {
    const char* text;
    bool bypasses;
  } cases[] = {
      {R"(x = ReadIniInteger(zk::kSection, "CtrlSMode", 1);)", true},
      {"x = ReadIniString(\n    \"Zelkor\",\n    \"DllFileName\", \"\");", true},
      {R"(x = ReadIniInteger(zk::kSection, key, def);)", true},
      {R"(x = ReadIniInteger(zk::kSection, "SlideShowRandom" + std::to_string(n) + "a", 1);)", true},
      {R"(x = ReadIniInteger(zk::kSection, "NotInTheTable", f(1, 2));)", false},
      {R"(x = ReadIniInteger("ZelkorTL", "CtrlSMode", 1);)", false},
      {R"(x = ReadSetting("CtrlSMode");)", false},
      {R"(x = ini.ReadInteger(zk::kSection, "FormHandle", 0);)", false},
  };
  for (const Case& c : cases) EXPECT_EQ(!Bypasses(c.text).empty(), c.bypasses) << c.text;
}

TEST(SettingsPath, SourceTreeReadsTableKeysThroughTheTable) {
  const char* env = std::getenv("ZK_SOURCE_DIR");
  ASSERT_NE(env, nullptr);
  const fs::path root(env);
  int files = 0;
  for (const char* layer : {"platform", "imaging", "viewer", "tools", "outside"}) {
    if (!fs::exists(root / layer)) continue;
    for (const auto& e : fs::recursive_directory_iterator(root / layer)) {
      const std::string ext = e.path().extension().string();
      if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      ++files;
      std::ifstream in(e.path());
      std::stringstream text;
      text << in.rdbuf();
      const std::string found = Bypasses(text.str());
      EXPECT_EQ(found, "") << fs::relative(e.path(), root).generic_string();
    }
  }
  EXPECT_GT(files, 0) << "no sources under " << root;
}

}  // namespace
