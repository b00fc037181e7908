// StretchBitmap on a 12-megapixel image, 2x enlargement and 4x reduction, against ImageMagick's resize
// with the comparable filter (Lagrange cubic up, box down) and libvips (cubic resize up, box shrink down),
// all on one thread; prints each ratio ours / peer at the end (below 1: we are faster).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bench/support/BenchSupport.h"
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

const TBitmap& Source() {
  static const auto image = zkbench::PhotoBitmap(kWidth, kHeight, zkbench::PhotoOrder::AcrossDownTexture);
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

}  // namespace

int main(int argc, char** argv) {
  zkbench::PrintMachine();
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
  const auto reg = [](const char* name, auto fn) { zkbench::RegisterTimed(name, fn); };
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

  zkbench::RatioReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
  zkbench::RunBenchmarks(argc, argv, reporter);
  // Against StretchBitmap, allocation included; the other rows of ours are for reference.
  zkbench::PrintRatioTitle("peer");
  zkbench::PrintRatiosToOurs(reporter);
#ifdef ZK_PEER_MAGICK
  MagickCoreTerminus();
#endif
#ifdef ZK_PEER_VIPS
  vips_shutdown();
#endif
  return 0;
}
