// Decoding a 24-bit BMP of 8000 x 6000 from memory (the big bitmap's strips and TBitmapEx) against a plain
// copy of the same bytes into fresh memory, and drawing a 20000 x 20000 big bitmap into 1920 x 1080 in
// sampled tiles against Qt's nearest-neighbour drawImage of the same strips into the same target. Prints
// each ratio ours / peer at the end (below 1: we are faster).

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "imaging/BigBitmap/BigBitmap.h"
#include "imaging/BigBitmap/BitmapEx.h"

namespace {

constexpr Integer kBmpWidth = 8000, kBmpHeight = 6000;
constexpr Integer kBigSide = 20000, kViewWidth = 1920, kViewHeight = 1080;

const std::vector<Byte>& BmpFile() {
  static const std::vector<Byte> file = [] {
    TBigBitmap big;
    big.SetBitmaps(kBmpWidth, kBmpHeight, bbpf24bit);
    for (Integer y = 0; y < kBmpHeight; ++y) {
      Byte* row = big.GetScanline(y);
      for (Integer x = 0; x < 3 * kBmpWidth; ++x) row[x] = static_cast<Byte>(x * 7 + y * 13);
    }
    TMemoryStream m;
    big.SaveToStream(m);
    return std::vector<Byte>(m.Memory(), m.Memory() + m.Size());
  }();
  return file;
}

void CopyBytes(benchmark::State& state) {
  const auto& file = BmpFile();
  for (auto _ : state) {
    std::unique_ptr<Byte[]> out(new Byte[file.size()]);
    std::memcpy(out.get(), file.data(), file.size());
    benchmark::DoNotOptimize(out.get());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}

void DecodeBig(benchmark::State& state) {
  const auto& file = BmpFile();
  for (auto _ : state) {
    TReadOnlyMemoryStream s(file.data(), static_cast<Int64>(file.size()));
    TBigBitmap big;
    big.LoadFromStream(s);
    benchmark::DoNotOptimize(big.GetScanline(0));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}

void DecodeBitmapEx(benchmark::State& state) {
  const auto& file = BmpFile();
  for (auto _ : state) {
    TReadOnlyMemoryStream s(file.data(), static_cast<Int64>(file.size()));
    TBitmapEx b;
    b.LoadFromStream(s);
    benchmark::DoNotOptimize(b.ScanLine(0));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}

TBigBitmap& BigImage() {
  static TBigBitmap* big = [] {
    auto* b = new TBigBitmap;
    b->SetBitmaps(kBigSide, kBigSide, bbpf24bit);
    for (Integer y = 0; y < kBigSide; ++y) {
      Byte* row = b->GetScanline(y);
      for (Integer x = 0; x < kBigSide; ++x) {
        row[3 * x] = static_cast<Byte>(x), row[3 * x + 1] = static_cast<Byte>(y),
                row[3 * x + 2] = Byte(x ^ y);
      }
    }
    b->SetDrawMode(bbdmSampledTiles);
    return b;
  }();
  return *big;
}

void TileDraw(benchmark::State& state) {
  TBigBitmap& big = BigImage();
  TBitmap view(kViewWidth, kViewHeight, pf24bit);
  for (auto _ : state) {
    view.Canvas().StretchDraw({0, 0, kViewWidth, kViewHeight}, &big);
    benchmark::DoNotOptimize(view.ScanLine(0));
  }
}

// Qt draws the same strips (QImage views of their memory) into their bands of the same target.
void QtDraw(benchmark::State& state) {
  TBigBitmap& big = BigImage();
  TBitmap view(kViewWidth, kViewHeight, pf24bit);
  QImage target = view.MemoryView();
  std::vector<QImage> strips;
  for (const auto& s : big.Strips()) strips.push_back(s->MemoryView());
  const Integer sh = big.StripHeight();
  for (auto _ : state) {
    QPainter p(&target);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (size_t i = 0; i < strips.size(); ++i) {
      const double top = double(i) * sh * kViewHeight / kBigSide;
      const double bottom = (double(i) * sh + strips[i].height()) * kViewHeight / kBigSide;
      p.drawImage(QRectF(0, top, kViewWidth, bottom - top), strips[i]);
    }
    p.end();
    benchmark::DoNotOptimize(target.constBits());
  }
}

std::string CpuModel() {
  std::ifstream f("/proc/cpuinfo");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  return "unknown";
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> times;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      if (r.run_type == Run::RT_Iteration) times[r.run_name.function_name] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  std::printf("machine: %s; compiler: %s; Qt %s\n", CpuModel().c_str(), __VERSION__, qVersion());
  std::printf("BMP: %dx%d 24-bit, %zu bytes; big bitmap %dx%d into %dx%d\n", kBmpWidth, kBmpHeight,
              BmpFile().size(), kBigSide, kBigSide, kViewWidth, kViewHeight);
  auto reg = [](const char* name, void (*fn)(benchmark::State&)) {
    benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
  };
  reg("Decode/memcpy", CopyBytes);
  reg("Decode/TBigBitmap", DecodeBig);
  reg("Decode/TBitmapEx", DecodeBitmapEx);
  reg("Draw/SampledTiles", TileDraw);
  reg("Draw/QtNearest", QtDraw);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\nratio ours / peer (below 1: we are faster)\n");
  auto ratio = [&](const char* ours, const char* peer) {
    const auto a = reporter.times.find(ours), b = reporter.times.find(peer);
    if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
      std::printf("  %-20s vs %-16s %.3f\n", ours, peer, a->second / b->second);
  };
  ratio("Decode/TBigBitmap", "Decode/memcpy");
  ratio("Decode/TBitmapEx", "Decode/memcpy");
  ratio("Draw/SampledTiles", "Draw/QtNearest");
  return 0;
}
