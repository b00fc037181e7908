// Opening a 24-megapixel JPEG (6000 x 4000, 4:2:0, quality 90) the way the viewer does: the private
// copy in the work folder, the compressed bytes read, the big image's strips allocated and the rows
// decoded into them at best speed. The peer is djpeg decoding the same file to /dev/null, timed as a
// whole process, once with its defaults (accurate DCT, smooth upsampling) and once with the settings
// our holder decodes with (-dct fast -nosmooth). Prints each ratio ours / djpeg (below 1: we are faster).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "bench/support/BenchSupport.h"
#include "common/ReadCopy.h"
#include "imaging/BigBitmap/BigBitmap.h"
#include "platform/graphics/JpegImage.h"
#include "viewer/document/Loading.h"

namespace {
constexpr int kWidth = 6000, kHeight = 4000;

std::string g_dir, g_file;

// Photograph-like content, so the entropy coder has real work.
void WriteSourceFile() {
  const auto b = zkbench::PhotoBitmap(kWidth, kHeight, zkbench::PhotoOrder::TextureDownAcross);
  auto bytes = EncodeJpegBgr(*b, 90);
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
  options.insert(options.end(), {"-outfile", "/dev/null", g_file});
  for (auto _ : state)
    if (!zkbench::RunDjpeg(state, options)) return;
}

}  // namespace

int main(int argc, char** argv) {
  // The holder's strips are reused between runs (djpeg streams its rows out and touches little memory).
  zkbench::KeepFreedPages();
  char tmpl[] = "/tmp/zk-bench-jpeg-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  g_dir = std::string(tmpl) + "/";
  g_file = g_dir + "photo.jpg";
  WriteSourceFile();
  std::ifstream in(g_file, std::ios::binary | std::ios::ate);
#define ZK_STR2(x) #x
#define ZK_STR(x) ZK_STR2(x)
  zkbench::PrintMachine(std::string("libjpeg-turbo ") + ZK_STR(LIBJPEG_TURBO_VERSION) + " (API " +
                        std::to_string(JPEG_LIB_VERSION) + ")");
  std::printf("file: %dx%d, %lld bytes\n", kWidth, kHeight, static_cast<long long>(in.tellg()));

  zkbench::RegisterTimed("Open/Zelkor", Zelkor);
  zkbench::RegisterTimed("Open/djpeg", [](benchmark::State& s) { Djpeg(s, {}); });
  zkbench::RegisterTimed("Open/djpeg-fast", [](benchmark::State& s) {
    Djpeg(s, {"-dct", "fast", "-nosmooth"});
  });
  zkbench::RatioReporter reporter;
  zkbench::RunBenchmarks(argc, argv, reporter);

  zkbench::PrintRatioTitle("djpeg", "aim 1.1 or below");
  zkbench::PrintRatiosToOurs(reporter);
  std::remove(g_file.c_str());
  ::rmdir(tmpl);
  return 0;
}
