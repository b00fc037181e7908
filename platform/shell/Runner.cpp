/*
 * Runs outside programs from argument vectors, either waiting for their output or leaving them on
 * their own. RunCommand and StartDetached use a replacement function if one is set. Otherwise
 * RealRun reads the program's output through a pipe and then reaps it, both under one deadline.
 */
#include "platform/shell/Runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>

#include "platform/core/Process.h"

namespace {
// Guards both replacement functions below.
std::mutex mutex;
TCommandRunner runner;
std::function<bool(const std::vector<std::string>&)> starter;

// A desktop tool that hangs must not hang the viewer.
constexpr int kWaitMs = 5000;

// Arguments go to the program as the bytes they are (a file's name need not be UTF-8), which Qt's own
// process class would not keep.
TRunResult RealRun(const std::vector<std::string>& argv) {
  TRunResult r;
  if (argv.empty() || argv[0].empty()) return r;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return r;
  // The parent's write end is closed right after the start; while it stayed open, the read loop
  // would never see the end of the output.
  const pid_t pid = StartProcess(argv, out[1], false);
  ::close(out[1]);
  if (pid < 0) {
    ::close(out[0]);
    return r;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  const auto left = [&] {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    return ms > 0 ? static_cast<int>(ms) : 0;
  };
  bool timedOut = false;
  for (;;) {
    pollfd p{out[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, left());
    if (ready < 0 && errno == EINTR) continue;
    // A failed poll is treated like an expired deadline: the program is killed.
    if (ready <= 0) {
      timedOut = true;
      break;
    }
    char buf[4096];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    r.Output.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  for (;;) {
    if (timedOut) ::kill(pid, SIGKILL);
    // A program may close its output and keep running, so it is checked every 10 ms until the
    // deadline; once killed, it is waited for without a limit.
    const pid_t w = ::waitpid(pid, &status, timedOut ? 0 : WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) return r;
    if (w == 0 && left() == 0) timedOut = true;
    if (w == 0 && !timedOut) ::usleep(10000);
  }
  // Output read so far is kept, but Started stays false and Ok() fails.
  if (timedOut) return r;
  r.Started = WIFEXITED(status);
  r.ExitCode = r.Started ? WEXITSTATUS(status) : -1;
  return r;
}
}  // namespace

TRunResult RunCommand(const std::vector<std::string>& argv) {
  TCommandRunner r;
  {
    std::lock_guard lock(mutex);
    // Copied under the lock and called outside it, so a runner may itself call SetCommandRunner
    // without deadlock.
    r = runner;
  }
  return r ? r(argv) : RealRun(argv);
}

void SetCommandRunner(TCommandRunner r) {
  std::lock_guard lock(mutex);
  runner = std::move(r);
}

bool StartDetached(const std::vector<std::string>& argv) {
  std::function<bool(const std::vector<std::string>&)> s;
  {
    std::lock_guard lock(mutex);
    s = starter;
  }
  if (s) return s(argv);
  return SpawnProcess(argv) > 0;
}

void SetDetachedStarter(std::function<bool(const std::vector<std::string>&)> s) {
  std::lock_guard lock(mutex);
  starter = std::move(s);
}
