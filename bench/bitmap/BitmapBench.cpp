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
#include <memory>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "imaging/BigBitmap/BigBitmap.h"
#include "imaging/BigBitmap/BitmapEx.h"

namespace {

// A row takes 3 x 8000 = 24000 bytes, already a multiple of four, so BMP rows of this width need
// no padding; the pixels come to 144,000,000 bytes.
constexpr Integer kBmpWidth = 8000, kBmpHeight = 6000;
constexpr Integer kBigSide = 20000, kViewWidth = 1920, kViewHeight = 1080;

// Builds the file on the first call and keeps it until the program ends, so the copy and both
// decoders work on identical bytes. The first call is the slow one, which is why main makes it
// before any timing starts.
const std::vector<Byte>& BmpFile() {
  static const std::vector<Byte> file = [] {
    TBigBitmap big;
    big.SetBitmaps(kBmpWidth, kBmpHeight, bbpf24bit);
    for (Integer y = 0; y < kBmpHeight; ++y) {
      Byte* row = big.GetScanline(y);
      // The cast keeps the low eight bits: x = 40, y = 2 gives 280 + 26 = 306, stored as 50.
      for (Integer x = 0; x < 3 * kBmpWidth; ++x) row[x] = static_cast<Byte>(x * 7 + y * 13);
    }
    TMemoryStream m;
    big.SaveToStream(m);
    // The stream dies with the lambda, so its bytes are copied out.
    return std::vector<Byte>(m.Memory(), m.Memory() + m.Size());
  }();
  return file;
}

void CopyBytes(benchmark::State& state) {
  const auto& file = BmpFile();
  for (auto _ : state) {
    // Plain new leaves the bytes uninitialised, so an iteration pays for the allocation and the
    // copy but not for a zero fill, as a vector of this size would.
    std::unique_ptr<Byte[]> out(new Byte[file.size()]);
    std::memcpy(out.get(), file.data(), file.size());
    benchmark::DoNotOptimize(out.get());
    // Makes the compiler assume the copied bytes are read, so it cannot drop the memcpy.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}

void DecodeBig(benchmark::State& state) {
  const auto& file = BmpFile();
  for (auto _ : state) {
    TReadOnlyMemoryStream s(file.data(), static_cast<Int64>(file.size()));
    // Created inside the loop, so allocating and freeing the strips is timed, like the fresh
    // buffer in CopyBytes.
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

// The bitmap is created once, shared by both drawing benchmarks and never deleted. It holds 20000
// x 60000 = 1.2 GB of pixels; each caller fetches it ahead of its timed loop, so the filling is
// not measured.
TBigBitmap& BigImage() {
  static TBigBitmap* big = [] {
    auto* b = new TBigBitmap;
    b->SetBitmaps(kBigSide, kBigSide, bbpf24bit);
    for (Integer y = 0; y < kBigSide; ++y) {
      Byte* row = b->GetScanline(y);
      for (Integer x = 0; x < kBigSide; ++x) {
        // Each value is cut to its low byte: x = 300, y = 5 stores 44, 5 and 41 (300 ^ 5 = 297).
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
  // Has to be declared after view, whose memory it draws into, so that it is destroyed first.
  QImage target = view.MemoryView();
  std::vector<QImage> strips;
  for (const auto& s : big.Strips()) strips.push_back(s->MemoryView());
  const Integer sh = big.StripHeight();
  for (auto _ : state) {
    QPainter p(&target);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (size_t i = 0; i < strips.size(); ++i) {
      // Fractions are kept, so a full strip ends exactly where the next begins. With a strip
      // height of 1000, strip 3 would cover 162 to 216 in the view. The bottom edge uses the
      // strip's own height, as the last one may be shorter.
      const double top = double(i) * sh * kViewHeight / kBigSide;
      const double bottom = (double(i) * sh + strips[i].height()) * kViewHeight / kBigSide;
      p.drawImage(QRectF(0, top, kViewWidth, bottom - top), strips[i]);
    }
    p.end();
    benchmark::DoNotOptimize(target.constBits());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The final 0 keeps a value the user has already set. This must run before QGuiApplication is
  // constructed, which chooses the platform plugin.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  zkbench::PrintMachine(std::string("Qt ") + qVersion());
  std::printf("BMP: %dx%d 24-bit, %zu bytes; big bitmap %dx%d into %dx%d\n", kBmpWidth, kBmpHeight,
              BmpFile().size(), kBigSide, kBigSide, kViewWidth, kViewHeight);
  zkbench::RegisterTimed("Decode/memcpy", CopyBytes);
  zkbench::RegisterTimed("Decode/TBigBitmap", DecodeBig);
  zkbench::RegisterTimed("Decode/TBitmapEx", DecodeBitmapEx);
  zkbench::RegisterTimed("Draw/SampledTiles", TileDraw);
  zkbench::RegisterTimed("Draw/QtNearest", QtDraw);
  zkbench::RatioReporter reporter;
  zkbench::RunBenchmarks(argc, argv, reporter);

  zkbench::PrintRatioTitle("peer");
  // The names must match the registered ones above exactly, so rename them in both places.
  zkbench::PrintRatio(reporter, "TBigBitmap vs memcpy", "Decode/TBigBitmap", "Decode/memcpy");
  zkbench::PrintRatio(reporter, "TBitmapEx vs memcpy", "Decode/TBitmapEx", "Decode/memcpy");
  zkbench::PrintRatio(reporter, "SampledTiles vs QtNearest", "Draw/SampledTiles", "Draw/QtNearest");
  return 0;
}
