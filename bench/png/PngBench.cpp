// Decoding a 24-megapixel RGB, RGBA and palette PNG from memory: TPNGObject against libpng and libspng
// decoding the same bytes without transformations, one thread each; prints each ratio ours / peer at the
// end (below 1: we are faster). The files are written once at start by libpng (default compression and
// its adaptive filters, as most PNG writers do), or by our own writer when libpng is not built in.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "imaging/pngimage/pngimage.h"

#ifdef ZK_PEER_LIBPNG
#include <png.h>

#include "tests/support/LibpngMemoryIo.h"
#endif
#ifdef ZK_PEER_SPNG
#include <spng.h>
#endif

namespace {

// Every raw size follows from these: 24,000,000 pixels make 72,000,000 bytes as RGB, 96,000,000 as
// RGBA and 24,000,000 as palette indices.
constexpr int kWidth = 6000, kHeight = 4000;  // 24 megapixels

// The values index both kKindNames and the array in File, so a new kind needs an entry in each and
// a case in every channel count below.
enum Kind { kRgb, kRgba, kPalette };
const char* const kKindNames[] = {"rgb", "rgba", "palette"};

// Raw rows in PNG sample order: photograph-like gradients with texture; alpha a soft gradient; palette
// indices from posterised colours with some dither.
std::vector<Byte> RawRows(Kind kind) {
  // Samples are 8 bits, so this is also the number of bytes per pixel; a palette pixel is one
  // index.
  const int channels = kind == kRgb ? 3 : kind == kRgba ? 4 : 1;
  std::vector<Byte> raw(static_cast<size_t>(kWidth) * kHeight * channels);
  zkbench::ForEachPhotoSample(kWidth, kHeight, [&](int x, int y, const zkbench::PhotoSample& s) {
    Byte* row = raw.data() + static_cast<size_t>(y) * kWidth * channels;
    if (kind == kPalette) {
      // Dividing a 0 to 255 sample by 43 gives a level of 0 to 5, and the three levels form a
      // base-6 number. Across 200, Down 100 and Texture 50 give levels 4, 2 and 1, so the index is
      // 4 * 36 + 2 * 6 + 1 = 157. The largest index is 215.
      row[x] = static_cast<Byte>((s.Across / 43) * 36 + (s.Down / 43) * 6 + s.Texture / 43);
      return;
    }
    Byte* p = row + x * channels;
    p[0] = s.Across;
    p[1] = s.Down;
    p[2] = s.Texture;
    // Alpha rises along the diagonal from 0 to 9998 * 255 / 10000 = 254 before noise; the clamp
    // keeps the noisy sum from wrapping when it is cast to a byte.
    if (kind == kRgba)
      p[3] = static_cast<Byte>(std::clamp((x + y) * 255 / (kWidth + kHeight) + s.Noise, 0, 255));
  });
  return raw;
}

#ifdef ZK_PEER_LIBPNG
using zktest::libpng::FlushFn;
using zktest::libpng::Io;
using zktest::libpng::ReadFn;
using zktest::libpng::WriteFn;

std::string Write(Kind kind) {
  std::vector<Byte> raw = RawRows(kind);
  const int channels = kind == kRgb ? 3 : kind == kRgba ? 4 : 1;
  std::vector<png_bytep> rows;
  // The row pointers point into raw, so raw must keep its size and outlive png_write_image.
  for (int y = 0; y < kHeight; ++y) rows.push_back(raw.data() + static_cast<size_t>(y) * kWidth * channels);
  std::vector<png_color> palette;
  // This undoes the index packing in RawRows, with 51 between levels: index 157 gives levels 4, 2
  // and 1, so the colour is 204, 102, 51. Entries from 216 up repeat earlier colours and are not
  // used by the pixels.
  for (int i = 0; i < 256; ++i)
    palette.push_back({png_byte(i / 36 % 6 * 51), png_byte(i / 6 % 6 * 51), png_byte(i % 6 * 51)});
  Io io;
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  // libpng reports an error by jumping back here. The vectors and io are built before this point,
  // so the jump skips no destructor, and the caller gets an empty string.
  if (setjmp(png_jmpbuf(p))) {
    png_destroy_write_struct(&p, &info);
    return {};
  }
  png_set_write_fn(p, &io, WriteFn, FlushFn);
  const int type = kind == kRgb    ? PNG_COLOR_TYPE_RGB
                   : kind == kRgba ? PNG_COLOR_TYPE_RGBA
                                   : PNG_COLOR_TYPE_PALETTE;
  png_set_IHDR(p, info, kWidth, kHeight, 8, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // The palette has to be set before png_write_info, which writes the chunks that precede the
  // image data.
  if (kind == kPalette) png_set_PLTE(p, info, palette.data(), 256);
  png_write_info(p, info);
  png_write_image(p, rows.data());
  png_write_end(p, nullptr);
  png_destroy_write_struct(&p, &info);
  return io.out;
}

// libpng's decode into caller rows, as an application that takes the samples as they are.
size_t LibpngDecode(const std::string& file) {
  Io io;
  io.in = &file;
  // Both vectors are declared ahead of setjmp, though filled after it, so that an error jump still
  // leaves through their destructors.
  std::vector<Byte> pixels;
  std::vector<png_bytep> rows;
  png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  if (setjmp(png_jmpbuf(p))) {
    png_destroy_read_struct(&p, &info, nullptr);
    return 0;
  }
  png_set_read_fn(p, &io, ReadFn);
  png_read_info(p, info);
  // The row size comes from the file's header. With no transformation requested it is the stored
  // layout, 18,000 bytes for an RGB row.
  const size_t rowBytes = png_get_rowbytes(p, info);
  const png_uint_32 height = png_get_image_height(p, info);
  pixels.assign(rowBytes * height, 0);
  // Pointers are taken only after pixels has its final size, since a reallocation would leave them
  // dangling.
  for (png_uint_32 y = 0; y < height; ++y) rows.push_back(pixels.data() + y * rowBytes);
  png_read_image(p, rows.data());
  png_read_end(p, nullptr);
  png_destroy_read_struct(&p, &info, nullptr);
  return pixels.size();
}
#else
std::string Write(Kind kind) {
  std::vector<Byte> raw = RawRows(kind);
  TPNGObject png;
  const int channels = kind == kRgb ? 3 : kind == kRgba ? 4 : 1;
  TBitmap bmp(kWidth, kHeight, kind == kPalette ? pf8bit : pf24bit);
  for (int y = 0; y < kHeight; ++y) {
    Byte* d = bmp.ScanLine(y);
    const Byte* s = raw.data() + static_cast<size_t>(y) * kWidth * channels;
    for (int x = 0; x < kWidth; ++x) {
      if (kind == kPalette) {
        d[x] = s[x];
      } else {
        // The bitmap stores B, G, R while the raw rows hold R, G, B, so the outer two samples
        // swap. The source steps by channels, the destination by 3.
        d[3 * x] = s[channels * x + 2];
        d[3 * x + 1] = s[channels * x + 1];
        d[3 * x + 2] = s[channels * x];
      }
    }
  }
  png.Assign(&bmp);
  png.FilterSet = 0x1F;
  TMemoryStream m;
  png.SaveToStream(m);
  return std::string(reinterpret_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size()));
}
#endif

const std::string& File(Kind kind) {
  // An empty string means the kind has not been written yet. The array is static and never
  // resized, so returned references stay valid for the whole run.
  static std::string files[3];
  if (files[kind].empty()) files[kind] = Write(kind);
  return files[kind];
}

void Ours(benchmark::State& state, Kind kind) {
  // Fetched before the loop, so encoding never falls inside the timing.
  const std::string& file = File(kind);
  for (auto _ : state) {
    // A new object for each iteration puts its construction, allocation and release into the
    // measured time, as the peers' rows do.
    TPNGObject png;
    TReadOnlyMemoryStream s(file.data(), static_cast<Int64>(file.size()));
    png.LoadFromStream(s);
    benchmark::DoNotOptimize(png.GetScanline(kHeight - 1));
  }
  // This counts one byte per pixel, not per sample, so the reported rate reads as pixels per
  // second and compares across kinds.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
}

// A decoded image drawn into a bitmap of its size (AssignTo): the copy, key-colour or blend pass the
// loaders pay after decoding. No peer.
void ToBitmap(benchmark::State& state, Kind kind) {
  const std::string& file = File(kind);
  TPNGObject png;
  TReadOnlyMemoryStream s(file.data(), static_cast<Int64>(file.size()));
  // Decoded once outside the loop, so only the assignment and the new bitmap's lifetime are timed.
  png.LoadFromStream(s);
  for (auto _ : state) {
    TBitmap bmp;
    bmp.Assign(&png);
    benchmark::DoNotOptimize(bmp.ScanLine(0));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
}

#ifdef ZK_PEER_LIBPNG
void Libpng(benchmark::State& state, Kind kind) {
  const std::string& file = File(kind);
  for (auto _ : state) benchmark::DoNotOptimize(LibpngDecode(file));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
}
#endif

#ifdef ZK_PEER_SPNG
void Spng(benchmark::State& state, Kind kind) {
  const std::string& file = File(kind);
  for (auto _ : state) {
    // A context serves a single decode, so each iteration needs its own. It reads from file's
    // memory, which outlives it.
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, file.data(), file.size());
    size_t size = 0;
    spng_decoded_image_size(ctx, SPNG_FMT_PNG, &size);
    std::vector<Byte> pixels(size, 0);
    // A failure does not leave the loop body here, so spng_ctx_free below still releases the
    // context.
    if (spng_decode_image(ctx, pixels.data(), size, SPNG_FMT_PNG, 0) != 0) state.SkipWithError("spng failed");
    benchmark::DoNotOptimize(pixels.data());
    spng_ctx_free(ctx);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  zkbench::KeepFreedPages();  // for every decoder alike
  zkbench::PrintMachine(std::string("zlib ") + zlibVersion());
#ifdef ZK_PEER_LIBPNG
  std::printf("libpng: %s\n", png_get_libpng_ver(nullptr));
#else
  std::printf("libpng: not built in (install libpng-dev and reconfigure)\n");
#endif
#ifdef ZK_PEER_SPNG
  std::printf("libspng: %s\n", spng_version_string());
#else
  std::printf("libspng: not built in (install libspng-dev and reconfigure)\n");
#endif
  // Asking for the sizes also makes File write all three images now, ahead of the benchmarks.
  for (Kind k : {kRgb, kRgba, kPalette})
    std::printf("%s: %dx%d, %zu bytes\n", kKindNames[k], kWidth, kHeight, File(k).size());

  const auto reg = [](const std::string& name, auto fn) { zkbench::RegisterTimed(name, fn); };
  for (Kind k : {kRgb, kRgba, kPalette}) {
    const std::string n = std::string("Decode/") + kKindNames[k];
    // k is captured by value because the lambda runs later, in RunBenchmarks, when this loop
    // variable is gone.
    reg(n + "/Zelkor", [k](benchmark::State& s) { Ours(s, k); });
#ifdef ZK_PEER_LIBPNG
    reg(n + "/libpng", [k](benchmark::State& s) { Libpng(s, k); });
#endif
#ifdef ZK_PEER_SPNG
    reg(n + "/libspng", [k](benchmark::State& s) { Spng(s, k); });
#endif
  }
  for (Kind k : {kRgb, kRgba, kPalette})
    reg(std::string("ToBitmap/") + kKindNames[k] + "/Zelkor", [k](benchmark::State& s) { ToBitmap(s, k); });
  zkbench::RatioReporter reporter;
  zkbench::RunBenchmarks(argc, argv, reporter);

  zkbench::PrintRatioTitle("peer");
  zkbench::PrintRatiosToOurs(reporter);
  return 0;
}
