// EMF records drawn into small bitmaps, checked at exact pixels. Pictures are 48 x 48 at 96 ppi, so one
// logical unit is one pixel unless a test maps otherwise.
#include <gtest/gtest.h>

#include "tests/platform/metafile/MetafileTestSupport.h"

using namespace mftest;

namespace {

constexpr uint32_t kStock = 0x80000000u;
constexpr uint32_t NULL_PEN = kStock | 8;
constexpr uint32_t BLUE = Rgb(0, 0, 255), RED = Rgb(255, 0, 0), GREEN = Rgb(0, 255, 0);

void ExpectPixels(const TBitmap& b, std::initializer_list<PixelCase> cases, const char* what) {
  for (const auto& c : cases)
    EXPECT_EQ(b.GetPixelColor(c.x, c.y), c.color) << what << " at (" << c.x << ", " << c.y << ")";
}

// Blue brush, no pen: the shape alone.
EmfWriter BlueFill() {
  EmfWriter w(48, 48);
  w.CreateBrush(1, 0, BLUE).Select(1).Select(NULL_PEN);
  return w;
}

}  // namespace

TEST(MetafileEmf, RectanglesFollowGdiEdges) {
  // With a pen the outline runs on left..right-1 and top..bottom-1; without one the fill is a pixel
  // smaller still.
  auto b = Render(EmfWriter(48, 48)
                      .CreatePen(1, 0, 1, RED)
                      .CreateBrush(2, 0, BLUE)
                      .Select(1)
                      .Select(2)
                      .Rectangle(10, 10, 20, 20)
                      .Select(NULL_PEN)
                      .Rectangle(30, 30, 40, 40)
                      .Finish(),
                  48, 48);
  ExpectPixels(*b,
               {{10, 10, kRed},
                {19, 10, kRed},
                {19, 19, kRed},
                {10, 19, kRed},
                {15, 15, kBlue},
                {11, 11, kBlue},
                {18, 18, kBlue},
                {20, 15, kWhite},
                {15, 20, kWhite},
                {9, 9, kWhite},
                {30, 30, kBlue},
                {38, 38, kBlue},
                {39, 39, kWhite},
                {39, 30, kWhite},
                {30, 39, kWhite}},
               "rectangles");
}

TEST(MetafileEmf, LinesLeaveOutTheirEndPoint) {
  auto b = Render(EmfWriter(48, 48)
                      .MoveTo(5, 5)
                      .LineTo(15, 5)
                      .MoveTo(5, 10)
                      .LineTo(5, 20)
                      .Poly16(87, {{30, 5}, {40, 5}, {40, 15}})
                      .MoveTo(0, 30)
                      .Poly16(89, {{10, 30}, {10, 40}})  // polyline from the current position
                      .LineTo(20, 40)                    // and on from where it ended
                      .Finish(),
                  48, 48);
  ExpectPixels(*b,
               {{5, 5, kBlack},
                {14, 5, kBlack},
                {15, 5, kWhite},
                {5, 19, kBlack},
                {5, 20, kWhite},
                {30, 5, kBlack},
                {40, 5, kBlack},
                {40, 14, kBlack},
                {40, 15, kWhite},
                {0, 30, kBlack},
                {10, 30, kBlack},
                {10, 39, kBlack},
                {10, 40, kBlack},
                {19, 40, kBlack},
                {20, 40, kWhite}},
               "lines");
}

TEST(MetafileEmf, StyledPensAndBackgroundMode) {
  // A dashed one-pixel pen: 18 on, 6 off; the gaps take the background colour only in OPAQUE mode.
  for (int mode : {1, 2}) {
    auto b = Render(EmfWriter(48, 48)
                        .CreatePen(1, 1, 0, RED)
                        .Select(1)
                        .SetBkColor(GREEN)
                        .SetBkMode(mode)
                        .MoveTo(0, 10)
                        .LineTo(47, 10)
                        .Finish(),
                    48, 48);
    const TColor gap = mode == 2 ? kGreen : kWhite;
    ExpectPixels(*b, {{0, 10, kRed}, {17, 10, kRed}, {18, 10, gap}, {23, 10, gap}, {24, 10, kRed}}, "dashes");
  }
}

TEST(MetafileEmf, RasterOperationsOfPenAndBrush) {
  // XOR twice restores; NOT inverts; the pen's mode applies to brushes as well.
  auto b = Render(BlueFill()
                      .SetRop2(7)  // R2_XORPEN
                      .Rectangle(0, 0, 11, 11)
                      .Rectangle(0, 0, 6, 6)
                      .SetRop2(6)  // R2_NOT
                      .Rectangle(20, 0, 31, 11)
                      .SetRop2(13)
                      .Rectangle(40, 0, 47, 5)
                      .Finish(),
                  48, 48, kGray);
  ExpectPixels(*b,
               {{0, 0, kGray},
                {4, 4, kGray},
                {8, 8, RGB(0x80, 0x80, 0x7F)},
                {20, 0, RGB(0x7F, 0x7F, 0x7F)},
                {40, 0, kBlue}},
               "rop2");
}

TEST(MetafileEmf, PolygonsAndFillModes) {
  const std::vector<std::vector<std::pair<int, int>>> squares = {{{0, 0}, {30, 0}, {30, 30}, {0, 30}},
                                                                 {{10, 10}, {40, 10}, {40, 40}, {10, 40}}};
  for (int mode : {1, 2}) {
    auto b = Render(BlueFill().Rec(19, {mode}).PolyPolygon16(squares).Finish(), 48, 48);
    ExpectPixels(*b, {{5, 5, kBlue}, {35, 35, kBlue}, {20, 20, mode == 2 ? kBlue : kWhite}, {45, 45, kWhite}},
                 "poly-polygon");
  }
  // A polygon's outline includes its vertices; its fill stops short of the right and bottom edges.
  auto b = Render(EmfWriter(48, 48)
                      .CreateBrush(1, 0, BLUE)
                      .Select(1)
                      .Poly16(86, {{10, 10}, {30, 10}, {30, 30}, {10, 30}})
                      .Finish(),
                  48, 48);
  ExpectPixels(*b, {{10, 10, kBlack}, {30, 30, kBlack}, {30, 20, kBlack}, {20, 20, kBlue}, {31, 31, kWhite}},
               "polygon");
}

TEST(MetafileEmf, EllipsesArcsPiesAndChords) {
  auto ellipse = Render(BlueFill().Ellipse(0, 0, 48, 48).Finish(), 48, 48);
  ExpectPixels(*ellipse, {{24, 24, kBlue}, {2, 24, kBlue}, {24, 45, kBlue}, {1, 1, kWhite}, {46, 46, kWhite}},
               "ellipse");

  // Counter-clockwise from the east radial to the north one: the upper right quarter.
  auto pie = Render(BlueFill().Rec(47, {0, 0, 48, 48, 48, 24, 24, 0}).Finish(), 48, 48);
  ExpectPixels(*pie, {{34, 14, kBlue}, {14, 14, kWhite}, {14, 34, kWhite}, {34, 34, kWhite}}, "pie");
  // The same radials clockwise: everything but that quarter.
  auto clockwise = Render(BlueFill().Rec(57, {2}).Rec(47, {0, 0, 48, 48, 48, 24, 24, 0}).Finish(), 48, 48);
  ExpectPixels(*clockwise, {{34, 14, kWhite}, {14, 14, kBlue}, {14, 34, kBlue}, {34, 34, kBlue}},
               "pie clockwise");

  auto chord = Render(BlueFill().Rec(46, {0, 0, 48, 48, 48, 24, 24, 0}).Finish(), 48, 48);
  ExpectPixels(*chord, {{40, 10, kBlue}, {28, 16, kWhite}, {14, 34, kWhite}}, "chord");

  auto round = Render(BlueFill().Rec(44, {0, 0, 40, 40, 20, 20}).Finish(), 48, 48);
  ExpectPixels(*round, {{20, 20, kBlue}, {20, 1, kBlue}, {1, 20, kBlue}, {0, 0, kWhite}, {1, 1, kWhite}},
               "round");

  // An arc is the outline alone: a pen pixel near 45 degrees, nothing in the opposite quarter.
  auto arc = Render(EmfWriter(48, 48).Rec(45, {0, 0, 48, 48, 48, 24, 24, 0}).Finish(), 48, 48);
  EXPECT_GT(Count(*arc, {38, 4, 43, 10}, kBlack), 0);
  EXPECT_EQ(Count(*arc, {0, 24, 24, 48}, kBlack), 0);
  EXPECT_EQ(Count(*arc, {10, 10, 38, 38}, kBlack), 0);
}

TEST(MetafileEmf, MappingModesWorldTransformsAndStretching) {
  // Window 96 x 96 onto a viewport of 48 x 48 pixels: everything at half size.
  auto half = Render(BlueFill()
                         .Rec(17, {8})  // MM_ANISOTROPIC
                         .Rec(9, {96, 96})
                         .Rec(11, {48, 48})
                         .Rectangle(0, 0, 40, 40)
                         .Rec(12, {24, 0})  // viewport origin moves right
                         .Rectangle(0, 60, 20, 80)
                         .Finish(),
                     48, 48);
  ExpectPixels(*half,
               {{0, 0, kBlue},
                {18, 18, kBlue},
                {19, 19, kWhite},
                {24, 30, kBlue},
                {32, 38, kBlue},
                {33, 30, kWhite},
                {23, 30, kWhite}},
               "anisotropic");

  // A world transform scaling by 2 and moving right by 10.
  auto world = Render(BlueFill().SetWorldTransform(2, 0, 0, 2, 10, 0).Rectangle(0, 0, 5, 5).Finish(), 48, 48);
  ExpectPixels(*world, {{10, 0, kBlue}, {18, 8, kBlue}, {19, 9, kWhite}, {9, 0, kWhite}}, "world");

  // Metric mode: 0.1 mm units with y upwards; at 96 ppi 254 units are 96 pixels.
  auto metric = Render(BlueFill().Rec(17, {2}).Rec(12, {0, 48}).Rectangle(0, 127, 127, 0).Finish(), 48, 48);
  ExpectPixels(*metric, {{0, 0, kBlue}, {46, 46, kBlue}, {47, 47, kWhite}}, "lometric");

  const Bytes square = BlueFill().Rectangle(10, 10, 20, 20).Finish();
  auto twice = Render(square, 96, 96, TRect{0, 0, 96, 96});
  ExpectPixels(*twice, {{20, 20, kBlue}, {38, 38, kBlue}, {39, 39, kWhite}, {19, 19, kWhite}}, "stretched");
  auto mirrored = Render(square, 48, 48, TRect{48, 0, 0, 48});
  ExpectPixels(*mirrored, {{28, 10, kBlue}, {36, 18, kBlue}, {37, 10, kWhite}, {11, 11, kWhite}}, "mirrored");
  auto offset = Render(square, 48, 48, TRect{5, 5, 53, 53});
  ExpectPixels(*offset, {{15, 15, kBlue}, {14, 14, kWhite}}, "offset");
}

TEST(MetafileEmf, SaveAndRestoreState) {
  auto b = Render(EmfWriter(48, 48)
                      .CreateBrush(1, 0, BLUE)
                      .CreateBrush(2, 0, RED)
                      .Select(NULL_PEN)
                      .Select(1)
                      .SaveDC()
                      .Select(2)
                      .SetWorldTransform(1, 0, 0, 1, 30, 0)
                      .SaveDC()
                      .IntersectClip(0, 0, 1, 1)
                      .RestoreDC(-2)  // back past both saves
                      .Rectangle(0, 0, 10, 10)
                      .RestoreDC(-1)  // nothing left to restore: ignored
                      .Rectangle(20, 0, 30, 10)
                      .Finish(),
                  48, 48);
  ExpectPixels(*b, {{0, 0, kBlue}, {8, 8, kBlue}, {20, 0, kBlue}, {30, 0, kWhite}}, "restored");
}

TEST(MetafileEmf, ClippingRectanglesRegionsAndPaths) {
  auto rects = Render(
      BlueFill().IntersectClip(10, 10, 20, 20).ExcludeClip(12, 12, 14, 14).Rectangle(0, 0, 48, 48).Finish(),
      48, 48);
  ExpectPixels(*rects,
               {{10, 10, kBlue},
                {19, 19, kBlue},
                {20, 20, kWhite},
                {9, 9, kWhite},
                {12, 12, kWhite},
                {13, 13, kWhite},
                {14, 14, kBlue}},
               "clip rectangles");

  auto regions = Render(BlueFill()
                            .SelectClipRects({{0, 0, 10, 10}, {30, 30, 40, 40}}, 5)
                            .Rectangle(0, 0, 48, 48)
                            .CreateBrush(2, 0, RED)
                            .Select(2)
                            .SelectClipRects({{0, 40, 48, 48}}, 2)  // OR adds a band
                            .Rectangle(0, 0, 48, 48)
                            .SelectClipRects({}, 5)  // back to no clip
                            .Rectangle(44, 0, 48, 4)
                            .Finish(),
                        48, 48);
  ExpectPixels(*regions, {{5, 5, kRed}, {35, 35, kRed}, {20, 20, kWhite}, {20, 44, kRed}, {45, 1, kRed}},
               "clip regions");

  auto path = Render(BlueFill()
                         .Rec(59, {})  // BEGINPATH
                         .Rectangle(0, 0, 10, 10)
                         .Rec(60, {})   // ENDPATH
                         .Rec(67, {5})  // SELECTCLIPPATH, RGN_COPY
                         .Rectangle(0, 0, 48, 48)
                         .Finish(),
                     48, 48);
  ExpectPixels(*path, {{0, 0, kBlue}, {9, 9, kBlue}, {10, 10, kWhite}, {20, 5, kWhite}}, "clip path");
}

TEST(MetafileEmf, PathsFillAndStroke) {
  auto b = Render(EmfWriter(48, 48)
                      .CreateBrush(1, 0, BLUE)
                      .CreatePen(2, 0, 1, RED)
                      .Select(1)
                      .Select(2)
                      .Rec(59, {})
                      .MoveTo(0, 0)
                      .LineTo(20, 0)
                      .LineTo(20, 20)
                      .Rec(61, {})  // CLOSEFIGURE
                      .Rec(60, {})
                      .Rec(62, {})  // FILLPATH
                      .Rec(59, {})
                      .MoveTo(0, 30)
                      .LineTo(40, 30)
                      .Rec(60, {})
                      .Rec(64, {})  // STROKEPATH
                      .Rec(64, {})  // the path is gone after use
                      .Finish(),
                  48, 48);
  ExpectPixels(
      *b, {{15, 5, kBlue}, {5, 15, kWhite}, {10, 2, kBlue}, {20, 30, kRed}, {0, 30, kRed}, {20, 31, kWhite}},
      "paths");
  EXPECT_EQ(Count(*b, {0, 0, 48, 28}, kRed), 0);  // filling draws no outline
}

TEST(MetafileEmf, TextWithBackgroundAlignmentAndCodePages) {
  // ETO_OPAQUE fills its rectangle with the background colour whatever the mode; the glyph is red.
  auto opaque = Render(EmfWriter(48, 48)
                           .CreateFont(3, -20, u"IPAPGothic")
                           .Select(3)
                           .SetTextColor(RED)
                           .SetBkColor(GREEN)
                           .SetBkMode(1)
                           .TextOut(2, 2, u"W", 2, {0, 0, 30, 30})
                           .Finish(),
                       48, 48);
  EXPECT_EQ(opaque->GetPixelColor(29, 29), kGreen);
  EXPECT_EQ(opaque->GetPixelColor(30, 30), kWhite);
  EXPECT_GT(Count(*opaque, {2, 2, 26, 26}, kRed), 20);
  EXPECT_EQ(Count(*opaque, {0, 0, 48, 48}, kRed), Count(*opaque, {0, 0, 30, 30}, kRed));

  // Right and bottom alignment: the text ends left of and above its reference point.
  auto aligned = Render(EmfWriter(48, 48)
                            .CreateFont(3, -20, u"IPAPGothic")
                            .Select(3)
                            .SetTextColor(RED)
                            .SetBkMode(1)
                            .Rec(22, {2 | 8})  // TA_RIGHT | TA_BOTTOM
                            .TextOut(40, 40, u"WW")
                            .Finish(),
                        48, 48);
  EXPECT_GT(Count(*aligned, {10, 20, 40, 40}, kRed), 20);
  EXPECT_EQ(Count(*aligned, {40, 0, 48, 48}, kRed) + Count(*aligned, {0, 40, 48, 48}, kRed), 0);

  // OPAQUE mode fills the character cell; advances from the record place the second character.
  auto spaced = Render(EmfWriter(96, 48)
                           .CreateFont(3, -20, u"IPAPGothic")
                           .Select(3)
                           .SetTextColor(RED)
                           .SetBkColor(GREEN)
                           .SetBkMode(2)
                           .TextOut(0, 0, u"II", 0, {0, 0, 0, 0}, {60, 10})
                           .Finish(),
                       96, 48);
  EXPECT_EQ(spaced->GetPixelColor(50, 10), kGreen);  // inside the 70-pixel cell run
  EXPECT_EQ(spaced->GetPixelColor(75, 10), kWhite);
  EXPECT_GT(Count(*spaced, {60, 0, 70, 30}, kRed), 0);
  EXPECT_EQ(Count(*spaced, {20, 0, 58, 30}, kRed), 0);

  // ANSI text in the Shift-JIS code page, in a Windows face that is missing here.
  const std::string sjis = "\x93\xfa\x96\x7b";  // 日本
  auto ansi = Render(EmfWriter(48, 48)
                         .CreateFont(3, -20, u"ＭＳ Ｐゴシック", 400, 3, 0, 128)
                         .Select(3)
                         .SetTextColor(RED)
                         .SetBkMode(1)
                         .TextOut(0, 0, u"", 0, {0, 0, 0, 0}, {}, &sjis)
                         .Finish(),
                     48, 48);
  EXPECT_GT(Count(*ansi, {0, 0, 20, 24}, kRed), 10);
  EXPECT_GT(Count(*ansi, {20, 0, 40, 24}, kRed), 10);
}

TEST(MetafileEmf, BitmapsStretchedAndCombined) {
  // 2 x 2: red, green over blue, white.
  const Bytes dib = Dib24(2, 2, {RED, GREEN, BLUE, Rgb(255, 255, 255)});
  auto b = Render(EmfWriter(48, 48)
                      .StretchDIBits(8, 8, 16, 16, 0, 0, 2, 2, dib)
                      .StretchDIBits(30, 0, 4, 4, 0, 0, 1, 1, dib)  // source origin is the bottom-left
                      .BitBlt(40, 0, 1, 1, 0, 0, dib, 0x00CC0020)   // BitBlt sources count from the top
                      .CreateBrush(1, 0, GREEN)
                      .Select(1)
                      .BitBlt(30, 30, 5, 5, 0, 0, {}, 0x00F00021)               // PATCOPY
                      .BitBlt(40, 30, 4, 4, 0, 0, {}, 0x00550009)               // DSTINVERT
                      .StretchDIBits(0, 40, 2, 2, 0, 0, 2, 2, dib, 0x00660046)  // SRCINVERT
                      .Finish(),
                  48, 48, kGray);
  ExpectPixels(*b,
               {{8, 8, kRed},
                {15, 15, kRed},
                {16, 8, kGreen},
                {23, 15, kGreen},
                {8, 16, kBlue},
                {23, 23, kWhite},
                {24, 24, kGray},
                {7, 7, kGray},
                {30, 0, kBlue},
                {33, 3, kBlue},
                {40, 0, kRed},
                {41, 0, kGray},
                {30, 30, kGreen},
                {34, 34, kGreen},
                {35, 35, kGray},
                {40, 30, RGB(0x7F, 0x7F, 0x7F)},
                {0, 40, RGB(0x7F, 0x80, 0x80)},
                {1, 41, RGB(0x7F, 0x7F, 0x7F)}},
               "bitmaps");
  // SetDIBitsToDevice copies without stretching; a band of scans lands on its own rows only.
  Bytes band = Dib24(2, 1, {RED, GREEN});
  Set32(band, 8, 2);  // the header tells the whole height; the bits hold the upper row (scan 1)
  auto copies =
      Render(EmfWriter(48, 48)
                 .SetDIBitsToDevice(10, 40, 0, 0, 2, 2, 0, 2, dib)
                 .SetDIBitsToDevice(20, 40, 0, 0, 2, 2, 1, 1, band)
                 .StretchBlt(30, 40, 8, 8, 1, 0, 1, 1, dib)
                 .StretchBlt(0, 0, 4, 4, 0, 0, 2, 2, dib, Rgb(255, 255, 255), 116)  // white left out
                 .StretchBlt(40, 0, 2, 2, 0, 0, 1, 1, dib, 128 << 16, 114)          // half red over gray
                 .Finish(),
             48, 48, kGray);
  ExpectPixels(*copies,
               {{10, 40, kRed},
                {11, 41, kWhite},
                {12, 40, kGray},
                {20, 40, kRed},
                {21, 40, kGreen},
                {20, 41, kGray},
                {30, 40, kGreen},
                {37, 47, kGreen},
                {38, 40, kGray},
                {0, 0, kRed},
                {3, 1, kGreen},
                {1, 3, kBlue},
                {3, 3, kGray},
                {40, 0, RGB(191, 63, 63)},
                {42, 0, kGray}},
               "copies");
  // A top-down DIB counts its rows from the top.
  auto top = Render(EmfWriter(48, 48)
                        .StretchDIBits(0, 0, 4, 4, 0, 0, 1, 1, Dib24(2, 2, {RED, GREEN, BLUE, 0}, true))
                        .Finish(),
                    48, 48);
  EXPECT_EQ(top->GetPixelColor(0, 0), kRed);
}

TEST(MetafileEmf, HatchedBrushesAndBackgroundMode) {
  for (int mode : {1, 2}) {
    auto b = Render(EmfWriter(48, 48)
                        .CreateBrush(1, 2, RED, 0)  // BS_HATCHED, HS_HORIZONTAL
                        .Select(1)
                        .Select(NULL_PEN)
                        .SetBkColor(GREEN)
                        .SetBkMode(mode)
                        .Rectangle(0, 0, 17, 17)
                        .Finish(),
                    48, 48);
    const TColor gap = mode == 2 ? kGreen : kWhite;
    ExpectPixels(*b, {{0, 0, kRed}, {15, 8, kRed}, {3, 1, gap}, {3, 7, gap}, {20, 0, kWhite}}, "hatch");
  }
}

TEST(MetafileEmf, UnknownRecordsAndBadIndicesAreSkipped) {
  auto b = Render(EmfWriter(48, 48)
                      .Rec(9999, {1, 2, 3})
                      .Rec(70, {4, 0x2B464D45})  // a comment
                      .CreateBrush(1, 0, BLUE)
                      .Rec(39, {500, 0, RED, 0})  // beyond the handle table: not made
                      .Select(500)
                      .Select(0)
                      .Select(kStock | 99)
                      .Rectangle(0, 0, 10, 10)  // the default white brush and black pen
                      .Select(1)
                      .Delete(1)
                      .Rectangle(20, 0, 30, 10)  // a deleted object stays selected
                      .Select(1)
                      .Finish(),
                  48, 48, kGray);
  ExpectPixels(*b, {{0, 0, kBlack}, {5, 5, kWhite}, {25, 5, kBlue}}, "skipped");
}

TEST(MetafileEmf, OtherTargetFormatsKeepUntouchedPixels) {
  const Bytes square = BlueFill().Rectangle(0, 0, 10, 10).Finish();
  auto indexed = Render(square, 24, 24, TRect{0, 0, 48, 48}, kWhite, pf8bit);
  EXPECT_EQ(indexed->PixelFormat(), pf8bit);
  EXPECT_EQ(indexed->GetPixelColor(5, 5), kBlue);
  EXPECT_EQ(indexed->GetPixelColor(20, 20), kWhite);

  TBitmap wide(24, 24, pf32bit);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) wide.ScanLine(y)[4 * x + 3] = 0x55;
  TMetafile mf;
  Load(mf, square);
  wide.Canvas().Draw(0, 0, &mf);
  EXPECT_EQ(wide.GetPixelColor(5, 5), kBlue);
  EXPECT_EQ(wide.ScanLine(5)[4 * 5 + 3], 0x55);
  EXPECT_EQ(wide.ScanLine(20)[4 * 20 + 3], 0x55);
}

TEST(MetafileEmf, CanvasOriginAndClipBox) {
  TMetafile mf;
  Load(mf, BlueFill().Rectangle(0, 0, 48, 48).Finish());
  TBitmap b(48, 48, pf24bit);
  TRect clip{10, 10, 20, 20};
  b.Canvas().SelectClipRect(&clip);
  b.Canvas().SetWindowOrg(-5, 0);  // logical (0, 0) is device (5, 0)
  b.Canvas().Draw(0, 0, &mf);
  EXPECT_EQ(b.GetPixelColor(10, 10), kBlue);
  EXPECT_EQ(b.GetPixelColor(19, 19), kBlue);
  EXPECT_EQ(b.GetPixelColor(9, 10), kBlack);
  EXPECT_EQ(b.GetPixelColor(20, 10), kBlack);
  b.Canvas().SelectClipRect(nullptr);
  b.Canvas().StretchDraw(TRect{0, 30, 10, 40}, &mf);  // device 5..14
  EXPECT_EQ(b.GetPixelColor(5, 30), kBlue);
  EXPECT_EQ(b.GetPixelColor(4, 30), kBlack);
}

// A picture of more than a band (4 Mi pixels) is played band by band: shapes across the band edge, and
// a clip region offset from the first band into the second, come out as a one-band play of the same
// rows gives them.
TEST(MetafileEmf, LargePicturesPlayInBandsAsInOne) {
  constexpr int kSide = 2400;  // bands of 1747 rows
  const Bytes emf = EmfWriter(kSide, kSide)
                        .CreatePen(1, 0, 1, RED)
                        .CreateBrush(2, 0, GREEN)
                        .Select(1)
                        .Select(2)
                        .Ellipse(300, 1200, 2100, 2300)
                        .MoveTo(5, 10)
                        .LineTo(2395, 2390)
                        .Select(NULL_PEN)
                        .CreateBrush(3, 0, BLUE)
                        .Select(3)
                        .SelectClipRects({{100, 100, 300, 300}}, 5)
                        .Rec(26, {0, 1800})  // offset the clip region
                        .Rectangle(0, 0, kSide + 1, kSide + 1)
                        .Finish();
  const auto whole = Render(emf, kSide, kSide);
  EXPECT_EQ(Count(*whole, TRect{100, 1900, 300, 2100}, kBlue), 200 * 200);
  EXPECT_EQ(Count(*whole, TRect{0, 0, kSide, kSide}, kBlue), 200 * 200);

  // The lower rows alone are one band: the reference for the rows around the band edge.
  TMetafile mf;
  Load(mf, emf);
  TBitmap lower(kSide, kSide, pf24bit);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) lower.SetPixelColor(x, y, kWhite);
  const TRect rows{0, 1000, kSide, kSide};
  lower.Canvas().SelectClipRect(&rows);
  mf.Draw(lower.Canvas(), TRect{0, 0, kSide, kSide});
  int differ = 0;
  for (int y = 1000; y < 1800; ++y)
    for (int x = 0; x < kSide; ++x) differ += whole->GetPixelColor(x, y) != lower.GetPixelColor(x, y);
  EXPECT_EQ(differ, 0);
  EXPECT_GT(Count(*whole, TRect{0, 1700, kSide, 1800}, kGreen), 0);
}
