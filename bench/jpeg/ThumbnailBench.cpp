// The thumbnail of an uncached 8000 x 6000 JPEG (4:2:0, quality 90) fitted into 512 x 512, as the
// slideshow's tiles ask for it (ExtractShellThumbnail: cache looked up and missed, file decoded at
// libjpeg's scale, shrunk, drawn onto the target), against djpeg -scale 1/8 decoding the same file to
// /dev/null as a whole process. Both single-threaded. Also prints the peak memory one thumbnail adds
// to this process (VmHWM after a reset, above VmRSS before). Aims: ratio at most 2, peak at most 64 MB.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "imaging/plImageExtract/plImageExtract.h"
#include "platform/graphics/JpegImage.h"

namespace {
constexpr int kWidth = 8000, kHeight = 6000;
std::string g_file;

bool Thumbnail() {
  TBitmap bmp(1, 1, pf24bit);
  return ExtractShellThumbnail(g_file, &bmp, 512, 512, 0) && bmp.Width() == 512;
}

void Zelkor(benchmark::State& state) {
  for (auto _ : state)
    if (!Thumbnail()) state.SkipWithError("thumbnail failed");
}

void Djpeg(benchmark::State& state) {
  for (auto _ : state)
    if (!zkbench::RunDjpeg(state, {"-scale", "1/8", "-outfile", "/dev/null", g_file})) return;
}
}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/zk-bench-thumb-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  // An empty thumbnail cache: every run decodes the file.
  ::setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
  g_file = dir + "/photo.jpg";
  {
    const auto b = zkbench::PhotoBitmap(kWidth, kHeight, zkbench::PhotoOrder::TextureDownAcross);
    const auto bytes = EncodeJpegBgr(*b, 90);
    std::ofstream(g_file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ::malloc_trim(0);
  zkbench::PrintMachine();
  // Peak memory of one thumbnail: the high-water mark is reset to the current size first.
  zkbench::ResetPeak();
  const long before = zkbench::StatusKb("VmRSS:");
  const bool ok = Thumbnail();
  const long peak = zkbench::StatusKb("VmHWM:");
  std::printf("file: %dx%d; one thumbnail %s, peak %.1f MB above the %.1f MB before it\n", kWidth, kHeight,
              ok ? "made" : "FAILED", (peak - before) / 1024.0, before / 1024.0);

  zkbench::RegisterTimed("Thumbnail/Zelkor", Zelkor);
  zkbench::RegisterTimed("Thumbnail/djpeg", Djpeg);  // -scale 1/8
  zkbench::RatioReporter reporter;
  zkbench::RunBenchmarks(argc, argv, reporter);
  zkbench::PrintRatioTitle("djpeg -scale 1/8", "aim 2 or below");
  zkbench::PrintRatiosToOurs(reporter);
  std::remove(g_file.c_str());
  ::rmdir((dir + "/cache").c_str());
  ::rmdir(tmpl);
  return 0;
}
