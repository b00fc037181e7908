/*
 * Runs the viewer messaging code between real processes: each helper is a forked program whose
 * printed answer goes to a file, while a receiving helper reports through a log. The tests learn
 * what happened by polling those files and by reaping the children, so no state is shared in
 * memory with a helper. In the fixture tests StartReceiver has to succeed before Pid or Send is
 * used, because both read the receiver's pid. Frame decoding and handle arithmetic are checked
 * inside the test process, without a helper.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/core/ByteOrder.h"
#include "platform/core/Process.h"
#include "platform/ipc/ViewerIpc.h"
#include "tests/support/TestSupport.h"

namespace {
using namespace std::chrono_literals;

// Polls about every 20 ms against the steady clock, so a change of wall time cannot stretch or
// shorten the wait. The last call after the deadline catches a condition that came true during the
// final sleep.
bool WaitFor(const std::function<bool()>& done, int ms = 30000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

std::string Slurp(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A helper process whose stdout goes to a file.
struct Helper {
  // A status of -1 means the child has not been reaped yet; waitpid overwrites it, and the
  // destructor relies on that to decide whether to kill.
  pid_t pid = -1;
  std::string out;
  int status = -1;
  Helper(const zktest::TempDir& dir, const std::string& name, std::vector<std::string> args) {
    out = dir.file(name + ".out");
    // The helper's path becomes argv[0] and is also the path that execv runs.
    args.insert(args.begin(), ZK_IPC_HELPER);
    pid = ::fork();
    if (pid == 0) {
      // Reopening stdout before execv lets the new program inherit the file as its standard
      // output.
      FILE* f = std::freopen(out.c_str(), "w", stdout);
      (void)f;
      // The pointers refer into the strings of args, which stay alive until execv replaces the
      // process; the list must end with a null pointer.
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ~Helper() {
    // The pid test matters because kill with -1 would signal every process the user may signal.
    // SIGKILL also ends a helper that a test has left stopped.
    if (pid > 0 && status == -1) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
  }
  bool Ended(int ms) {
    // waitpid returns 0 while the child runs and its pid once it has ended, whatever the exit
    // code. That success reaps the child, so a second call afterwards could not succeed and would
    // use up its whole time.
    return WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, ms);
  }
  std::string Output() const { return Slurp(out); }
};

// Members are destroyed in reverse order, so the receiver is killed before the folder and the
// environment it uses are torn down. dir must also precede log, which is built from it.
struct Ipc : ::testing::Test {
  zktest::PrivateEnvironment env;
  zktest::TempDir dir;
  std::string log = dir.file("recv.log");
  std::unique_ptr<Helper> receiver;
  void StartReceiver() {
    receiver = std::make_unique<Helper>(dir, "recv", std::vector<std::string>{"recv", log});
    // A fatal assertion leaves just this function, which is why the tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(WaitFor([&] { return Slurp(log).find("listening") != std::string::npos; }));
  }
  std::string Pid() const { return std::to_string(receiver->pid); }
  std::string Send(const std::string& code, const std::string& text) {
    Helper s(dir, "send", {"send", Pid(), code, text});
    EXPECT_TRUE(s.Ended(30000));
    return s.Output();
  }
};

TEST(CopyDataFrame, DecodesOnlyWholeWellFormedFrames) {
  const Integer sender = ViewerHandleOf(1234);
  const std::string good = EncodeCopyData({3150, sender, "全画像を上書き保存"});
  TCopyData d;
  ASSERT_TRUE(DecodeCopyData(good, d));
  EXPECT_EQ(d.Code, 3150u);
  EXPECT_EQ(d.Sender, sender);
  EXPECT_EQ(d.Text, "全画像を上書き保存");

  // Overwrites the count at byte 12 of the 16-byte header and leaves the text as it was, so count
  // and length disagree.
  auto withCount = [&](Cardinal n) {
    std::string f = good;
    WriteLe<Cardinal>(reinterpret_cast<Byte*>(f.data()) + 12, n);
    return f;
  };
  const struct {
    const char* what;
    std::string frame;
  } bad[] = {
      {"empty", ""},
      {"header only", good.substr(0, 16)},
      {"cut short", good.substr(0, good.size() - 1)},
      {"wrong magic", "ZKCX" + good.substr(4)},
      {"count too large", withCount(static_cast<Cardinal>(good.size()))},
      {"count too small", withCount(3)},
      {"count huge", withCount(0xFFFFFFFFu)},
      {"no final NUL", good.substr(0, good.size() - 1) + "x"},
      {"NUL inside", EncodeCopyData({1, sender, std::string("a\0b", 3)})},
      {"not UTF-8", EncodeCopyData({1, sender, "\xff\xfe"})},
      {"sender no viewer handle", EncodeCopyData({1, 1234, "x"})},
      {"text too long", EncodeCopyData({1, sender, std::string(kMaxCopyDataText + 1, 'a')})},
  };
  for (const auto& c : bad) EXPECT_FALSE(DecodeCopyData(c.frame, d)) << c.what;
  EXPECT_TRUE(DecodeCopyData(EncodeCopyData({1, sender, ""}), d));
}

TEST(ViewerHandles, CarryTheProcessIdBehindBit30) {
  EXPECT_EQ(ViewerHandleOf(4321), 4321 | 0x40000000);
  EXPECT_EQ(ProcessOfViewerHandle(ViewerHandleOf(4321)), 4321);
  // Each value fails differently: 0 and 4321 lack bit 30, -1 has it but is negative, and
  // 0x40000000 carries process id 0.
  for (Integer h : {0, 4321, -1, 0x40000000}) EXPECT_EQ(ProcessOfViewerHandle(h), -1) << h;
}

TEST_F(Ipc, MessageArrivesWithCodeSenderAndTextAndIsAcknowledged) {
  ASSERT_NO_FATAL_FAILURE(StartReceiver());
  EXPECT_EQ(Send("5483", "画像を表示"), "ok\n");
  // The sender's handle stands between the two bars and Send does not return its pid, so code and
  // text are looked for separately.
  const std::string got = Slurp(log);
  EXPECT_NE(got.find("5483|"), std::string::npos) << got;
  EXPECT_NE(got.find("|画像を表示"), std::string::npos) << got;
  // The endpoint lives in the user's private folder.
  EXPECT_EQ(EndpointPath(ViewerHandleOf(receiver->pid)),
            env.runtimeDir() + "/zelkor/" + std::to_string(ViewerHandleOf(receiver->pid)));
}

TEST_F(Ipc, SendToAMissingViewerReturnsAtOnce) {
  Helper s(dir, "send", {"send", "999999", "1", "x"});
  ASSERT_TRUE(s.Ended(30000));
  EXPECT_EQ(s.Output(), "fail\n");
}

TEST_F(Ipc, StoppedReceiverBlocksTheSenderAndAKilledOneReleasesIt) {
  ASSERT_NO_FATAL_FAILURE(StartReceiver());
  ::kill(receiver->pid, SIGSTOP);
  Helper s(dir, "send", {"send", Pid(), "1", "x"});
  // A wait that times out leaves status at -1, so the same helper can be waited for again after
  // the kill.
  EXPECT_FALSE(s.Ended(1500)) << "the sender went on before the receiver answered";
  ::kill(receiver->pid, SIGKILL);
  ASSERT_TRUE(s.Ended(30000));
  EXPECT_EQ(s.Output(), "fail\n");
}

TEST_F(Ipc, APeerThatSendsNothingHoldsNobodyAndIsDropped) {
  ASSERT_NO_FATAL_FAILURE(StartReceiver());
  // The message sent after the silent connection is served while that one is still open.
  Helper silent(dir, "silent", {"silent", Pid()});
  ASSERT_TRUE(silent.Ended(30000));
  EXPECT_EQ(silent.Output(), "ok open\ndropped\n");
  EXPECT_NE(Slurp(log).find("9|"), std::string::npos);
  // A receiver that never answers lets a sender go after its bound.
  ::kill(receiver->pid, SIGSTOP);
  // The trailing 300 bounds this sender's wait; without such an argument the sender in the test
  // above was still waiting after 1500 ms.
  Helper s(dir, "send", {"send", Pid(), "1", "x", "300"});
  ASSERT_TRUE(s.Ended(30000));
  EXPECT_EQ(s.Output(), "fail\n");
  ::kill(receiver->pid, SIGCONT);
}

TEST_F(Ipc, ForeignSendersAndMalformedFramesChangeNothing) {
  ASSERT_NO_FATAL_FAILURE(StartReceiver());
  // This test program is not the receiver's executable: refused, never acknowledged.
  EXPECT_FALSE(
      TMessageEndpoint::Local().Send(ViewerHandleOf(receiver->pid), {1, ViewerHandleOf(::getpid()), "x"}));
  // Frames hold zero bytes, which cannot pass through a command-line argument, hence hex. The
  // unsigned char loop variable keeps 0xff from being sign-extended and printed as ffffffff.
  auto hex = [](const std::string& b) {
    std::string h;
    char buf[3];
    for (unsigned char c : b) {
      std::snprintf(buf, sizeof buf, "%02x", c);
      h += buf;
    }
    return h;
  };
  // Same executable, bad frames: acknowledged, handled never. A sender field naming another viewer is a
  // forgery.
  for (const std::string& frame : {std::string("junk"), EncodeCopyData({1, ViewerHandleOf(1), "forged"}),
                                   EncodeCopyData({1, ViewerHandleOf(::getpid()), "x"}).substr(0, 18)}) {
    Helper raw(dir, "raw", {"raw", Pid(), hex(frame)});
    ASSERT_TRUE(raw.Ended(30000));
    EXPECT_EQ(raw.Output(), "ok\n");
  }
  // Comparing the whole log shows that neither the refused message nor a bad frame left an entry.
  EXPECT_EQ(Slurp(log), "listening\n");
  // And it still serves a good message.
  EXPECT_EQ(Send("7544", "全画像を最小化"), "ok\n");
  EXPECT_NE(Slurp(log).find("7544|"), std::string::npos);
}

TEST_F(Ipc, TwoViewersSendingToEachOtherAtTheSameMomentBothFinish) {
  const std::string go = dir.file("go"), logA = dir.file("a.log"), logB = dir.file("b.log");
  Helper a(dir, "a", {"cross", logA, dir.file("peer-of-a"), go, "20"});
  Helper b(dir, "b", {"cross", logB, dir.file("peer-of-b"), go, "20"});
  for (const auto& l : {logA, logB})
    ASSERT_TRUE(WaitFor([&] { return Slurp(l).find("listening") != std::string::npos; }));
  // Neither pid is known until both helpers run, so the peers are passed through files. The go
  // file comes last, when both sides listen and both peer files are filled.
  zktest::WriteFile(dir.file("peer-of-a"), std::to_string(b.pid));
  zktest::WriteFile(dir.file("peer-of-b"), std::to_string(a.pid));
  zktest::WriteFile(go, "");
  for (const auto& l : {logA, logB}) {
    ASSERT_TRUE(WaitFor([&] { return Slurp(l).find("done") != std::string::npos; })) << Slurp(l);
    EXPECT_NE(Slurp(l).find("done 20"), std::string::npos) << Slurp(l);
    EXPECT_NE(Slurp(l).find("7|"), std::string::npos) << "nothing arrived: " << Slurp(l);
  }
  // Twenty texts numbered from x0 end at x19, so finding it shows that the last message arrived
  // too.
  EXPECT_NE(Slurp(logA).find("|x19"), std::string::npos);
  EXPECT_NE(Slurp(logB).find("|x19"), std::string::npos);
}
}  // namespace
