#pragma once
// Outside programs of the desktop (gsettings, xfconf-query, qdbus, ...) run by an argument vector, never
// through a shell. Tests replace the runner to see the vectors without running anything.

#include <functional>
#include <string>
#include <vector>

struct TRunResult {
  bool Started = false;  // the program was found and ran
  int ExitCode = -1;
  std::string Output;  // standard output
  bool Ok() const { return Started && ExitCode == 0; }
};
using TCommandRunner = std::function<TRunResult(const std::vector<std::string>& argv)>;

// Runs argv[0] (searched in PATH) and waits for it (at most a few seconds).
TRunResult RunCommand(const std::vector<std::string>& argv);
// nullptr restores the real runner.
void SetCommandRunner(TCommandRunner runner);
// Starts a program without waiting for it (openers, browsers); false when it could not start.
bool StartDetached(const std::vector<std::string>& argv);
void SetDetachedStarter(std::function<bool(const std::vector<std::string>&)> starter);
