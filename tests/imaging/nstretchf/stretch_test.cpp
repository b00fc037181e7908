#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "imaging/nstretchf/StretchKernels.h"
#include "imaging/nstretchf/nstretchf.h"
#include "tests/imaging/nstretchf/PixelRows.h"

using namespace nstretchf_test;

namespace {

TEST(CubicWeights, HandWorkedPositions) {
  struct Case {
    Extended x;
    std::array<Integer, 4> w;
  } cases[] = {
      {1.0L, {0, 1048576, 0, 0}},                 // on the second tap
      {1.5L, {-65535, 589824, 589824, -65535}},   // -1/16, 9/16; +0.5 then truncation toward zero
      {1.25L, {-57343, 860160, 286720, -40959}},  // -7/128, 105/128, 35/128, -5/128
      {1.75L, {-40959, 286720, 860160, -57343}},  // mirrored
  };
  for (const Case& c : cases) EXPECT_EQ(CubicWeights(0x100000, c.x), c.w) << static_cast<double>(c.x);
}

// Each case runs along a row and along a column (width pass, then height pass).
struct LineCase {
  const char* what;
  std::vector<int> source;
  std::vector<int> expected;
};

void ExpectBothDirections(const LineCase& c) {
  for (bool vertical : {false, true}) {
    auto b = Line(c.source, vertical);
    const Integer n = static_cast<Integer>(c.expected.size());
    StretchBitmap(b.get(), vertical ? 1 : n, vertical ? n : 1);
    EXPECT_EQ(Values(*b), c.expected) << c.what << (vertical ? " (column)" : " (row)");
  }
}

TEST(StretchBitmap, EnlargesByCubicInterpolation) {
  const LineCase cases[] = {
      // Two source pixels: every tap clamped; ends kept, the middle is the mean (127.5 + 1/2^20 -> 128).
      {"2 to 3", {0, 255}, {0, 128, 255}},
      {"2 to 3 even mean", {10, 250}, {10, 130, 250}},
      // 4 to 7: position i/2; i = 3 reads taps 0..3 directly with X = 1.5:
      // -0.0625*0 + 0.5625*100 + 0.5625*200 - 0.0625*50 = 165.625, +0.5 -> 166.
      {"4 to 7", {0, 100, 200, 50}, {0, 44, 100, 166, 200, 131, 50}},
      // Overshoot above 255 and below 0 is clamped.
      {"clamp high", {0, 255, 255, 0}, {0, 128, 255, 255, 255, 128, 0}},
      {"clamp low", {255, 0, 0, 255}, {255, 128, 0, 0, 0, 128, 255}},
      {"one pixel", {77}, {77, 77, 77}},
  };
  for (const LineCase& c : cases) ExpectBothDirections(c);
}

TEST(StretchBitmap, ReducesByAreaAveraging) {
  const LineCase cases[] = {
      // Sum / 4 rounded down: the 2^17 start term is worth an eighth after scaling.
      {"4 to 1", {10, 20, 30, 41}, {25}},
      {"4 to 1 just under", {10, 20, 30, 43}, {25}},
      // One outer pixel and half of the middle one, divided by 1.5.
      {"3 to 2", {30, 90, 150}, {50, 130}},
      {"64 to 1 white", std::vector<int>(64, 255), {255}},
      // Beyond what one pass's 32-bit sums hold: split into passes, still exact for flat areas.
      {"1000 to 3 white", std::vector<int>(1000, 255), {255, 255, 255}},
      {"1000 to 3 grey", std::vector<int>(1000, 200), {200, 200, 200}},
  };
  for (const LineCase& c : cases) ExpectBothDirections(c);

  std::vector<int> halves(1000, 0);
  std::fill(halves.begin() + 500, halves.end(), 255);
  ExpectBothDirections({"1000 to 2 halves", halves, {0, 255}});
}

TEST(StretchBitmap, TreatsTheThreeChannelsAlike) {
  // Distinct data per channel; each channel must come out as its own grey line would.
  const std::vector<int> ch[3] = {{0, 100, 200, 50}, {255, 0, 0, 255}, {10, 20, 30, 41}};
  auto b = MakeBitmap(4, 1, [&](Integer x, Integer, int c) { return ch[c][x]; });
  StretchBitmap(b.get(), 7, 1);
  const std::vector<int> expected[3] = {
      {0, 44, 100, 166, 200, 131, 50}, {255, 128, 0, 0, 0, 128, 255}, {10, 14, 20, 25, 30, 36, 41}};
  for (int c = 0; c < 3; ++c)
    for (Integer x = 0; x < 7; ++x) EXPECT_EQ(b->ScanLine(0)[3 * x + c], expected[c][x]) << c << "," << x;
}

TEST(StretchBitmap, LeavesNilAndEmptyAlone_ConvertsOtherFormats) {
  StretchBitmap(nullptr, 10, 10);
  TBitmap empty;
  empty.SetPixelFormat(pf8bit);
  StretchBitmap(&empty, 10, 10);
  EXPECT_TRUE(empty.GetEmpty());
  EXPECT_EQ(empty.PixelFormat(), pf8bit);

  TBitmap indexed(3, 2, pf8bit);
  indexed.ScanLine(0)[1] = 215;  // white in the halftone table
  StretchBitmap(&indexed, 3, 2);
  EXPECT_EQ(indexed.PixelFormat(), pf24bit);
  EXPECT_EQ(indexed.GetWidth(), 3);
  EXPECT_EQ(indexed.GetHeight(), 2);
  EXPECT_EQ(indexed.GetPixelColor(1, 0), clWhite);
  EXPECT_EQ(indexed.GetPixelColor(0, 0), clBlack);

  auto b = RandomBitmap(4, 4, 1);
  EXPECT_THROW(StretchBitmap(b.get(), 0, 4), EInvalidGraphic);
  EXPECT_THROW(StretchBitmap(b.get(), 4, -1), EInvalidGraphic);
}

// The resampler as literally stated: target columns outside and rows inside, every cubic tap clamped,
// every reduction boundary computed where it is needed, each source pixel multiplied by its weight.
std::vector<Byte> Reference(const TBitmap& source, Integer nw, Integer nh) {
  Integer w = source.GetWidth(), h = source.GetHeight();
  std::vector<Byte> px = PixelBytes(source);
  auto at = [](std::vector<Byte>& v, Integer width, Integer x, Integer y, int c) -> Byte& {
    return v[(static_cast<size_t>(y) * width + x) * 3 + c];
  };
  // One axis; `along` picks the pixel i of line j.
  auto pass = [&](Integer s, Integer t, Integer lines, auto get, auto put) {
    if (s < t) {
      for (Integer i = 0; i < t; ++i) {
        const Extended pos = static_cast<Extended>(static_cast<Int64>(s - 1) * i) / (t - 1);
        const Integer m = static_cast<Integer>(Trunc(pos)) - 1;
        const auto wt = CubicWeights(0x100000, Frac(pos) + 1.0L);
        for (Integer j = 0; j < lines; ++j)
          for (int c = 0; c < 3; ++c) {
            Integer sum = 0x80000;
            for (int k = 0; k < 4; ++k) sum += get(std::clamp(m + k, 0, s - 1), j, c) * wt[k];
            put(i, j, c, sum < 0 ? 0 : sum > 0xFF00000 ? 255 : sum >> 20);
          }
      }
    } else {
      const Cardinal scale = static_cast<Cardinal>(Trunc(4194304.0L / (static_cast<Extended>(s) / t) + 0.5L));
      auto boundary = [&](Integer k, Integer& index, Cardinal& fraction) {
        const Extended p = static_cast<Extended>(static_cast<Int64>(s) * k) / t;
        index = static_cast<Integer>(Trunc(p));
        fraction = static_cast<Cardinal>(Trunc(Frac(p) * 262144.0L + 0.5L));
      };
      for (Integer j = 0; j < lines; ++j)
        for (Integer k = 0; k < t; ++k) {
          Integer i0, i1;
          Cardinal f0, f1;
          boundary(k, i0, f0);
          boundary(k + 1, i1, f1);
          for (int c = 0; c < 3; ++c) {
            Cardinal sum = 0x20000;
            if (f0 != 0x40000) sum += get(i0, j, c) * (0x40000 - f0);
            for (Integer i = i0 + 1; i < i1; ++i) sum += get(i, j, c) * 0x40000u;
            if (f1 != 0) sum += get(i1, j, c) * f1;
            put(k, j, c, static_cast<Byte>((static_cast<UInt64>(sum) * scale) >> 40));
          }
        }
    }
  };
  if (nw != w) {
    std::vector<Byte> out(static_cast<size_t>(nw) * h * 3);
    pass(
        w, nw, h, [&](Integer i, Integer j, int c) -> Integer { return at(px, w, i, j, c); },
        [&](Integer i, Integer j, int c, Integer v) { at(out, nw, i, j, c) = static_cast<Byte>(v); });
    px.swap(out);
    w = nw;
  }
  if (nh != h) {
    std::vector<Byte> out(static_cast<size_t>(w) * nh * 3);
    pass(
        h, nh, w, [&](Integer i, Integer j, int c) -> Integer { return at(px, w, j, i, c); },
        [&](Integer i, Integer j, int c, Integer v) { at(out, w, j, i, c) = static_cast<Byte>(v); });
    px.swap(out);
  }
  return px;
}

void IgnoreProgress(Integer) {}

class VectorCode : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { saved_ = nstretchf::SetStretchVectorCode(GetParam()); }
  void TearDown() override { nstretchf::SetStretchVectorCode(saved_); }

 private:
  bool saved_ = true;
};

TEST_P(VectorCode, MatchesTheLiteralFormOnRandomImages) {
  struct Size {
    Integer w, h, nw, nh;
  } sizes[] = {{7, 5, 23, 11},  {23, 11, 7, 5}, {100, 60, 13, 7}, {13, 7, 100, 60},
               {9, 40, 30, 3},  {40, 9, 3, 30}, {128, 3, 2, 3},   {3, 128, 3, 2},
               {2, 2, 1000, 3}, {37, 1, 75, 1}, {1, 37, 1, 75},   {33, 17, 33, 40}};
  unsigned seed = 7;
  // Without a progress procedure the passes stream row by row; with one each pass runs whole.
  for (TStretchProgressProc progress : {static_cast<TStretchProgressProc>(nullptr), &IgnoreProgress})
    for (const Size& s : sizes) {
      auto b = RandomBitmap(s.w, s.h, ++seed);
      const std::vector<Byte> expected = Reference(*b, s.nw, s.nh);
      StretchBitmapWithProgress(b.get(), s.nw, s.nh, progress);
      ASSERT_EQ(b->GetWidth(), s.nw);
      ASSERT_EQ(b->GetHeight(), s.nh);
      EXPECT_EQ(PixelBytes(*b), expected)
          << s.w << "x" << s.h << " -> " << s.nw << "x" << s.nh << (progress ? " with progress" : "");
    }
}

TEST_P(VectorCode, StretchesARectangleOfALargerBitmapInPlace) {
  // The plane form reads a part of one bitmap and writes a part of another, nothing outside them.
  auto whole = RandomBitmap(40, 30, 3);
  TBitmap target(50, 40, pf24bit);
  const nstretchf::TPixelPlane all = nstretchf::PlaneOf(*whole), out = nstretchf::PlaneOf(target);
  const nstretchf::TPixelPlane from{all.Row(5) + 4 * 3, all.stride, 20, 10};
  const nstretchf::TPixelPlane to{out.Row(2) + 3 * 3, out.stride, 45, 31};
  nstretchf::StretchPlane(from, to, nullptr);

  auto part = MakeBitmap(
      20, 10, [&](Integer x, Integer y, int c) { return whole->ScanLine(y + 5)[3 * (x + 4) + c]; });
  const std::vector<Byte> expected = Reference(*part, 45, 31);
  for (Integer y = 0; y < 40; ++y)
    for (Integer x = 0; x < 50; ++x)
      for (int c = 0; c < 3; ++c) {
        const bool inside = y >= 2 && y < 33 && x >= 3 && x < 48;
        const Byte want = inside ? expected[(static_cast<size_t>(y - 2) * 45 + (x - 3)) * 3 + c] : 0;
        ASSERT_EQ(target.ScanLine(y)[3 * x + c], want) << x << "," << y;
      }
}

TEST_P(VectorCode, RowsOfTheTargetFromBandsOfTheSourceMatchTheLiteralForm) {
  struct Case {
    Integer w, h, nw, nh;
    std::vector<Integer> bands;  // source heights, top to bottom
    std::vector<Integer> cuts;   // target rows where one call ends and the next begins
  } cases[] = {
      {90, 70, 23, 17, {70}, {}},               // reduced, whole
      {90, 70, 23, 17, {5, 3, 62}, {1, 8, 9}},  // groups of eight rows across bands
      {23, 17, 90, 71, {16, 1}, {30, 31, 70}},  // enlarged; a band of one row
      {31, 200, 300, 9, {100, 100}, {4}},       // wider, much lower
      {200, 31, 9, 300, {7, 24}, {150, 151}},   // narrower, taller
      {120, 250, 2, 4, {125, 125}, {1, 2, 3}},  // to a few pixels
  };
  unsigned seed = 40;
  for (const Case& c : cases) {
    auto b = RandomBitmap(c.w, c.h, ++seed);
    const std::vector<Byte> expected = Reference(*b, c.nw, c.nh);
    const nstretchf::TPixelPlane whole = nstretchf::PlaneOf(*b);
    std::vector<nstretchf::TPixelPlane> bands;
    Integer top = 0;
    for (Integer h : c.bands) {
      bands.push_back({whole.Row(top), whole.stride, c.w, h});
      top += h;
    }
    ASSERT_EQ(top, c.h);
    TBitmap target(c.nw, c.nh, pf24bit);
    const nstretchf::TPixelPlane out = nstretchf::PlaneOf(target);
    ASSERT_TRUE(nstretchf::StretchesRows(c.w, c.h, out));
    // Out of order, as threads may run them.
    std::vector<Integer> ends = c.cuts;
    ends.push_back(c.nh);
    for (size_t i = ends.size(); i-- > 0;) nstretchf::StretchRows(bands, out, i ? ends[i - 1] : 0, ends[i]);
    EXPECT_EQ(PixelBytes(target), expected) << c.w << "x" << c.h << " -> " << c.nw << "x" << c.nh;
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, VectorCode, testing::Bool(), [](const testing::TestParamInfo<bool>& i) {
  return i.param ? "Vector" : "Portable";
});

TEST(StretchPasses, RowsOfTheTargetOnlyWhereBothExtentsChangeInOnePassEach) {
  TBitmap t(10, 10, pf24bit);
  const nstretchf::TPixelPlane out = nstretchf::PlaneOf(t);
  EXPECT_TRUE(nstretchf::StretchesRows(640, 11, out));
  EXPECT_FALSE(nstretchf::StretchesRows(10, 20, out));   // width stays
  EXPECT_FALSE(nstretchf::StretchesRows(20, 10, out));   // height stays
  EXPECT_FALSE(nstretchf::StretchesRows(641, 20, out));  // more than one reducing pass
  auto b = RandomBitmap(10, 20, 1);
  const nstretchf::TPixelPlane source = nstretchf::PlaneOf(*b);
  EXPECT_THROW(nstretchf::StretchRows(std::span(&source, 1), out, 0, 10), EInvalidGraphicOperation);
}

TEST(StretchPasses, CheckTheirBitmapsAndFollowTheExtents) {
  TBitmap source(4, 3, pf24bit), wrongHeight(8, 2, pf24bit), indexed(8, 3, pf8bit), ok(8, 3, pf24bit);
  EXPECT_THROW(StretchWidthUp(source, wrongHeight, nullptr), EInvalidGraphicOperation);
  EXPECT_THROW(StretchWidthUp(source, indexed, nullptr), EInvalidGraphicOperation);
  EXPECT_THROW(StretchHeightDown(source, ok, nullptr), EInvalidGraphicOperation);

  // A reducing pass asked to enlarge enlarges (rather than overflowing its sums), and a reduction past
  // what one pass holds is split.
  auto column = Line({0, 255}, true);
  TBitmap taller(1, 3, pf24bit);
  StretchHeightDown(*column, taller, nullptr);
  EXPECT_EQ(Values(taller), (std::vector<int>{0, 128, 255}));
  auto white = Line(std::vector<int>(1000, 255), false);
  TBitmap narrow(3, 1, pf24bit);
  StretchWidthUp(*white, narrow, nullptr);
  EXPECT_EQ(Values(narrow), (std::vector<int>{255, 255, 255}));
}

// The throttle, driven by a clock the test sets.
Cardinal gNow = 0;
Cardinal gStep = 0;
std::vector<Integer> gReports;
Cardinal FakeClock() {
  Cardinal t = gNow;
  gNow += gStep;
  return t;
}
void Record(Integer percent) { gReports.push_back(percent); }

class Throttle : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = SetStretchTickSource(&FakeClock);
    gNow = 0;
    gStep = 0;
    gReports.clear();
  }
  void TearDown() override { SetStretchTickSource(saved_); }

 private:
  TStretchTickSource saved_ = nullptr;
};

TEST_F(Throttle, ReportsAtMostEvery50Milliseconds) {
  ReportStretchProgress(0, &Record);  // only sets the clock
  gNow = 49;
  ReportStretchProgress(10, &Record);
  gNow = 50;
  ReportStretchProgress(20, &Record);
  gNow = 60;  // the clock was set after the report
  ReportStretchProgress(30, &Record);
  gNow = 0xFFFFFFF0u;  // across the wrap of the tick count
  ReportStretchProgress(40, &Record);
  gNow = 0x30;
  ReportStretchProgress(50, &Record);
  ReportStretchProgress(60, nullptr);
  EXPECT_EQ(gReports, (std::vector<Integer>{20, 40, 50}));
}

TEST_F(Throttle, WidthPassCoversUpToHalfAndHeightPassTheRest) {
  struct Case {
    Integer w, h, nw, nh;
  } cases[] = {{10, 10, 25, 30}, {40, 30, 9, 7}, {10, 30, 25, 7}, {40, 10, 9, 30}};
  for (const Case& c : cases) {
    gReports.clear();
    gStep = 100;  // every report passes
    auto b = RandomBitmap(c.w, c.h, 5);
    StretchBitmapWithProgress(b.get(), c.nw, c.nh, &Record);
    ASSERT_FALSE(gReports.empty());
    EXPECT_TRUE(std::is_sorted(gReports.begin(), gReports.end()));
    EXPECT_EQ(gReports.back(), 100);
    EXPECT_TRUE(std::find(gReports.begin(), gReports.end(), 50) != gReports.end());
    EXPECT_GE(gReports.front(), 0);
  }
  // A standing clock lets nothing through.
  gReports.clear();
  gStep = 0;
  auto b = RandomBitmap(20, 20, 6);
  StretchBitmapWithProgress(b.get(), 50, 9, &Record);
  EXPECT_TRUE(gReports.empty());
  // One row: the width pass's step divides by 0; it still completes.
  gStep = 100;
  auto row = RandomBitmap(20, 1, 7);
  StretchBitmapWithProgress(row.get(), 5, 1, &Record);
  EXPECT_EQ(row->GetWidth(), 5);
}

}  // namespace
