/*
 * Tests ResizeBitmapAreaAverage, which returns a new bitmap whose pixels are the averages of the
 * source area they cover. Expected values are worked out by hand on grey lines, run both as a row
 * and as a column so that each axis is checked alone. Other cases cover an unchanged size, an
 * indexed source and sources without pixels.
 */
#include <gtest/gtest.h>

#include "imaging/nstretchf/BitmapUtils.h"
#include "tests/imaging/nstretchf/PixelRows.h"

using namespace nstretchf_test;

namespace {

TEST(ResizeBitmapAreaAverage, HandWorkedCoverage) {
  struct Case {
    const char* what;
    std::vector<int> source, expected;
  } cases[] = {
      // Target 0 covers [0, 1.5 - 1e-6]: all of pixel 0 and (almost) half of pixel 1; area 1.5.
      {"3 to 2", {30, 90, 150}, {50, 130}},
      {"4 to 1", {10, 20, 30, 41}, {25}},     // 101 / 4 = 25.25
      {"4 to 1 up", {10, 20, 30, 43}, {26}},  // 103 / 4 = 25.75: rounded, not truncated
      // Target 1 covers [2/3, 4/3]: a third of each pixel, over an area of 2/3.
      {"2 to 3", {0, 90}, {0, 45, 90}},
  };
  for (const Case& c : cases)
    for (bool vertical : {false, true}) {
      auto src = Line(c.source, vertical);
      const Integer n = static_cast<Integer>(c.expected.size());
      auto r = ResizeBitmapAreaAverage(src.get(), vertical ? 1 : n, vertical ? n : 1);
      EXPECT_EQ(r->PixelFormat(), pf24bit);
      EXPECT_EQ(Values(*r), c.expected) << c.what << (vertical ? " (column)" : " (row)");
    }
}

TEST(ResizeBitmapAreaAverage, SameSizeReproducesTheImage_SourceUntouched) {
  auto src = RandomBitmap(13, 7, 11);
  const std::vector<Byte> before = PixelBytes(*src);
  auto r = ResizeBitmapAreaAverage(src.get(), 13, 7);
  EXPECT_EQ(PixelBytes(*r), before);
  EXPECT_EQ(PixelBytes(*src), before);

  TBitmap indexed(4, 2, pf8bit);
  indexed.ScanLine(1)[3] = 215;  // white
  // Target pixel 1 averages columns 2 and 3 of both rows, where one pixel of the four is white.
  auto fromIndexed = ResizeBitmapAreaAverage(&indexed, 2, 1);
  EXPECT_EQ(indexed.PixelFormat(), pf8bit);
  EXPECT_EQ(fromIndexed->GetPixelColor(1, 0), RGB(64, 64, 64));  // a quarter of white, 63.75
}

TEST(ResizeBitmapAreaAverage, EmptySourceFailsItsAssertion) {
  TBitmap empty;
  try {
    ResizeBitmapAreaAverage(&empty, 4, 4);
    FAIL() << "no exception";
  } catch (const EAssertionFailed& e) {
    // The text is compared in full, so the unit name and line number in the message must stay as
    // they are.
    EXPECT_STREQ(e.what(), "Assertion failure (common\\BitmapUtils, line 942)");
  }
  EXPECT_THROW(ResizeBitmapAreaAverage(nullptr, 4, 4), EAssertionFailed);
}

}  // namespace
