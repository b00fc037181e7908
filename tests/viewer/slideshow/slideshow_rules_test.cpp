/*
 * Pins the slideshow's arithmetic with tables of worked inputs, without opening a window. The
 * geometry tests go from a layout number to its grid, a tile, the image placed in it and the JPEG
 * reduction that still covers it. The picker and layout tests draw with a seeded generator, so a
 * failure repeats, and check results that hold in whatever order the draws come out.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/core/DateTime.h"
#include "viewer/slideshow/SlideshowRules.h"

namespace {

TSlideRandom Seeded(unsigned seed) { return TSlideRandom(seed); }

TEST(SlideshowGeometry, TilesOfEachLayout) {
  struct Case {
    // Layouts count from 1 and tiles from 0, down each column first: layout 8 has 3 rows, so tile
    // 5 is column 5 / 3 = 1, row 5 % 3 = 2, at x 480, y 720.
    Integer layout, index;
    TSlideRect tile;
  } cases[] = {
      {1, 0, {0, 0, 1920, 1080}},    {2, 1, {960, 0, 960, 1080}},    {3, 2, {1280, 0, 640, 1080}},
      {4, 1, {0, 540, 960, 540}},    {4, 2, {960, 0, 960, 540}},     {5, 0, {0, 0, 640, 540}},
      {5, 5, {1280, 540, 640, 540}}, {6, 7, {1440, 540, 480, 540}},  {7, 4, {640, 360, 640, 360}},
      {8, 5, {480, 720, 480, 360}},  {8, 11, {1440, 720, 480, 360}}, {8, 3, {480, 0, 480, 360}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SlideTileRect(1920, 1080, c.layout, c.index), c.tile) << c.layout << "/" << c.index;
  }
  // Integer division leaves the remainder at the right and bottom edges.
  EXPECT_EQ(SlideTileRect(1366, 768, 7, 8), (TSlideRect{910, 512, 455, 256}));
}

TEST(SlideshowGeometry, GridsLabelsAndClamp) {
  const char* labels[] = {"1x1", "2x1", "3x1", "2x2", "3x2", "4x2", "3x3", "3x4"};
  const Integer tiles[] = {1, 2, 3, 4, 6, 8, 9, 12};
  for (Integer l = 1; l <= 8; ++l) {
    EXPECT_STREQ(SlideGrid(l).Label, labels[l - 1]);
    EXPECT_EQ(SlideGrid(l).Tiles(), tiles[l - 1]);
  }
  // The label 3x4 names the rows first, unlike 4x2 for layout 6, so columns and rows are checked
  // by themselves.
  EXPECT_EQ(SlideGrid(8).Columns, 4);
  EXPECT_EQ(SlideGrid(8).Rows, 3);
  for (auto [in, out] : {std::pair{0, 0}, {8, 8}, {9, 0}, {-1, 0}, {3, 3}})
    EXPECT_EQ(ClampSlideLayout(in), out);
}

// The image takes the tile's height and its width follows in proportion; a negative left means cut
// sides. For 1000 x 500 in 480 x 360 the width is 1000 * 360 / 500 = 720 and the left (480 - 720)
// / 2 = -120.
TEST(SlideshowGeometry, ImageInsideTile) {
  struct Case {
    Integer w, h, tw, th;
    TSlideRect placed;
  } cases[] = {
      {1000, 500, 480, 360, {-120, 0, 720, 360}},  // panorama cut equally at both sides
      {300, 600, 640, 540, {185, 0, 270, 540}},    // portrait centred with black bars
      {10, 10, 960, 540, {210, 0, 540, 540}},      // small images are enlarged to the tile height
      {1, 3, 100, 100, {34, 0, 33, 100}},
  };
  for (const Case& c : cases) EXPECT_EQ(PlaceSlideImage(c.w, c.h, c.tw, c.th), c.placed) << c.w << "x" << c.h;
}

TEST(SlideshowGeometry, JpegReductionStillCoversThePlacedSize) {
  struct Case {
    Integer w, h, tw, th, denominator;
  } cases[] = {
      {6000, 4000, 480, 360, 8},    // 750 x 500 covers 540 x 360
      {6000, 4000, 1920, 1080, 2},  // 1500 wide is short of 1620
      {800, 600, 100, 75, 8},       // exactly covered
      {801, 600, 100, 75, 8},       // rounded up by the decoder
      {8000, 1000, 480, 360, 2},    // a panorama: its width decides
      {100, 75, 400, 300, 1},       // enlarged: never reduced
  };
  for (const Case& c : cases) {
    // The reduction is measured against the placed size, cut parts included: 8000 x 1000 is placed
    // as 2880 x 360, which a quarter (2000 x 250) misses and a half (4000 x 500) covers.
    const TSlideRect placed = PlaceSlideImage(c.w, c.h, c.tw, c.th);
    EXPECT_EQ(SlideJpegScaleDenominator(c.w, c.h, placed.Width, placed.Height), c.denominator)
        << c.w << "x" << c.h;
  }
}

TEST(SlideshowPicker, EveryImageOncePerCycle) {
  std::vector<std::string> five{"a", "b", "c", "d", "e"};
  TSlidePicker p;
  p.Reset(five, true);
  auto random = Seeded(42);
  std::vector<std::string> shown;
  for (int i = 0; i < 20; ++i) shown.push_back(*p.Next(random));  // 5 frames of layout 2x2
  for (int cycle = 0; cycle < 4; ++cycle) {
    std::vector<std::string> one(shown.begin() + cycle * 5, shown.begin() + cycle * 5 + 5);
    std::sort(one.begin(), one.end());
    EXPECT_EQ(one, five) << "cycle " << cycle;
  }
  // The list refills with the draw that empties it, not with the next one: 20 draws empty it four
  // times, so the counter goes from 1 to 5.
  EXPECT_EQ(p.Cycle(), 5);
  EXPECT_TRUE(p.MessagePending);
  EXPECT_EQ(p.Remaining().size(), 5u);
}

TEST(SlideshowPicker, SecondFrameOfFiveInTwoByTwoStartsTheNextCycle) {
  TSlidePicker p;
  p.Reset({"a", "b", "c", "d", "e"}, false);
  auto random = Seeded(7);
  UInt64 frame = 0;
  auto runFrame = [&] {
    const Int64 atStart = p.Cycle();
    for (int t = 0; t < 4; ++t) p.Next(random);
    p.SetCycle(CycleCounterAfterFrame(frame++, atStart, p.Cycle()));
  };
  runFrame();
  EXPECT_EQ(p.Cycle(), 1);
  EXPECT_EQ(p.Remaining().size(), 1u);
  runFrame();
  EXPECT_EQ(p.Cycle(), 2);
  EXPECT_EQ(p.Remaining().size(), 2u);  // the fifth image, then three of the refilled five
  EXPECT_FALSE(p.MessagePending);       // the cycle message is off
}

TEST(SlideshowPicker, OneImageFillsEveryTileAndEmptyListGivesNothing) {
  TSlidePicker p;
  p.Reset({"only"}, false);
  auto random = Seeded(1);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(p.Next(random), "only");
  p.Reset({}, false);
  EXPECT_EQ(p.Next(random), std::nullopt);
}

TEST(SlideshowCycle, CounterAfterFrame) {
  // first frame starting in cycle 1 keeps 1; later frames move at most one cycle
  EXPECT_EQ(CycleCounterAfterFrame(0, 1, 4), 1);
  // Three refills within one frame count as one: start 1 and end 4 give 2.
  EXPECT_EQ(CycleCounterAfterFrame(1, 1, 4), 2);
  EXPECT_EQ(CycleCounterAfterFrame(5, 3, 3), 3);
  EXPECT_EQ(CycleCounterAfterFrame(5, 3, 4), 4);
}

TEST(SlideshowLayouts, RandomDrawTakesEachEnabledLayoutOncePerCycle) {
  TSlideLayoutFlags flags{0, 1, 0, 0, 0, 0, 1, 0};  // only 2x1 and 3x3
  auto random = Seeded(3);
  for (int cycle = 0; cycle < 6; ++cycle) {
    // A layout drawn twice would collapse in the set and fail the comparison.
    std::set<Integer> drawn{DrawSlideLayout(flags, random), DrawSlideLayout(flags, random)};
    EXPECT_EQ(drawn, (std::set<Integer>{2, 7}));
  }
  EXPECT_EQ(flags, (TSlideLayoutFlags{0, 1, 0, 0, 0, 0, 1, 0}));
}

TEST(SlideshowLayouts, FlagsAsRead) {
  struct Case {
    TSlideLayoutFlags in, out;
    bool writeBack;
  } cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1}, true},
      {{-1, 0, 5, 0, 0, 0, 0, 0}, {1, 0, 5, 0, 0, 0, 0, 0}, false},
      {{-2, 2, 0, 0, 0, 0, 0, 0}, {1, 2, 0, 0, 0, 0, 0, 0}, false},
      {{2, 3, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1}, true},
  };
  for (Case& c : cases) {
    // Negative flags become 1 and other values stay; if no flag is then exactly 1, all are set to
    // 1 and the result is true. So {2, 3, 0, ...} is reset while {-2, 2, 0, ...} keeps its 2. The
    // array changes in place, hence the call before the comparison.
    EXPECT_EQ(NormaliseSlideLayoutFlags(c.in), c.writeBack);
    EXPECT_EQ(c.in, c.out);
  }
}

TEST(SlideshowTexts, LogLineAndImageNumbers) {
  EXPECT_EQ(SlideLogLine(EncodeDateTime(2026, 3, 7, 9, 5, 3, 0), "3x4"),
            "2026年03月07日 / 09時05分03秒 表示 (3x4) ");
  EXPECT_EQ(SlideImageNumberText(0, 1, 1), "1");
  // The numbers run from start + 1 to start + tiles: 4 + 1 = 5 up to 4 + 4 = 8.
  EXPECT_EQ(SlideImageNumberText(4, 4, 4), "5..8");
  EXPECT_EQ(SlideImageNumberText(0, 8, 12), "1..12");
}

}  // namespace
