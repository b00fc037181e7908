// The magnifier's picture, drawn at every mouse move: a 600 x 600 box at scale 5 and 10 from a 1920 x 1080
// display buffer, the range frame's outline showing, against Qt drawing the same source area scaled to the
// same size without smoothing (the magnifier shows whole pixels) on a 32-bit image, Qt's fastest format.
// Prints each ratio ours / Qt (below 1: ours is faster).

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <string>

#include "bench/support/BenchSupport.h"
#include "viewer/pointer/MouseRules.h"

namespace {
constexpr Integer kBufferWidth = 1920, kBufferHeight = 1080, kBox = 600;

const TBitmap& Display() {
  static const auto image =
      zkbench::PhotoBitmap(kBufferWidth, kBufferHeight, zkbench::PhotoOrder::AcrossDownTexture);
  return *image;
}

const QImage& QtDisplay() {
  static const QImage image = Display().ToQImage().convertToFormat(QImage::Format_RGB32);
  return image;
}

// The cursor moves a pixel per draw, across the middle of the buffer.
TPoint Cursor(Integer i) { return {700 + i % 500, 500}; }

void Ours(benchmark::State& state, double scale) {
  TBitmap out;
  TZoomBoxDraw d;
  d.Box = {kBox, kBox};
  d.Scale = scale;
  d.FrameVisible = true;
  d.Frame = TRect{650, 450, 1300, 700};
  Integer i = 0;
  for (auto _ : state) {
    d.Cursor = Cursor(i++);
    benchmark::DoNotOptimize(DrawZoomPicture(Display(), d, out));
  }
}

void QtDrawn(benchmark::State& state, double scale) {
  QImage out(kBox, kBox, QImage::Format_RGB32);
  const int side = static_cast<int>(kBox / scale);
  Integer i = 0;
  for (auto _ : state) {
    const TPoint c = Cursor(i++);
    QPainter painter(&out);
    painter.drawImage(QRect(0, 0, kBox, kBox), QtDisplay(),
                      QRect(c.X - side / 2, c.Y - side / 2, side, side));
    painter.end();
    benchmark::DoNotOptimize(out.constBits());
  }
}
}  // namespace

int main(int argc, char** argv) {
  Display();
  QtDisplay();
  for (double scale : {5.0, 10.0}) {
    const std::string task = "ZoomBox600/scale" + std::to_string(static_cast<int>(scale));
    zkbench::RegisterTimed(task + "/Zelkor", [scale](benchmark::State& s) {
      Ours(s, scale);
    })->Unit(benchmark::kMicrosecond);
    zkbench::RegisterTimed(task + "/Qt", [scale](benchmark::State& s) {
      QtDrawn(s, scale);
    })->Unit(benchmark::kMicrosecond);
  }
  zkbench::RatioReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
  zkbench::RunBenchmarks(argc, argv, reporter);
  zkbench::PrintRatiosToOurs(reporter);
  return 0;
}
