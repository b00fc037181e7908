// The viewer's zoomed render of a 1920 x 1080 view of a 24-megapixel image at every preset zoom, by
// filter, against Qt drawing the same rectangle scaled to the same size: filter 0 (nearest pixel)
// against Qt's plain scaled draw, filters 1 (cubic / area resampling) and 2 (exact area average) against
// Qt's smooth scaled draw. The image is rendered from the working bitmap (images such as PNG, held whole)
// and from the big image (large JPEG and BMP files, held in strips). Prints each ratio ours / Qt at the
// end (below 1: ours is faster).

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "bench/support/BenchSupport.h"
#include "imaging/BigBitmap/BigBitmap.h"
#include "platform/graphics/Canvas.h"
#include "viewer/view/Rendering.h"

namespace {

constexpr Integer kWidth = 6000, kHeight = 4000;  // 24 megapixels
constexpr Integer kViewWidth = 1920, kViewHeight = 1080;
constexpr Integer kZooms[] = {4, 8, 16, 25, 33, 50, 75, 100, 150, 200, 400, 800};

TBitmap& Source() {
  static const auto image = zkbench::PhotoBitmap(kWidth, kHeight, zkbench::PhotoOrder::AcrossDownTexture);
  return *image;
}

TBigBitmap& BigSource() {
  static const std::unique_ptr<TBigBitmap> big = [] {
    auto b = std::make_unique<TBigBitmap>();
    b->SetPixelFormat(bbpf24bit);
    b->SetDrawMode(bbdmSampledTiles);
    b->Assign(&Source());
    return b;
  }();
  return *big;
}

// The same pixels as Qt holds them best: 32 bits per pixel.
const QImage& QtSource() {
  static const QImage image = Source().ToQImage();
  return image;
}

// The view centred on the image, as the renderer plans it.
TRenderPlan Plan(Integer zoom, bool big) {
  TZoomedView v;
  v.ImageWidth = kWidth;
  v.ImageHeight = kHeight;
  v.ViewWidth = kViewWidth;
  v.ViewHeight = kViewHeight;
  v.ZoomPercent = zoom;
  v.Big = big;
  const Extended e = zoom / 100.0L;
  v.OriginX = static_cast<Integer>(std::max<Int64>(0, (kWidth - Trunc(kViewWidth / e)) / 2));
  v.OriginY = static_cast<Integer>(std::max<Int64>(0, (kHeight - Trunc(kViewHeight / e)) / 2));
  return PlanZoomedView(v);
}

void Ours(benchmark::State& state, Integer zoom, Integer filter) {
  TBitmap buffer(kViewWidth, kViewHeight, pf24bit);
  TRenderPlan p = Plan(zoom, false);
  p.Filter = filter;
  for (auto _ : state) {
    if (zoom == 100)
      BitBlt(buffer.Canvas().Handle(), 0, 0, kViewWidth, kViewHeight, Source().Canvas().Handle(), p.SourceX,
             p.SourceY, SRCCOPY);
    else
      DrawPlannedView(Source(), p, clBtnFace, buffer);
    benchmark::DoNotOptimize(buffer.ScanLine(0));
  }
}

void OursBig(benchmark::State& state, Integer zoom, Integer filter) {
  TBitmap buffer(kViewWidth, kViewHeight, pf24bit);
  TRenderPlan p = Plan(zoom, true);
  p.Filter = filter;
  for (auto _ : state) {
    if (zoom == 100)
      CopyBigView(BigSource(), p.SourceX, p.SourceY, kViewWidth, kViewHeight, buffer);
    else
      DrawPlannedBigView(BigSource(), p, buffer, false);
    benchmark::DoNotOptimize(buffer.ScanLine(0));
  }
}

void QtDraw(benchmark::State& state, Integer zoom, bool smooth) {
  QImage buffer(kViewWidth, kViewHeight, QImage::Format_RGB32);
  const TRenderPlan p = Plan(zoom, false);
  const QRect target =
      zoom == 100 ? QRect(0, 0, kViewWidth, kViewHeight) : QRect(0, 0, p.DestWidth, p.DestHeight);
  const QRect source = zoom == 100 ? QRect(p.SourceX, p.SourceY, kViewWidth, kViewHeight)
                                   : QRect(p.SourceX, p.SourceY, p.SourceWidth, p.SourceHeight);
  for (auto _ : state) {
    QPainter painter(&buffer);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    painter.drawImage(target, QtSource(), source);
    painter.end();
    benchmark::DoNotOptimize(buffer.constBits());
  }
}

void PrintRatioTable(const zkbench::RatioReporter& reporter) {
  zkbench::PrintRatioTitle("Qt", "aims: filter 0 <= 1, filters 1 and 2 <= 2");
  std::printf("%6s %12s %12s %12s %16s %16s\n", "zoom", "f0/nearest", "f1/smooth", "f2/smooth",
              "big f0/nearest", "big f1/smooth");
  for (Integer zoom : kZooms) {
    const std::string z = "/" + std::to_string(zoom);
    auto ratio = [&](const std::string& ours, const std::string& peer) -> std::string {
      const double r = reporter.Ratio(ours + z, peer + z);
      if (r <= 0) return "-";
      char text[32];
      std::snprintf(text, sizeof text, "%.2f", r);
      return text;
    };
    std::printf("%5d%% %12s %12s %12s %16s %16s\n", zoom, ratio("Zelkor_filter0", "Qt_nearest").c_str(),
                ratio("Zelkor_filter1", "Qt_smooth").c_str(), ratio("Zelkor_filter2", "Qt_smooth").c_str(),
                ratio("ZelkorBig_filter0", "Qt_nearest").c_str(),
                ratio("ZelkorBig_filter1", "Qt_smooth").c_str());
  }
}
}  // namespace

int main(int argc, char** argv) {
  Source();
  BigSource();
  QtSource();
  for (Integer zoom : kZooms) {
    const std::string z = "/" + std::to_string(zoom);
    // At 100 % every filter is the same 1:1 copy.
    const Integer lastFilter = zoom == 100 ? 0 : 2;
    for (Integer f = 0; f <= lastFilter; ++f)
      benchmark::RegisterBenchmark(("Zelkor_filter" + std::to_string(f) + z).c_str(), Ours, zoom, f)
          ->Unit(benchmark::kMillisecond);
    for (Integer f = 0; f <= std::min(lastFilter, 1); ++f)
      benchmark::RegisterBenchmark(("ZelkorBig_filter" + std::to_string(f) + z).c_str(), OursBig, zoom, f)
          ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Qt_nearest" + z).c_str(), QtDraw, zoom, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Qt_smooth" + z).c_str(), QtDraw, zoom, true)
        ->Unit(benchmark::kMillisecond);
  }
  zkbench::RatioReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
  zkbench::RunBenchmarks(argc, argv, reporter);
  PrintRatioTable(reporter);
  return 0;
}
