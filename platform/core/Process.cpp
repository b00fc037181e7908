/*
 * Starts programs through posix_spawn and learns about running processes from /proc, keeping no
 * table of its own. The scans take the numeric entries of /proc and pass over whatever can't be
 * read, because a process may end between two steps. Programs are told apart by the path behind
 * their exe link, and sessions by the settings folder computed from the environment a process
 * started with. Signals go through a pidfd that is opened before the checks; with the order
 * reversed, a reused pid could be signalled instead of the process that was checked.
 */
#include "platform/core/Process.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/core/Files.h"
#include "platform/core/Paths.h"

extern char** environ;

namespace {
std::string ExeOf(const std::string& procEntry) {
  char buf[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the returned length. An error
  // and an empty link both give empty text.
  ssize_t n = ::readlink(procEntry.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string s(buf, static_cast<size_t>(n));
  // A rebuilt program still running shows its old file as "... (deleted)".
  const std::string deleted = " (deleted)";
  // The strict comparison leaves at least one character: "/opt/a (deleted)" has 16, the suffix 10,
  // and "/opt/a" remains.
  if (s.size() > deleted.size() && s.compare(s.size() - deleted.size(), deleted.size(), deleted) == 0)
    s.resize(s.size() - deleted.size());
  return s;
}
}  // namespace

std::string ProcessImagePath(pid_t pid) {
  if (pid <= 0) return {};
  return ExeOf("/proc/" + std::to_string(pid) + "/exe");
}

pid_t StartProcess(const std::vector<std::string>& argv, int stdoutFd, bool ownGroup) {
  if (argv.empty() || argv[0].empty()) return -1;
  // These pointers borrow the strings of argv, which outlive the spawn call. The cast only suits
  // the C signature.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  // The spawn calls find the end of the arguments by this null pointer.
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdoutFd >= 0) {
    // Both actions run in the child, so the parent's own input and output stay as they are.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, def;
  // Blocked and ignored signals survive an exec. Without the empty mask and the two defaults, a
  // child could inherit our ignored SIGPIPE and keep writing to a closed pipe.
  sigemptyset(&none);
  sigemptyset(&def);
  sigaddset(&def, SIGPIPE);
  sigaddset(&def, SIGCHLD);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &def);
  // An attribute takes effect only when its flag is set, so the group set below needs its flag
  // too.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (ownGroup) {
    // Group 0 means that the child's own pid becomes its group id.
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);
  pid_t pid = -1;
  // The spawn functions return the error number instead of setting errno, hence the test of rc. A
  // name without a slash is searched in PATH.
  const int rc = argv[0].find('/') != std::string::npos
                     ? ::posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ)
                     : ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

pid_t SpawnProcess(const std::vector<std::string>& argv) {
  const pid_t pid = StartProcess(argv, -1, true);
  if (pid < 0) return -1;
  // The thread outlives this call, so it holds the pid by value. It waits for this one child,
  // which keeps it from staying a zombie and leaves other children to their own waiters; a caller
  // must not wait for this pid as well.
  std::thread([pid] {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return pid;
}

std::vector<pid_t> SameExeProcesses() {
  std::vector<pid_t> r;
  // The comparison is between resolved paths with the deleted mark removed, so a process still
  // running the replaced file at our path matches too.
  std::string self = ExeOf("/proc/self/exe");
  if (self.empty()) return r;
  DIR* d = ::opendir("/proc");
  if (!d) return r;
  while (dirent* e = ::readdir(d)) {
    char* end;
    long pid = std::strtol(e->d_name, &end, 10);
    // A name such as "self" stops strtol at a letter, so *end isn't zero and the entry is skipped;
    // "1234" is read to its end.
    if (*end || pid <= 0) continue;
    if (ExeOf(std::string("/proc/") + e->d_name + "/exe") == self) r.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(d);
  return r;
}

namespace {
// The environment the process started with, "NAME=value" entries; empty when unreadable.
std::vector<std::string> StartEnvironment(const std::string& procEntry) {
  std::string raw;
  if (!ReadWholeFile(procEntry + "/environ", raw, 1 << 20)) return {};
  std::vector<std::string> r;
  size_t pos = 0;
  // Entries end with a zero byte: "A=1\0B=2\0" yields "A=1" and "B=2", then pos is 8, the size,
  // and the loop stops without adding an empty entry. A last entry without its zero is taken up to
  // the end.
  while (pos < raw.size()) {
    size_t e = raw.find('\0', pos);
    if (e == std::string::npos) e = raw.size();
    r.push_back(raw.substr(pos, e - pos));
    pos = e + 1;
  }
  return r;
}
}  // namespace

Integer CountProcessesNamed(const std::string& exeFileName, const std::function<bool(pid_t)>& accept) {
  if (exeFileName.empty()) return 0;
  DIR* d = ::opendir("/proc");
  if (!d) return 0;
  const uid_t uid = ::getuid();
  Integer n = 0;
  while (dirent* e = ::readdir(d)) {
    char* end;
    long pid = std::strtol(e->d_name, &end, 10);
    if (*end || pid <= 0) continue;
    const std::string entry = std::string("/proc/") + e->d_name;
    struct stat st;
    // The owner of the /proc entry stands for the owner of the process. A failed stat usually
    // means it has just ended.
    if (::stat(entry.c_str(), &st) != 0 || st.st_uid != uid) continue;
    const std::string exe = ExeOf(entry + "/exe");
    if (exe.empty()) continue;
    // For "/usr/bin/app" the comparison starts at index 9. Without a slash, npos + 1 wraps to 0
    // and the whole text is compared. accept runs last, so it sees only processes whose owner and
    // name already fit.
    if (exe.compare(exe.rfind('/') + 1, std::string::npos, exeFileName) == 0 &&
        (!accept || accept(static_cast<pid_t>(pid))))
      ++n;
  }
  ::closedir(d);
  return n;
}

namespace {
// The first match wins, and a missing variable reads like an empty one. The size test keeps
// e[name.size()] in range; the "=" test keeps "HOMEX=1" from answering for "HOME".
std::string Lookup(const std::vector<std::string>& env, const std::string& name) {
  for (const auto& e : env)
    if (e.size() > name.size() && e[name.size()] == '=' && e.compare(0, name.size(), name) == 0)
      return e.substr(name.size() + 1);
  return {};
}

// The settings folder a process started with, as ours is computed; empty when its start environment
// cannot be read.
std::string StartConfigHome(const std::vector<std::string>& env) {
  // Without this, an unreadable environment would be computed as if every variable were unset, and
  // could yield a folder the process doesn't use.
  if (env.empty()) return {};
  return ConfigHome([&env](const std::string& name) { return Lookup(env, name); });
}
}  // namespace

Integer CountSameExeProcesses() {
  const std::string self = ExeOf("/proc/self/exe");
  if (self.empty()) return 0;
  // Viewers of another settings folder (another login's environment, a test's private one) share no
  // work folder with us.
  const std::string ours = ConfigHome();
  // Our own process is accepted without reading its start environment. The file name is compared
  // first, so environments are read just for processes that carry it.
  return CountProcessesNamed(self.substr(self.rfind('/') + 1), [&ours](pid_t pid) {
    if (pid == ::getpid()) return true;
    return StartConfigHome(StartEnvironment("/proc/" + std::to_string(pid))) == ours;
  });
}

bool SignalOwnProcess(pid_t pid, int sig) {
  if (pid <= 0) return false;
  // The call fails for a process that is gone and on a kernel without pidfds; there is no fallback
  // to kill, which couldn't pin the process.
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return false;
  // The pidfd pins the process, so the owner checked here is the owner of the process we signal.
  struct stat st;
  bool ok = ::stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0 && st.st_uid == ::getuid();
  // With a null info pointer the signal is delivered as kill would deliver it.
  if (ok) ok = ::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0) == 0;
  ::close(fd);
  return ok;
}

bool TerminateSameExeProcess(pid_t pid, const std::string& exe) {
  if (pid <= 0 || exe.empty()) return false;
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return false;
  // The pidfd pins the process: what is checked after opening it is the process that gets the signal.
  const std::string proc = "/proc/" + std::to_string(pid);
  struct stat st;
  // The cheap tests come first, and the environment is read only if they pass.
  bool ok = ::stat(proc.c_str(), &st) == 0 && st.st_uid == ::getuid() && ExeOf(proc + "/exe") == exe;
  // Viewers of another settings folder or another display belong to another session of ours.
  if (ok) {
    const std::vector<std::string> env = StartEnvironment(proc);
    // getenv returns null for an unset variable, which can't become a string, so it is turned into
    // empty text. That is also what Lookup gives, so two processes without a display match.
    const char* display = std::getenv("DISPLAY");
    ok = !env.empty() && StartConfigHome(env) == ConfigHome() &&
         Lookup(env, "DISPLAY") == std::string(display ? display : "");
  }
  if (ok) ok = ::syscall(SYS_pidfd_send_signal, fd, SIGTERM, nullptr, 0) == 0;
  ::close(fd);
  // True means that the signal was sent, not that the process has ended.
  return ok;
}

TFileInUse::~TFileInUse() { Use({}); }

// The old file is let go first, even when the new one can't be opened; then path_ is empty as
// well, so a non-empty Path() means a file is held. O_CLOEXEC keeps started programs from
// inheriting the descriptor and appearing as holders.
void TFileInUse::Use(const std::string& path) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  path_ = fd_ >= 0 ? path : std::string();
}

std::vector<std::string> FilesOpenInOtherProcesses(const std::vector<std::string>& paths,
                                                   const std::vector<pid_t>& except) {
  // Files are compared by device and inode, so another name or link for the same file still
  // matches. Missing paths get no id, so which leads back: for {a, missing, c} it is {0, 2}, and a
  // match on the second id marks held[2].
  std::vector<std::pair<dev_t, ino_t>> ids;
  std::vector<size_t> which;
  for (size_t i = 0; i < paths.size(); ++i) {
    struct stat st;
    if (::stat(paths[i].c_str(), &st) == 0) {
      ids.emplace_back(st.st_dev, st.st_ino);
      which.push_back(i);
    }
  }
  std::vector<bool> held(paths.size(), false);
  DIR* d = ids.empty() ? nullptr : ::opendir("/proc");
  if (d) {
    const uid_t uid = ::getuid();
    while (dirent* e = ::readdir(d)) {
      char* end;
      const long pid = std::strtol(e->d_name, &end, 10);
      if (*end || pid <= 0 ||
          std::find(except.begin(), except.end(), static_cast<pid_t>(pid)) != except.end())
        continue;
      const std::string entry = std::string("/proc/") + e->d_name;
      struct stat owner;
      if (::stat(entry.c_str(), &owner) != 0 || owner.st_uid != uid) continue;
      DIR* fds = ::opendir((entry + "/fd").c_str());
      if (!fds) continue;
      while (dirent* f = ::readdir(fds)) {
        struct stat st;
        // The descriptor's entry leads to the open file itself, whatever name it had.
        if (f->d_name[0] == '.' || ::fstatat(::dirfd(fds), f->d_name, &st, 0) != 0) continue;
        // The loop goes on after a match because two of the paths may name the same file, and both
        // must be marked.
        for (size_t k = 0; k < ids.size(); ++k)
          if (ids[k] == std::make_pair(st.st_dev, st.st_ino)) held[which[k]] = true;
      }
      ::closedir(fds);
    }
    ::closedir(d);
  }
  std::vector<std::string> r;
  for (size_t i = 0; i < paths.size(); ++i)
    if (held[i]) r.push_back(paths[i]);
  return r;
}
