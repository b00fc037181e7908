/*
 * Exercises the chrome's rules that need no window: caption text, glyph drawing, the choice of
 * glyph set and notice placement. The caption and notice tests walk a table of inputs with exact
 * results. The glyph tests draw into a bare bitmap and probe it through Dark, which accepts pure
 * black alone.
 */
#include <gtest/gtest.h>

#include "platform/graphics/Bitmap.h"
#include "viewer/chrome/Chrome.h"

namespace {
// At 100% the zoom is left out of the caption, at 50% it is appended. The range flag outweighs the
// file name, and a file name is followed by two spaces where the range label and the clipboard's
// name are followed by one.
TEST(Caption, NameSizeAndZoomByKindOfImage) {
  struct Case {
    const char* name;
    bool range;
    Integer w, h, zoom;
    const char* caption;
    const char* title;
  } cases[] = {
      {"/pics/a.jpg", false, 1920, 1080, 50, "a.jpg  1920x1080：50%", "a.jpg"},
      {"/pics/a.jpg", false, 1920, 1080, 100, "a.jpg  1920x1080", "a.jpg"},
      {"ｸﾘｯﾌﾟﾎﾞｰﾄﾞ", false, 640, 480, 100, "ｸﾘｯﾌﾟﾎﾞｰﾄﾞ 640x480", "[クリップボード]"},
      {"/tmp/PX/Temp/範囲指定1.bmp", true, 10, 20, 200, "[範囲指定] 10x20：200%", "[範囲指定]"},
      {"", false, 0, 0, 50, "Zelkor Panomorph", "Zelkor"},  // no zoom on the bare title
  };
  for (const auto& c : cases) {
    const TCaptionText t = CaptionFor(c.name, c.range, c.w, c.h, c.zoom);
    EXPECT_EQ(t.Caption, c.caption) << c.name;
    EXPECT_EQ(t.Title, c.title) << c.name;
  }
}

bool Dark(const TBitmap& b, Integer x, Integer y) { return b.GetPixelColor(x, y) == 0; }

TEST(SystemGlyph, LinesLeaveOutTheirEndAndFramesKeepBothCorners) {
  TBitmap b;
  DrawSystemGlyph(b, sgMinimise, 0, 13);
  ASSERT_EQ(b.Width(), 13);
  // The whole 13 x 13 area is compared, so a stroke one pixel too long fails as well as a missing
  // one.
  for (Integer y = 0; y < 13; ++y)
    for (Integer x = 0; x < 13; ++x)
      EXPECT_EQ(Dark(b, x, y), (y == 9 || y == 10) && x >= 3 && x <= 9) << x << "," << y;

  DrawSystemGlyph(b, sgRestore, 0, 13);
  for (TPoint p :
       {TPoint{1, 1}, TPoint{8, 1}, TPoint{1, 8}, TPoint{8, 8}, TPoint{3, 10}, TPoint{10, 3}, TPoint{10, 10}})
    EXPECT_TRUE(Dark(b, p.X, p.Y)) << p.X << "," << p.Y;
  for (TPoint p : {TPoint{4, 4}, TPoint{9, 9}, TPoint{11, 10}, TPoint{10, 11}, TPoint{0, 0}})
    EXPECT_FALSE(Dark(b, p.X, p.Y)) << p.X << "," << p.Y;

  DrawSystemGlyph(b, sgMaximise, GlyphSetOf(1, 1.5), 30);
  EXPECT_TRUE(Dark(b, 7, 7));
  EXPECT_TRUE(Dark(b, 21, 21));
  EXPECT_FALSE(Dark(b, 22, 22));
  EXPECT_FALSE(Dark(b, 14, 14));
  EXPECT_EQ(b.GetPixelColor(0, 0), RGB(240, 240, 240));
}

TEST(SystemGlyph, SetFollowsModeAndScale) {
  EXPECT_EQ(GlyphSetOf(0, 2.0), 0);
  EXPECT_EQ(GlyphSetOf(1, 0.8), 1);
  EXPECT_EQ(GlyphSetOf(1, 1.0), 2);
}

TEST(Notice, CentredAndShortInANarrowWindow) {
  struct Case {
    Integer w, h;
    bool large, shortText;
    TRect bounds;
  } cases[] = {
      {400, 300, false, false, {115, 141, 285, 159}}, {150, 100, false, true, {0, 41, 150, 59}},
      {170, 100, false, false, {0, 41, 170, 59}},     {400, 300, true, false, {110, 135, 290, 165}},
      {150, 100, true, false, {-15, 35, 165, 65}},  // the large notice never shortens
  };
  // A small notice is 170 x 18, so in 400 x 300 it starts at (400 - 170) / 2 = 115 and (300 - 18)
  // / 2 = 141. A window of exactly 170 still takes the long text. The large one stays 180 x 30,
  // which puts its left at (150 - 180) / 2 = -15.
  for (const auto& c : cases) {
    const TNoticeLayout n = NoticeLayout(c.w, c.h, c.large);
    EXPECT_EQ(n.UsesShortText, c.shortText) << c.w;
    EXPECT_EQ(n.Bounds, c.bounds) << c.w << " " << c.large;
  }
}
}  // namespace
