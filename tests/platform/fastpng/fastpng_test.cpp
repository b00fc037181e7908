// The fast PNG writer against libpng and the viewer's own PNG decoder: every slicing of the rows gives one
// valid stream (chunk CRCs and the zlib checksum are checked by libpng) with the picture's exact pixels.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csetjmp>
#include <mutex>
#include <string>
#include <vector>

#include "imaging/pngimage/pngimage.h"
#include "platform/core/Streams.h"
#include "platform/graphics/FastPng.h"
#include "tests/support/LibpngMemoryIo.h"

namespace {
using namespace zktest::libpng;

struct Decoded {
  png_uint_32 w = 0, h = 0;
  int depth = 0, type = 0;
  std::vector<std::string> rows;  // RGB
};

bool Decode(const std::string& file, Decoded& out) {
  Io io;
  io.in = &file;
  png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  if (setjmp(png_jmpbuf(p))) {
    png_destroy_read_struct(&p, &info, nullptr);
    return false;
  }
  png_set_read_fn(p, &io, ReadFn);
  png_read_info(p, info);
  out.w = png_get_image_width(p, info);
  out.h = png_get_image_height(p, info);
  out.depth = png_get_bit_depth(p, info);
  out.type = png_get_color_type(p, info);
  out.rows.assign(out.h, std::string(png_get_rowbytes(p, info), '\0'));
  std::vector<png_bytep> rows;
  for (auto& r : out.rows) rows.push_back(reinterpret_cast<png_bytep>(r.data()));
  png_read_image(p, rows.data());
  png_read_end(p, nullptr);
  png_destroy_read_struct(&p, &info, nullptr);
  return true;
}

// Rows of noise with runs in it, blue first, as a 24-bit bitmap holds them.
std::vector<std::string> Picture(int w, int h) {
  std::vector<std::string> rows(size_t(h), std::string(size_t(w) * 3, '\0'));
  unsigned seed = 12345;
  for (auto& r : rows)
    for (size_t i = 0; i < r.size(); ++i) {
      seed = seed * 1103515245 + 12345;
      r[i] = (i / 3) % 7 < 3 ? char(i % 3 * 40) : char(seed >> 16);
    }
  return rows;
}

TEST(FastPng, EverySlicingGivesTheExactPixelsInOneValidStream) {
  struct Case {
    int w, h, slices;
  };
  for (const Case c :
       {Case{1, 1, 0}, Case{5, 3, 1}, Case{7, 10, 3}, Case{33, 4, 8}, Case{300, 200, 0}, Case{2, 50, 49}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " in " << c.slices << " slices");
    const auto bgr = Picture(c.w, c.h);
    const std::string png = EncodeFastPng(
        c.w, c.h, [&](Integer y) { return reinterpret_cast<const Byte*>(bgr[size_t(y)].data()); }, nullptr,
        c.slices);
    Decoded d;
    ASSERT_TRUE(Decode(png, d));
    EXPECT_EQ(d.w, png_uint_32(c.w));
    EXPECT_EQ(d.h, png_uint_32(c.h));
    EXPECT_EQ(d.depth, 8);
    EXPECT_EQ(d.type, PNG_COLOR_TYPE_RGB);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        const std::string& s = bgr[size_t(y)];
        const std::string& r = d.rows[size_t(y)];
        ASSERT_EQ(r.substr(size_t(x) * 3, 3),
                  std::string({s[size_t(x) * 3 + 2], s[size_t(x) * 3 + 1], s[size_t(x) * 3]}))
            << x << "," << y;
      }
  }
}

TEST(FastPng, OurDecoderReadsTheSamePixelsAsLibpng) {
  const int w = 123, h = 77;
  const auto bgr = Picture(w, h);
  for (int slices : {1, 4, 77}) {
    SCOPED_TRACE(slices);
    const std::string png = EncodeFastPng(
        w, h, [&](Integer y) { return reinterpret_cast<const Byte*>(bgr[size_t(y)].data()); }, nullptr,
        slices);
    Decoded d;
    ASSERT_TRUE(Decode(png, d));
    TReadOnlyMemoryStream in(png.data(), Int64(png.size()));
    TPNGObject ours;
    ours.LoadFromStream(in);
    ASSERT_EQ(ours.Width(), w);
    ASSERT_EQ(ours.Height(), h);
    for (int y = 0; y < h; ++y) {
      const Byte* row = ours.GetScanline(y);
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(row[3 * x + c], Byte(d.rows[size_t(y)][size_t(3 * x + 2 - c)]))
              << x << "," << y << " " << c;
    }
  }
}

// A request is answered from the first slices while the last ones are still being made: the rows of the
// last slice are read only once the first slice has been handed on.
TEST(FastPng, HandsOnTheFirstSlicesBeforeTheLastIsDone) {
  const int w = 50, h = 40, slices = 4;
  const auto bgr = Picture(w, h);
  std::mutex mutex;
  std::condition_variable handed;
  int calls = 0;
  bool early = true;
  std::string streamed;
  auto row = [&](Integer y) {
    if (y >= h * (slices - 1) / slices) {
      std::unique_lock lock(mutex);
      // The signature and header come first, then the first slice.
      if (!handed.wait_for(lock, std::chrono::seconds(10), [&] { return calls >= 2; })) early = false;
    }
    return reinterpret_cast<const Byte*>(bgr[size_t(y)].data());
  };
  const bool ok = EncodeFastPngTo(
      w, h, row,
      [&](const char* data, size_t n) {
        std::lock_guard lock(mutex);
        streamed.append(data, n);
        ++calls;
        handed.notify_all();
      },
      nullptr, slices);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(early);
  EXPECT_EQ(streamed,
            EncodeFastPng(
                w, h, [&](Integer y) { return reinterpret_cast<const Byte*>(bgr[size_t(y)].data()); },
                nullptr, slices));
}

TEST(FastPng, NothingForAnEmptyPictureOrACancelledOne) {
  const auto bgr = Picture(16, 16);
  auto row = [&](Integer y) { return reinterpret_cast<const Byte*>(bgr[size_t(y)].data()); };
  EXPECT_TRUE(EncodeFastPng(0, 16, row).empty());
  EXPECT_TRUE(EncodeFastPng(16, 0, row).empty());
  std::atomic<bool> cancel{true};
  EXPECT_TRUE(EncodeFastPng(16, 16, row, &cancel).empty());
  // Streamed, a cancelled file never gets its end.
  std::string streamed;
  EXPECT_FALSE(EncodeFastPngTo(
      16, 16, row, [&](const char* data, size_t n) { streamed.append(data, n); }, &cancel));
  EXPECT_EQ(streamed.find("IEND"), std::string::npos);
}

}  // namespace
