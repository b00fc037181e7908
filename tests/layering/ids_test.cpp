// Menu items and controls are named in the viewer's code only through the constants of
// viewer/form/Ids.h, so the compiler checks every id. This walks viewer/ and fails on a string literal
// that is one of those ids, or looks like a menu id ("N49", "Z3_N81", "MM2_N41"), outside that header.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The ids the header declares; each constant's value must be its own name.
std::set<std::string> DeclaredIds(const std::string& header, std::string& mismatches) {
  static const std::regex constant(R"x(\b(?:TMenuId|TControlId)\s+(\w+)\s*\{\s*"([^"]*)"\s*\})x");
  std::set<std::string> ids;
  for (auto it = std::sregex_iterator(header.begin(), header.end(), constant); it != std::sregex_iterator();
       ++it) {
    if ((*it)[1] != (*it)[2]) mismatches += (*it)[1].str() + " holds \"" + (*it)[2].str() + "\"\n";
    ids.insert((*it)[2]);
  }
  return ids;
}

bool LooksLikeMenuId(const std::string& s) {
  static const std::regex shape(R"(N[0-9]\w*|Z[0-9]_N\w*|MM2_\w+)");
  return std::regex_match(s, shape);
}

// One line per string literal in `text` that is an id, comments and character literals skipped.
std::string IdLiterals(const std::string& text, const std::set<std::string>& ids) {
  std::string found;
  int line = 1;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
    } else if (text.compare(i, 2, "//") == 0) {
      while (i + 1 < text.size() && text[i + 1] != '\n') ++i;
    } else if (text.compare(i, 2, "/*") == 0) {
      const size_t end = text.find("*/", i + 2);
      const size_t stop = end == std::string::npos ? text.size() : end + 2;
      for (; i < stop; ++i)
        if (text[i] == '\n') ++line;
      --i;
    } else if (c == '"' || c == '\'') {
      std::string value;
      for (++i; i < text.size() && text[i] != c && text[i] != '\n'; ++i) {
        if (text[i] == '\\') value += text[i++];
        value += text[i];
      }
      if (c == '"' && (ids.count(value) || LooksLikeMenuId(value)))
        found += "line " + std::to_string(line) + ": \"" + value + "\"\n";
    }
  }
  return found;
}

TEST(Ids, ScanRule) {
  const std::set<std::string> ids = {"Save1", "PanelSystem", "N49"};
  struct Case {
    const char* text;
    bool found;
  } cases[] = {
      {R"(Item("Save1")->Click();)", true},
      {R"(SetControlVisible("PanelSystem", false);)", true},
      {R"(for (const char* id : {"A", "N49"}) {})", true},
      {R"(x = "N4001";)", true},  // shaped like a menu id though the header lacks it
      {R"(x = "Z3_N81";)", true},
      {R"(x = "MM2_Zoom";)", true},
      {R"(Item(mi::Save1)->Click();)", false},
      {R"(// the old code said Item("Save1"))", false},
      {"/* \"N49\"\n */ x = 1;", false},
      {R"(SetCaption("上書き保存");)", false},
      {R"(x = "Save12"; y = "N"; z = "NoImage";)", false},
      {R"(x = "\"Save1\"";)", false},
      {R"(c = '"'; x = "ok";)", false},
  };
  for (const Case& c : cases) EXPECT_EQ(!IdLiterals(c.text, ids).empty(), c.found) << c.text;
  EXPECT_EQ(IdLiterals("a\n/*\n*/\nItem(\"N49\");", ids), "line 4: \"N49\"\n");
}

TEST(Ids, ViewerNamesItemsAndControlsOnlyThroughTheConstants) {
  const char* env = std::getenv("ZK_SOURCE_DIR");
  ASSERT_NE(env, nullptr);
  const fs::path root(env);
  const fs::path header = root / "viewer/form/Ids.h";
  ASSERT_TRUE(fs::exists(header)) << header;
  std::string mismatches;
  const std::set<std::string> ids = DeclaredIds(ReadText(header), mismatches);
  EXPECT_EQ(mismatches, "");
  ASSERT_GT(ids.size(), 200u);
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(root / "viewer")) {
    const std::string ext = e.path().extension().string();
    if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h") || e.path() == header) continue;
    ++files;
    EXPECT_EQ(IdLiterals(ReadText(e.path()), ids), "") << fs::relative(e.path(), root).generic_string();
  }
  EXPECT_GT(files, 0);
}

}  // namespace
