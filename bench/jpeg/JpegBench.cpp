// Opening a 24-megapixel JPEG (6000 x 4000, 4:2:0, quality 90) the way the viewer does: the private
// copy in the work folder, the compressed bytes read, the big image's strips allocated and the rows
// decoded into them at best speed. The peer is djpeg decoding the same file to /dev/null, timed as a
// whole process, once with its defaults (accurate DCT, smooth upsampling) and once with the settings
// our holder decodes with (-dct fast -nosmooth). Prints each ratio ours / djpeg (below 1: we are faster).

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "common/ReadCopy.h"
#include "imaging/BigBitmap/BigBitmap.h"
#include "platform/graphics/JpegImage.h"
#include "viewer/Unit1/Loading.h"

extern char** environ;

namespace {
constexpr int kWidth = 6000, kHeight = 4000;

std::string g_dir, g_file;

// Photograph-like content: smooth gradients with fine texture, so the entropy coder has real work.
void WriteSourceFile() {
  TBitmap b(kWidth, kHeight, pf24bit);
  UInt64 seed = 0x9E3779B97F4A7C15ull;
  for (int y = 0; y < kHeight; ++y) {
    Byte* row = b.ScanLine(y);
    for (int x = 0; x < kWidth; ++x) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      const int noise = static_cast<int>((seed >> 59) & 15) - 8;
      row[3 * x] = static_cast<Byte>(std::clamp(((x ^ y) & 255) / 2 + 64 + noise, 0, 255));
      row[3 * x + 1] = static_cast<Byte>(std::clamp(y * 255 / kHeight + noise, 0, 255));
      row[3 * x + 2] = static_cast<Byte>(std::clamp(x * 255 / kWidth + noise, 0, 255));
    }
  }
  auto bytes = EncodeJpegBgr(b, 90);
  std::ofstream(g_file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void Zelkor(benchmark::State& state) {
  for (auto _ : state) {
    TReadCopy copy(g_file, g_dir, 1);
    std::unique_ptr<TJPEGImage> jpeg;
    std::unique_ptr<TBigBitmap> big;
    if (copy.Failed() || !LoadJpegFile(copy.Path(), jpeg, big) || !big) {
      state.SkipWithError("load failed");
      return;
    }
    benchmark::DoNotOptimize(big->GetScanline(kHeight - 1));
  }
}

void Djpeg(benchmark::State& state, std::vector<std::string> options) {
  std::vector<std::string> args = {"djpeg"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {"-outfile", "/dev/null", g_file});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawnp(&pid, "djpeg", nullptr, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("djpeg not found (apt-get install libjpeg-turbo-progs)");
      return;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("djpeg failed");
      return;
    }
  }
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.error_occurred) continue;
      const std::string name = r.run_name.function_name;
      if (r.run_type == Run::RT_Aggregate) {
        if (r.aggregate_name == "median") medians[name] = r.GetAdjustedRealTime();
      } else {
        times[name] = r.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double Time(const std::string& name) const {
    if (auto it = medians.find(name); it != medians.end()) return it->second;
    auto it = times.find(name);
    return it == times.end() ? 0 : it->second;
  }
  std::map<std::string, double> times, medians;
};

std::string CpuModel() {
  std::ifstream f("/proc/cpuinfo");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  return "unknown";
}
}  // namespace

int main(int argc, char** argv) {
  // The holder's strips come from a heap that keeps freed pages, so the runs time the load and not the
  // first touch of fresh pages (djpeg streams its rows out and touches little memory).
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  char tmpl[] = "/tmp/zk-bench-jpeg-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  g_dir = std::string(tmpl) + "/";
  g_file = g_dir + "photo.jpg";
  WriteSourceFile();
  std::ifstream in(g_file, std::ios::binary | std::ios::ate);
#define ZK_STR2(x) #x
#define ZK_STR(x) ZK_STR2(x)
  std::printf("machine: %s; compiler: %s; libjpeg-turbo %s (API %d)\n", CpuModel().c_str(), __VERSION__,
              ZK_STR(LIBJPEG_TURBO_VERSION), JPEG_LIB_VERSION);
  std::printf("file: %dx%d, %lld bytes\n", kWidth, kHeight, static_cast<long long>(in.tellg()));

  auto reg = [](const char* name, auto fn) {
    benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
  };
  reg("Open/Zelkor", Zelkor);
  reg("Open/djpeg", [](benchmark::State& s) { Djpeg(s, {}); });
  reg("Open/djpeg-fast", [](benchmark::State& s) { Djpeg(s, {"-dct", "fast", "-nosmooth"}); });
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const double ours = reporter.Time("Open/Zelkor");
  std::printf("\nratio ours / peer (below 1: we are faster; aim 1.1 or below)\n");
  for (const char* peer : {"Open/djpeg", "Open/djpeg-fast"}) {
    const double t = reporter.Time(peer);
    if (ours > 0 && t > 0) std::printf("  %-16s %.3f\n", peer, ours / t);
  }
  std::remove(g_file.c_str());
  ::rmdir(tmpl);
  return 0;
}
