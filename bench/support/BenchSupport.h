// Shared by the benchmark programs: every one times ours beside its peers in one run and prints the
// ratios ours / peer, so the reporter, the machine line and the test pictures live here once.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics/Bitmap.h"

namespace zkbench {

// The console table as usual; keeps every row's real time per iteration so the ratios can be printed
// after it. With repetitions the median counts.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(OutputOptions options = OO_Defaults) : ConsoleReporter(options) {}
  void ReportRuns(const std::vector<Run>& runs) override;

  // Seconds per iteration of the row registered under this name; 0 when it did not run or failed.
  double Seconds(const std::string& name) const;
  // ours / peer; 0 when either did not run.
  double Ratio(const std::string& ours, const std::string& peer) const;
  // Every row that ran, by name.
  const std::map<std::string, double>& Rows() const { return seconds_; }

 private:
  std::map<std::string, double> seconds_, medians_;
};

// The heading of the ratio list: "ratios, ours / <peer> (below 1: ours is faster)" and a note.
void PrintRatioTitle(const std::string& peer, const std::string& note = {});
// One ratio line, "  <label> <ratio>  (<ours> ms / <peer> ms)", when both rows ran.
void PrintRatio(const RatioReporter& r, const std::string& label, const std::string& ours,
                const std::string& peer);
// For every row "<task>/<who>" that is not ours, the ratio to "<task>/Zelkor"; the task may hold slashes.
void PrintRatiosToOurs(const RatioReporter& r);

// "machine: <cpu>; compiler: <version>[; <extra>]".
std::string CpuModel();
void PrintMachine(const std::string& extra = {});

// Pixel memory from a heap that keeps freed pages, so repeated runs time the work and not the first
// touch of fresh pages, which costs more than the work on some virtual machines.
void KeepFreedPages();

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:"); 0 when it cannot be read.
long StatusKb(const char* field);
// An empty private home for one viewer run: the settings folder and a runtime folder only the user
// may enter, whatever an earlier run left there.
void FreshViewerHome(const std::string& home);
// In a forked child before exec: every folder the viewer reads or writes lies inside that home.
void UseViewerHome(const std::string& home);
// User plus system processor time of a process in clock ticks, from /proc/<pid>/stat; -1 when it
// cannot be read.
long CpuTicks(int pid);
// Starts a new peak: the high-water mark is set back to what is resident now.
void ResetPeak();

// One run of djpeg (libjpeg-turbo-progs) with these arguments, waited for; false, with the row skipped and
// why, when it cannot be started or fails.
bool RunDjpeg(benchmark::State& state, const std::vector<std::string>& arguments);

// A fresh folder /tmp/zk-<name>-XXXXXX that holds the settings, cache, data and runtime folders of a
// viewer run without a screen (the offscreen platform); returns it, or an empty string when it cannot be
// made.
std::string PrivateViewerHome(const std::string& name);

// Initialise from the command line, run the selected rows through the reporter, shut down.
void RunBenchmarks(int& argc, char** argv, RatioReporter& reporter);

// The usual timed row: milliseconds of real time, at least two seconds of runs.
template <class Fn>
benchmark::internal::Benchmark* RegisterTimed(const std::string& name, Fn&& fn) {
  return benchmark::RegisterBenchmark(name.c_str(), std::forward<Fn>(fn))
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->MinTime(2.0);
}

// A well-mixed hash of a pixel position, for noise that is the same in every run.
std::uint32_t PixelHash(std::uint32_t x, std::uint32_t y, std::uint32_t seed);

// One pixel of the photograph-like test picture: a gradient across, one down and an (x xor y) texture,
// each with the same fine noise, so entropy coders and resamplers have real work.
struct PhotoSample {
  Byte Across, Down, Texture;
  int Noise;  // -8..7, already in the three above
};

// Calls put(x, y, sample) for every pixel in row order; the noise sequence is the same in every run.
template <class Put>
void ForEachPhotoSample(int width, int height, Put&& put) {
  UInt64 seed = 0x9E3779B97F4A7C15ull;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      const int noise = static_cast<int>((seed >> 59) & 15) - 8;
      put(x, y,
          PhotoSample{static_cast<Byte>(std::clamp(x * 255 / width + noise, 0, 255)),
                      static_cast<Byte>(std::clamp(y * 255 / height + noise, 0, 255)),
                      static_cast<Byte>(std::clamp(((x ^ y) & 255) / 2 + 64 + noise, 0, 255)), noise});
    }
}

// The picture as a 24-bit bitmap, bytes in each pixel in this order.
enum class PhotoOrder { AcrossDownTexture, TextureDownAcross };
std::unique_ptr<TBitmap> PhotoBitmap(int width, int height, PhotoOrder order);

}  // namespace zkbench
