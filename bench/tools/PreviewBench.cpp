// One slider step of the brightness and contrast dialog with a 24-megapixel source in a 1280 x 800
// preview: the kernel rebuilt over the whole preview from the work buffer, then the preview painted
// into a window-sized image. The peer does the same visible work the plain way: Qt draws the same
// 1280 x 800 area of the source into the window image, then the same byte table runs over it as a plain
// loop. Both single-threaded, in this process. Prints ours / peer (below 1: ours is faster).
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <cstdio>

#include "bench/support/BenchSupport.h"
#include "common/PixelKernels.h"
#include "platform/graphics/Bitmap.h"
#include "tools/Effects.h"
#include "tools/LibraryState.h"
#include "tools/Preview.h"

namespace {
constexpr int kWidth = 6000, kHeight = 4000, kPreviewW = 1280, kPreviewH = 800;

void Prepare() {
  ResetLibraryState();
  TPreviewState& p = Preview();
  p.SourceBitmap = zkbench::PhotoBitmap(kWidth, kHeight, zkbench::PhotoOrder::AcrossDownTexture);
  p.PreviewBitmap = std::make_unique<TBitmap>(0, 0, pf24bit);
  p.WorkBufferMode = wbmRgb;
  RenderPreview(kPreviewW, kPreviewH, 100);
}

void Ours(benchmark::State& state) {
  Prepare();
  QImage window(kPreviewW, kPreviewH, QImage::Format_RGB32);
  int step = 0;
  for (auto _ : state) {
    Library().EffectP1 = ((step++ % 41) - 20) / 100.0;
    Library().EffectP2 = 0.1;
    TBitmap& preview = *Preview().PreviewBitmap;
    ApplyEffect(preview, 0, 0, preview.Width(), preview.Height(), ekBrightnessContrast);
    QPainter painter(&window);
    painter.drawImage(0, 0, preview.MemoryView());
    benchmark::DoNotOptimize(window.bits());
  }
}

void Peer(benchmark::State& state) {
  const auto source = zkbench::PhotoBitmap(kWidth, kHeight, zkbench::PhotoOrder::AcrossDownTexture);
  const QImage qsource = const_cast<TBitmap&>(*source).MemoryView().copy();
  QImage window(kPreviewW, kPreviewH, QImage::Format_RGB32);
  const QRect from((kWidth - kPreviewW) / 2, (kHeight - kPreviewH) / 2, kPreviewW, kPreviewH);
  int step = 0;
  for (auto _ : state) {
    kernel::TByteTable table;
    kernel::BrightnessContrastTable(((step++ % 41) - 20) / 100.0, 0.1, table);
    {
      QPainter painter(&window);
      painter.drawImage(QRect(0, 0, kPreviewW, kPreviewH), qsource, from);
    }
    for (int y = 0; y < kPreviewH; ++y) {
      uchar* row = window.scanLine(y);
      for (int x = 0; x < kPreviewW * 4; ++x)
        if ((x & 3) != 3) row[x] = table[row[x]];
    }
    benchmark::DoNotOptimize(window.bits());
  }
}
}  // namespace

int main(int argc, char** argv) {
  zkbench::RegisterTimed("SliderStep/Zelkor", Ours);
  zkbench::RegisterTimed("SliderStep/QtPlusLoop", Peer);
  zkbench::RatioReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
  zkbench::RunBenchmarks(argc, argv, reporter);
  zkbench::PrintMachine("Qt " QT_VERSION_STR);
  zkbench::PrintRatioTitle("Qt scaled draw + plain kernel loop",
                           "one slider step, 24 MP source, 1280 x 800 preview");
  zkbench::PrintRatiosToOurs(reporter);
  return 0;
}
