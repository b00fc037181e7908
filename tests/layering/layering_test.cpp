// Dependencies point downwards only: viewer and tools over common over imaging over platform, and the
// two deliverables' own folders never include each other. This walks the source tree and fails on any
// quoted include that points up or sideways.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

namespace fs = std::filesystem;

namespace {

// Rank of a top-level folder; -1 for folders outside the layering (tests, bench, fuzz).
int Rank(const std::string& top) {
  static const std::map<std::string, int> ranks = {{"platform", 0}, {"imaging", 1}, {"common", 2},
                                                   {"viewer", 3},   {"tools", 3},   {"outside", 3}};
  auto it = ranks.find(top);
  return it == ranks.end() ? -1 : it->second;
}

std::string TopFolder(const std::string& rel) { return rel.substr(0, rel.find('/')); }

// Whether a file at `from` (relative to the source root) may include `target` (as written in quotes).
bool Allowed(const std::string& from, const std::string& target) {
  const std::string a = TopFolder(from), b = TopFolder(target);
  const int ra = Rank(a), rb = Rank(b);
  if (ra < 0 || rb < 0 || a == b) return true;
  // The codecs stay usable without a window system: the clipboard reaches them through a port.
  if (a == "imaging" && target.rfind("platform/ui/", 0) == 0) return false;
  return rb < ra;
}

TEST(Layering, Rule) {
  struct Case {
    const char* from;
    const char* target;
    bool allowed;
  } cases[] = {
      {"viewer/Unit1/Load.cpp", "platform/core/Types.h", true},
      {"viewer/main.cpp", "viewer/form/Unit1.h", true},
      {"tools/Frame.cpp", "common/Settings.h", true},
      {"common/Helpers.cpp", "imaging/GIFImage/GifImage.h", true},
      {"platform/graphics/Bitmap.cpp", "imaging/BigBitmap/DIBUtils.h", false},
      {"imaging/GIFImage/Frames.cpp", "common/Settings.h", false},
      {"imaging/GIFImage/GIFImage.cpp", "platform/ui/Clipboard.h", false},
      {"imaging/GIFImage/GIFImage.cpp", "platform/graphics/ClipboardPort.h", true},
      {"common/Helpers.cpp", "viewer/form/Unit1.h", false},
      {"tools/Frame.cpp", "viewer/form/Unit1.h", false},
      {"viewer/main.cpp", "tools/Exports.h", false},
      {"tests/viewer/x_test.cpp", "viewer/form/Unit1.h", true},
      {"platform/core/Text.cpp", "gtest/gtest.h", true},
  };
  for (const Case& c : cases) EXPECT_EQ(Allowed(c.from, c.target), c.allowed) << c.from << " -> " << c.target;
}

TEST(Layering, SourceTreeKeepsIt) {
  const char* env = std::getenv("ZK_SOURCE_DIR");
  ASSERT_NE(env, nullptr);
  const fs::path root(env);
  const std::regex include(R"(^\s*#\s*include\s*"([^"]+)\")");
  int files = 0;
  for (const char* layer : {"platform", "imaging", "common", "viewer", "tools", "outside"}) {
    if (!fs::exists(root / layer)) continue;
    for (const auto& e : fs::recursive_directory_iterator(root / layer)) {
      const std::string ext = e.path().extension().string();
      if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".c")) continue;
      ++files;
      const std::string from = fs::relative(e.path(), root).generic_string();
      std::ifstream in(e.path());
      std::string line;
      int lineNo = 0;
      std::smatch m;
      while (std::getline(in, line)) {
        ++lineNo;
        if (std::regex_search(line, m, include)) {
          EXPECT_TRUE(Allowed(from, m[1].str())) << from << ":" << lineNo << " includes " << m[1].str();
        }
      }
    }
  }
  EXPECT_GT(files, 0) << "no sources under " << root;
}

}  // namespace
