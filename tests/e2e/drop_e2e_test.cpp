// Files dropped on a real viewer by a drag source written here, speaking XDND as a file manager does:
// enter with text/uri-list, position, the target's status, drop, the selection served on request, and
// the target's finish.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "platform/core/Files.h"
#include "tests/e2e/ViewerProcess.h"

// Last: Xlib's macros would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {
using zktest::Rgb;
using zktest::WaitUntil;

// What the target answered.
struct DropResult {
  bool aware = false;      // XdndAware, version 5 or later
  bool accepted = false;   // XdndStatus accepted the position
  bool finished = false;   // XdndFinished arrived
  bool succeeded = false;  // and said the drop was taken
  int served = 0;          // text/uri-list requests answered
};

// One drag of files from a window of its own connection onto target, at the target's centre.
class XdndSource {
 public:
  XdndSource() : d_(XOpenDisplay(nullptr)) {
    if (!d_) return;
    src_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d_, src_, PropertyChangeMask);
  }
  ~XdndSource() {
    if (!d_) return;
    XDestroyWindow(d_, src_);
    XCloseDisplay(d_);
  }
  XdndSource(const XdndSource&) = delete;
  XdndSource& operator=(const XdndSource&) = delete;

  DropResult Drop(Window target, const std::vector<std::string>& paths) {
    DropResult r;
    if (!d_) return r;
    r.aware = AwareVersion(target) >= 5;
    if (!r.aware) return r;
    uris_.clear();
    for (const std::string& p : paths) uris_ += "file://" + p + "\r\n";
    const Time t = ServerTime();
    XSetSelectionOwner(d_, Atom_("XdndSelection"), src_, t);
    Send(target, "XdndEnter",
         {static_cast<long>(src_), 5L << 24, static_cast<long>(Atom_("text/uri-list")), 0, 0});
    int x = 0, y = 0;
    Window child;
    XWindowAttributes a;
    XGetWindowAttributes(d_, target, &a);
    XTranslateCoordinates(d_, target, DefaultRootWindow(d_), a.width / 2, a.height / 2, &x, &y, &child);
    Send(target, "XdndPosition",
         {static_cast<long>(src_), 0, (static_cast<long>(x) << 16) | y, static_cast<long>(t),
          static_cast<long>(Atom_("XdndActionCopy"))});
    // The target reads the data while it decides, so requests are served while waiting for its status.
    XEvent status;
    if (!WaitFor("XdndStatus", status, r)) {
      Send(target, "XdndLeave", {static_cast<long>(src_), 0, 0, 0, 0});
      return r;
    }
    r.accepted = (status.xclient.data.l[1] & 1) != 0;
    if (!r.accepted) {
      Send(target, "XdndLeave", {static_cast<long>(src_), 0, 0, 0, 0});
      return r;
    }
    Send(target, "XdndDrop", {static_cast<long>(src_), 0, static_cast<long>(t), 0, 0});
    XEvent finished;
    r.finished = WaitFor("XdndFinished", finished, r);
    r.succeeded = r.finished && (finished.xclient.data.l[1] & 1) != 0;
    XSetSelectionOwner(d_, Atom_("XdndSelection"), 0, t);
    XSync(d_, False);
    return r;
  }

 private:
  Atom Atom_(const char* name) { return XInternAtom(d_, name, False); }

  long AwareVersion(Window w) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    long version = 0;
    if (XGetWindowProperty(d_, w, Atom_("XdndAware"), 0, 1, False, XA_ATOM, &type, &format, &count, &after,
                           &data) == Success &&
        data && count == 1)
      version = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return version;
  }

  // A timestamp of the server: the time of a property change on our own window.
  Time ServerTime() {
    XChangeProperty(d_, src_, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent e;
    XWindowEvent(d_, src_, PropertyChangeMask, &e);
    return e.xproperty.time;
  }

  void Send(Window target, const char* type, std::vector<long> l) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = target;
    e.xclient.message_type = Atom_(type);
    e.xclient.format = 32;
    for (size_t i = 0; i < 5; ++i) e.xclient.data.l[i] = l[i];
    XSendEvent(d_, target, False, NoEventMask, &e);
    XFlush(d_);
  }

  // Answers a request for the selection: text/uri-list and TARGETS; anything else is refused.
  void Serve(const XSelectionRequestEvent& q, DropResult& r) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = q.requestor;
    reply.xselection.selection = q.selection;
    reply.xselection.target = q.target;
    reply.xselection.time = q.time;
    const Atom property = q.property != 0 ? q.property : q.target;
    reply.xselection.property = property;
    if (q.target == Atom_("text/uri-list")) {
      XChangeProperty(d_, q.requestor, property, q.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(uris_.data()), static_cast<int>(uris_.size()));
      ++r.served;
    } else if (q.target == Atom_("TARGETS")) {
      const Atom targets[] = {Atom_("TARGETS"), Atom_("text/uri-list")};
      XChangeProperty(d_, q.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(targets), 2);
    } else {
      reply.xselection.property = 0;
    }
    XSendEvent(d_, q.requestor, False, NoEventMask, &reply);
    XFlush(d_);
  }

  // Handles our events until a client message of this type arrives; false after 30 s without it.
  bool WaitFor(const char* type, XEvent& out, DropResult& r) {
    const Atom wanted = Atom_(type);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      while (XPending(d_)) {
        XEvent e;
        XNextEvent(d_, &e);
        if (e.type == SelectionRequest) Serve(e.xselectionrequest, r);
        if (e.type == ClientMessage && e.xclient.message_type == wanted) {
          out = e;
          return true;
        }
      }
      pollfd p{ConnectionNumber(d_), POLLIN, 0};
      ::poll(&p, 1, 100);
    }
    return false;
  }

  Display* d_ = nullptr;
  Window src_ = 0;
  std::string uris_;
};

void WriteSolid(const std::string& path, Rgb c) {
  zktest::WriteBmp24(path, 120, 90, [&](int, int) { return c; });
}

constexpr Rgb kGrey{128, 128, 128}, kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255},
    kYellow{255, 255, 0};

// Which of the test's colours the window shows now (every fourth pixel looked at).
std::set<std::string> ColoursShown(pid_t pid) {
  std::set<std::string> seen;
  const auto shot = zktest::CaptureWindow(pid);
  if (!shot) return seen;
  const std::pair<Rgb, const char*> named[] = {
      {kGrey, "grey"}, {kRed, "red"}, {kGreen, "green"}, {kBlue, "blue"}, {kYellow, "yellow"}};
  for (int y = 0; y < shot->height; y += 4)
    for (int x = 0; x < shot->width; x += 4)
      for (const auto& [c, name] : named)
        if (shot->At(x, y) == c) seen.insert(name);
  return seen;
}

std::string Joined(const std::set<std::string>& s) {
  std::string out;
  for (const std::string& n : s) out += n + " ";
  return out;
}

struct DropE2E : zktest::RunningViewersTest {
  std::string one, two;

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(RunningViewersTest::SetUp());
    one = files.file("one") + "/";
    two = files.file("two") + "/";
    ForceDirectories(one);
    ForceDirectories(two);
    WriteSolid(files.file("start.bmp"), kGrey);
    WriteSolid(one + "red.bmp", kRed);
    WriteSolid(one + "green.bmp", kGreen);
    WriteSolid(one + "blue.bmp", kBlue);
    WriteSolid(two + "yellow.bmp", kYellow);
    // Slides change every second, one picture at a time.
    zktest::WriteFile(SettingsDir() + "Zelkor.ini", "[Zelkor]\r\nSlideShowTime=1\r\nSlideShowType=1\r\n");
    Clickable();
  }
  std::string Caption(pid_t pid) { return zktest::WindowTitle(pid, ""); }
};

// A file manager drops a Shift_JIS name (not UTF-8) percent-encoded: that file opens, and not the one
// whose name holds U+FFFD in place of the byte that is not UTF-8.
TEST_F(DropE2E, AShiftJisNameOpensItsOwnFileAndNoOther) {
  const std::string folder = files.file("sjis") + "/";
  ForceDirectories(folder);
  WriteSolid(folder + "\x8E\xCA\x90\x5E.bmp", kRed);
  WriteSolid(folder + "\xEF\xBF\xBD\xCA\x90\x5E.bmp", kGreen);
  const pid_t viewer = Start(files.file("start.bmp"));
  ASSERT_TRUE(WaitUntil([&] { return ColoursShown(viewer).count("grey") > 0; }));
  XdndSource source;
  const DropResult r = source.Drop(zktest::ViewerWindowId(d, viewer), {folder + "%8E%CA%90%5E.bmp"});
  EXPECT_TRUE(r.succeeded);
  EXPECT_TRUE(WaitUntil([&] { return ColoursShown(viewer) == std::set<std::string>{"red"}; }))
      << Joined(ColoursShown(viewer));
  EXPECT_EQ(Caption(viewer).rfind("\\x8Eʐ^.bmp", 0), 0u) << Caption(viewer);
}

TEST_F(DropE2E, ThreeFilesOpenTheFirstAndDuringASlideshowFilesOfTwoFoldersBecomeItsList) {
  const pid_t viewer = Start(files.file("start.bmp"));
  ASSERT_TRUE(WaitUntil([&] { return ColoursShown(viewer).count("grey") > 0; }));
  XdndSource source;

  // Only the first of three files of one folder opens, not the first by name.
  DropResult r =
      source.Drop(zktest::ViewerWindowId(d, viewer), {one + "green.bmp", one + "red.bmp", one + "blue.bmp"});
  EXPECT_TRUE(r.aware);
  EXPECT_TRUE(r.accepted);
  EXPECT_GE(r.served, 1);
  EXPECT_TRUE(r.succeeded);
  EXPECT_TRUE(WaitUntil([&] { return Caption(viewer).rfind("green.bmp", 0) == 0; })) << Caption(viewer);
  EXPECT_TRUE(WaitUntil([&] { return ColoursShown(viewer) == std::set<std::string>{"green"}; }))
      << Joined(ColoursShown(viewer));

  // During a slideshow of the first folder, red from it and yellow from another become the whole list.
  Click(viewer, "S1");
  // Running once the first slide shows in the middle of the screen (the picture before sat at the top
  // left); a drop while the show is still starting would open the file in the ordinary way.
  ASSERT_TRUE(WaitUntil([&] {
    const auto shot = zktest::CaptureWindow(viewer);
    if (!shot || shot->width != 1920 || shot->height != 1080) return false;
    const Rgb c = shot->At(960, 540);
    return c == kRed || c == kGreen || c == kBlue;
  }));
  r = source.Drop(zktest::ViewerWindowId(d, viewer), {one + "red.bmp", two + "yellow.bmp"});
  EXPECT_TRUE(r.accepted);
  EXPECT_TRUE(r.succeeded);
  EXPECT_TRUE(WaitUntil([&] { return Caption(viewer).rfind("複数フォルダ", 0) == 0; })) << Caption(viewer);
  // Once a dropped picture shows, the folder's others never do again.
  std::set<std::string> seen;
  ASSERT_TRUE(WaitUntil([&] {
    const auto now = ColoursShown(viewer);
    return now.count("red") || now.count("yellow");
  }));
  EXPECT_TRUE(WaitUntil([&] {
    const auto now = ColoursShown(viewer);
    seen.insert(now.begin(), now.end());
    return seen.count("red") && seen.count("yellow");
  }));
  EXPECT_EQ(seen.count("green") + seen.count("blue") + seen.count("grey"), 0u) << Joined(seen);
}

}  // namespace
