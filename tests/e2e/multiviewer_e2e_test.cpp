// Several real viewers acting as one: commands for all images started in one viewer (its menu item
// clicked through the test hook) and carried out by the others.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <sstream>

#include "platform/core/Files.h"
#include "platform/core/Process.h"
#include "platform/core/StringList.h"
#include "tests/e2e/ViewerProcess.h"

// Last: Xlib defines macros that clash with names above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {
using zktest::WaitUntil;

// A 24-bit BMP whose left half is red and right half blue.
void WriteHalves(const std::string& path, int w, int h) {
  const int stride = (w * 3 + 3) & ~3;
  std::string px(static_cast<size_t>(stride) * h, '\0');
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      char* p = &px[static_cast<size_t>(y) * stride + x * 3];
      if (x < w / 2)
        p[2] = '\xff';
      else
        p[0] = '\xff';  // B G R
    }
  auto le = [](uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
    return s;
  };
  std::string f = "BM" + le(54 + px.size(), 4) + le(0, 4) + le(54, 4) + le(40, 4) + le(w, 4) + le(h, 4) +
                  le(1, 2) + le(24, 2) + le(0, 4) + le(px.size(), 4) + le(2835, 4) + le(2835, 4) + le(0, 4) +
                  le(0, 4);
  zktest::WriteFile(path, f + px);
}

struct MultiViewerE2E : zktest::ViewerTest {
  std::string clickFile;
  std::vector<pid_t> pids;

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ViewerTest::SetUp());
    clickFile = files.file("click");
    ::setenv("ZK_TEST_CLICK_FILE", clickFile.c_str(), 1);
    ::setenv("ZK_TEST_MESSAGE_LOG", files.file("boxes.log").c_str(), 1);
  }
  void TearDown() override {
    for (pid_t p : pids) ::kill(p, SIGKILL);
    ::unsetenv("ZK_TEST_CLICK_FILE");
    ::unsetenv("ZK_TEST_MESSAGE_LOG");
  }
  std::string ListFile() const { return SettingsDir() + "PX/ZelkorList.dat"; }
  bool Listed(pid_t p) const {
    if (!FileExists(ListFile())) return false;
    TStringList l;
    l.LoadFromFile(ListFile());
    return l.IndexOf(std::to_string(p | 0x40000000)) >= 0;
  }
  // A viewer of program on the file, once its window shows and it has registered.
  pid_t Start(const std::string& program, const std::string& file) {
    pid_t p = SpawnProcess({program, file});
    pids.push_back(p);
    EXPECT_TRUE(WaitUntil([&] { return zktest::HasViewerWindow(p) && Listed(p); })) << file;
    return p;
  }
  void Click(pid_t p, const std::string& item) {
    zktest::WriteFile(clickFile, item);
    ::kill(p, SIGUSR1);
  }
  static bool Running(pid_t p) { return ::kill(p, 0) == 0; }
};

// The colour of the first pure red or blue pixel of the window: the image's left edge.
std::string LeftEdge(pid_t pid) {
  auto shot = zktest::CaptureWindow(pid);
  if (!shot) return "none";
  for (int y = 0; y < shot->height; ++y)
    for (int x = 0; x < shot->width; ++x) {
      const zktest::Rgb c = shot->At(x, y);
      if (c == zktest::Rgb{255, 0, 0}) return "red";
      if (c == zktest::Rgb{0, 0, 255}) return "blue";
    }
  std::ostringstream o;
  o << "none in " << shot->width << "x" << shot->height << " e.g. "
    << shot->At(shot->width / 2, shot->height / 2);
  return o.str();
}

TEST_F(MultiViewerE2E, RegistrationDropsKilledViewersForeignProcessesAndJunk) {
  WriteHalves(files.file("a.bmp"), 64, 32);
  const pid_t a = Start(exe, files.file("a.bmp"));
  const pid_t killed = Start(exe, files.file("a.bmp"));
  ::kill(killed, SIGKILL);
  ASSERT_TRUE(WaitUntil([&] { return !Running(killed); }));
  const pid_t foreign = SpawnProcess({"sleep", "60"});
  pids.push_back(foreign);
  auto handle = [](pid_t p) { return std::to_string(p | 0x40000000); };
  TStringList list;
  for (const std::string& l :
       {handle(a), handle(killed), handle(foreign), std::string("junk"), std::string("")})
    list.Add(l);
  list.SaveToFile(ListFile());
  const pid_t b = Start(exe, files.file("a.bmp"));
  TStringList after;
  after.LoadFromFile(ListFile());
  EXPECT_EQ(after.Items(), (std::vector<std::string>{handle(a), handle(b)}));
}

TEST_F(MultiViewerE2E, FlipAllFlipsEveryViewerExactlyOnce) {
  std::vector<pid_t> v;
  for (const char* n : {"a.bmp", "b.bmp", "c.bmp"}) {
    WriteHalves(files.file(n), 64, 32);
    v.push_back(Start(exe, files.file(n)));
  }
  // Side by side: a covered window has no pixels to capture.
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  for (size_t i = 0; i < v.size(); ++i)
    XMoveWindow(d, zktest::ViewerWindowId(d, v[i]), 300 * static_cast<int>(i), 500);
  XSync(d, False);
  XCloseDisplay(d);
  for (pid_t p : v) ASSERT_TRUE(WaitUntil([&] { return LeftEdge(p) == "red"; })) << LeftEdge(p);
  Click(v[1], "N63");
  for (pid_t p : v) EXPECT_TRUE(WaitUntil([&] { return LeftEdge(p) == "blue"; })) << p;
  // A second flip would bring red back; give it time to show.
  ::usleep(1500 * 1000);
  for (pid_t p : v) EXPECT_EQ(LeftEdge(p), "blue") << p;
  for (pid_t p : v) EXPECT_TRUE(Running(p));
}

// The copy lives on with the range picture it shows and its line in the window list; the range picture
// of a viewer that was ended goes.
TEST_F(MultiViewerE2E, CloseAllSparesACopyOfTheProgramInAnotherFolder) {
  zktest::TempDir otherProgram;
  const std::string copy = otherProgram.file("Zelkor");
  ASSERT_TRUE(CopyRegularFile(exe, copy));
  WriteHalves(files.file("a.bmp"), 64, 32);
  const pid_t a1 = Start(exe, files.file("a.bmp"));
  const std::string temp = SettingsDir() + "PX/Temp/";
  const std::string ended = temp + "範囲指定20261218120000001.bmp",
                    kept = temp + "範囲指定20261218120000002.bmp";
  WriteHalves(ended, 64, 32);
  WriteHalves(kept, 64, 32);
  const pid_t a2 = Start(exe, ended);
  const pid_t b = Start(copy, kept);
  Click(a1, "N54");
  EXPECT_TRUE(WaitUntil([&] { return !Running(a1) && !Running(a2); }));
  ::usleep(500 * 1000);
  EXPECT_TRUE(Running(b));
  EXPECT_TRUE(zktest::HasViewerWindow(b));
  EXPECT_FALSE(FileExists(ended));
  EXPECT_TRUE(FileExists(kept));
  ASSERT_TRUE(FileExists(ListFile()));
  TStringList list;
  list.LoadFromFile(ListFile());
  EXPECT_EQ(list.Items(), std::vector<std::string>{std::to_string(b | 0x40000000)});
}

TEST_F(MultiViewerE2E, EscClosesOneViewerAndShiftEscAll) {
  WriteHalves(files.file("a.bmp"), 64, 32);
  const pid_t a = Start(exe, files.file("a.bmp"));
  const pid_t b = Start(exe, files.file("a.bmp"));
  const pid_t c = Start(exe, files.file("a.bmp"));
  ASSERT_TRUE(zktest::PressKey(a, XK_Escape));
  EXPECT_TRUE(WaitUntil([&] { return !Running(a); }));
  ::usleep(300 * 1000);
  EXPECT_TRUE(Running(b) && Running(c));
  ASSERT_TRUE(zktest::PressKeys(b, {XK_Shift_L, XK_Escape}));
  EXPECT_TRUE(WaitUntil([&] { return !Running(b) && !Running(c); }));
}

TEST_F(MultiViewerE2E, ArrangeLaysThreeViewersOutInOneColumn) {
  const struct {
    const char* name;
    int w, h;
  } images[] = {{"a.bmp", 800, 600}, {"b.bmp", 400, 300}, {"c.bmp", 1000, 200}};
  std::vector<pid_t> v;
  for (const auto& i : images) {
    WriteHalves(files.file(i.name), i.w, i.h);
    v.push_back(Start(exe, files.file(i.name)));
  }
  // Two per column on the 1920 x 1080 screen: 1080 x 0.5 / 600 x 100 = 90 %.
  Click(v[0], "N504");
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  auto position = [&](pid_t p) { return zktest::ViewerWindowOrigin(d, p); };
  const std::pair<int, int> expected[] = {{0, 0}, {0, 540}, {0, 810}};
  for (size_t i = 0; i < v.size(); ++i)
    EXPECT_TRUE(WaitUntil([&] { return position(v[i]) == expected[i]; }))
        << images[i].name << " at " << position(v[i]).first << "," << position(v[i]).second;
  XCloseDisplay(d);
  const std::string boxes = files.file("boxes.log");
  EXPECT_EQ(FileExists(boxes) ? zktest::ReadFile(boxes) : "", "");
}
}  // namespace
