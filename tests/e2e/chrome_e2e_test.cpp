// The viewer under a real window manager: image-only mode is a frameless window without a menu bar.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include "platform/core/Files.h"
#include "platform/core/Process.h"
#include "tests/e2e/ViewerProcess.h"

// Last: X11's macros (None, Bool) would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {
// The top-level window of the process and its place on the screen (frame excluded).
struct Placed {
  int x = 0, y = 0, width = 0, height = 0;
};

std::optional<Placed> Place(Display* d, pid_t pid) {
  const Window w = zktest::ViewerWindowId(d, pid);
  XWindowAttributes a;
  if (!w || !XGetWindowAttributes(d, w, &a)) return std::nullopt;
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  return Placed{x, y, a.width, a.height};
}

void Click(Display* d, int x, int y) {
  XTestFakeMotionEvent(d, -1, x, y, 0);
  XTestFakeButtonEvent(d, 1, True, 0);
  XTestFakeButtonEvent(d, 1, False, 30);
  XFlush(d);
}

struct WindowManagerE2E : zktest::ViewerTest {
  pid_t wm = -1, viewer = -1;
  Display* d = nullptr;
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ViewerTest::SetUp());
    if (::access("/usr/bin/openbox", X_OK) != 0) GTEST_SKIP() << "openbox is not installed";
    d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    wm = SpawnProcess({"/usr/bin/openbox", "--sm-disable"});
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    ASSERT_TRUE(zktest::WaitUntil([&] {
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char* data = nullptr;
      const bool ok = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type,
                                         &format, &count, &after, &data) == Success &&
                      count == 1;
      if (data) XFree(data);
      return ok;
    })) << "the window manager did not start";
  }
  void TearDown() override {
    if (viewer > 0) zktest::StopProcess(viewer, 10000);
    if (wm > 0) zktest::StopProcess(wm, 10000);
    if (d) XCloseDisplay(d);
  }
};

TEST_F(WindowManagerE2E, FitToScreenInImageOnlyModeFillsTheMonitorWithoutFrameOrMenu) {
  ForceDirectories(SettingsDir());
  // The own title-bar buttons always at the top edge.
  zktest::WriteFile(SettingsDir() + "Zelkor.ini", "[Zelkor]\r\nSystemButton=1\r\n");
  const std::string image = files.file("flat.bmp");
  zktest::WriteBmp24(image, 384, 216, [](int, int) { return zktest::Rgb{200, 200, 200}; });
  viewer = SpawnProcess({exe, image});
  std::optional<Placed> p;
  ASSERT_TRUE(zktest::WaitUntil([&] { return (p = Place(d, viewer)).has_value(); })) << "no viewer window";
  EXPECT_EQ(p->width, 384);
  // The maximise button: the middle one of the three at the top right.
  Click(d, p->x + p->width - 51, p->y + 17);
  ASSERT_TRUE(zktest::WaitUntil([&] {
    p = Place(d, viewer);
    return p && p->width == 1920 && p->height == 1080;
  })) << (p ? std::to_string(p->x) + "," + std::to_string(p->y) + " " + std::to_string(p->width) + "x" +
                  std::to_string(p->height)
            : "gone");
  EXPECT_EQ(p->x, 0);
  EXPECT_EQ(p->y, 0);
}
}  // namespace
