// The mouse on a real X server, driven through XTest as a hand drives it: the picture moves the window,
// the range frame, double clicks, the held middle button, and the wheel lock of the viewers and of the
// whole desktop against a client of our own.
//
// The viewer reads held buttons and keys from the server as it handles each event, so a button or key
// stays down until what it does can be seen.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/core/Clock.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/core/Process.h"
#include "tests/e2e/ViewerProcess.h"

// Last: Xlib defines macros (None, Status, Bool) that clash with names above.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "bench/support/ProcessWindow.h"

namespace {
using zktest::WaitUntil;

constexpr zktest::Rgb kGrey{200, 200, 200};

struct Point {
  int x = 0, y = 0;
};

// The screen position of the process's window (its client area's top left).
std::optional<Point> Origin(Display* d, pid_t pid) {
  const Window w = zktest::ViewerWindowId(d, pid);
  if (!w) return std::nullopt;
  Point p;
  Window child;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &p.x, &p.y, &child);
  return p;
}

void MoveTo(Display* d, int x, int y) {
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  XSync(d, False);
}
void Button(Display* d, unsigned button, bool down) {
  XTestFakeButtonEvent(d, button, down ? True : False, CurrentTime);
  XSync(d, False);
}
void Key(Display* d, KeySym k, bool down) {
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), down ? True : False, CurrentTime);
  XSync(d, False);
}
// One notch: 4 turns up, 5 down.
void Notch(Display* d, unsigned button) {
  Button(d, button, true);
  Button(d, button, false);
}

// The left button goes down at from and moves to `to` in a few steps; it is released once done() holds
// (or after the deadline): until then the viewer may still be handling the moves. Meanwhile the hand
// trembles by a pixel and back, as a hand does: a window manager that took the move over late has moves
// to follow.
bool DragUntil(Display* d, Point from, Point to, const std::function<bool()>& done) {
  MoveTo(d, from.x, from.y);
  Button(d, 1, true);
  for (int i = 1; i <= 4; ++i) MoveTo(d, from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4);
  const bool ok = WaitUntil([&] {
    MoveTo(d, to.x + 1, to.y);
    MoveTo(d, to.x, to.y);
    return done();
  });
  Button(d, 1, false);
  return ok;
}

// A double click at a hand's pace, whose second press stays down until done() holds. Sent faster, while
// the window manager's click-to-focus grab holds the pointer frozen, the release and the second press were
// lost under openbox.
bool DoubleClickUntil(Display* d, Point at, const std::function<bool()>& done) {
  MoveTo(d, at.x, at.y);
  Button(d, 1, true);
  Sleep(50);
  Button(d, 1, false);
  Sleep(50);
  Button(d, 1, true);
  const bool ok = WaitUntil(done);
  Button(d, 1, false);
  return ok;
}

// The bounding box of the window's pixels of colour c; width 0 when there are none.
struct Box {
  int left = 0, top = 0, width = 0, height = 0;
};
Box PixelsOf(const zktest::Screenshot& s, zktest::Rgb c) {
  int l = s.width, t = s.height, r = -1, b = -1;
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x)
      if (s.At(x, y) == c) {
        l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
      }
  return r < 0 ? Box{} : Box{l, t, r - l + 1, b - t + 1};
}

struct MouseE2E : zktest::RunningViewersTest {
  std::string image;

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(RunningViewersTest::SetUp());
    // The library list opens from the tools library beside the program.
    for (const char* lib : {"ZelkorTL3.so", "ZelkorTL4.so"})
      ASSERT_TRUE(CopyRegularFile(zktest::BinDir() + "/" + lib, program.file(lib)));
    ::setenv("ZK_TEST_MESSAGE_LOG", files.file("boxes.log").c_str(), 1);
    Clickable();
    image = files.file("grey.bmp");
    zktest::WriteBmp24(image, 400, 300, [](int, int) { return kGrey; });
  }
  void TearDown() override {
    RunningViewersTest::TearDown();
    ::unsetenv("ZK_TEST_MESSAGE_LOG");
  }
  void Settings(const std::string& lines) {
    zktest::WriteFile(SettingsDir() + "Zelkor.ini", "[Zelkor]\r\n" + lines);
  }
  Integer Setting(const char* key, Integer def) const {
    return TIniFile(SettingsDir() + "Zelkor.ini").ReadInteger("Zelkor", key, def);
  }
  std::string Title(pid_t pid) const { return zktest::WindowTitle(pid, ""); }
  // The viewer has switched to the window mode (0 window, 1 image only) and shows its window again.
  bool Shows(pid_t pid, Integer mode) {
    return Setting("CgOnlyMode", -1) == mode && Origin(d, pid).has_value();
  }
  // A point of the window, counted from its client area's top left.
  Point At(pid_t pid, int x, int y) {
    const std::optional<Point> o = Origin(d, pid);
    EXPECT_TRUE(o.has_value());
    return o ? Point{o->x + x, o->y + y} : Point{};
  }
  // A left drag of (100, 40) from inside the picture moves the window by exactly that.
  void ExpectPictureDragMovesTheWindow(pid_t viewer) {
    const Point before = At(viewer, 0, 0);
    const Point press = At(viewer, 150, 150);
    std::optional<Point> now;
    EXPECT_TRUE(DragUntil(d, press, {press.x + 100, press.y + 40}, [&] {
      now = Origin(d, viewer);
      return now && now->x == before.x + 100 && now->y == before.y + 40;
    })) << (now ? std::to_string(now->x - before.x) + "," + std::to_string(now->y - before.y) : "gone");
  }
};

TEST_F(MouseE2E, PictureMovesTheWindowRangeFrameDrawsAndDoubleClickSwitchesTheMode) {
  Settings("CgOnlyMode=1\r\n");
  const pid_t viewer = Start(image);
  ASSERT_TRUE(WaitUntil([&] { return Title(viewer).find("grey.bmp") == 0; })) << Title(viewer);
  // Image-only mode: the picture is the window's caption.
  ExpectPictureDragMovesTheWindow(viewer);

  // With the range of image-only mode on, the same drag draws the frame, whose outline inverts the picture.
  Click(viewer, "Range2");
  const zktest::Rgb inverted{255 - kGrey.r, 255 - kGrey.g, 255 - kGrey.b};
  Box frame;
  auto framed = [&] {
    const auto shot = zktest::CaptureWindow(viewer);
    frame = shot ? PixelsOf(*shot, inverted) : Box{};
    return frame.width >= 120 && frame.height >= 90;
  };
  ASSERT_TRUE(DragUntil(d, At(viewer, 100, 80), At(viewer, 220, 170), framed))
      << frame.left << "," << frame.top << " " << frame.width << "x" << frame.height;
  // After the release the frame stays where it was drawn, an outline around unchanged picture.
  ASSERT_TRUE(WaitUntil(framed));
  EXPECT_EQ(frame.left, 100);
  EXPECT_EQ(frame.top, 80);
  EXPECT_EQ(frame.width, 121);
  EXPECT_EQ(frame.height, 91);
  const auto shot = zktest::CaptureWindow(viewer);
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->At(160, 125), kGrey);
  EXPECT_EQ(shot->At(100, 125), inverted);
  EXPECT_EQ(shot->At(160, 170), inverted);
  Click(viewer, "Range2");  // off again: the frame goes
  ASSERT_TRUE(WaitUntil([&] {
    const auto s = zktest::CaptureWindow(viewer);
    return s && PixelsOf(*s, inverted).width == 0;
  }));

  // A double click on the picture switches to window mode and, on the picture there, back.
  EXPECT_TRUE(DoubleClickUntil(d, At(viewer, 150, 150), [&] { return Shows(viewer, 0); }));
  EXPECT_TRUE(DoubleClickUntil(d, At(viewer, 150, 150), [&] { return Shows(viewer, 1); }));
}

// The same under a window manager, which moves the window itself when asked to.
struct MouseUnderWindowManagerE2E : MouseE2E {
  pid_t wm = -1;
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(MouseE2E::SetUp());
    if (::access("/usr/bin/openbox", X_OK) != 0) GTEST_SKIP() << "openbox is not installed";
    wm = SpawnProcess({"/usr/bin/openbox", "--sm-disable"});
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    ASSERT_TRUE(WaitUntil([&] {
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char* data = nullptr;
      const bool ok = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, AnyPropertyType, &type,
                                         &format, &count, &after, &data) == Success &&
                      count == 1;
      if (data) XFree(data);
      return ok;
    })) << "the window manager did not start";
  }
  void TearDown() override {
    MouseE2E::TearDown();
    if (wm > 0) zktest::StopProcess(wm, 10000);
  }
};

TEST_F(MouseUnderWindowManagerE2E, PictureMovesTheWindowAndDoubleClickSwitchesTheMode) {
  Settings("CgOnlyMode=1\r\n");
  const pid_t viewer = Start(image);
  ASSERT_TRUE(WaitUntil([&] { return Title(viewer).find("grey.bmp") == 0; })) << Title(viewer);
  ExpectPictureDragMovesTheWindow(viewer);
  EXPECT_TRUE(DoubleClickUntil(d, At(viewer, 150, 150), [&] { return Shows(viewer, 0); }));
  EXPECT_TRUE(DoubleClickUntil(d, At(viewer, 150, 150), [&] { return Shows(viewer, 1); }));
}

// Clicks as quick as a touchpad's tap or a busy machine gives them: the button is up again before the
// viewer handles the press. In image-only mode a right click opens the menu and a double click switches
// to window mode.
TEST_F(MouseUnderWindowManagerE2E, QuickClicksCountInImageOnlyMode) {
  Settings("CgOnlyMode=1\r\n");
  const pid_t viewer = Start(image);
  ASSERT_TRUE(WaitUntil([&] { return Title(viewer).find("grey.bmp") == 0; })) << Title(viewer);
  // The viewer's popup menu: a window of its own the window manager does not frame.
  auto menuShown = [&] {
    return zkx11::FindProcessWindow(
               d, static_cast<unsigned long>(viewer),
               [](Window, const XWindowAttributes& a) { return a.override_redirect == True; }) != 0;
  };
  const Point centre = At(viewer, 200, 150);
  MoveTo(d, centre.x, centre.y);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE("right click " + std::to_string(i + 1));
    Button(d, 3, true);
    Button(d, 3, false);
    ASSERT_TRUE(WaitUntil(menuShown, 5000)) << "no menu";
    Key(d, XK_Escape, true);
    Key(d, XK_Escape, false);
    ASSERT_TRUE(WaitUntil([&] { return !menuShown(); }));
  }
  Button(d, 1, true);
  Button(d, 1, false);
  Sleep(60);
  Button(d, 1, true);
  Button(d, 1, false);
  EXPECT_TRUE(WaitUntil([&] { return Shows(viewer, 0); }, 5000)) << "the double click switched nothing";
}

TEST_F(MouseE2E, HeldMiddleButtonOpensTheListAndAShortPressOpensNothing) {
  // The longest wait (19 steps of 30 ms; the steps of each setting are counted with a clock of our own
  // in the form's tests): a release after 60 ms comes well before it.
  Settings("CgOnlyMode=1\r\nMouseWheelClickWait=3\r\n");
  const pid_t viewer = Start(image);
  ASSERT_TRUE(WaitUntil([&] { return Title(viewer).find("grey.bmp") == 0; })) << Title(viewer);
  // Without Shift the middle button opens the image chooser, titled "読込中…" while it reads the folder.
  auto chooser = [&] {
    for (const char* t : {"画像選択", "読込中"})
      if (!zktest::WindowTitle(viewer, t).empty()) return std::string(t);
    return std::string();
  };
  const Point centre = At(viewer, 200, 150);
  MoveTo(d, centre.x, centre.y);
  Button(d, 2, true);
  Sleep(60);
  Button(d, 2, false);
  // A wheel notch after it: once it has zoomed, the press before it has been handled.
  Notch(d, 5);
  ASSERT_TRUE(WaitUntil([&] { return Title(viewer).find("101%") != std::string::npos; })) << Title(viewer);
  EXPECT_EQ(chooser(), "");

  Button(d, 2, true);
  const bool opened = WaitUntil([&] { return chooser() == "画像選択"; });
  Button(d, 2, false);
  ASSERT_TRUE(opened);
  ASSERT_TRUE(zktest::PressKeyIn(viewer, "画像選択", XK_Escape));
  EXPECT_TRUE(WaitUntil([&] { return chooser().empty(); }));
}

// Two windows of a program of our own under the pointer in turn: one takes core button events, the other
// XInput 2 ones.
struct WheelClient {
  Display* c = nullptr;
  int xi = -1;  // the XInput extension's opcode
  Window core = 0, xi2 = 0;
  static constexpr int kLeft = 1500, kTop = 700, kSide = 120;

  WheelClient() {
    c = XOpenDisplay(nullptr);
    if (!c) return;
    int event, error, major = 2, minor = 2;
    if (!XQueryExtension(c, "XInputExtension", &xi, &event, &error) ||
        XIQueryVersion(c, &major, &minor) != Success)
      xi = -1;
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.event_mask = ButtonPressMask;
    auto make = [&](int left, long mask) {
      a.event_mask = mask;
      const Window w = XCreateWindow(c, DefaultRootWindow(c), left, kTop, kSide, kSide, 0, CopyFromParent,
                                     InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask, &a);
      XMapRaised(c, w);
      return w;
    };
    core = make(kLeft, ButtonPressMask);
    xi2 = make(kLeft + kSide + 20, 0);
    if (xi >= 0) {
      unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
      XISetMask(bits, XI_ButtonPress);
      XIEventMask m{XIAllMasterDevices, sizeof bits, bits};
      XISelectEvents(c, xi2, &m, 1);
    }
    XSync(c, False);
  }
  ~WheelClient() {
    if (c) XCloseDisplay(c);
  }
  bool Mapped() const {
    XWindowAttributes a;
    return c && XGetWindowAttributes(c, core, &a) && a.map_state == IsViewable &&
           XGetWindowAttributes(c, xi2, &a) && a.map_state == IsViewable;
  }
  // Turns the wheel (button 4 or 5) once over the window, with Shift held or not, and counts the presses of
  // that button the window got. The server hands test input on at once, so after a round trip of ours
  // whatever the window was given is in our queue.
  int Turn(Display* d, Window w, unsigned button, bool shift) {
    const int left = w == core ? kLeft : kLeft + kSide + 20;
    MoveTo(d, left + kSide / 2, kTop + kSide / 2);
    if (shift) Key(d, XK_Shift_L, true);
    Notch(d, button);
    if (shift) Key(d, XK_Shift_L, false);
    XSync(c, False);
    int got = 0;
    while (XPending(c)) {
      XEvent e;
      XNextEvent(c, &e);
      if (e.type == ButtonPress && e.xbutton.window == w && e.xbutton.button == button) ++got;
      if (e.type == GenericEvent && e.xcookie.extension == xi && XGetEventData(c, &e.xcookie)) {
        const auto* ev = static_cast<const XIDeviceEvent*>(e.xcookie.data);
        if (e.xcookie.evtype == XI_ButtonPress && ev->event == w && ev->detail == static_cast<int>(button))
          ++got;
        XFreeEventData(c, &e.xcookie);
      }
    }
    return got;
  }
  // Whether both windows get neither wheel button without Shift.
  bool Locked(Display* d) {
    int got = 0;
    for (Window w : {core, xi2})
      for (unsigned b : {4u, 5u}) got += Turn(d, w, b, false);
    return got == 0;
  }
  // Whether both windows get both wheel buttons (with Shift held or not).
  bool GetsAll(Display* d, bool shift) {
    int got = 0;
    for (Window w : {core, xi2})
      for (unsigned b : {4u, 5u}) got += Turn(d, w, b, shift);
    return got == 4;
  }
};

TEST_F(MouseE2E, ViewerWheelLockIgnoresTheWheelExceptWithShiftAndLeavesOtherProgramsAlone) {
  Settings("CgOnlyMode=1\r\nWheelRotationLockAll=0\r\n");
  const pid_t viewer = Start(image);
  ASSERT_TRUE(WaitUntil([&] { return Title(viewer).find("grey.bmp") == 0; })) << Title(viewer);
  Click(viewer, "N51");
  ASSERT_TRUE(WaitUntil([&] { return Setting("WheelRotationLock", 0) == 1; }));
  WheelClient client;
  ASSERT_TRUE(WaitUntil([&] { return client.Mapped(); }));
  EXPECT_TRUE(client.GetsAll(d, false));

  const Point centre = At(viewer, 200, 150);
  MoveTo(d, centre.x, centre.y);
  Notch(d, 5);
  // Nothing shows that a notch was dropped: it had zoomed in by now.
  EXPECT_FALSE(WaitUntil([&] { return Title(viewer).find('%') != std::string::npos; }, 1500))
      << Title(viewer);
  // With Shift the notch goes through, a step to the next preset zoom from 100 %.
  Key(d, XK_Shift_L, true);
  Notch(d, 5);
  const bool zoomed = WaitUntil([&] { return Title(viewer).find('%') != std::string::npos; });
  Key(d, XK_Shift_L, false);
  ASSERT_TRUE(zoomed);
  EXPECT_NE(Title(viewer).find("：150%"), std::string::npos) << Title(viewer);
}

TEST_F(MouseE2E, DesktopWheelLockTakesTheWheelFromOtherProgramsAndOutlivesTheViewerHoldingIt) {
  Settings("CgOnlyMode=1\r\nWheelRotationLockAll=1\r\n");
  WheelClient client;
  ASSERT_TRUE(WaitUntil([&] { return client.Mapped(); }));
  ASSERT_GE(client.xi, 0) << "no XInput 2";
  const pid_t first = Start(image);
  Click(first, "N51");
  ASSERT_TRUE(WaitUntil([&] { return client.Locked(d); }, 10000));
  EXPECT_TRUE(client.GetsAll(d, true));  // Shift + wheel goes through

  // A second viewer finds the grab taken and keeps trying. Nothing outside shows its tries: three of its
  // 500 ms refresh ticks are given to it, so the takeover below is a retry and not a first try.
  const pid_t second = Start(image);
  ASSERT_TRUE(WaitUntil([&] { return Title(second).find("grey.bmp") == 0; })) << Title(second);
  Sleep(1500);
  EXPECT_TRUE(client.Locked(d));
  // Held still, it cannot take the grab over when the first one dies: then the wheel is free...
  ::kill(second, SIGSTOP);
  ::kill(first, SIGKILL);
  EXPECT_TRUE(WaitUntil([&] { return client.GetsAll(d, false); }, 10000));
  // ...until it runs again and takes it at its next try.
  ::kill(second, SIGCONT);
  EXPECT_TRUE(WaitUntil([&] { return client.Locked(d); }, 10000));
  EXPECT_TRUE(client.GetsAll(d, true));

  // Unlocked, the wheel goes to whoever is under the pointer again.
  Click(second, "N51");
  ASSERT_TRUE(WaitUntil([&] { return Setting("WheelRotationLock", 1) == 0; }));
  EXPECT_TRUE(WaitUntil([&] { return client.GetsAll(d, false); }, 10000));
}

}  // namespace
