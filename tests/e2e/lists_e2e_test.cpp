// The file list window and the chooser strip opened by real viewers: keys go to the library's windows
// through XTest, and what the viewers do afterwards is read back from X and from their files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/core/Process.h"
#include "tests/e2e/ViewerProcess.h"
// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

// A w x h BMP of one colour.
void WriteSolid(const std::string& path, int w, int h, int r, int g, int b) {
  zktest::WriteBmp24(path, w, h, [&](int, int) { return zktest::Rgb{r, g, b}; });
}

struct ListsE2E : zktest::RunningViewersTest {
  std::string images, boxes;

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(RunningViewersTest::SetUp());
    // Tool commands need both libraries beside the program.
    for (const char* lib : {"ZelkorTL3.so", "ZelkorTL4.so"})
      ASSERT_TRUE(CopyRegularFile(zktest::BinDir() + "/" + lib, program.file(lib)));
    images = files.file("images") + "/";
    ForceDirectories(images);
    boxes = files.file("boxes.log");
    ::setenv("ZK_TEST_MESSAGE_LOG", boxes.c_str(), 1);
    Clickable();
  }
  void TearDown() override {
    RunningViewersTest::TearDown();
    ::unsetenv("ZK_TEST_MESSAGE_LOG");
  }
  std::string Boxes() const { return FileExists(boxes) ? zktest::ReadFile(boxes) : ""; }
};

TEST_F(ListsE2E, DeletingTheShownFileFromTheListClosesTheViewer) {
  WriteSolid(images + "a.bmp", 40, 30, 200, 0, 0);
  WriteSolid(images + "b.bmp", 40, 30, 0, 200, 0);
  const pid_t viewer = Start(images + "a.bmp");
  Click(viewer, "N20");
  const std::string list = "画像ファイルリスト - ";
  ASSERT_TRUE(zktest::WaitUntil([&] { return !zktest::WindowTitle(viewer, list).empty(); }));
  EXPECT_EQ(zktest::WindowTitle(viewer, list), list + images + "a.bmp [40x30]");
  ASSERT_TRUE(zktest::PressKeyIn(viewer, list, XK_Delete));
  ASSERT_TRUE(zktest::WaitUntil([&] { return !zktest::WindowTitle(viewer, "ファイルの削除").empty(); }));
  ASSERT_TRUE(zktest::PressKeyIn(viewer, "ファイルの削除", XK_Return));
  // The list is built again without the file and previews the first entry.
  ASSERT_TRUE(zktest::WaitUntil(
      [&] { return zktest::WindowTitle(viewer, list) == list + images + "b.bmp [40x30]"; }));
  EXPECT_FALSE(FileExists(images + "a.bmp"));
  EXPECT_TRUE(FileExists(env.root() + "/data/Trash/files/a.bmp"));
  ASSERT_TRUE(zktest::PressKeyIn(viewer, list, XK_Escape));
  // The viewer says its file is gone and closes.
  EXPECT_TRUE(zktest::WaitUntil([&] { return ::kill(viewer, 0) != 0; }));
  EXPECT_NE(Boxes().find("このファイルは削除されています。"), std::string::npos) << Boxes();
}

TEST_F(ListsE2E, TheFileListKeepsItsSizeUnderAWindowManager) {
  zktest::Openbox wm;
  if (!wm.Start()) GTEST_SKIP() << "openbox is not there";
  WriteSolid(images + "a.bmp", 40, 30, 200, 0, 0);
  const pid_t viewer = Start(images + "a.bmp");
  const std::string list = "画像ファイルリスト - ";
  auto sizeKeys = [&] {
    TIniFile ini(SettingsDir() + "Zelkor.ini");
    return std::to_string(ini.ReadInteger("Zelkor", "FileListWidth", 0)) + " x " +
           std::to_string(ini.ReadInteger("Zelkor", "FileListHeight", 0));
  };
  std::vector<std::string> sizes;
  for (int i = 0; i < 3; ++i) {
    Click(viewer, "N20");
    ASSERT_TRUE(zktest::WaitUntil([&] { return !zktest::WindowTitle(viewer, list).empty(); })) << i;
    ASSERT_TRUE(zktest::PressKeyIn(viewer, list, XK_Escape));
    ASSERT_TRUE(zktest::WaitUntil([&] { return zktest::WindowTitle(viewer, list).empty(); })) << i;
    ASSERT_TRUE(zktest::WaitUntil([&] { return sizeKeys() != "0 x 0"; })) << i;
    sizes.push_back(sizeKeys());
    // The viewer takes the next click once it is done with this list.
    zktest::WaitUntil([] { return false; }, 1500);
  }
  EXPECT_EQ(sizes, (std::vector<std::string>(3, "700 x 540")));
}

TEST_F(ListsE2E, DuringASlideshowTheListStartsAtTheNewestPage) {
  for (int i = 0; i < 3; ++i) WriteSolid(images + "s" + std::to_string(i) + ".bmp", 32, 24, 60 * i, 0, 0);
  zktest::WriteFile(SettingsDir() + "Zelkor.ini", "[Zelkor]\r\nSlideShowTime=1\r\n");
  const pid_t viewer = Start(images + "s0.bmp");
  Click(viewer, "S1");
  // A few pages shown.
  zktest::WaitUntil([] { return false; }, 3500);
  Click(viewer, "N32");
  const std::string list = "スライドショー(";
  ASSERT_TRUE(zktest::WaitUntil([&] { return !zktest::WindowTitle(viewer, list).empty(); }));
  const std::string title = zktest::WindowTitle(viewer, list);
  // "スライドショー(n/n) - ...": the newest page of n.
  const size_t open = title.find('('), slash = title.find('/'), close = title.find(')');
  ASSERT_NE(close, std::string::npos) << title;
  EXPECT_EQ(title.substr(open + 1, slash - open - 1), title.substr(slash + 1, close - slash - 1)) << title;
  EXPECT_GE(std::stoi(title.substr(slash + 1, close - slash - 1)), 2) << title;
  ASSERT_TRUE(zktest::PressKeyIn(viewer, list, XK_Escape));
  EXPECT_TRUE(zktest::WaitUntil([&] { return zktest::WindowTitle(viewer, list).empty(); }));
  EXPECT_EQ(Boxes(), "");
}

TEST_F(ListsE2E, TwoClipboardViewersListBothImagesAndChoosingTheOtherBringsItForward) {
  WriteSolid(images + "red.bmp", 40, 30, 200, 0, 0);
  WriteSolid(images + "blue.bmp", 50, 20, 0, 0, 200);
  WriteSolid(images + "green.bmp", 30, 30, 0, 200, 0);
  const pid_t a = Start(images + "red.bmp");
  const pid_t b = Start(images + "blue.bmp");
  const pid_t c = Start(images + "green.bmp");
  // b pastes a's red, then a pastes c's green: both show clipboard images.
  Click(a, "Copy1");
  zktest::WaitUntil([] { return false; }, 500);
  Click(b, "Paste1");
  zktest::WaitUntil([] { return false; }, 500);
  Click(c, "Copy1");
  zktest::WaitUntil([] { return false; }, 500);
  Click(a, "Paste1");
  zktest::WaitUntil([] { return false; }, 500);
  Click(a, "N20");
  const std::string list = "クリップボード - 画像ファイルリスト - ";
  ASSERT_TRUE(zktest::WaitUntil([&] { return !zktest::WindowTitle(a, list).empty(); }));
  // a's own image is selected first: green, 30 x 30.
  const std::string own = zktest::WindowTitle(a, list);
  EXPECT_NE(own.find("[30x30]"), std::string::npos) << own;
  // The other entry is b's red image; choosing it brings b forward.
  for (KeySym k : {XK_Down, XK_Up}) {
    ASSERT_TRUE(zktest::PressKeyIn(a, list, k));
    if (zktest::WaitUntil([&] { return zktest::WindowTitle(a, list).find("[40x30]") != std::string::npos; },
                          3000))
      break;
  }
  ASSERT_NE(zktest::WindowTitle(a, list).find("[40x30]"), std::string::npos) << zktest::WindowTitle(a, list);
  ASSERT_TRUE(zktest::PressKeyIn(a, list, XK_Return));
  EXPECT_TRUE(zktest::WaitUntil([&] { return zktest::WindowTitle(a, list).empty(); }));
  EXPECT_TRUE(zktest::WaitUntil([&] {
    const int pa = zktest::StackingPosition(d, a), pb = zktest::StackingPosition(d, b),
              pc = zktest::StackingPosition(d, c);
    return pb > pa && pb > pc;
  }));
  EXPECT_EQ(Boxes(), "");
}

}  // namespace
