#pragma once
// Processes: start a program with an argument vector (never through a shell), find the running
// processes of our own executable, and end one of them.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/core/Pascal.h"

// Starts argv[0] (searched in PATH when it holds no "/") with exactly these arguments, in a process
// group of its own. The child is reaped by a waiter of its own, never by waitpid(-1). Returns the pid,
// or -1 when it could not be started.
pid_t SpawnProcess(const std::vector<std::string>& argv);
// The start both share, with the signal mask and dispositions a fresh program expects; the caller reaps
// the child. A stdoutFd of 0 or more becomes its standard output, with /dev/null as its input; ownGroup
// puts it in a process group of its own. Returns the pid, or -1.
pid_t StartProcess(const std::vector<std::string>& argv, int stdoutFd, bool ownGroup);

// The executable a process runs (its /proc link), empty when it cannot be read (gone, another user).
std::string ProcessImagePath(pid_t pid);

// Processes (the own one included) whose executable is the same file as ours, from /proc.
std::vector<pid_t> SameExeProcesses();
// The number of our user's processes (the own one included) whose executable has the file name of ours,
// wherever it lies, and that started with our settings folder (config home): an installed and a built
// copy share that folder's work files, so they count each other. 0 when the list cannot be taken
// (callers treat 0 as "unknown", not as "alone").
Integer CountSameExeProcesses();
// Our user's processes whose executable has that file name and that accept (when given) takes.
Integer CountProcessesNamed(const std::string& exeFileName, const std::function<bool(pid_t)>& accept = {});

// Sends sig through a pidfd to a process of our own user; false for another user's process, a process
// that is gone, or any failure.
bool SignalOwnProcess(pid_t pid, int sig);

// Asks the process to end (SIGTERM) when it is, at the moment it is signalled, a process of our own user
// running exactly the executable exe that started with our settings folder and our DISPLAY; false
// otherwise.
bool TerminateSameExeProcess(pid_t pid, const std::string& exe);

// Keeps one file open, read-only, while this process uses it, so that other processes can tell
// (FilesOpenInOtherProcesses). Use("") lets go.
class TFileInUse {
 public:
  TFileInUse() = default;
  ~TFileInUse();
  TFileInUse(const TFileInUse&) = delete;
  TFileInUse& operator=(const TFileInUse&) = delete;
  void Use(const std::string& path);
  const std::string& Path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// Those of paths (as given) that a process of our own user, other than the processes in except, holds
// open. A missing file is held by nobody.
std::vector<std::string> FilesOpenInOtherProcesses(const std::vector<std::string>& paths,
                                                   const std::vector<pid_t>& except);
