#include "tests/e2e/ViewerProcess.h"

#include <signal.h>

#include "platform/core/Clock.h"
#include "platform/core/Files.h"

// Last: Xlib defines macros (None, Status, Bool) that clash with names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zktest {
namespace {

bool Alive(pid_t pid) { return ::kill(pid, 0) == 0; }

// The first mapped window (depth first) whose _NET_WM_PID is pid and, when a title is given, whose
// _NET_WM_NAME is that title; 0 when there is none.
Window FindWindow(Display* d, pid_t pid, const std::string& title = {}) {
  const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", True);
  if (pidAtom == 0) return 0;
  const Atom nameAtom = XInternAtom(d, "_NET_WM_NAME", True);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", True);
  auto titled = [&](Window w) {
    if (title.empty()) return true;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* name = nullptr;
    bool same = false;
    if (XGetWindowProperty(d, w, nameAtom, 0, 256, False, utf8, &type, &format, &count, &after, &name) ==
            Success &&
        name) {
      same = std::string(reinterpret_cast<char*>(name), count) == title;
      XFree(name);
    }
    return same;
  };
  Window found = 0;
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
          data && count == 1 && *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid) &&
          titled(kids[i])) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, kids[i], &a) && a.map_state == IsViewable) found = kids[i];
      }
      if (data) XFree(data);
      if (!found) walk(kids[i]);
    }
    if (kids) XFree(kids);
  };
  walk(DefaultRootWindow(d));
  return found;
}

}  // namespace

bool WaitUntil(const std::function<bool()>& done, int ms) {
  for (int waited = 0; waited < ms; waited += 50) {
    if (done()) return true;
    Sleep(50);
  }
  return done();
}

bool StopProcess(pid_t pid, int ms) {
  ::kill(pid, SIGTERM);
  if (WaitUntil([&] { return !Alive(pid); }, ms)) return true;
  ::kill(pid, SIGKILL);
  return false;
}

bool HasViewerWindow(pid_t pid) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  const bool found = FindWindow(d, pid, "Zelkor Panomorph") != 0;
  XCloseDisplay(d);
  return found;
}

std::ostream& operator<<(std::ostream& o, const Rgb& c) {
  return o << "(" << c.r << "," << c.g << "," << c.b << ")";
}

Rgb Screenshot::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return {-1, -1, -1};
  return pixels[static_cast<size_t>(y) * width + x];
}

std::optional<Screenshot> CaptureWindow(pid_t pid) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return std::nullopt;
  std::optional<Screenshot> shot;
  if (Window w = FindWindow(d, pid)) {
    XWindowAttributes a;
    XGetWindowAttributes(d, w, &a);
    if (XImage* img = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap)) {
      Screenshot s;
      s.width = a.width;
      s.height = a.height;
      s.pixels.reserve(static_cast<size_t>(a.width) * a.height);
      for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
          const unsigned long p = XGetPixel(img, x, y);
          s.pixels.push_back({static_cast<int>((p & img->red_mask) >> 16),
                              static_cast<int>((p & img->green_mask) >> 8),
                              static_cast<int>(p & img->blue_mask)});
        }
      XDestroyImage(img);
      shot = std::move(s);
    }
  }
  XCloseDisplay(d);
  return shot;
}

unsigned long ViewerWindowId(void* display, pid_t pid) {
  return FindWindow(static_cast<Display*>(display), pid);
}

void ViewerTest::SetUp() {
  exe = program.file("Zelkor");
  ASSERT_TRUE(CopyRegularFile(BinDir() + "/Zelkor", exe));
}

}  // namespace zktest
