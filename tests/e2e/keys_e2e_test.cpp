// Keys pressed in real viewers through XTest: Tab switching between three viewers, and keys while a list
// window of the tools library is open.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "platform/core/Files.h"
#include "tests/e2e/ViewerProcess.h"

namespace {
using zktest::WaitUntil;

struct KeysE2E : zktest::RunningViewersTest {
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(RunningViewersTest::SetUp());
    // The list window comes from the tools libraries beside the program.
    for (const char* lib : {"ZelkorTL3.so", "ZelkorTL4.so"})
      ASSERT_TRUE(CopyRegularFile(zktest::BinDir() + "/" + lib, program.file(lib)));
  }

  bool OnTop(pid_t top, std::initializer_list<pid_t> others) {
    for (pid_t o : others)
      if (Stacking(top) <= Stacking(o)) return false;
    return true;
  }
  int Stacking(pid_t pid) { return zktest::StackingPosition(d, pid); }
  std::pair<int, int> Position(pid_t pid) { return zktest::ViewerWindowOrigin(d, pid); }
};

TEST_F(KeysE2E, TabShowsTheFirstViewerAndShiftTabTheSecondFromTheLast) {
  zktest::WriteBmp24(files.file("a.bmp"), 80, 60, [](int, int) { return zktest::Rgb{90, 90, 90}; });
  const pid_t first = Start(files.file("a.bmp"));
  const pid_t second = Start(files.file("a.bmp"));
  const pid_t last = Start(files.file("a.bmp"));
  // Each key press raises the window it goes to first, so the one shown afterwards climbed above it.
  ASSERT_TRUE(zktest::PressKey(last, XK_Tab));
  EXPECT_TRUE(WaitUntil([&] {
    return OnTop(first, {second, last});
  })) << Stacking(first)
      << " " << Stacking(second) << " " << Stacking(last);
  ASSERT_TRUE(zktest::PressKeys(last, {XK_Shift_L, XK_Tab}));
  EXPECT_TRUE(WaitUntil([&] {
    return OnTop(second, {first, last});
  })) << Stacking(first)
      << " " << Stacking(second) << " " << Stacking(last);
}

TEST_F(KeysE2E, KeysDoNothingWhileAListWindowIsOpen) {
  zktest::WriteBmp24(files.file("a.bmp"), 80, 60, [](int, int) { return zktest::Rgb{90, 90, 90}; });
  const pid_t viewer = Start(files.file("a.bmp"));
  const auto before = Position(viewer);
  // "/" opens the chooser strip.
  ASSERT_TRUE(zktest::PressKey(viewer, XK_slash));
  const std::string list = "画像選択[";
  ASSERT_TRUE(WaitUntil([&] { return !zktest::WindowTitle(viewer, list).empty(); }));
  // Left moves the window 9 px in the default arrow mode, but not now.
  ASSERT_TRUE(zktest::PressKey(viewer, XK_Left));
  ASSERT_TRUE(zktest::PressKeyIn(viewer, list, XK_Escape));
  // Keys reach the viewer in order: once the list has gone, the Left before it has been handled (or
  // dropped).
  ASSERT_TRUE(WaitUntil([&] { return zktest::WindowTitle(viewer, list).empty(); }));
  EXPECT_EQ(Position(viewer), before);
  // The same key acts once the viewer is done with the list, a moment after its window has gone.
  const std::pair<int, int> moved{before.first - 9, before.second};
  bool acted = false;
  for (int i = 0; i < 15 && !acted; ++i) {
    ASSERT_TRUE(zktest::PressKey(viewer, XK_Left));
    acted = WaitUntil([&] { return Position(viewer) != before; }, 2000);
  }
  EXPECT_EQ(Position(viewer), moved);
}

}  // namespace
