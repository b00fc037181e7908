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
// A 24-bit BMP of one colour.
void WriteFlatBmp(const std::string& path, int w, int h) {
  const int row = (w * 3 + 3) & ~3;
  std::string f(54 + static_cast<size_t>(row) * h, '\0');
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) f[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  f[0] = 'B', f[1] = 'M';
  put(2, static_cast<uint32_t>(f.size()), 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, static_cast<uint32_t>(w), 4);
  put(22, static_cast<uint32_t>(h), 4);
  put(26, 1, 2);
  put(28, 24, 2);
  for (size_t i = 54; i < f.size(); i += 3) f[i] = static_cast<char>(200);
  zktest::WriteFile(path, f);
}

// The top-level window of the process and its place on the screen (frame excluded).
struct Placed {
  int x = 0, y = 0, width = 0, height = 0;
};

std::optional<Placed> Place(Display* d, pid_t pid) {
  const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", True);
  std::optional<Placed> found;
  std::function<void(Window)> walk = [&](Window w) {
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return;
    for (unsigned i = 0; i < n && !found; ++i) {
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d, kids[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                             &data) == Success &&
          data && count == 1 && *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid)) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, kids[i], &a) && a.map_state == IsViewable) {
          int x = 0, y = 0;
          Window child;
          XTranslateCoordinates(d, kids[i], DefaultRootWindow(d), 0, 0, &x, &y, &child);
          found = Placed{x, y, a.width, a.height};
        }
      }
      if (data) XFree(data);
      if (!found) walk(kids[i]);
    }
    if (kids) XFree(kids);
  };
  walk(DefaultRootWindow(d));
  return found;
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
      const bool ok = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format,
                                         &count, &after, &data) == Success &&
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
  WriteFlatBmp(image, 384, 216);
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
