/*
 * Checks MedianCutQuantize, which turns a pf24bit bitmap into a new pf8bit one with at most 2^bits
 * palette entries. Small rows of known colours go in through Row, and Entries and Indices read the
 * palette and the pixels back. The expected values show colours grouped in cells four levels wide,
 * boxes split along one axis, and each entry as the truncated mean of its pixels. The caller owns
 * the returned bitmap, hence the unique_ptr around each result.
 */
#include "imaging/MedianCut/MedianCut.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace {

struct RGBc {
  Byte r, g, b;
};

// One row of the given colours, repeated `rows` times.
std::unique_ptr<TBitmap> Row(const std::vector<RGBc>& colors, Integer rows = 1) {
  auto bmp = std::make_unique<TBitmap>(static_cast<Integer>(colors.size()), rows, pf24bit);
  for (Integer y = 0; y < rows; ++y) {
    Byte* p = bmp->ScanLine(y);
    // A pf24bit row stores blue, green, red, the reverse of RGBc. Each row starts from its own
    // ScanLine because rows may be padded.
    for (const auto& c : colors) *p++ = c.b, *p++ = c.g, *p++ = c.r;
  }
  return bmp;
}

std::vector<RGBc> Entries(const TBitmap& bmp) {
  std::vector<RGBc> out;
  for (const auto& q : bmp.ColorTable()) out.push_back({q.rgbRed, q.rgbGreen, q.rgbBlue});
  return out;
}

std::vector<Byte> Indices(const TBitmap& bmp) {
  std::vector<Byte> out;
  for (Integer y = 0; y < bmp.GetHeight(); ++y)
    for (Integer x = 0; x < bmp.GetWidth(); ++x) out.push_back(bmp.ScanLine(y)[x]);
  return out;
}

// RGBc has no equality operator; comparing text also makes a failure print both palettes.
std::string Show(const std::vector<RGBc>& v) {
  std::string s;
  for (const auto& c : v)
    s += "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
  return s;
}

TEST(MedianCut, QuantiseTable) {
  struct Case {
    const char* name;
    std::vector<RGBc> pixels;
    Integer bits;
    std::vector<RGBc> palette;
    std::vector<Byte> indices;
  };
  // Means are weighted by pixel count and truncated: 0, 3, 3 gives 2, and blue 0 and 63 give 31.
  // With bits 0 no split takes place, so red is (0 + 255 + 255) / 3 = 170. In the last case the
  // split isolates red 7, and green 0 and 6 average to 3.
  const Case cases[] = {
      {"one colour is kept exactly",
       {{10, 201, 77}, {10, 201, 77}, {10, 201, 77}},
       8,
       {{10, 201, 77}},
       {0, 0, 0}},
      {"greener colour comes first", {{10, 20, 30}, {10, 220, 30}}, 8, {{10, 220, 30}, {10, 20, 30}}, {1, 0}},
      {"bits 0 gives the weighted mean",
       {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}},
       0,
       {{170, 85, 85}},
       {0, 0, 0}},
      {"one cell gives its mean colour",
       {{0, 100, 50}, {3, 100, 50}, {3, 100, 50}},
       8,
       {{2, 100, 50}},
       {0, 0, 0}},
      // Green extent 45 x 1.4 ties blue extent 63 exactly; the tie goes to green. In double precision
      // 45 x 1.4 falls just short of 63 and blue would be split instead, giving (0,0,63) and (0,22,0).
      {"axis tie resolved in extended",
       {{0, 0, 0}, {0, 45, 0}, {0, 0, 63}},
       1,
       {{0, 45, 0}, {0, 0, 31}},
       {1, 0, 1}},
      {"red wins a tie with green", {{0, 0, 0}, {7, 0, 0}, {0, 6, 0}}, 1, {{7, 0, 0}, {0, 3, 0}}, {1, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto src = Row(c.pixels);
    std::unique_ptr<TBitmap> out(MedianCutQuantize(src.get(), c.bits));
    EXPECT_EQ(out->PixelFormat(), pf8bit);
    EXPECT_EQ(out->GetWidth(), src->GetWidth());
    EXPECT_EQ(Show(Entries(*out)), Show(c.palette));
    EXPECT_EQ(Indices(*out), c.indices);
  }
}

TEST(MedianCut, GreyRampGivesOneEntryPerCellBrightestFirst) {
  std::vector<RGBc> ramp;
  for (int v = 0; v < 256; ++v) ramp.push_back({Byte(v), Byte(v), Byte(v)});
  auto src = Row(ramp, 2);
  std::unique_ptr<TBitmap> out(MedianCutQuantize(src.get(), 8));
  const auto pal = Entries(*out);
  ASSERT_EQ(pal.size(), 64u);
  for (int k = 0; k < 64; ++k) {
    // Four neighbouring greys share a cell: entry 0 covers 252 to 255, whose mean 253.5 truncates
    // to 253 = 4 * 63 + 1.
    const int grey = 4 * (63 - k) + 1;
    EXPECT_TRUE(pal[k].r == grey && pal[k].g == grey && pal[k].b == grey) << k << " " << Show({pal[k]});
  }
  for (int y = 0; y < 2; ++y)
    for (int v = 0; v < 256; ++v) EXPECT_EQ(pal[out->ScanLine(y)[v]].r, 4 * (v >> 2) + 1) << v;
}

TEST(MedianCut, EntryCountStaysWithinTheBitsAndBitsAboveEightAreClamped) {
  // The fixed seed gives the same picture on each run.
  std::mt19937 rng(11);
  // 61 pixels take 183 bytes, one short of a multiple of four.
  auto src = std::make_unique<TBitmap>(61, 47, pf24bit);  // odd width: rows carry padding
  for (Integer y = 0; y < src->GetHeight(); ++y)
    for (Integer x = 0; x < 3 * src->GetWidth(); ++x) src->ScanLine(y)[x] = static_cast<Byte>(rng());
  std::unique_ptr<TBitmap> eight(MedianCutQuantize(src.get(), 8));
  ASSERT_EQ(eight->ColorTable().size(), 256u);  // far more than 256 cells are in use
  for (Integer bits : {0, 1, 3, 7, 8, 9, 12, 31}) {
    SCOPED_TRACE(bits);
    std::unique_ptr<TBitmap> out(MedianCutQuantize(src.get(), bits));
    const size_t count = out->ColorTable().size();
    // The count is exact, not just a bound, because this noisy picture has enough cells to split
    // for every bit count tried.
    EXPECT_EQ(count, size_t{1} << std::min(bits, 8));
    for (Byte i : Indices(*out)) ASSERT_LT(i, count);
    if (bits > 8) {
      EXPECT_EQ(Show(Entries(*out)), Show(Entries(*eight)));
      EXPECT_EQ(Indices(*out), Indices(*eight));
    }
  }
  // An empty picture is valid input: the result is empty too, but still pf8bit.
  auto empty = std::make_unique<TBitmap>(0, 0, pf24bit);
  std::unique_ptr<TBitmap> none(MedianCutQuantize(empty.get(), 8));
  EXPECT_TRUE(none->GetEmpty());
  EXPECT_EQ(none->PixelFormat(), pf8bit);
}

TEST(MedianCut, RefusesNegativeBitsAndOtherFormats) {
  auto src = Row({{1, 2, 3}});
  try {
    // The delete frees the result should the call return instead of throwing.
    delete MedianCutQuantize(src.get(), -1);
    ADD_FAILURE() << "negative bits accepted";
  } catch (const EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "Assertion failure (common\\MedianCut, line 160)");
  }
  // The bit count is valid from here on, so only the pixel format can trigger the assertion.
  src->SetPixelFormat(pf32bit);
  try {
    delete MedianCutQuantize(src.get(), 8);
    ADD_FAILURE() << "pf32bit accepted";
  } catch (const EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "Assertion failure (common\\MedianCut, line 161)");
  }
}

}  // namespace
