// Arithmetic of the file list window and the chooser strip, without a window.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/graphics/Bitmap.h"
#include "tools/ListWindowRules.h"
#include "tools/UnitFC.h"

namespace {
// Width and height are limited separately: at most 20 less than the work area's width (1920 - 20 =
// 1900) and 40 less than its height (1040 - 40 = 1000). A size within both limits comes back
// unchanged.
TEST(FileListRules, StoredSizeShrinksToTheWorkArea) {
  EXPECT_EQ(FileListWindowSize(Bounds(0, 0, 1920, 1040), 5000, 540), (TSize{1900, 540}));
  EXPECT_EQ(FileListWindowSize(Bounds(0, 0, 1920, 1040), 700, 5000), (TSize{700, 1000}));
  EXPECT_EQ(FileListWindowSize(Bounds(0, 0, 1920, 1040), 700, 540), (TSize{700, 540}));
}

// The side that reaches the panel's edge first decides the scale, and the other side is centred
// with the fraction cut off: (137 - 67) div 2 = 35 for the wide picture, (671 - 68) div 2 = 301
// for the tall one.
TEST(FileListRules, PreviewFitsTheHeightOrTheWidthAndEmptyPicturesFitNothing) {
  struct Case {
    Integer sw, sh, pw, ph;
    TRect r;
  } cases[] = {
      {1000, 100, 671, 137, Bounds(0, 35, 671, 67)},  // too wide: width fits, Trunc(100 * 671 / 1000) = 67
      {100, 200, 671, 137, Bounds(301, 0, 68, 137)},  // height fits: Trunc(100 * 137 / 200) = 68
      {10, 10, 671, 137, Bounds(267, 0, 137, 137)},   // small pictures are enlarged
      {0, 0, 671, 137, TRect{}},                      // a failed load: nothing, no division by zero
      {100, 0, 671, 137, TRect{}},
      {100, 100, 0, 0, TRect{}},
  };
  for (const Case& c : cases) EXPECT_EQ(FitListPreview(c.sw, c.sh, c.pw, c.ph), c.r) << c.sw << "x" << c.sh;
  EXPECT_EQ(FitChooserImage(0, 0, 300, 300), TRect{});
  // The chooser keeps 2 pixels free at each edge, so 372 x 311 leaves 368 x 307. The wide picture
  // becomes 368 x Trunc(100 * 368 / 1000) = 36, and its top is (311 - 36) div 2 = 137.
  EXPECT_EQ(FitChooserImage(1000, 100, 372, 311), Bounds(2, 137, 368, 36));
  EXPECT_EQ(FitChooserImage(100, 100, 372, 311), Bounds(32, 2, 307, 307));
}

// 671 div 100 gives 6 columns. A window narrower than one cell would give 0, and a cell width of 0
// cannot be divided by; both answer 1, so callers can divide by the result.
TEST(FileListRules, ColumnsAreAtLeastOne) {
  EXPECT_EQ(ListColumns(671, 100), 6);
  EXPECT_EQ(ListColumns(50, 100), 1);
  EXPECT_EQ(ListColumns(671, 0), 1);
}

TEST(FileListRules, PanelTextsNameTheUpperCaseExtension) {
  EXPECT_EQ(CannotOpenText("/a/b.jpg"), "このJPGは開けません");
  EXPECT_EQ(MissingFileText("/a/b.jpg"), "この.JPGはありません");
  // The dot belongs to the folder name, so there is no extension and the text has a gap in its
  // place.
  EXPECT_EQ(CannotOpenText("/a.b/noext"), "このは開けません");
}

// Empty and "0" pass the check although the lowest quality used is 1; the conversion lifts them to
// it.
TEST(FileListRules, BatchQualityAndNames) {
  EXPECT_EQ(BatchJpegQuality(""), 1);
  EXPECT_EQ(BatchJpegQuality("0"), 1);
  EXPECT_EQ(BatchJpegQuality("85"), 85);
  for (const char* ok : {"", "0", "1", "100"}) EXPECT_TRUE(BatchQualityAccepted(ok)) << ok;
  for (const char* bad : {"101", "999", "-1", "x"}) EXPECT_FALSE(BatchQualityAccepted(bad)) << bad;
  // The number is padded to the digits of the total: 1 of 12 becomes "01", 1 of 1 stays "1". Names
  // therefore sort in batch order.
  EXPECT_EQ(BatchFileName("20261217_101500", 1, 12, ".gif"), "20261217_101500_01.gif");
  EXPECT_EQ(BatchFileName("20261217_101500", 12, 12, ".gif"), "20261217_101500_12.gif");
  EXPECT_EQ(BatchFileName("20261217_101500", 1, 1, ".jpg"), "20261217_101500_1.jpg");
  // A single saved file is named once, several as first and last, and the failure lines appear
  // only when the failure count is above zero.
  EXPECT_EQ(BatchSavedText("/p/", 1, "a", "a", 0), "フォルダ /p/に\raで保存しました。");
  EXPECT_EQ(BatchSavedText("/p/", 2, "a", "b", 1),
            "フォルダ /p/に\raから\rbで保存しました。\r\r保存出来なかったファイルがあります。\r失敗 "
            "1件が存在します。");
}

// Width is the monitor's less 15 at each side: 1920 - 30 = 1890. The top is counted up from the
// bottom of the work area: 1040 - 15 - 361 = 664, and with a 27 px frame 1080 - 15 - 27 - 361 =
// 677.
TEST(ChooserRules, StripEndsFifteenPixelsAboveTheBottomOfTheWorkArea) {
  struct Case {
    const char* what;
    TRect monitor, workArea;
    Integer frame;
    TRect expected;
  } cases[] = {
      {"panel at the bottom", Bounds(0, 0, 1920, 1080), Bounds(0, 0, 1920, 1040), 0,
       Bounds(15, 664, 1890, 361)},
      // 32 px bar at the top: the window ends at 1080 - 15, its 27 px frame included.
      {"bar at the top, framed", Bounds(0, 0, 1920, 1080), Bounds(0, 32, 1920, 1048), 27,
       Bounds(15, 677, 1890, 361)},
      // Another monitor: its own width and its own work area.
      {"another monitor", Bounds(1920, 0, 1280, 1024), Bounds(1920, 0, 1280, 1000), 27,
       Bounds(1935, 1000 - 252 - 27 - 15, 1250, 252)},
  };
  for (const Case& c : cases) {
    const TRect r = ChooserWindowRect(c.monitor, c.workArea, c.frame);
    EXPECT_EQ(r, c.expected) << c.what;
    EXPECT_LE(r.Bottom + c.frame, c.workArea.Bottom - 15) << c.what;
    EXPECT_GE(r.Top, c.workArea.Top) << c.what;
  }
}

// Five panels of 373 and five gaps of 5 fill 1890, so column i starts at 5 + 378 * i. The shape
// surrounds the middle panel with 4 pixels on each side: 761 - 4 = 757 and 761 + 373 + 4 = 1138.
TEST(ChooserRules, PanelsAndButtonsShareFiveColumns) {
  const TChooserLayout l = ChooserLayout(1890, 321);
  EXPECT_EQ(l.Panels[0], Bounds(5, 5, 373, 311));
  EXPECT_EQ(l.Panels[2], Bounds(761, 5, 373, 311));
  EXPECT_EQ(l.Panels[4], Bounds(1517, 5, 373, 311));
  EXPECT_EQ(l.Shape, Rect(757, 1, 1138, 320));
  EXPECT_EQ(l.Del[2], Bounds(761 + 373 - 34, 3, 34, 34));
  EXPECT_EQ(l.OK[2], Bounds(761, 3, 166, 34));  // Trunc((373 - 34) / 2 - 3)
  EXPECT_EQ(l.New[2], Bounds(761 + 169, 3, 166, 34));
  // These two fit the inside of a 373 x 311 panel: (373 - 166) div 2 = 103 centres them, and 311 -
  // 40 = 271 puts the lower one on the bottom edge.
  EXPECT_EQ(l.Up, Bounds(103, 0, 166, 40));
  EXPECT_EQ(l.Down, Bounds(103, 271, 166, 40));
}

// P1, P2, P4 and P5 are the entries at -2, -1, +1 and +2 around the current one, wrapped; -1 means
// none. In short lists they are filled in the order P4, P2, P5, P1, so that no entry shows twice.
TEST(ChooserRules, NeighboursWrapAndNeedEnoughEntries) {
  struct Case {
    Integer idx, count, p1, p2, p4, p5;
  } cases[] = {
      {5, 7, 3, 4, 6, 0},     {0, 7, 5, 6, 1, 2},    {1, 7, 6, 0, 2, 3},   {6, 7, 4, 5, 0, 1},
      {0, 1, -1, -1, -1, -1}, {0, 2, -1, -1, 1, -1}, {0, 3, -1, 2, 1, -1}, {3, 4, -1, 2, 0, 1},
  };
  for (const Case& c : cases) {
    const TChooserNeighbours n = ChooserNeighbours(c.idx, c.count);
    EXPECT_EQ((std::array<Integer, 4>{n.P1, n.P2, n.P4, n.P5}),
              (std::array<Integer, 4>{c.p1, c.p2, c.p4, c.p5}))
        << c.idx << " of " << c.count;
  }
}

// Negative results wrap as well: 0 - 2 + 7 = 5 and 1 - 5 + 7 = 3. With five entries a step of five
// would land on the entry it started from.
TEST(ChooserRules, MovesWrapAndStepsOfFiveNeedSixEntries) {
  EXPECT_EQ(ChooserMove(5, 1, 7), 6);
  EXPECT_EQ(ChooserMove(6, 1, 7), 0);
  EXPECT_EQ(ChooserMove(0, -2, 7), 5);
  EXPECT_EQ(ChooserStep(1, -5, 7), 3);
  EXPECT_EQ(ChooserStep(5, 5, 7), 3);
  EXPECT_EQ(ChooserStep(2, 5, 5), 2);  // 5 entries: steps do nothing
  EXPECT_EQ(ChooserStep(2, -5, 5), 2);
  EXPECT_EQ(ChooserStep(2, 0, 9), 2);
}

// Two pixels of margin leave 369 x 307 for the picture. For 800 x 600 that means 369 wide: a
// quarter gives 200, too few, and half gives 400 x 300, enough without enlarging.
TEST(ChooserRules, JpegScaleIsTheSmallestThatCoversThePanelPicture) {
  EXPECT_EQ(ChooserJpegScale(6000, 4000, 373, 311), jsEighth);   // 750 x 500 covers 369 x 246
  EXPECT_EQ(ChooserJpegScale(2000, 1000, 373, 311), jsQuarter);  // 250 is short of 369, 500 is not
  EXPECT_EQ(ChooserJpegScale(800, 600, 373, 311), jsHalf);
  EXPECT_EQ(ChooserJpegScale(300, 200, 373, 311), jsFullSize);  // enlarged anyway
  EXPECT_EQ(ChooserJpegScale(0, 0, 373, 311), jsFullSize);
}

// 93 is the first width with room for the layout. Codes without a joined layout get the plain
// caption at any width.
TEST(ChooserRules, JoinCopyCaptionNamesTheLayoutOnWideButtons) {
  EXPECT_EQ(JoinCopyCaption("4", 92), "結合コピー");
  EXPECT_EQ(JoinCopyCaption("4", 93), "結合コピー(2x2)");
  EXPECT_EQ(JoinCopyCaption("8", 200), "結合コピー(3x4)");
  EXPECT_EQ(JoinCopyCaption("9", 200), "結合コピー");
  EXPECT_EQ(JoinCopyCaption("x", 200), "結合コピー");
}
TEST(ChooserCache, KeepsTheRecentlyShownRenderingsWithinItsLimit) {
  // Room for two 100 x 100 renderings (30,000 bytes each).
  TChooserCache cache(4, 70000);
  // A unique_ptr cannot be shared, so each Store needs a bitmap of its own.
  auto make = [] { return std::make_unique<TBitmap>(100, 100); };
  cache.Store(0, "a", make(), 1);
  cache.Store(1, "b", make(), 1);
  // Find counts as a use. Without this lookup a would be the older one, and the third rendering,
  // which brings the sum to 90,000, would push out a instead of b.
  ASSERT_NE(cache.Find(0, "a"), nullptr);  // a is now the more recent
  cache.Store(2, "c", make(), 1);          // b goes
  EXPECT_EQ(cache.Find(1, "b"), nullptr);
  EXPECT_NE(cache.Find(0, "a"), nullptr);
  EXPECT_NE(cache.Find(2, "c"), nullptr);
  EXPECT_LE(cache.Bytes(), 70000);
  EXPECT_EQ(cache.Find(0, "other"), nullptr);  // a slot answers only for its own path
  EXPECT_EQ(cache.Find(9, "a"), nullptr);      // no slot, no answer
  // One rendering beyond the limit still stays while it is the one shown.
  TChooserCache small(2, 10);
  // 30,000 bytes against a limit of 10: dropping it would leave nothing to paint.
  small.Store(0, "a", make(), 1);
  EXPECT_NE(small.Find(0, "a"), nullptr);
}
}  // namespace
