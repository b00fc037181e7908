// GIF decoding to colour indices (a large animation and a large single frame) and encoding of 8-bit
// frames, ours against giflib on the same bytes and pixels in one run; prints each ratio ours / giflib.
// Both sides read from and write to memory; ours builds its frame list (frames, tables, extensions),
// giflib its SavedImages (DGifSlurp), so both keep every frame decoded.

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
#include "imaging/GIFImage/GIFImageBase.h"
#include "imaging/GIFImage/GIFLZW.h"
#include "imaging/GIFImage/GIFSubImage.h"

namespace {

using Bytes = std::vector<Byte>;

// A bare image that reads and writes just the GIF structure, so the timings cover the frame list
// and the LZW code without bitmaps, palettes conversion or painting.
class BenchImage : public TGIFImageBase {
 public:
  void Draw(TCanvas&, const TRect&) override {}
  void SetWidth(Integer v) override { Header().SetWidth(v); }
  void SetHeight(Integer v) override { Header().SetHeight(v); }
  // The order is that of the file: header, then the frames, then the trailer. Each step starts
  // where the one before left the stream, so none can be moved or left out.
  void LoadFromStream(TStream& s) override {
    Header().ReadFromStream(s);
    Frames().ReadFromStream(s, this);
    TGIFTrailer(this).ReadFromStream(s);
  }
  // Mirrors LoadFromStream step by step; MakeClip depends on this, since the files it saves here
  // are what both decoders read.
  void SaveToStream(TStream& s) override {
    Header().WriteToStream(s);
    Frames().WriteToStream(s);
    TGIFTrailer(this).WriteToStream(s);
  }
};

// The two cases are of similar size: 480 x 360 x 60 = 10,368,000 pixels here against 12,000,000 in
// the single frame below.
constexpr int kAnimWidth = 480, kAnimHeight = 360, kAnimFrames = 60;
constexpr int kBigWidth = 4000, kBigHeight = 3000;

// Indices of a quantised photo-like picture: smooth gradients, shapes, and some dither noise, so the
// LZW strings have the lengths real GIFs show.
Bytes Picture(int w, int h, int phase) {
  // The cast comes before the multiplication, so the product is computed in size_t and not in int.
  Bytes p(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The waves stay between 18 and 238, which the division by 4 below turns into indices 4 to
      // 59. With each phase the pattern moves 4 pixels left and 3 down, so no frame simply repeats
      // its predecessor.
      const double v = 128 + 60 * std::sin((x + phase * 4) / 37.0) + 50 * std::cos((y - phase * 3) / 23.0);
      int i = static_cast<int>(v) / 4;
      // Raises the index by one where the low three bits of the hash are zero, about one pixel in
      // eight, which breaks up long runs of equal indices.
      if ((zkbench::PixelHash(x, y, phase) & 7) == 0) i += 1;
      // A disc of radius 40 (1600 = 40 x 40) around x = 60 + 5 * phase, y = 90. At the last phase,
      // 59, its centre is at x = 355, still inside the 480 pixel frame. Its indices 200 to 203 are
      // far from those of the background.
      if (((x - 60 - phase * 5) * (x - 60 - phase * 5) + (y - 90) * (y - 90)) < 1600) i = 200 + (x & 3);
      p[static_cast<size_t>(y) * w + x] = static_cast<Byte>(std::clamp(i, 0, 255));
    }
  return p;
}

// One test case in both forms: the encoders read the raw indices in frames, the decoders read
// file, which was made from those same indices. The size of frames is also the count a decoder
// must reach.
struct Clip {
  int width, height;
  std::vector<Bytes> frames;
  Bytes file;
};

// Appends one full-size frame to the image. The pixels must hold exactly w * h bytes, because the
// copy at the end takes its length from them and not from the frame.
void AddFrameTo(BenchImage& image, int w, int h, const Bytes& pixels, bool animated) {
  auto* f = new TGIFSubImage(&image);
  image.Frames().AddItem(f);
  if (animated) {
    auto* gce = new TGIFGraphicControlExtension(f);
    f->Extensions().AddItem(gce);
    // GIF delays count hundredths of a second, so 4 means 40 ms.
    gce->SetDelayTime(4);
    gce->SetDisposalMethod(dmNoDisposal);
  }
  // The bounds are set before the pixels are copied, so that the frame has its size by then.
  f->ApplyBounds(0, 0, w, h);
  std::memcpy(f->Pixels(), pixels.data(), pixels.size());
}

Bytes Save(BenchImage& image) {
  TMemoryStream s;
  image.SaveToStream(s);
  return Bytes(s.Memory(), s.Memory() + s.Size());
}

Clip MakeClip(int w, int h, int frames) {
  Clip c{w, h, {}, {}};
  BenchImage image;
  // Fills all 256 entries, so every index Picture can give has a colour. Entry 100, for example,
  // is red 100, green 155 and blue 188 (700 & 255).
  for (int i = 0; i < 256; ++i) image.GlobalColorMap().AppendColor(RGB(i, 255 - i, (i * 7) & 255));
  for (int i = 0; i < frames; ++i) {
    c.frames.push_back(Picture(w, h, i));
    // A clip of one frame gets no graphic control extension.
    AddFrameTo(image, w, h, c.frames.back(), frames > 1);
  }
  c.file = Save(image);
  return c;
}

// Made on first use and kept; main asks for both clips while printing their sizes, so building
// them falls outside the timings.
const Clip& Anim() {
  static const Clip c = MakeClip(kAnimWidth, kAnimHeight, kAnimFrames);
  return c;
}
const Clip& Big() {
  static const Clip c = MakeClip(kBigWidth, kBigHeight, 1);
  return c;
}

void DecodeOurs(benchmark::State& state, const Clip& clip) {
  for (auto _ : state) {
    BenchImage image;
    TReadOnlyMemoryStream s(clip.file.data(), static_cast<Int64>(clip.file.size()));
    image.LoadFromStream(s);
    benchmark::DoNotOptimize(image.Frames().GetFrame(0)->Pixels());
    // A decoder that stopped early would look fast, so a wrong frame count is reported as an error
    // instead of a time.
    if (image.Frames().GetItemCount() != static_cast<Integer>(clip.frames.size()))
      state.SkipWithError("frames");
  }
  // Counts decoded pixels, one byte each, not the compressed bytes read. The giflib side counts
  // the same way, so the rates can be compared.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(clip.frames.size()) * clip.width *
                          clip.height);
}

void EncodeOurs(benchmark::State& state, const Clip& clip) {
  for (auto _ : state) {
    TMemoryStream s;
    for (const Bytes& f : clip.frames) {
      // Every frame gets a fresh encoder, so its set-up is part of the measured time.
      TLZWEncoder encoder;
      encoder.Encode(s, 8, 256, f.data(), false, clip.height, clip.width);
    }
    benchmark::DoNotOptimize(s.Memory());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(clip.frames.size()) * clip.width *
                          clip.height);
}

void BM_DecodeAnimation_Zelkor(benchmark::State& s) { DecodeOurs(s, Anim()); }
void BM_DecodeSingle_Zelkor(benchmark::State& s) { DecodeOurs(s, Big()); }
void BM_EncodeAnimation_Zelkor(benchmark::State& s) { EncodeOurs(s, Anim()); }
void BM_EncodeSingle_Zelkor(benchmark::State& s) { EncodeOurs(s, Big()); }
// The part before the slash is shared with the giflib case of the same kind; a rename has to be
// made in both lists to keep the pairs together.
BENCHMARK(BM_DecodeAnimation_Zelkor)->Name("DecodeAnimation/Zelkor")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeSingle_Zelkor)->Name("DecodeSingle/Zelkor")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeAnimation_Zelkor)->Name("EncodeAnimation/Zelkor")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeSingle_Zelkor)->Name("EncodeSingle/Zelkor")->Unit(benchmark::kMillisecond);

#ifdef ZK_PEER_GIFLIB
// A read position in a file held in memory; at never passes the end of data.
struct MemReader {
  const Bytes* data;
  size_t at;
};
int ReadFn(GifFileType* gif, GifByteType* buf, int n) {
  auto* r = static_cast<MemReader*>(gif->UserData);
  // Near the end fewer bytes are given than asked for: with 10 left and 256 wanted, the call
  // returns 10 and the next one 0. Because at grows by no more than what is left, the subtraction
  // cannot wrap below zero.
  const size_t k = std::min<size_t>(static_cast<size_t>(n), r->data->size() - r->at);
  std::memcpy(buf, r->data->data() + r->at, k);
  r->at += k;
  return static_cast<int>(k);
}

void DecodeGiflib(benchmark::State& state, const Clip& clip) {
  for (auto _ : state) {
    MemReader r{&clip.file, 0};
    int err = 0;
    GifFileType* gif = DGifOpen(&r, ReadFn, &err);
    // The null test comes first, as DGifSlurp needs an open file.
    if (!gif || DGifSlurp(gif) != GIF_OK || gif->ImageCount != static_cast<int>(clip.frames.size()))
      state.SkipWithError("giflib");
    benchmark::DoNotOptimize(gif);
    DGifCloseFile(gif, &err);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(clip.frames.size()) * clip.width *
                          clip.height);
}

// Frame data only, as ours above: an image descriptor and its lines for every frame.
void EncodeGiflib(benchmark::State& state, const Clip& clip) {
  // Made once outside the loop. Its colours do not influence the LZW coding, which sees only
  // indices.
  ColorMapObject* map = GifMakeMapObject(256, nullptr);
  for (int i = 0; i < 256; ++i) map->Colors[i] = {static_cast<GifByteType>(i), 0, 0};
  Bytes row(static_cast<size_t>(clip.width));
  for (auto _ : state) {
    Bytes out;
    int err = 0;
    GifFileType* gif = EGifOpen(&out, zkbench::GiflibAppend, &err);
    EGifPutScreenDesc(gif, clip.width, clip.height, 8, 0, map);
    for (const Bytes& f : clip.frames) {
      // giflib expects the descriptor first and then exactly width x height pixels; it ends the
      // frame's LZW data when the last of them arrives.
      EGifPutImageDesc(gif, 0, 0, clip.width, clip.height, false, nullptr);
      for (int y = 0; y < clip.height; ++y) {
        // EGifPutLine takes a line it may modify, so it gets a copy and the shared clip stays
        // intact for later iterations.
        std::memcpy(row.data(), f.data() + static_cast<size_t>(y) * clip.width, row.size());
        EGifPutLine(gif, row.data(), clip.width);
      }
    }
    // Closing writes the trailer into out, so out has to outlive gif.
    EGifCloseFile(gif, &err);
    benchmark::DoNotOptimize(out.data());
  }
  GifFreeMapObject(map);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(clip.frames.size()) * clip.width *
                          clip.height);
}

void BM_DecodeAnimation_Giflib(benchmark::State& s) { DecodeGiflib(s, Anim()); }
void BM_DecodeSingle_Giflib(benchmark::State& s) { DecodeGiflib(s, Big()); }
void BM_EncodeAnimation_Giflib(benchmark::State& s) { EncodeGiflib(s, Anim()); }
void BM_EncodeSingle_Giflib(benchmark::State& s) { EncodeGiflib(s, Big()); }
BENCHMARK(BM_DecodeAnimation_Giflib)->Name("DecodeAnimation/giflib")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeSingle_Giflib)->Name("DecodeSingle/giflib")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeAnimation_Giflib)->Name("EncodeAnimation/giflib")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeSingle_Giflib)->Name("EncodeSingle/giflib")->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char** argv) {
  zkbench::PrintMachine();
  zkbench::PrintGiflibVersion();
  std::printf("animation: %d frames of %dx%d, %zu bytes; single frame: %dx%d, %zu bytes\n", kAnimFrames,
              kAnimWidth, kAnimHeight, Anim().file.size(), kBigWidth, kBigHeight, Big().file.size());
  zkbench::RatioReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
  zkbench::RunBenchmarks(argc, argv, reporter);
  zkbench::PrintRatioTitle("giflib");
  zkbench::PrintRatiosToOurs(reporter);
  return 0;
}
