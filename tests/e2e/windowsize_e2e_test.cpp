// A picture larger than the screen at 100 % and 200 %, with and without a window manager: the window
// stops at the screen plus its frame (the screen alone without one), and the scroll bars take the rest
// (Page Down zooms 1 % and scrolls 10 rows). Fit to screen and back under a window manager returns to
// the same place and size every time.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <optional>

#include "platform/core/Files.h"
#include "platform/core/Process.h"
#include "tests/e2e/ViewerProcess.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {
constexpr int kW = 4000, kH = 3000;

// Each pixel names its row: green the low byte, red 16 x the high byte; blue is the column's low byte.
void WriteRowCodedBmp(const std::string& path) {
  zktest::WriteBmp24(path, kW, kH, [](int x, int y) {
    return zktest::Rgb{(y >> 8) * 16, y & 0xFF, x & 0xFF};
  });
}

// The image row shown at screen row sy of column sx, found by the column code; nullopt elsewhere.
std::optional<int> RowAt(const zktest::Screenshot& shot, int sx, int sy, int column) {
  const zktest::Rgb c = shot.At(sx, sy);
  if (c.b != (column & 0xFF) || c.r % 16 != 0 || c.r / 16 > kH / 256) return std::nullopt;
  return c.g + 256 * (c.r / 16);
}

struct Case {
  bool windowManager;
  int zoom;
  bool imageOnly = false;
};

// One viewer, and openbox when a case asks for it; both are stopped at the end.
struct ViewerWithWindowManager : zktest::ViewerTest {
  pid_t viewer = -1;
  zktest::Openbox wm;  // stopped after the viewer, as members go after TearDown
  void StartOpenbox() { ASSERT_TRUE(wm.Start()) << "openbox did not start"; }
  void TearDown() override {
    if (viewer > 0) zktest::StopProcess(viewer, 10000);
  }
};

struct WindowSize : ViewerWithWindowManager, ::testing::WithParamInterface<Case> {};

TEST_P(WindowSize, StopsAtTheScreenAndScrollsTheRest) {
  const Case c = GetParam();
  if (c.windowManager) {
    if (!FileExists("/usr/bin/openbox")) GTEST_SKIP() << "openbox is not installed";
    ASSERT_NO_FATAL_FAILURE(StartOpenbox());
  }
  const std::string image = files.file("big.bmp");
  WriteRowCodedBmp(image);
  ForceDirectories(SettingsDir());
  // The placement hand-over of a viewer that showed this picture at the zoom: it opens at that zoom.
  zktest::WriteFile(
      SettingsDir() + "Zelkor.ini",
      "[Zelkor]\r\nCopyOpen=1\r\nCopyOpenLeft=-20\r\nCopyOpenTop=-20\r\nCopyOpenOldWidth=4000\r\n"
      "CopyOpenOldHeight=3000\r\nCopyOpenOldZoomMode=" +
          std::to_string(c.zoom) +
          "\r\nCgExtendMode=0\r\n"
          // The floating button panels stay out of the picture.
          "CgOnlyMode=" +
          (c.imageOnly ? "1" : "0") + "\r\nChangeButton=3\r\nSystemButton=3\r\n");
  viewer = SpawnProcess({exe, image});
  ASSERT_GT(viewer, 0);
  const int scale = c.zoom / 100, sx = 40, column = sx / scale;
  // The first screen row of column sx that shows the picture, and the picture row it shows.
  int top = -1, shownRow = -1;
  ASSERT_TRUE(zktest::WaitUntil([&] {
    auto shot = zktest::CaptureWindow(viewer);
    if (!shot) return false;
    for (int y = 0; y + 2 * scale < shot->height; ++y)
      if (auto r = RowAt(*shot, sx, y, column); r && *r == 0) {
        top = y;
        shownRow = *r;
        return true;
      }
    return false;
  })) << "the picture never showed";
  ASSERT_EQ(shownRow, 0);

  auto g = zktest::ViewerWindowGeometry(viewer);
  ASSERT_TRUE(g);
  // The client area is no larger than the screen, so the window is no larger than the screen plus its
  // frame.
  EXPECT_LE(g->width, 1920) << "frame " << g->frameLeft << "+" << g->frameRight;
  EXPECT_LE(g->height, 1080) << "frame " << g->frameTop << "+" << g->frameBottom;
  EXPECT_GT(g->width, 1000);  // the picture is far larger: the window takes the screen
  if (c.imageOnly) {
    // No frame to allow for: the window is the screen.
    EXPECT_EQ(g->width, 1920);
    EXPECT_EQ(g->height, 1080);
  }
  if (c.windowManager) {
    EXPECT_GT(g->frameTop, 0) << "openbox put no frame around the window";
  }

  // The horizontal bar: the client's last rows show no picture, the rows above it do.
  auto shot = zktest::CaptureWindow(viewer);
  ASSERT_TRUE(shot);
  ASSERT_NE(shot->At(sx, shot->height - 1).r, -1)
      << "the window's bottom is off the screen: " << g->height << " + " << g->frameTop;
  int bar = 0;
  while (bar < shot->height && !RowAt(*shot, sx, shot->height - 1 - bar, column)) ++bar;
  EXPECT_GE(bar, 10) << "no horizontal scroll bar";
  EXPECT_LE(bar, 40) << "no picture above the bottom edge";

  // Page Down steps the zoom by 1 % (the key table), then the key-down scroll moves the vertical bar by
  // its small change of 10 image rows. The view starts Trunc(10 z) screen rows down, so its first row
  // shows image row Trunc(Trunc(10 z) / z) = 9 at z = 1.01 and at z = 2.01.
  ASSERT_TRUE(zktest::PressKey(viewer, XK_Next));
  const int newColumn = sx * 100 / (c.zoom + 1);
  std::string seen;
  EXPECT_TRUE(zktest::WaitUntil(
      [&] {
        auto now = zktest::CaptureWindow(viewer);
        if (!now) return false;
        const zktest::Rgb px = now->At(sx, top);
        seen = std::to_string(px.r) + "," + std::to_string(px.g) + "," + std::to_string(px.b);
        auto r = RowAt(*now, sx, top, newColumn);
        return r && *r == 9;
      },
      15000))
      << "Page Down did not zoom a step and scroll by 10; seen " << seen;
}

INSTANTIATE_TEST_SUITE_P(, WindowSize,
                         ::testing::Values(Case{false, 100}, Case{false, 200}, Case{true, 100},
                                           Case{true, 200}, Case{false, 100, true}),
                         [](const auto& info) {
                           return std::string(info.param.windowManager ? "Openbox" : "Bare") +
                                  (info.param.imageOnly ? "ImageOnly" : "") + "At" +
                                  std::to_string(info.param.zoom);
                         });
}  // namespace

namespace {
// Asks the window manager to maximise the process's viewer window, as its maximise button or a pager
// does.
bool AskToMaximise(pid_t pid) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  const Window w = zktest::ViewerWindowId(d, pid);
  if (w != 0) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "_NET_WM_STATE", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 1;  // add
    e.xclient.data.l[1] = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
    e.xclient.data.l[2] = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False));
    e.xclient.data.l[3] = 2;  // from a pager or the user
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(d, False);
  }
  XCloseDisplay(d);
  return w != 0;
}

std::string Describe(const std::optional<zktest::WindowGeometry>& g) {
  if (!g) return "no window";
  return std::to_string(g->width) + "x" + std::to_string(g->height) + " at " + std::to_string(g->x) + "," +
         std::to_string(g->y) + " frame " + std::to_string(g->frameLeft) + "," + std::to_string(g->frameTop) +
         (g->maximised ? " maximised" : "");
}

// The client area stands at (x, y) with that size, unframed and not maximised, for several polls in a row
// (a window that only passes the place on its way elsewhere does not count).
bool SettlesAt(pid_t pid, int x, int y, int w, int h, std::string& seen) {
  int inARow = 0;
  return zktest::WaitUntil(
      [&] {
        const auto g = zktest::ViewerWindowGeometry(pid);
        seen = Describe(g);
        const bool there = g && g->x == x && g->y == y && g->width == w && g->height == h && !g->maximised &&
                           g->frameTop == 0 && g->frameLeft == 0;
        inARow = there ? inARow + 1 : 0;
        return inARow >= 6;
      },
      20000);
}
}  // namespace

// The window manager's maximise enters fit-to-screen (image-only, the picture scaled to the screen) and
// leaves it again: every cycle ends at the same place and size, and the window manager's maximise that
// the viewer answered never stays.
TEST_F(ViewerWithWindowManager, FitAndBackUnderAWindowManagerReturnsExactly) {
  if (!FileExists("/usr/bin/openbox")) GTEST_SKIP() << "openbox is not installed";
  ASSERT_NO_FATAL_FAILURE(StartOpenbox());
  const std::string image = files.file("small.bmp");
  zktest::WriteBmp24(image, 400, 300, [](int x, int y) { return zktest::Rgb{x & 0xFF, y & 0xFF, 128}; });
  ForceDirectories(SettingsDir());
  // Placed by the hand-over at (100, 80) (20 px beyond the sender), at 100 %, in window mode.
  zktest::WriteFile(SettingsDir() + "Zelkor.ini",
                    "[Zelkor]\r\nCopyOpen=1\r\nCopyOpenLeft=80\r\nCopyOpenTop=60\r\nCopyOpenOldWidth=400\r\n"
                    "CopyOpenOldHeight=300\r\nCopyOpenOldZoomMode=100\r\nCgOnlyMode=0\r\nChangeButton=3\r\n"
                    "SystemButton=3\r\n");
  viewer = SpawnProcess({exe, image});
  ASSERT_GT(viewer, 0);
  std::string seen;
  // Framed and settled at (100, 80) (several polls in a row, as the start-up's own moves have ended).
  int inARow = 0;
  ASSERT_TRUE(zktest::WaitUntil([&] {
    const auto g = zktest::ViewerWindowGeometry(viewer);
    seen = Describe(g);
    const bool there =
        g && g->frameTop > 0 && g->x - g->frameLeft == 100 && g->y - g->frameTop == 80 && g->width == 400;
    inARow = there ? inARow + 1 : 0;
    return inARow >= 6;
  })) << "the framed window never stood at 100, 80: "
      << seen;

  // The picture fills the screen's height: 360 %.
  constexpr int kFitW = 1440, kFitH = 1080;
  for (int cycle = 1; cycle <= 4; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    ASSERT_TRUE(AskToMaximise(viewer));
    ASSERT_TRUE(SettlesAt(viewer, 0, 0, kFitW, kFitH, seen)) << "fit: " << seen;
    ASSERT_TRUE(AskToMaximise(viewer));
    // Back where the frame stood, without the frame and the menu bar (fit leaves image-only mode on).
    ASSERT_TRUE(SettlesAt(viewer, 100, 80, 400, 300, seen)) << "back: " << seen;
  }
}

namespace {
// The client area's place once it has stood still for several polls in a row, framed or not as asked
// (either when nullopt).
std::optional<std::pair<int, int>> SettledOrigin(pid_t pid, std::optional<bool> framed, std::string& seen) {
  std::optional<std::pair<int, int>> last;
  int inARow = 0;
  const bool settled = zktest::WaitUntil(
      [&] {
        const auto g = zktest::ViewerWindowGeometry(pid);
        seen = Describe(g);
        if (!g || (framed && (g->frameTop > 0) != *framed)) {
          inARow = 0;
          return false;
        }
        const std::pair<int, int> at{g->x, g->y};
        inARow = last && *last == at ? inARow + 1 : 0;
        last = at;
        return inARow >= 6;
      },
      20000);
  return settled ? last : std::nullopt;
}
}  // namespace

// Space switches between window mode and image-only mode; under a window manager the window stays where
// each mode puts it, switch after switch (the frame's outer corner is the borderless window's corner).
TEST_F(ViewerWithWindowManager, ModeSwitchesKeepTheWindowInPlace) {
  if (!FileExists("/usr/bin/openbox")) GTEST_SKIP() << "openbox is not installed";
  ASSERT_NO_FATAL_FAILURE(StartOpenbox());
  const std::string image = files.file("small.bmp");
  zktest::WriteBmp24(image, 400, 300, [](int x, int y) { return zktest::Rgb{x & 0xFF, y & 0xFF, 64}; });
  ForceDirectories(SettingsDir());
  zktest::WriteFile(
      SettingsDir() + "Zelkor.ini",
      "[Zelkor]\r\nCopyOpen=1\r\nCopyOpenLeft=280\r\nCopyOpenTop=180\r\nCopyOpenOldWidth=400\r\n"
      "CopyOpenOldHeight=300\r\nCopyOpenOldZoomMode=100\r\nCgOnlyMode=0\r\n");
  viewer = SpawnProcess({exe, image});
  ASSERT_GT(viewer, 0);
  std::string seen;
  const auto framed = SettledOrigin(viewer, true, seen);
  ASSERT_TRUE(framed) << "the framed window never settled: " << seen;
  const auto g = zktest::ViewerWindowGeometry(viewer);
  ASSERT_TRUE(g);
  const std::pair<int, int> windowMode = *framed;
  const std::pair<int, int> imageOnly{framed->first - g->frameLeft, framed->second - g->frameTop};
  ASSERT_NE(imageOnly, std::make_pair(0, 0)) << "the test needs a window away from the corner";
  for (int i = 1; i <= 20; ++i) {
    SCOPED_TRACE("switch " + std::to_string(i));
    const bool toImageOnly = i % 2 == 1;
    ASSERT_TRUE(zktest::PressKey(viewer, XK_space));
    const auto at = SettledOrigin(viewer, !toImageOnly, seen);
    ASSERT_TRUE(at) << "never settled: " << seen;
    EXPECT_EQ(*at, toImageOnly ? imageOnly : windowMode) << seen;
    if (HasFailure()) break;
  }
  // Switches quicker than the window manager maps and withdraws the window: none leaves it unmapped (a
  // press that finds no window is sent again), and it ends in the place of the mode it ends in.
  for (int i = 1; i <= 20 && !HasFailure(); ++i) {
    EXPECT_TRUE(zktest::WaitUntil([&] { return zktest::PressKey(viewer, XK_space); }, 5000))
        << "quick switch " << i << ": the window is gone";
    usleep(150 * 1000);
  }
  const auto at = SettledOrigin(viewer, std::nullopt, seen);
  ASSERT_TRUE(at) << "the window never came back: " << seen;
  const auto g2 = zktest::ViewerWindowGeometry(viewer);
  ASSERT_TRUE(g2);
  EXPECT_EQ(*at, g2->frameTop > 0 ? windowMode : imageOnly) << seen;
}
