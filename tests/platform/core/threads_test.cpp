/*
 * Exercises worker threads that hand calls to the main thread, and child processes that are
 * spawned, counted, told apart and ended. In the thread tests the test body is the main thread: a
 * worker stays blocked in Synchronize until the body serves the queue through CheckSynchronize,
 * the Qt event loop or WaitFor, so a body that joins a std::thread has to pump first. The process
 * tests start real children, a helper program or copies of /bin/sleep, and poll in bounded loops
 * because a child's new state shows only after a delay.
 */
#include "platform/core/Threads.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <fstream>

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <optional>
#include <thread>

#include "platform/core/Clock.h"
#include "platform/core/Process.h"
#include "platform/core/SyncObjs.h"
#include "tests/support/TestSupport.h"

namespace {
TEST(Threads, SynchronizeBlocksTheWorkerUntilTheMainThreadRanTheCall) {
  ASSERT_TRUE(IsMainThread());
  // 1 is set before the call, 2 inside it and 3 after Synchronize returned, so the value tells how
  // far the worker got.
  std::atomic<int> stage{0};
  bool ranOnMain = false;
  std::thread worker([&] {
    EXPECT_FALSE(IsMainThread());
    stage = 1;
    Synchronize([&] {
      ranOnMain = IsMainThread();
      stage = 2;
    });
    EXPECT_EQ(stage.load(), 2);  // the call has run before Synchronize returns
    stage = 3;
  });
  while (stage.load() < 1) std::this_thread::yield();
  // Gives the worker time to enter Synchronize; without the pause the next check could pass merely
  // because the worker had not got further.
  Sleep(30);
  EXPECT_EQ(stage.load(), 1);  // still blocked: nobody served the queue yet
  while (stage.load() < 3) CheckSynchronize(50);
  worker.join();
  EXPECT_TRUE(ranOnMain);
}

TEST(Threads, ExceptionOfASynchronizedCallReachesTheWorker) {
  std::string caught;
  std::thread worker([&] {
    try {
      // Thrown on the main thread but caught around Synchronize in the worker, so both the
      // exception's class and its message must survive the crossing.
      Synchronize([] { throw EInvalidOperation("boom"); });
    } catch (const EInvalidOperation& e) {
      caught = e.Message();
    }
  });
  while (caught.empty()) CheckSynchronize(20);
  worker.join();
  EXPECT_EQ(caught, "boom");
}

TEST(Threads, TheEventLoopServesTheQueueToo) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    Synchronize([] {});
    done = true;
  });
  for (int i = 0; i < 500 && !done; ++i) {
    QCoreApplication::processEvents();
    Sleep(2);
  }
  worker.join();
  EXPECT_TRUE(done.load());
}

// Counts to five and reports each tick to the main thread. Synchronize blocks until the push is
// done, so seenOnMain fills in order and needs no lock.
class Counter : public TThread {
 public:
  Counter() : TThread(true) {}
  // The thread must have ended before ticks and seenOnMain are destroyed, since Execute uses both.
  ~Counter() override {
    Terminate();
    WaitFor();
  }
  std::atomic<int> ticks{0};
  std::vector<int> seenOnMain;

 protected:
  void Execute() override {
    while (!Terminated()) {
      int t = ++ticks;
      Synchronize([&, t] { seenOnMain.push_back(t); });
      if (t == 5) ReturnValue = 7;
      if (t >= 5) break;
    }
  }
};

TEST(Threads, WaitForOnTheMainThreadKeepsSynchronizedCallsMoving) {
  Counter c;
  bool terminated = false;
  // The thread was created suspended, so the handler is in place before any of Execute runs.
  c.OnTerminate = [&](TObject*) { terminated = IsMainThread(); };
  EXPECT_TRUE(c.Suspended());
  c.Start();
  // The worker blocks at its first tick unless WaitFor itself serves the queue; 7 is the
  // ReturnValue set at tick 5.
  EXPECT_EQ(c.WaitFor(), 7);
  EXPECT_EQ(c.seenOnMain, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(terminated);
}

class Sleeper : public TThread {
 public:
  explicit Sleeper(TEvent& e, std::atomic<bool>& freed) : TThread(true), event_(e), freed_(freed) {}
  // The flag belongs to the test, so it can still be read after the object is gone.
  ~Sleeper() override { freed_ = true; }

 protected:
  void Execute() override {
    event_.WaitFor(5000);
    throw EAbort("stopped");  // kept as the fatal exception, never escapes the thread
  }
  TEvent& event_;
  std::atomic<bool>& freed_;
};

TEST(Threads, FreeOnTerminateAndEvents) {
  TEvent wake(false, false);
  std::atomic<bool> freed{false};
  auto* s = new Sleeper(wake, freed);
  // The object deletes itself when its thread ends, so the test neither deletes s nor touches it
  // after Start.
  s->FreeOnTerminate = true;
  s->Start();
  EXPECT_EQ(TEvent(false, false).WaitFor(10), wrTimeout);
  wake.SetEvent();
  for (int i = 0; i < 500 && !freed; ++i) CheckSynchronize(10);
  EXPECT_TRUE(freed.load());
}

TEST(Process, SpawnPassesTheArgumentVectorUnchanged) {
  zktest::TempDir dir;
  std::string out = dir.file("args.txt");
  // Blanks, quotes, $ and backticks would be altered if a shell parsed the command line.
  std::vector<std::string> args = {"with blank", "\"quoted\"", "$HOME", "`x`;|&", "日本語.jpg", "'single'"};
  std::vector<std::string> argv = {ZK_CORE_HELPER, "args", out};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_t pid = SpawnProcess(argv);
  ASSERT_GT(pid, 0);
  // Signal 0 delivers nothing and only asks whether the pid exists, which stays true for an ended
  // child until it is reaped.
  for (int i = 0; i < 500 && ::kill(pid, 0) == 0; ++i) Sleep(10);
  std::string expected;
  for (const auto& a : args) expected += a + "\n";
  EXPECT_EQ(zktest::ReadFile(out), expected);
  EXPECT_EQ(SpawnProcess({dir.file("no-such-program")}), -1);
}

TEST(Process, CountsProcessesOfTheSameExecutable) {
  Integer before = CountSameExeProcesses();
  EXPECT_GE(before, 1);  // ourselves
  auto pids = SameExeProcesses();
  EXPECT_NE(std::find(pids.begin(), pids.end(), ::getpid()), pids.end());
  EXPECT_TRUE(SignalOwnProcess(::getpid(), 0));
}

TEST(Process, CopiesInTwoFoldersCountByTheirFileName) {
  zktest::TempDir dir;
  // The pid in the name keeps test runs going on at the same time from counting each other's
  // children.
  const std::string name = "zkcount-" + std::to_string(::getpid());
  std::vector<pid_t> pids;
  for (const char* sub : {"one", "two"}) {
    ASSERT_EQ(::mkdir(dir.file(sub).c_str(), 0700), 0);
    const std::string exe = dir.file(sub) + "/" + name;
    zktest::WriteFile(exe, zktest::ReadFile("/bin/sleep"));
    ASSERT_EQ(::chmod(exe.c_str(), 0700), 0);
    pids.push_back(SpawnProcess({exe, "60"}));
    ASSERT_GT(pids.back(), 0);
  }
  Integer seen = 0;
  for (int i = 0; i < 1000 && (seen = CountProcessesNamed(name)) < 2; ++i) Sleep(10);
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(CountProcessesNamed(name + "x"), 0);
  EXPECT_EQ(CountProcessesNamed(""), 0);
  for (pid_t p : pids) EXPECT_TRUE(SignalOwnProcess(p, SIGKILL));
}

// A scoped change of one environment variable, for a child to start with.
struct ScopedEnv {
  std::string name;
  // Empty when the variable was not set, which is different from set to an empty string: the
  // destructor then unsets it.
  std::optional<std::string> old;
  ScopedEnv(const char* n, const std::string& value) : name(n) {
    // Copied before setenv, which may invalidate the pointer getenv returned.
    if (const char* v = std::getenv(n)) old = v;
    ::setenv(n, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old) {
      ::setenv(name.c_str(), old->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
};

TEST(Process, EndsOnlyProcessesOfTheSameProgramSettingsAndDisplay) {
  zktest::TempDir dir;
  const std::string exe = dir.file("zkend-" + std::to_string(::getpid()));
  zktest::WriteFile(exe, zktest::ReadFile("/bin/sleep"));
  ASSERT_EQ(::chmod(exe.c_str(), 0700), 0);
  // Same bytes and folder, and a path that starts with exe's, so neither content nor a prefix
  // match may count as the same program.
  const std::string otherExe = exe + "-copy";
  zktest::WriteFile(otherExe, zktest::ReadFile("/bin/sleep"));
  ASSERT_EQ(::chmod(otherExe.c_str(), 0700), 0);
  const char* display = std::getenv("DISPLAY");
  // Differs from the current display by an appended digit: \":0\", or no display at all, gives
  // \":07\".
  const std::string otherDisplay = std::string(display ? display : ":0") + "7";
  struct Case {
    const char* what;
    const char* variable;  // changed for the child; nullptr for none
    std::string value;
    std::string program;
    bool ended;
  } cases[] = {{"same program, settings and display", nullptr, "", exe, true},
               {"another settings folder", "XDG_CONFIG_HOME", dir.file("other-config"), exe, false},
               {"another display", "DISPLAY", otherDisplay, exe, false},
               {"another program file", nullptr, "", otherExe, false}};
  for (const Case& c : cases) {
    std::optional<ScopedEnv> env;
    if (c.variable) env.emplace(c.variable, c.value);
    const pid_t pid = SpawnProcess({c.program, "60"});
    // The child keeps the environment it was spawned with. Restoring ours now makes the two
    // differ; left changed, they would agree and the refusals could not be tested.
    env.reset();
    ASSERT_GT(pid, 0) << c.what;
    // The child's start environment is readable once it runs its own program; the kernel names the new
    // program a moment before it lays out the environment.
    const auto started = [&] {
      std::ifstream environ("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
      return ProcessImagePath(pid) == c.program && environ.get() != std::char_traits<char>::eof();
    };
    for (int i = 0; i < 500 && !started(); ++i) Sleep(10);
    ASSERT_EQ(ProcessImagePath(pid), c.program) << c.what;
    EXPECT_EQ(TerminateSameExeProcess(pid, exe), c.ended) << c.what;
    // Children that were rightly spared would sleep on for 60 seconds. The result is ignored
    // because the first case's child has already been told to end.
    SignalOwnProcess(pid, SIGKILL);
  }
}
}  // namespace
