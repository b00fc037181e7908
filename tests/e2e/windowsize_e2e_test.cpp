// A picture larger than the screen at 100 % and 200 %, with and without a window manager: the window
// stops at the screen plus its frame, and the scroll bars take the rest (Page Down zooms 1 % and scrolls
// 10 rows).
#include <gtest/gtest.h>
#include <signal.h>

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

// A window manager owns the manager selection of screen 0 while it runs (a dead one leaves its
// _NET_SUPPORTING_WM_CHECK property behind).
bool WindowManagerRuns() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  const bool up = XGetSelectionOwner(d, XInternAtom(d, "WM_S0", False)) != 0;
  XCloseDisplay(d);
  return up;
}

struct Case {
  bool windowManager;
  int zoom;
};

struct WindowSize : zktest::ViewerTest, ::testing::WithParamInterface<Case> {
  pid_t viewer = -1, wm = -1;
  void TearDown() override {
    if (viewer > 0) zktest::StopProcess(viewer, 10000);
    if (wm > 0) zktest::StopProcess(wm, 10000);
    zktest::WaitUntil([] { return !WindowManagerRuns(); }, 10000);
  }
};

TEST_P(WindowSize, StopsAtTheScreenAndScrollsTheRest) {
  const Case c = GetParam();
  if (c.windowManager) {
    if (!FileExists("/usr/bin/openbox")) GTEST_SKIP() << "openbox is not installed";
    wm = SpawnProcess({"/usr/bin/openbox", "--sm-disable"});
    ASSERT_GT(wm, 0);
    ASSERT_TRUE(zktest::WaitUntil(WindowManagerRuns)) << "openbox did not start";
  }
  const std::string image = files.file("big.bmp");
  WriteRowCodedBmp(image);
  ForceDirectories(SettingsDir());
  // The placement hand-over of a viewer that showed this picture at the zoom: it opens at that zoom.
  zktest::WriteFile(SettingsDir() + "Zelkor.ini",
                    "[Zelkor]\r\nCopyOpen=1\r\nCopyOpenLeft=-20\r\nCopyOpenTop=-20\r\nCopyOpenOldWidth=4000\r\n"
                    "CopyOpenOldHeight=3000\r\nCopyOpenOldZoomMode=" +
                        std::to_string(c.zoom) + "\r\nCgExtendMode=0\r\n"
                        // Window mode, with its frame; the floating button panels stay out of the picture.
                        "CgOnlyMode=0\r\nChangeButton=3\r\nSystemButton=3\r\n");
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
  if (c.windowManager) {
    EXPECT_GT(g->frameTop, 0) << "openbox put no frame around the window";
  }

  // The horizontal bar: the client's last rows show no picture, the rows above it do.
  auto shot = zktest::CaptureWindow(viewer);
  ASSERT_TRUE(shot);
  ASSERT_NE(shot->At(sx, shot->height - 1).r, -1) << "the window's bottom is off the screen: " << g->height << " + " << g->frameTop;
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
  EXPECT_TRUE(zktest::WaitUntil([&] {
    auto now = zktest::CaptureWindow(viewer);
    if (!now) return false;
    const zktest::Rgb px = now->At(sx, top);
    seen = std::to_string(px.r) + "," + std::to_string(px.g) + "," + std::to_string(px.b);
    auto r = RowAt(*now, sx, top, newColumn);
    return r && *r == 9;
  }, 15000)) << "Page Down did not zoom a step and scroll by 10; seen " << seen;
}

INSTANTIATE_TEST_SUITE_P(, WindowSize,
                         ::testing::Values(Case{false, 100}, Case{false, 200}, Case{true, 100}, Case{true, 200}),
                         [](const auto& info) {
                           return std::string(info.param.windowManager ? "Openbox" : "Bare") + "At" +
                                  std::to_string(info.param.zoom);
                         });
}  // namespace
