/*
 * Drives a running viewer from outside for end-to-end tests: it starts processes, finds their
 * windows through X11, sends keys, reads pixels and window properties, and ends the processes
 * again. A process is known by its pid, which FindWindow turns into a window. The window helpers
 * that take no display open a connection of their own and close it before they return; those that
 * take a display pointer borrow the caller's. RunningViewersTest builds on them, keeping each pid
 * it starts and stopping them all in TearDown.
 */
#include "tests/e2e/ViewerProcess.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/core/Clock.h"
#include "platform/core/Files.h"
#include "platform/core/Process.h"

// Last: Xlib defines macros (None, Status, Bool) that clash with names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "bench/support/ProcessWindow.h"

namespace zktest {
namespace {

// Signal 0 delivers nothing and only tests whether the pid exists. A child that has exited still
// counts until it is reaped.
bool Alive(pid_t pid) { return ::kill(pid, 0) == 0; }

// The first mapped window (depth first) whose _NET_WM_PID is pid and, when a title is given, whose
// _NET_WM_NAME is that title (or starts with it); 0 when there is none.
Window FindWindow(Display* d, pid_t pid, const std::string& title = {}, bool prefix = false) {
  if (title.empty()) return zkx11::FindProcessWindow(d, static_cast<unsigned long>(pid));
  const Atom nameAtom = XInternAtom(d, "_NET_WM_NAME", True);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", True);
  return zkx11::FindProcessWindow(
      d, static_cast<unsigned long>(pid), [&](Window w, const XWindowAttributes&) {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* name = nullptr;
        bool same = false;
        // The length is counted in 32-bit units, so 256 reads up to 1024 bytes of the title.
        if (XGetWindowProperty(d, w, nameAtom, 0, 256, False, utf8, &type, &format, &count, &after, &name) ==
                Success &&
            name) {
          const std::string shown(reinterpret_cast<char*>(name), count);
          same = prefix ? shown.compare(0, title.size(), title) == 0 : shown == title;
          XFree(name);
        }
        return same;
      });
}

}  // namespace

std::optional<WindowGeometry> ViewerWindowGeometry(pid_t pid) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return std::nullopt;
  std::optional<WindowGeometry> g;
  if (Window w = FindWindow(d, pid)) {
    XWindowAttributes a;
    XGetWindowAttributes(d, w, &a);
    g = WindowGeometry{};
    g->width = a.width;
    g->height = a.height;
    Window child;
    // The attributes give a position relative to the parent, which may be a window manager's
    // frame, so the origin is translated to root coordinates instead.
    XTranslateCoordinates(d, w, a.root, 0, 0, &g->x, &g->y, &child);
    const Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", True);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    // XInternAtom with True returns 0 when no client has made the atom yet, so the atom is checked
    // before it is used.
    if (extents != 0 &&
        XGetWindowProperty(d, w, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
      // Xlib hands over 32-bit items as unsigned long, whatever the size of that type, hence the
      // cast below. The order is left, right, top, bottom.
      if (count == 4 && format == 32) {
        const auto* v = reinterpret_cast<const unsigned long*>(data);
        g->frameLeft = static_cast<int>(v[0]);
        g->frameRight = static_cast<int>(v[1]);
        g->frameTop = static_cast<int>(v[2]);
        g->frameBottom = static_cast<int>(v[3]);
      }
      XFree(data);
    }
    const Atom state = XInternAtom(d, "_NET_WM_STATE", True);
    const Atom horz = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", True);
    const Atom vert = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", True);
    // Cleared so that the check after the next call cannot see the pointer freed above.
    data = nullptr;
    if (state != 0 &&
        XGetWindowProperty(d, w, state, 0, 32, False, XA_ATOM, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
      const auto* atoms = reinterpret_cast<const Atom*>(data);
      bool h = false, v = false;
      for (unsigned long i = 0; i < count; ++i) {
        h = h || (horz != 0 && atoms[i] == horz);
        v = v || (vert != 0 && atoms[i] == vert);
      }
      // Both directions are needed: a window stretched only in height has just the VERT atom and
      // does not count.
      g->maximised = h && v;
      XFree(data);
    }
  }
  XCloseDisplay(d);
  return g;
}

namespace {
// Focuses the process's window with that title (or title start) and presses and releases the key.
bool PressKeyInWindow(pid_t pid, const std::string& title, bool prefix, unsigned long keysym) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  const Window w = FindWindow(d, pid, title, prefix);
  const KeyCode code = XKeysymToKeycode(d, static_cast<KeySym>(keysym));
  // 0 stands for no window and for a symbol the keyboard has no key for; in either case nothing is
  // sent. A true result means that the events were sent, not that the viewer acted on them.
  if (w != 0 && code != 0) {
    XRaiseWindow(d, w);
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    // Waits until the server has handled the focus change, since a fake key goes to whichever
    // window has the focus at that moment.
    XSync(d, False);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XSync(d, False);
  }
  XCloseDisplay(d);
  return w != 0 && code != 0;
}
}  // namespace

// The viewer's window is the process's first one: its caption names the image, not the program.
bool PressKey(pid_t pid, unsigned long keysym) { return PressKeyInWindow(pid, {}, false, keysym); }

bool PressKeyIn(pid_t pid, const std::string& titleStart, unsigned long keysym) {
  return PressKeyInWindow(pid, titleStart, true, keysym);
}

// Gives the whole title of the window whose title begins with titleStart, or an empty string when
// there is no display or no such window.
std::string WindowTitle(pid_t pid, const std::string& titleStart) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return {};
  std::string title;
  if (const Window w = FindWindow(d, pid, titleStart, true)) {
    const Atom nameAtom = XInternAtom(d, "_NET_WM_NAME", True);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", True);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* name = nullptr;
    if (XGetWindowProperty(d, w, nameAtom, 0, 256, False, utf8, &type, &format, &count, &after, &name) ==
            Success &&
        name) {
      title.assign(reinterpret_cast<char*>(name), count);
      XFree(name);
    }
  }
  XCloseDisplay(d);
  return title;
}

bool PressKeys(pid_t pid, const std::vector<unsigned long>& keysyms) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  const Window w = FindWindow(d, pid);
  std::vector<KeyCode> codes;
  for (unsigned long k : keysyms) codes.push_back(XKeysymToKeycode(d, static_cast<KeySym>(k)));
  // All the codes are checked before the first press, so one missing key cannot leave the others
  // held down.
  const bool ok = w != 0 && std::find(codes.begin(), codes.end(), KeyCode(0)) == codes.end();
  if (ok) {
    XRaiseWindow(d, w);
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);
    for (KeyCode c : codes) XTestFakeKeyEvent(d, c, True, CurrentTime);
    XSync(d, False);
    Sleep(150);  // held as a person holds them, while the viewer reads the keyboard
    // Released in reverse order, so a modifier listed first is still down when the key after it
    // comes up.
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(d, *it, False, CurrentTime);
    XSync(d, False);
  }
  XCloseDisplay(d);
  return ok;
}

// Polls every 50 ms and asks once more when the time is up, so done runs at least once even if ms
// is 0. With ms = 100 it is called after about 0, 50 and 100 ms. Only the sleeps are counted, so a
// slow done makes the wait longer.
bool WaitUntil(const std::function<bool()>& done, int ms) {
  for (int waited = 0; waited < ms; waited += 50) {
    if (done()) return true;
    Sleep(50);
  }
  return done();
}

// True means the process ended on SIGTERM within ms. Otherwise it is sent SIGKILL and the result
// is false, without waiting for it to go.
bool StopProcess(pid_t pid, int ms) {
  ::kill(pid, SIGTERM);
  if (WaitUntil([&] { return !Alive(pid); }, ms)) return true;
  ::kill(pid, SIGKILL);
  return false;
}

bool HasViewerWindow(pid_t pid) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  const bool found = FindWindow(d, pid) != 0;
  XCloseDisplay(d);
  return found;
}

std::ostream& operator<<(std::ostream& o, const Rgb& c) {
  return o << "(" << c.r << "," << c.g << "," << c.b << ")";
}

Rgb Screenshot::At(int x, int y) const {
  // Real channels run from 0 to 255, so -1 cannot be mistaken for a colour. CaptureWindow marks
  // the pixels it could not read in the same way.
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
    // X refuses to read a window that reaches beyond the screen, so only the part on screen is read.
    int rx = 0, ry = 0;
    Window child;
    XTranslateCoordinates(d, w, a.root, 0, 0, &rx, &ry, &child);
    // The visible part in window coordinates. A window 100 wide at rx = -30 is read from x0 = 30;
    // at rx = 950 on a screen 1000 wide, x1 is min(100, 50) = 50.
    const int x0 = std::max(0, -rx), y0 = std::max(0, -ry);
    const int x1 = std::min(a.width, DisplayWidth(d, DefaultScreen(d)) - rx);
    const int y1 = std::min(a.height, DisplayHeight(d, DefaultScreen(d)) - ry);
    // A window wholly off screen leaves an empty rectangle; nothing is read and the result is
    // nullopt.
    XImage* img = x1 > x0 && y1 > y0 ? XGetImage(d, w, x0, y0, static_cast<unsigned>(x1 - x0),
                                                 static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap)
                                     : nullptr;
    if (img) {
      Screenshot s;
      // The picture has the size of the whole window even when part of it is cut off, so callers
      // can use window coordinates throughout.
      s.width = a.width;
      s.height = a.height;
      s.pixels.assign(static_cast<size_t>(a.width) * a.height, Rgb{-1, -1, -1});
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
          // The image begins at (x0, y0), so that offset is subtracted for the read but not for
          // the store. The shifts expect 8-bit channels with red from bit 16 and green from bit 8.
          const unsigned long p = XGetPixel(img, x - x0, y - y0);
          s.pixels[static_cast<size_t>(y) * a.width + x] = {static_cast<int>((p & img->red_mask) >> 16),
                                                            static_cast<int>((p & img->green_mask) >> 8),
                                                            static_cast<int>(p & img->blue_mask)};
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

std::pair<int, int> ViewerWindowOrigin(void* display, pid_t pid) {
  Display* d = static_cast<Display*>(display);
  // Both stay at -1 when the process has no window.
  int x = -1, y = -1;
  Window child;
  if (const Window w = FindWindow(d, pid))
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  return {x, y};
}

int StackingPosition(void* display, pid_t pid) {
  Display* d = static_cast<Display*>(display);
  const Window w = FindWindow(d, pid);
  Window root, parent, *kids = nullptr;
  unsigned n = 0;
  int at = -1;
  // XQueryTree lists the children from bottom to top, so a larger index is nearer the top. The
  // result stays -1 when the window is not a direct child of the root, as when a window manager
  // has put it in a frame.
  if (w != 0 && XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) {
    for (unsigned i = 0; i < n; ++i)
      if (kids[i] == w) at = static_cast<int>(i);
    XFree(kids);
  }
  return at;
}

void WriteBmp24(const std::string& path, int w, int h, const std::function<Rgb(int x, int y)>& pixel) {
  // Rows are padded to a multiple of 4 bytes: w = 3 needs 9 bytes, and (9 + 3) & ~3 gives 12.
  const int row = (w * 3 + 3) & ~3;
  std::string f(54 + static_cast<size_t>(row) * h, '\0');
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) f[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  f[0] = 'B', f[1] = 'M';
  put(2, static_cast<uint32_t>(f.size()), 4);
  // The pixels start at 54, after a file header of 14 bytes and an info header of 40. Header
  // fields left at zero include the compression, where 0 means none.
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, static_cast<uint32_t>(w), 4);
  put(22, static_cast<uint32_t>(h), 4);
  put(26, 1, 2);
  put(28, 24, 2);
  // Rows bottom up, as a BMP of positive height stores them.
  for (int y = 0; y < h; ++y) {
    char* p = f.data() + 54 + static_cast<size_t>(h - 1 - y) * row;
    for (int x = 0; x < w; ++x, p += 3) {
      const Rgb c = pixel(x, y);
      p[0] = static_cast<char>(c.b), p[1] = static_cast<char>(c.g), p[2] = static_cast<char>(c.r);
    }
  }
  WriteFile(path, f);
}

void ViewerTest::SetUp() {
  exe = program.file("Zelkor");
  ASSERT_TRUE(CopyRegularFile(BinDir() + "/Zelkor", exe));
}

void RunningViewersTest::SetUp() {
  // An ASSERT inside the base only returns from the base's SetUp, so this wrapper is needed to
  // stop here too when the copy fails.
  ASSERT_NO_FATAL_FAILURE(ViewerTest::SetUp());
  ForceDirectories(SettingsDir());
  d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
}

void RunningViewersTest::TearDown() {
  for (pid_t p : viewers) StopProcess(p, 10000);
  // TearDown runs even after a failed SetUp, so the display may never have been opened.
  if (d) XCloseDisplay(d);
  ::unsetenv("ZK_TEST_CLICK_FILE");
}

// A process gets its environment when it is started, so this has to be called before Start.
void RunningViewersTest::Clickable() { ::setenv("ZK_TEST_CLICK_FILE", files.file("click.txt").c_str(), 1); }

void RunningViewersTest::Click(pid_t pid, const std::string& id) {
  // The id has to be in the file before the signal asks for it. Waiting for the removal keeps the
  // next Click from overwriting an id not yet taken.
  WriteFile(files.file("click.txt"), id);
  ::kill(pid, SIGUSR1);
  // The viewer removes the file as it takes the click.
  EXPECT_TRUE(WaitUntil([&] { return !FileExists(files.file("click.txt")); })) << id << " not taken";
}

pid_t RunningViewersTest::Start(const std::string& image) {
  const pid_t pid = SpawnProcess({exe, image});
  // Recorded before the wait, so that TearDown stops the viewer even if its window never appears.
  // The pid is returned in that case too, with the failure noted.
  viewers.push_back(pid);
  EXPECT_TRUE(WaitUntil([&] { return ViewerWindowId(d, pid) != 0; })) << image;
  return pid;
}

namespace {
// A window manager owns the manager selection of screen 0 while it runs.
bool WindowManagerRuns() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  const bool up = XGetSelectionOwner(d, XInternAtom(d, "WM_S0", False)) != 0;
  XCloseDisplay(d);
  return up;
}
}  // namespace

// False means that openbox is not installed, did not start, or did not take the selection in time.
// In the last case pid stays set, and the destructor still stops it.
bool Openbox::Start() {
  if (::access("/usr/bin/openbox", X_OK) != 0) return false;
  pid = SpawnProcess({"/usr/bin/openbox", "--sm-disable"});
  return pid > 0 && WaitUntil(WindowManagerRuns);
}

Openbox::~Openbox() {
  if (pid <= 0) return;
  StopProcess(pid, 10000);
  // Waits for the selection to be released, so that a later WindowManagerRuns does not take the
  // old manager for a new one.
  WaitUntil([] { return !WindowManagerRuns(); }, 10000);
}

}  // namespace zktest
