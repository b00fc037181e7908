// The GIF image class at the user's level: saving an 8-bit and a 24-bit bitmap as a GIF file in memory
// (ours: TGIFImage::Assign and SaveToStream; giflib: its quantiser where needed and its encoder), and
// playing an animation with background disposal into the image's own bitmap (ours only: the painter's
// per-frame work, rendering, drawing through the backup buffer and clearing, with time standing still).
// Prints each ratio ours / giflib. The 24-bit peers differ in method: ours maps to the 216-colour cube,
// giflib quantises by median cut; both produce a 256-entry-or-fewer indexed file.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/gif/GiflibPeer.h"
#include "bench/support/BenchSupport.h"
#include "imaging/GIFImage/GIFExtensions.h"
#include "imaging/GIFImage/GIFFrameList.h"
#include "imaging/GIFImage/GIFImage.h"
#include "imaging/GIFImage/GIFPainter.h"
#include "imaging/GIFImage/GIFSubImage.h"
#include "platform/graphics/Canvas.h"

namespace {

using Bytes = std::vector<Byte>;
// One picture has 1,920,000 pixels, the item count each save benchmark reports per iteration.
constexpr int kWidth = 1600, kHeight = 1200;
constexpr int kAnimWidth = 480, kAnimHeight = 360, kAnimFrames = 60;

// A photo-like picture: smooth gradients with some noise.
Byte Channel(int x, int y, int c) {
  // The waves lie between 8 and 248. The channel number c shifts them and lengthens the horizontal
  // period, so the three colours of a pixel differ.
  const double v = 128 + 70 * std::sin((x + 40 * c) / (31.0 + c)) + 50 * std::cos((y - 25 * c) / 19.0);
  // Unsigned arithmetic wraps by definition, so large coordinates are harmless and the noise is
  // the same on every run.
  const unsigned h = (static_cast<unsigned>(x) * 0x8DA6B343u) ^ (static_cast<unsigned>(y) * 0xD8163841u);
  // Bits 13 to 15 of the hash give 0 to 7, less 3 is -3 to 4. Results thus run from 5 to 252, and
  // the clamp changes nothing unless the formula is altered.
  return static_cast<Byte>(std::clamp(static_cast<int>(v) + static_cast<int>((h >> 13) & 7) - 3, 0, 255));
}

// Drawn once, shared by both libraries and never deleted. Channel 0 lands in the first byte of a
// pixel, which is blue, as the giflib benchmark below reads it.
const TBitmap& Photo24() {
  static TBitmap* b = [] {
    auto* p = new TBitmap(kWidth, kHeight, pf24bit);
    for (int y = 0; y < kHeight; ++y) {
      Byte* row = p->ScanLine(y);
      for (int x = 0; x < kWidth; ++x)
        for (int c = 0; c < 3; ++c) row[3 * x + c] = Channel(x, y, c);
    }
    return p;
  }();
  return *b;
}

const TBitmap& Photo8() {
  static TBitmap* b = [] {
    auto* p = new TBitmap(kWidth, kHeight, pf8bit);
    std::vector<TRGBQuad> table;
    for (int i = 0; i < 256; ++i)
      table.push_back({static_cast<Byte>(i), static_cast<Byte>(255 - i), Channel(i, 0, 1), 0});
    // The table has all 256 entries, so any byte is a valid index. TRGBQuad starts with blue:
    // entry 10 has blue 10, green 245 and a red value from Channel.
    p->SetColorTable(table);
    for (int y = 0; y < kHeight; ++y) {
      Byte* row = p->ScanLine(y);
      for (int x = 0; x < kWidth; ++x) row[x] = Channel(x, y, 0);
    }
    return p;
  }();
  return *b;
}

// 60 frames: a 200 x 150 patch moving over the screen, cleared to the background after each frame.
std::unique_ptr<TGIFImage> MovingPatch() {
  auto gif = std::make_unique<TGIFImage>();
  gif->Header().SetWidth(kAnimWidth);
  gif->Header().SetHeight(kAnimHeight);
  for (int i = 0; i < 256; ++i) gif->GlobalColorMap().AppendColor(RGB(i, Channel(i, 1, 2), 255 - i));
  for (int n = 0; n < kAnimFrames; ++n) {
    auto* f = new TGIFSubImage(gif.get());
    gif->Frames().AddItem(f);
    // The remainders keep the patch on the screen: left stays below 280 and top below 210. Frame
    // 41 sits at 7, 205 and frame 42 at 14, 0.
    f->ApplyBounds((n * 7) % (kAnimWidth - 200), (n * 5) % (kAnimHeight - 150), 200, 150);
    for (int y = 0; y < 150; ++y)
      for (int x = 0; x < 200; ++x) f->RowAddress(y)[x] = Channel(x + n, y, n % 3);
    auto* gce = new TGIFGraphicControlExtension(f);
    f->Extensions().AddItem(gce);
    // Clearing after every frame is part of the work PlayAnimation measures; another disposal
    // would time something else.
    gce->SetDisposalMethod(dmBackground);
    gce->SetDelayTime(4);
  }
  return gif;
}

// A clock for the painter that moves only when Sleep is called, and then at once by the full
// amount. Frame delays therefore pass in painter time without costing real time, which leaves just
// the rendering work in the measurement.
class InstantClock : public TGIFPainterClock {
 public:
  DWORD Now() override { return now_; }
  // Returns immediately, without looking at the event or advancing now_.
  bool Wait(TEvent&, Cardinal) override { return false; }
  void Sleep(DWORD ms) override { now_ += ms; }

 private:
  DWORD now_ = 0;
};

void SaveOurs(benchmark::State& state, const TBitmap& source) {
  for (auto _ : state) {
    TGIFImage gif;
    // Inside the loop, so that converting the bitmap to indices counts as part of saving. Assign
    // wants a non-const pointer, but the source is the shared picture and must come out unchanged
    // for the next iteration.
    gif.Assign(const_cast<TBitmap*>(&source));
    TMemoryStream s;
    gif.SaveToStream(s);
    benchmark::DoNotOptimize(s.Memory());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_SaveBitmap8_Zelkor(benchmark::State& s) { SaveOurs(s, Photo8()); }
void BM_SaveBitmap24_Zelkor(benchmark::State& s) { SaveOurs(s, Photo24()); }
BENCHMARK(BM_SaveBitmap8_Zelkor)->Name("SaveBitmap8/Zelkor")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveBitmap24_Zelkor)->Name("SaveBitmap24/Zelkor")->Unit(benchmark::kMillisecond);

// Times whole passes of the animation. The clock is a local object, so it is installed before the
// image exists and taken out again before the function returns.
void BM_PlayAnimation_Zelkor(benchmark::State& state) {
  InstantClock clock;
  SetGIFPainterClock(&clock);
  auto gif = MovingPatch();
  gif->DrawOptions = gpoAnimate;  // synchronous: the whole pass runs inside Draw
  TBitmap target(kAnimWidth, kAnimHeight, pf24bit);
  for (auto _ : state) {
    // Drops the bitmap left by the previous pass, so each iteration starts from the same state.
    gif->DropOwnBitmap();
    gif->Draw(target.Canvas(), TRect{0, 0, kAnimWidth, kAnimHeight});
  }
  // The image is destroyed while the clock is still installed; in the other order its painting
  // code could be left with a different clock than it started with.
  gif.reset();
  SetGIFPainterClock(nullptr);
  state.SetItemsProcessed(state.iterations() * kAnimFrames);
}
BENCHMARK(BM_PlayAnimation_Zelkor)->Name("PlayAnimation/Zelkor")->Unit(benchmark::kMillisecond);

#ifdef ZK_PEER_GIFLIB

// Writes one complete GIF to out. The indices must hold kWidth * kHeight bytes without gaps
// between rows, and out is complete only after the file is closed.
void EncodeGiflib(const Bytes& indices, ColorMapObject* map, Bytes& out) {
  int err = 0;
  GifFileType* gif = EGifOpen(&out, zkbench::GiflibAppend, &err);
  EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, nullptr);
  // The screen descriptor was given no colour table, so the map goes in here as the frame's local
  // one.
  EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, map);
  Bytes row(static_cast<size_t>(kWidth));
  for (int y = 0; y < kHeight; ++y) {
    std::memcpy(row.data(), indices.data() + static_cast<size_t>(y) * kWidth, row.size());
    EGifPutLine(gif, row.data(), kWidth);
  }
  EGifCloseFile(gif, &err);
}

// Collecting the colour table and the indices is timed too, as the counterpart of Assign on our
// side.
void BM_SaveBitmap8_Giflib(benchmark::State& state) {
  const TBitmap& b = Photo8();
  for (auto _ : state) {
    ColorMapObject* map = GifMakeMapObject(256, nullptr);
    for (int i = 0; i < 256; ++i) {
      // The channels are copied by name because the orders differ: TRGBQuad begins with blue,
      // giflib's colour with red.
      const TRGBQuad q = b.ColorTable()[static_cast<size_t>(i)];
      map->Colors[i] = {q.rgbRed, q.rgbGreen, q.rgbBlue};
    }
    Bytes indices(static_cast<size_t>(kWidth) * kHeight);
    // Copies row by row, as ScanLine gives the address of one row, while the encoder wants them
    // packed together.
    for (int y = 0; y < kHeight; ++y)
      std::memcpy(indices.data() + static_cast<size_t>(y) * kWidth, b.ScanLine(y), kWidth);
    Bytes out;
    EncodeGiflib(indices, map, out);
    GifFreeMapObject(map);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_SaveBitmap24_Giflib(benchmark::State& state) {
  const TBitmap& b = Photo24();
  for (auto _ : state) {
    const size_t n = static_cast<size_t>(kWidth) * kHeight;
    // GifQuantizeBuffer takes each colour in a plane of its own, so the interleaved pixels are
    // split first; this splitting is part of the measured time.
    Bytes r(n), g(n), bl(n), indices(n);
    for (int y = 0; y < kHeight; ++y) {
      const Byte* row = b.ScanLine(y);
      for (int x = 0; x < kWidth; ++x) {
        const size_t i = static_cast<size_t>(y) * kWidth + x;
        bl[i] = row[3 * x];
        g[i] = row[3 * x + 1];
        r[i] = row[3 * x + 2];
      }
    }
    // Goes in as the number of colours wanted and comes back as the number found, which is why it
    // is set anew for each iteration.
    int size = 256;
    ColorMapObject* map = GifMakeMapObject(256, nullptr);
    if (GifQuantizeBuffer(kWidth, kHeight, &size, r.data(), g.data(), bl.data(), indices.data(),
                          map->Colors) != GIF_OK)
      state.SkipWithError("quantize");
    Bytes out;
    EncodeGiflib(indices, map, out);
    GifFreeMapObject(map);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_SaveBitmap8_Giflib)->Name("SaveBitmap8/giflib")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveBitmap24_Giflib)->Name("SaveBitmap24/giflib")->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char** argv) {
  zkbench::PrintMachine();
  zkbench::PrintGiflibVersion();
  std::printf("bitmaps: %dx%d; animation: %d frames of 200x150 on %dx%d, background disposal\n", kWidth,
              kHeight, kAnimFrames, kAnimWidth, kAnimHeight);
  zkbench::RatioReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
  zkbench::RunBenchmarks(argc, argv, reporter);
  zkbench::PrintRatioTitle("giflib");
  zkbench::PrintRatiosToOurs(reporter);
  // Prints nothing without a positive time. A pass lasts t seconds for 60 frames, so 0.03 s would
  // show as 0.500 ms per frame.
  if (const double t = reporter.Seconds("PlayAnimation/Zelkor"); t > 0)
    std::printf("  %-32s %7.3f ms per frame (no peer)\n", "PlayAnimation", t * 1e3 / kAnimFrames);
  return 0;
}
