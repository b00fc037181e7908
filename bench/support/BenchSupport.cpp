/*
 * Collects benchmark times into a table of rows and prints the ratios between them, and prepares
 * the pictures, folders and process figures that the programs measure with. RunBenchmarks drives
 * the rows through RatioReporter, which keeps one time in seconds for each row name; the ratio
 * printers look rows up there, so they have something to print only after the run. The environment
 * helpers change the calling process, so they must run before the code that reads those variables.
 */
#include "bench/support/BenchSupport.h"

#include <malloc.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

extern char** environ;

namespace zkbench {

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& r : runs) {
    // A failed row is never stored, so Seconds gives 0 for it and its ratio is left out.
    if (r.error_occurred) continue;
    // What the table shows, in seconds; manual time where a row measures its own.
    const double t = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
    // The function name lacks suffixes such as the minimum time, so it equals the name the row was
    // registered under.
    const std::string name = r.run_name.function_name;
    if (r.run_type == Run::RT_Aggregate) {
      if (r.aggregate_name == "median") medians_[name] = t;
    } else {
      seconds_[name] = t;
    }
  }
  // Medians are written last on each call, so a single repetition cannot replace one, whichever
  // arrives first.
  for (const auto& [name, t] : medians_) seconds_[name] = t;
}

double RatioReporter::Seconds(const std::string& name) const {
  const auto it = seconds_.find(name);
  return it == seconds_.end() ? 0 : it->second;
}

double RatioReporter::Ratio(const std::string& ours, const std::string& peer) const {
  const double a = Seconds(ours), b = Seconds(peer);
  // Zero stands for a missing row, so this test also prevents a division by zero.
  return a > 0 && b > 0 ? a / b : 0;
}

void PrintRatioTitle(const std::string& peer, const std::string& note) {
  std::printf("\nratios, ours / %s (below 1: ours is faster)%s%s\n", peer.c_str(), note.empty() ? "" : "; ",
              note.c_str());
}

void PrintRatio(const RatioReporter& r, const std::string& label, const std::string& ours,
                const std::string& peer) {
  if (const double ratio = r.Ratio(ours, peer); ratio > 0)
    std::printf("  %-32s %7.3f  (%.1f ms / %.1f ms)\n", label.c_str(), ratio, r.Seconds(ours) * 1e3,
                r.Seconds(peer) * 1e3);
}

void PrintRatiosToOurs(const RatioReporter& r) {
  for (const auto& [name, t] : r.Rows()) {
    // Splitting at the last slash keeps slashes in the task: "decode/large/peer" gives
    // "decode/large" and "peer".
    const auto slash = name.rfind('/');
    if (slash == std::string::npos) continue;
    const std::string task = name.substr(0, slash), who = name.substr(slash + 1);
    // This is a prefix test, so variants such as "Zelkor-2" are skipped as well.
    if (who.rfind("Zelkor", 0) == 0) continue;
    PrintRatio(r, task + " vs " + who, task + "/Zelkor", name);
  }
}

std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  return "unknown";
}

void PrintMachine(const std::string& extra) {
  std::printf("machine: %s; compiler: %s%s%s\n", CpuModel().c_str(), __VERSION__, extra.empty() ? "" : "; ",
              extra.c_str());
}

void KeepFreedPages() {
  // With no mmap allowed, large blocks come from the heap too; freeing an mmapped block would
  // return its pages at once. The trim threshold of 1 GiB then keeps the freed heap top.
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

void RunBenchmarks(int& argc, char** argv, RatioReporter& reporter) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}

std::uint32_t PixelHash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
  // Unsigned arithmetic wraps on overflow, so the result is the same on every machine.
  std::uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
  h ^= h >> 13;
  h *= 0x5BD1E995u;
  return h ^ (h >> 15);
}

std::unique_ptr<TBitmap> PhotoBitmap(int width, int height, PhotoOrder order) {
  auto b = std::make_unique<TBitmap>(width, height, pf24bit);
  const bool acrossFirst = order == PhotoOrder::AcrossDownTexture;
  ForEachPhotoSample(width, height, [&](int x, int y, const PhotoSample& s) {
    Byte* p = b->ScanLine(y) + 3 * x;
    p[0] = acrossFirst ? s.Across : s.Texture;
    p[1] = s.Down;
    p[2] = acrossFirst ? s.Texture : s.Across;
  });
  return b;
}

void FreshViewerHome(const std::string& home) {
  // The error code keeps a failed removal from throwing; the folder creation below still throws on
  // failure.
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  std::filesystem::create_directories(home + "/config/Zelkor");
  std::filesystem::create_directories(home + "/runtime");
  ::chmod((home + "/runtime").c_str(), 0700);
}

void UseViewerHome(const std::string& home) {
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (home + "/runtime").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
}

long CpuTicks(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The program name stands in parentheses and may itself contain spaces or ")", so fields are
  // counted from the last one.
  const size_t close = s.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(s.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  // The first field after the name is number 3, the state; user time is 14 and system time 15.
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::atol(field.c_str());
    if (i == 15) stime = std::atol(field.c_str());
  }
  return utime + stime;
}

long StatusKb(const char* field) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long kb = 0;
  const size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, n) == 0) kb = std::strtol(line + n + 1, nullptr, 10);
  std::fclose(f);
  return kb;
}

void ResetPeak() {
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

bool RunDjpeg(benchmark::State& state, const std::vector<std::string>& arguments) {
  std::vector<std::string> args = {"djpeg"};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers refer into args, which must not change or go away before the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "djpeg", nullptr, nullptr, argv.data(), environ) != 0) {
    state.SkipWithError("djpeg not found (apt-get install libjpeg-turbo-progs)");
    return false;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The exit status has meaning only after a normal exit, so a death by signal is tested first.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    state.SkipWithError("djpeg failed");
    return false;
  }
  return true;
}

std::string PrivateViewerHome(const std::string& name) {
  std::string tmpl = "/tmp/zk-" + name + "-XXXXXX";
  // mkdtemp writes the final name into tmpl itself and creates the folder with mode 0700, which
  // lets it serve as the runtime folder.
  if (!::mkdtemp(tmpl.data())) return {};
  ::setenv("XDG_CONFIG_HOME", (tmpl + "/config").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", tmpl.c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (tmpl + "/cache").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (tmpl + "/data").c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  return tmpl;
}

}  // namespace zkbench
