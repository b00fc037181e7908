#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "platform/core/Clock.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/core/NamedMutex.h"
#include "platform/core/Process.h"
#include "tests/e2e/ViewerProcess.h"

namespace {
using zktest::HasViewerWindow;
using zktest::WaitUntil;

std::vector<std::string> CmdLine(pid_t pid) {
  std::string raw = zktest::ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
  std::vector<std::string> r;
  size_t pos = 0;
  while (pos < raw.size()) {
    size_t e = raw.find('\0', pos);
    r.push_back(raw.substr(pos, e - pos));
    pos = e + 1;
  }
  return r;
}

// A small real image of the path's type, so the viewer opening it stays.
void CopyFixtureImage(const std::string& path) {
  const std::string ext = path.substr(path.rfind('.'));
  zktest::WriteFile(path, zktest::ReadFile(zktest::FixturePath("viewer/small" + ext)));
}

// The viewer's copy with a message log.
struct E2E : zktest::ViewerTest {
  std::string log;
  std::vector<pid_t> started;

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ViewerTest::SetUp());
    log = files.file("boxes.log");
    ::setenv("ZK_TEST_MESSAGE_LOG", log.c_str(), 1);
  }
  void TearDown() override {
    for (pid_t p : Viewers()) ::kill(p, SIGKILL);
    WaitUntil([&] { return Viewers().empty(); }, 10000);
    ::unsetenv("ZK_TEST_MESSAGE_LOG");
  }
  pid_t Start(std::vector<std::string> args) {
    args.insert(args.begin(), exe);
    pid_t p = SpawnProcess(args);
    started.push_back(p);
    return p;
  }
  // Running processes of our copy of the program.
  std::vector<pid_t> Viewers() const {
    std::vector<pid_t> r;
    for (const auto& e : ListFolder("/proc")) {
      char* end;
      long pid = std::strtol(e.Name.c_str(), &end, 10);
      if (*end || pid <= 0) continue;
      char buf[4096];
      ssize_t n = ::readlink(("/proc/" + e.Name + "/exe").c_str(), buf, sizeof buf - 1);
      if (n > 0 && std::string(buf, static_cast<size_t>(n)) == exe) r.push_back(static_cast<pid_t>(pid));
    }
    return r;
  }
  static bool Running(pid_t p) { return ::kill(p, 0) == 0; }
  void Stop(pid_t p) { ASSERT_TRUE(zktest::StopProcess(p)) << "viewer " << p << " did not end"; }
  std::string Work() const { return SettingsDir() + "PX/"; }
};

TEST_F(E2E, ThreeFilesGiveThreeViewersWithExactArguments) {
  std::vector<std::string> paths;
  for (const char* n : {"a b.jpg", "q\"uote $HOME.png", "日本語 'x'.gif"}) {
    paths.push_back(files.file(n));
    CopyFixtureImage(paths.back());
  }
  pid_t first = Start(paths);
  ASSERT_TRUE(WaitUntil([&] { return Viewers().size() == 3; })) << Viewers().size();
  ASSERT_TRUE(WaitUntil([&] { return HasViewerWindow(first); }));
  std::vector<std::vector<std::string>> spawned;
  for (pid_t p : Viewers())
    if (p != first) {
      EXPECT_TRUE(WaitUntil([&] { return HasViewerWindow(p); })) << p;
      spawned.push_back(CmdLine(p));
    }
  std::sort(spawned.begin(), spawned.end());
  EXPECT_EQ(spawned, (std::vector<std::vector<std::string>>{{exe, paths[1]}, {exe, paths[2]}}));
  for (pid_t p : Viewers()) Stop(p);
  EXPECT_FALSE(PathEntryExists(Work()));
}

TEST_F(E2E, OnlyTheLastViewerToCloseEmptiesTheWorkFolder) {
  ForceDirectories(SettingsDir());
  zktest::WriteFile(SettingsDir() + "Zelkor.ini", "[Zelkor]\r\nWheelRotationLock=1\r\n");
  pid_t a = Start({});
  ASSERT_TRUE(WaitUntil([&] { return HasViewerWindow(a); }));
  EXPECT_EQ(TIniFile(SettingsDir() + "Zelkor.ini").ReadInteger("Zelkor", "WheelRotationLock", -1), 0);
  // Shared state of a running viewer: a new viewer leaves it alone.
  zktest::WriteFile(Work() + "in-use.bmp", "x");
  TIniFile(SettingsDir() + "Zelkor.ini").WriteInteger("Zelkor", "WheelRotationLock", 1);
  std::string outside = files.file("outside");
  ForceDirectories(outside);
  zktest::WriteFile(outside + "/keep.txt", "keep");
  ASSERT_EQ(::symlink(outside.c_str(), (Work() + "link").c_str()), 0);
  pid_t b = Start({});
  ASSERT_TRUE(WaitUntil([&] { return HasViewerWindow(b); }));
  EXPECT_TRUE(FileExists(Work() + "in-use.bmp"));
  EXPECT_EQ(TIniFile(SettingsDir() + "Zelkor.ini").ReadInteger("Zelkor", "WheelRotationLock", -1), 1);
  Stop(a);
  EXPECT_TRUE(FileExists(Work() + "in-use.bmp"));
  Stop(b);
  EXPECT_FALSE(PathEntryExists(Work()));
  EXPECT_EQ(zktest::ReadFile(outside + "/keep.txt"), "keep");
  EXPECT_EQ(TIniFile(SettingsDir() + "Zelkor.ini").ReadInteger("Zelkor", "WheelRotationLock", -1), 0);
}

TEST_F(E2E, OneArgumentStartsWaitForTheStartupMutex) {
  std::string file = files.file("one.jpg");
  CopyFixtureImage(file);
  TNamedMutex held("MyAppTempZelkorPanomorphMutex");
  ASSERT_TRUE(held.Acquire());
  pid_t one = Start({file});
  pid_t none = Start({});  // without exactly one argument there is no waiting
  ASSERT_TRUE(WaitUntil([&] { return HasViewerWindow(none); }));
  Sleep(1500);
  EXPECT_TRUE(Running(one));
  EXPECT_FALSE(HasViewerWindow(one));
  held.Release();
  EXPECT_TRUE(WaitUntil([&] { return HasViewerWindow(one); }));
  // Once its window stands the mutex is free again.
  TNamedMutex again("MyAppTempZelkorPanomorphMutex");
  EXPECT_TRUE(WaitUntil([&] { return again.TryAcquire(); }, 10000));
}

TEST_F(E2E, AMissingFileShowsTheErrorAndEnds) {
  std::string missing = files.file("missing.jpg");
  pid_t p = Start({missing});
  ASSERT_TRUE(WaitUntil([&] { return !Running(p); }));
  EXPECT_EQ(zktest::ReadFile(log), "Zelkor Panomorph\tmissing.jpgは開けません。\n");
  EXPECT_FALSE(PathEntryExists(Work()));  // it was the last viewer
}

TEST_F(E2E, ABareNameFromATerminalIsMadeAbsolute) {
  for (const char* n : {"a.jpg", "b.jpg", "c.jpg"}) CopyFixtureImage(files.file(n));
  char old[4096];
  ASSERT_TRUE(::getcwd(old, sizeof old));
  ASSERT_EQ(::chdir(files.path().c_str()), 0);
  pid_t first = Start({"b.jpg", "c.jpg"});
  ASSERT_EQ(::chdir(old), 0);
  ASSERT_TRUE(WaitUntil([&] { return Viewers().size() == 2; })) << Viewers().size();
  ASSERT_TRUE(WaitUntil([&] { return HasViewerWindow(first); }));
  for (pid_t p : Viewers())
    if (p != first) {
      EXPECT_EQ(CmdLine(p), (std::vector<std::string>{exe, files.file("c.jpg")}));
    }
  for (pid_t p : Viewers()) Stop(p);
}

TEST_F(E2E, CopiesInTwoFoldersShareOneWorkFolder) {
  zktest::TempDir other;
  const std::string second = other.file("Zelkor");
  ASSERT_TRUE(CopyRegularFile(exe, second));
  ASSERT_EQ(::chmod(second.c_str(), 0755), 0);
  pid_t a = Start({});
  ASSERT_TRUE(WaitUntil([&] { return HasViewerWindow(a); }));
  zktest::WriteFile(Work() + "in-use.bmp", "x");
  pid_t b = SpawnProcess({second});
  ASSERT_GT(b, 0);
  ASSERT_TRUE(WaitUntil([&] { return HasViewerWindow(b); }));
  EXPECT_TRUE(FileExists(Work() + "in-use.bmp"));  // b saw a running
  Stop(a);
  EXPECT_TRUE(FileExists(Work() + "in-use.bmp"));  // a saw b running
  ASSERT_TRUE(zktest::StopProcess(b));
  EXPECT_FALSE(PathEntryExists(Work()));
}

TEST_F(E2E, AStopRequestEndsAViewerWhoseStartupBoxIsOpen) {
  ::unsetenv("ZK_TEST_MESSAGE_LOG");  // the box stays until someone answers it
  const std::string missing = files.file("missing.png");
  const pid_t p = ::fork();
  ASSERT_GE(p, 0);
  if (p == 0) {
    ::execl(exe.c_str(), exe.c_str(), missing.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_TRUE(WaitUntil([&] { return HasViewerWindow(p); })) << "the box never showed";
  ASSERT_EQ(::kill(p, SIGTERM), 0);
  int status = -1;
  const bool ended = WaitUntil([&] { return ::waitpid(p, &status, WNOHANG) == p; }, 10000);
  if (!ended) {
    ::kill(p, SIGKILL);
    ::waitpid(p, &status, 0);
  }
  ASSERT_TRUE(ended) << "still running 10 s after SIGTERM";
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(PathEntryExists(Work()));  // it ended as the last viewer
}

// A 1-pixel-wide RLE8 bitmap of h rows that ends at once: a 1 KB file whose picture is large and slow
// to make and show.
std::string TallEmptyRleBmp(int h) {
  auto le = [](int64_t v, int bytes) {
    std::string out;
    for (int k = 0; k < bytes; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
    return out;
  };
  const int offBits = 14 + 40 + 4 * 2;
  std::string b = "BM" + le(offBits + 2, 4) + le(0, 4) + le(offBits, 4);
  b += le(40, 4) + le(1, 4) + le(h, 4) + le(1, 2) + le(8, 2) + le(1, 4) + le(2, 4) + le(2835, 4) +
       le(2835, 4) + le(2, 4) + le(0, 4);
  b += std::string("\xff\xff\xff\x00\x00\x00\x00\x00", 8);
  return b + std::string("\x00\x01", 2);
}

TEST_F(E2E, AStopRequestEndsAViewerBusyWithALargePicture) {
  const std::string tall = files.file("tall.bmp");
  zktest::WriteFile(tall, TallEmptyRleBmp(1 << 26));
  const pid_t p = ::fork();
  ASSERT_GE(p, 0);
  if (p == 0) {
    ::execl(exe.c_str(), exe.c_str(), tall.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Started (its work folder is there) and busy with the picture.
  ASSERT_TRUE(WaitUntil([&] { return DirectoryExists(Work()); }));
  ::usleep(500 * 1000);
  ASSERT_EQ(::kill(p, SIGTERM), 0);
  int status = -1;
  const bool ended = WaitUntil([&] { return ::waitpid(p, &status, WNOHANG) == p; }, 5000);
  if (!ended) {
    ::kill(p, SIGKILL);
    ::waitpid(p, &status, 0);
  }
  ASSERT_TRUE(ended) << "still running 5 s after SIGTERM";
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(PathEntryExists(Work()));  // ended as the last viewer, its work files with it
}

// Ctrl+C in the terminal (SIGINT) during a long load ends the viewer as SIGTERM does: its work copy of
// the picture is removed with the work folder.
TEST_F(E2E, AnInterruptEndsAViewerBusyWithALargePictureAndLeavesNoWorkCopy) {
  const std::string tall = files.file("tall.bmp");
  zktest::WriteFile(tall, TallEmptyRleBmp(1 << 26));
  const pid_t p = ::fork();
  ASSERT_GE(p, 0);
  if (p == 0) {
    ::execl(exe.c_str(), exe.c_str(), tall.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Once it handles the signal (a test run in the background may hand it SIGINT ignored until then).
  ASSERT_TRUE(WaitUntil([&] {
    const std::string status = zktest::ReadFile("/proc/" + std::to_string(p) + "/status");
    const size_t at = status.find("SigCgt:");
    return at != std::string::npos &&
           (std::stoull(status.substr(at + 7), nullptr, 16) & (1ull << (SIGINT - 1)));
  }));
  ASSERT_TRUE(WaitUntil([&] { return DirectoryExists(Work()); }));
  ::usleep(500 * 1000);
  ASSERT_EQ(::kill(p, SIGINT), 0);
  int status = -1;
  const bool ended = WaitUntil([&] { return ::waitpid(p, &status, WNOHANG) == p; }, 5000);
  if (!ended) {
    ::kill(p, SIGKILL);
    ::waitpid(p, &status, 0);
  }
  ASSERT_TRUE(ended) << "still running 5 s after SIGINT";
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(PathEntryExists(Work()));
}

// A legal picture too tall for any window even at its first zoom (12,000 pixels at 4 %), named on the
// command line, under a window manager with the boxes closing themselves: one size message however long
// the user waits, and then the viewer ends as for any first file it cannot show (it used to show the
// message again after every box, for ever).
TEST_F(E2E, APictureTooLargeForAnyWindowGivesOneMessage) {
  zktest::Openbox wm;
  wm.Start();
  const std::string tall = files.file("tall.bmp");
  zktest::WriteFile(tall, TallEmptyRleBmp(300000));
  const pid_t p = ::fork();
  ASSERT_GE(p, 0);
  if (p == 0) {
    ::execl(exe.c_str(), exe.c_str(), tall.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = -1;
  const bool ended = WaitUntil([&] { return ::waitpid(p, &status, WNOHANG) == p; }, 20000);
  if (!ended) {
    ::kill(p, SIGKILL);
    ::waitpid(p, &status, 0);
  }
  const std::string boxes = FileExists(log) ? zktest::ReadFile(log) : std::string();
  EXPECT_EQ(std::count(boxes.begin(), boxes.end(), '\n'), 1) << boxes;
  EXPECT_NE(boxes.find("このサイズは表示出来ません。読込サイズに戻します。"), std::string::npos) << boxes;
  ASSERT_TRUE(ended) << "still running 20 s after the start";
  EXPECT_TRUE(WIFEXITED(status)) << status;
}

TEST_F(E2E, SettingsFileIsCopiedFromTheProgramFolderOnce) {
  zktest::WriteFile(program.file("Zelkor.ini"), "[Zelkor]\r\nBtnMode=0\r\n");
  pid_t p = Start({});
  ASSERT_TRUE(WaitUntil([&] { return HasViewerWindow(p); }));
  EXPECT_EQ(TIniFile(SettingsDir() + "Zelkor.ini").ReadInteger("Zelkor", "BtnMode", -1), 0);
  Stop(p);
  zktest::WriteFile(program.file("Zelkor.ini"), "[Zelkor]\r\nBtnMode=1\r\n");
  p = Start({});
  ASSERT_TRUE(WaitUntil([&] { return HasViewerWindow(p); }));
  EXPECT_EQ(TIniFile(SettingsDir() + "Zelkor.ini").ReadInteger("Zelkor", "BtnMode", -1), 0);
  Stop(p);
}
}  // namespace
