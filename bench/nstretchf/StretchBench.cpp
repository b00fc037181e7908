// StretchBitmap on a 12-megapixel image, 2x enlargement and 4x reduction, against ImageMagick's resize
// with the comparable filter (Lagrange cubic up, box down) and libvips (cubic resize up, box shrink down),
// all on one thread; prints each ratio ours / peer at the end (below 1: we are faster).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "imaging/nstretchf/BitmapUtils.h"
#include "imaging/nstretchf/StretchKernels.h"
#include "imaging/nstretchf/nstretchf.h"

#ifdef ZK_PEER_MAGICK
#include <magick/MagickCore.h>
#endif
#ifdef ZK_PEER_VIPS
#include <vips/vips.h>
#endif

namespace {

constexpr Integer kWidth = 4000, kHeight = 3000;  // 12 megapixels

// A photograph-like test image: smooth gradients with some texture, the same in every run.
const TBitmap& Source() {
  static const std::unique_ptr<TBitmap> image = [] {
    auto b = std::make_unique<TBitmap>(kWidth, kHeight, pf24bit);
    UInt64 seed = 0x9E3779B97F4A7C15ull;
    for (Integer y = 0; y < kHeight; ++y) {
      Byte* row = b->ScanLine(y);
      for (Integer x = 0; x < kWidth; ++x) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        const int noise = static_cast<int>((seed >> 59) & 15) - 8;
        row[3 * x] = static_cast<Byte>(std::clamp(x * 255 / kWidth + noise, 0, 255));
        row[3 * x + 1] = static_cast<Byte>(std::clamp(y * 255 / kHeight + noise, 0, 255));
        row[3 * x + 2] = static_cast<Byte>(std::clamp(((x ^ y) & 255) / 2 + 64 + noise, 0, 255));
      }
    }
    return b;
  }();
  return *image;
}

void Ours(benchmark::State& state, Integer width, Integer height) {
  TBitmap work;
  for (auto _ : state) {
    state.PauseTiming();
    work.Assign(const_cast<TBitmap*>(&Source()));
    state.ResumeTiming();
    StretchBitmap(&work, width, height);
    benchmark::DoNotOptimize(work.ScanLine(0));
  }
}

// The passes alone, from the source into a target allocated once: what a renderer that resamples
// straight into its display buffer pays.
void OursIntoTarget(benchmark::State& state, Integer width, Integer height) {
  TBitmap target(width, height, pf24bit);
  const nstretchf::TPixelPlane from = nstretchf::PlaneOf(Source()), to = nstretchf::PlaneOf(target);
  for (auto _ : state) {
    nstretchf::StretchPlane(from, to, nullptr);
    benchmark::DoNotOptimize(target.ScanLine(0));
  }
}

// The floating-point area average (the viewer's third filter): a view-sized result from part of the
// image. No peer; for reference beside the fixed-point passes.
void AreaAverage(benchmark::State& state, Integer width, Integer height, Integer newWidth,
                 Integer newHeight) {
  TBitmap part(width, height, pf24bit);
  for (Integer y = 0; y < height; ++y)
    std::memcpy(part.ScanLine(y), Source().ScanLine(y), static_cast<size_t>(width) * 3);
  for (auto _ : state) benchmark::DoNotOptimize(ResizeBitmapAreaAverage(&part, newWidth, newHeight));
}

#ifdef ZK_PEER_MAGICK
void Magick(benchmark::State& state, Integer width, Integer height, FilterTypes filter) {
  ExceptionInfo* ex = AcquireExceptionInfo();
  Image* in = ConstituteImage(kWidth, kHeight, "BGR", CharPixel, Source().ScanLine(0), ex);
  for (auto _ : state) {
    Image* out = ResizeImage(in, width, height, filter, 1.0, ex);
    state.PauseTiming();
    if (!out) state.SkipWithError("ResizeImage failed");
    DestroyImage(out);
    state.ResumeTiming();
  }
  DestroyImage(in);
  DestroyExceptionInfo(ex);
}
#endif

#ifdef ZK_PEER_VIPS
template <typename Op>
void Vips(benchmark::State& state, Op op) {
  const TBitmap& src = Source();
  VipsImage* in =
      vips_image_new_from_memory(src.ScanLine(0), src.ImageSize(), kWidth, kHeight, 3, VIPS_FORMAT_UCHAR);
  for (auto _ : state) {
    VipsImage* out = nullptr;
    size_t size = 0;
    void* pixels = nullptr;
    if (op(in, &out) == 0) pixels = vips_image_write_to_memory(out, &size);
    if (!pixels) state.SkipWithError(vips_error_buffer());
    benchmark::DoNotOptimize(pixels);
    state.PauseTiming();
    g_free(pixels);
    if (out) g_object_unref(out);
    state.ResumeTiming();
  }
  g_object_unref(in);
}
#endif

// Keeps each benchmark's time and prints the ratios after the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred)
        seconds_[r.run_name.function_name] = r.real_accumulated_time / static_cast<double>(r.iterations);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nratios, ours / peer (below 1: ours is faster)\n");
    for (const auto& [name, t] : seconds_) {
      const auto slash = name.find('/');
      const std::string task = name.substr(0, slash), who = name.substr(slash + 1);
      if (who.rfind("Zelkor", 0) == 0) continue;  // ours; the ratio is StretchBitmap's, allocation included
      const auto ours = seconds_.find(task + "/Zelkor");
      if (ours == seconds_.end()) continue;
      std::printf("  %-10s vs %-22s %6.3f  (%.1f ms / %.1f ms)\n", task.c_str(), who.c_str(),
                  ours->second / t, ours->second * 1e3, t * 1e3);
    }
  }

 private:
  std::map<std::string, double> seconds_;
};

std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  return "unknown";
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("machine: %s; compiler: %s\n", CpuModel().c_str(), __VERSION__);
#ifdef ZK_PEER_MAGICK
  setenv("MAGICK_CONFIGURE_PATH", ZK_MAGICK_POLICY_DIR, 0);  // our resource policy, unless one is given
  MagickCoreGenesis(argv[0], MagickFalse);
  SetMagickResourceLimit(ThreadResource, 1);
  size_t version = 0;
  std::printf("ImageMagick: %s, one thread\n", GetMagickVersion(&version));
#else
  std::printf("ImageMagick: not built in (install libmagickcore-6.q16-dev and reconfigure)\n");
#endif
#ifdef ZK_PEER_VIPS
  if (VIPS_INIT(argv[0])) return 1;
  vips_concurrency_set(1);
  vips_cache_set_max(0);  // every iteration computes
  std::printf("libvips: %s, one thread\n", vips_version_string());
#else
  std::printf("libvips: not built in (install libvips-dev and reconfigure)\n");
#endif
  Source();

  const Integer upW = kWidth * 2, upH = kHeight * 2, downW = kWidth / 4, downH = kHeight / 4;
  auto reg = [](const char* name, auto fn) {
    benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
  };
  reg("Enlarge2x/Zelkor", [=](benchmark::State& s) { Ours(s, upW, upH); });
  reg("Reduce4x/Zelkor", [=](benchmark::State& s) { Ours(s, downW, downH); });
  reg("AreaAverage/view-at-200%", [](benchmark::State& s) { AreaAverage(s, 961, 541, 1920, 1080); });
  reg("AreaAverage/view-at-25%", [](benchmark::State& s) { AreaAverage(s, 4000, 3000, 1000, 750); });
  reg("Enlarge2x/Zelkor-into-target", [=](benchmark::State& s) { OursIntoTarget(s, upW, upH); });
  reg("Reduce4x/Zelkor-into-target", [=](benchmark::State& s) { OursIntoTarget(s, downW, downH); });
#ifdef ZK_PEER_MAGICK
  reg("Enlarge2x/ImageMagick-Lagrange", [=](benchmark::State& s) { Magick(s, upW, upH, LagrangeFilter); });
  reg("Reduce4x/ImageMagick-Box", [=](benchmark::State& s) { Magick(s, downW, downH, BoxFilter); });
#endif
#ifdef ZK_PEER_VIPS
  reg("Enlarge2x/libvips-cubic", [](benchmark::State& s) {
    Vips(s, [](VipsImage* in, VipsImage** out) {
      return vips_resize(in, out, 2.0, "kernel", VIPS_KERNEL_CUBIC, nullptr);
    });
  });
  reg("Reduce4x/libvips-shrink", [](benchmark::State& s) {
    Vips(s, [](VipsImage* in, VipsImage** out) { return vips_shrink(in, out, 4.0, 4.0, nullptr); });
  });
#endif

  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
#ifdef ZK_PEER_MAGICK
  MagickCoreTerminus();
#endif
#ifdef ZK_PEER_VIPS
  vips_shutdown();
#endif
  return 0;
}
