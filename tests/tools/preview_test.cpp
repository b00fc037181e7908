// The preview engine without a dialog: sizing and drawing by zoom, the pan clamp, zoom changes that
// keep the centre, dragging, and what the JPEG dialog decodes of its trials.
#include "tools/Preview.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/PixelKernels.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Gdi.h"
#include "platform/graphics/JpegImage.h"
#include "tests/support/TestSupport.h"
#include "tools/JpegTrials.h"
#include "tools/LibraryState.h"
#include "tools/Unit2.h"
#include "tools/UnitJpg.h"

namespace {
// A source whose every pixel tells where it is: red = x mod 256, green = y mod 256, blue = x / 256.
std::unique_ptr<TBitmap> Ramp(Integer w, Integer h) {
  auto b = std::make_unique<TBitmap>(w, h, pf24bit);
  for (Integer y = 0; y < h; ++y) {
    Byte* row = b->ScanLine(y);
    for (Integer x = 0; x < w; ++x) {
      row[3 * x + 2] = static_cast<Byte>(x % 256);
      row[3 * x + 1] = static_cast<Byte>(y % 256);
      row[3 * x + 0] = static_cast<Byte>(x / 256);
    }
  }
  return b;
}

struct PreviewTest : ::testing::Test {
  void SetUp() override {
    ResetLibraryState();
    ResetPreviewState();
    Preview().PreviewBitmap = std::make_unique<TBitmap>(0, 0, pf24bit);
    Preview().WorkBufferMode = wbmNone;
  }
  void TearDown() override { ResetLibraryState(); }
  void Source(Integer w, Integer h) { Preview().SourceBitmap = Ramp(w, h); }
  void Area(Integer w, Integer h) {
    Preview().PreviewAreaWidth = w;
    Preview().PreviewAreaHeight = h;
  }
  TSize PreviewSize() const { return {Preview().PreviewBitmap->Width(), Preview().PreviewBitmap->Height()}; }
};

TEST_F(PreviewTest, PreviewSizeIsTheVisiblePartOfTheZoomedSource) {
  struct Case {
    Integer w, h, zoom;
    TSize size;
  } cases[] = {{30, 30, 4, {1, 1}},       {12000, 500, 50, {400, 250}}, {1000, 1000, 200, {400, 300}},
               {100, 50, 100, {100, 50}}, {1000, 1000, 33, {330, 300}}, {20, 20, 4, {0, 0}}};
  for (const Case& c : cases) {
    Source(c.w, c.h);
    RenderPreview(400, 300, c.zoom);
    EXPECT_EQ(PreviewSize(), c.size) << c.w << "x" << c.h << " at " << c.zoom;
  }
}

TEST_F(PreviewTest, EachZoomDrawsTheCentreOfTheSourceAroundTheViewOffset) {
  // 100 %: 1:1 around the centre plus the offset.
  Source(1000, 800);
  Preview().ViewOffsetX = 7;
  Preview().ViewOffsetY = -3;
  RenderPreview(400, 300, 100);
  // The preview's (0, 0) is the source's (300 + 7, 250 - 3).
  EXPECT_EQ(Preview().PreviewBitmap->GetPixelColor(0, 0), RGB(307 % 256, 247, 1));
  // 12000 wide at 50 %: the stretch path samples every second pixel from the centre.
  Source(12000, 500);
  Preview().ViewOffsetX = 0;
  Preview().ViewOffsetY = 0;
  RenderPreview(400, 300, 50);
  // Source rectangle 800 x 500 at ((12000 - 800) div 2, 0) = (5600, 0).
  EXPECT_EQ(Preview().PreviewBitmap->GetPixelColor(0, 0), RGB(5600 % 256, 0, 5600 / 256));
  EXPECT_EQ(Preview().PreviewBitmap->GetPixelColor(1, 1), RGB(5602 % 256, 2, 5602 / 256));
  // 200 %: every source pixel twice.
  Source(1000, 1000);
  RenderPreview(400, 300, 200);
  // Source rectangle 200 x 150 at (400, 425).
  EXPECT_EQ(Preview().PreviewBitmap->GetPixelColor(0, 0), RGB(400 % 256, 425 % 256, 1));
  EXPECT_EQ(Preview().PreviewBitmap->GetPixelColor(1, 1), RGB(400 % 256, 425 % 256, 1));
  EXPECT_EQ(Preview().PreviewBitmap->GetPixelColor(2, 2), RGB(401 % 256, 426 % 256, 1));
}

TEST_F(PreviewTest, ZoomKeepsTheCentreAndThePanStaysInsideTheImage) {
  Source(1000, 1000);
  Area(400, 300);
  RenderPreview(400, 300, 100);
  Preview().ViewOffsetX = 10;
  Preview().ViewOffsetY = -4;
  Preview().PreviewZoomPercent = 200;
  ApplyPreviewZoom();
  EXPECT_EQ(Preview().ViewOffsetX, 20);
  EXPECT_EQ(Preview().ViewOffsetY, -8);
  // Far out: clamped to half of what the zoomed image exceeds the preview by.
  Preview().ViewOffsetX = 5000;
  Preview().ViewOffsetY = -5000;
  ClampPreviewPan(false, 0, 0);
  EXPECT_EQ(Preview().ViewOffsetX, (2000 - 400) / 2);
  EXPECT_EQ(Preview().ViewOffsetY, -(2000 - 300) / 2);
  // A source smaller than the area holds the offset at 0.
  Source(100, 50);
  ResetPreviewState();
  RenderPreview(400, 300, 100);
  Preview().ViewOffsetX = 30;
  ClampPreviewPan(false, 0, 0);
  EXPECT_EQ(Preview().ViewOffsetX, 0);
}

TEST_F(PreviewTest, DragMovesTheImageWithTheMouseUntilItsEdge) {
  Source(1000, 1000);
  Area(400, 300);
  RenderPreview(400, 300, 100);
  BeginPreviewDrag(100, 100);
  DragPreview(90, 95, true);
  EXPECT_EQ(Preview().ViewOffsetX, 10);
  EXPECT_EQ(Preview().ViewOffsetY, 5);
  EXPECT_EQ(Preview().LastAcceptedPoint, (TPoint{90, 95}));
  // Without the left button nothing moves.
  DragPreview(50, 50, false);
  EXPECT_EQ(Preview().ViewOffsetX, 10);
  // Past the edge the offset is clamped and the accepted point stays.
  DragPreview(-1000, 95, true);
  EXPECT_EQ(Preview().ViewOffsetX, 300);
  EXPECT_EQ(Preview().LastAcceptedPoint.X, 90);
  EndPreviewDrag();
  DragPreview(80, 80, true);  // after release: nothing until the next press
  EXPECT_EQ(Preview().ViewOffsetX, 300);
  // The next press continues from the last unclamped view.
  BeginPreviewDrag(200, 200);
  EXPECT_EQ(Preview().DragOrigin, (TPoint{100 + 200 - 90, 100 + 200 - 95}));
}

TEST_F(PreviewTest, ResetStateZoomsWithoutDividingByZero) {
  Source(400, 400);
  Area(200, 200);
  ResetPreviewState();
  Preview().PreviewZoomPercent = 50;
  ApplyPreviewZoom();
  EXPECT_EQ(Preview().PreviousZoomFactor, 0.5);
  EXPECT_EQ(PreviewSize(), (TSize{200, 200}));
}

// What the JPEG preview decodes for a view of a 1000 x 600 picture in a 400 x 300 area: the whole
// picture at the smallest reduction that covers the zoom, or only the visible part at full size.
TEST(JpegDialog, TheTrialPreviewDecodesOnlyWhatItShows) {
  auto reduced = [](Integer d) { return TSize{(1000 + d - 1) / d, (600 + d - 1) / d}; };
  struct Case {
    Integer zoom, offsetX, offsetY;
    Integer denominator;
    TRect region;
    TTrialDecode::TKind kind;
  } cases[] = {{25, 0, 0, 4, {0, 0, 250, 150}, TTrialDecode::Shrink},
               {33, 0, 0, 2, {0, 0, 500, 300}, TTrialDecode::Shrink},
               {75, 0, 0, 1, {0, 0, 1000, 600}, TTrialDecode::Shrink},
               {100, 0, 0, 1, {300, 150, 700, 450}, TTrialDecode::Exact},
               {100, -300, 150, 1, {0, 300, 400, 600}, TTrialDecode::Exact},
               {200, 10, -20, 1, {405, 215, 605, 365}, TTrialDecode::Enlarge}};
  for (const Case& c : cases) {
    TTrialView v;
    v.PictureWidth = 1000;
    v.PictureHeight = 600;
    v.Zoom = c.zoom;
    v.AreaWidth = 400;
    v.AreaHeight = 300;
    v.OffsetX = c.offsetX;
    v.OffsetY = c.offsetY;
    const TTrialDecode plan = PlanTrialDecode(v, reduced);
    EXPECT_EQ(plan.Denominator, c.denominator) << c.zoom;
    EXPECT_EQ(plan.Region, c.region) << c.zoom << " " << c.offsetX;
    EXPECT_EQ(plan.Kind, c.kind) << c.zoom;
  }
}

// A part decoded alone has the pixels of the same part of the whole decode, at every reduction.
TEST(JpegDialog, ARegionDecodesToThePixelsOfTheWholeDecode) {
  auto picture = Ramp(301, 203);
  const std::vector<Byte> bytes = EncodeJpegBgr(*picture, 80);
  for (Integer d : {1, 2, 4, 8}) {
    TBitmap whole;
    const TSize size = JpegScaledSize(bytes.data(), bytes.size(), d);
    DecodeJpegRegion(bytes.data(), bytes.size(), d, Rect(0, 0, size.cx, size.cy), whole);
    ASSERT_EQ(whole.Width(), size.cx);
    for (const TRect& r :
         {Rect(0, 0, 7, 5), Rect(size.cx / 3, size.cy / 2, size.cx - 1, size.cy), Rect(17, 9, 18, 10)}) {
      TBitmap part;
      DecodeJpegRegion(bytes.data(), bytes.size(), d, r, part);
      ASSERT_EQ(part.Width(), r.Width());
      ASSERT_EQ(part.Height(), r.Height());
      for (Integer y = 0; y < r.Height(); ++y)
        ASSERT_EQ(0, std::memcmp(part.ScanLine(y), whole.ScanLine(r.Top + y) + 3 * r.Left,
                                 static_cast<size_t>(3 * r.Width())))
            << "1/" << d << " row " << y << " of " << r.Left << "," << r.Top;
    }
  }
  const std::vector<Byte> notJpeg(100, 0);
  TBitmap out;
  EXPECT_THROW(DecodeJpegRegion(notJpeg.data(), notJpeg.size(), 1, Rect(0, 0, 10, 10), out), EJPEG);
}

// A trial that cannot be encoded leaves nothing for OK to write, and none of an earlier trial.
TEST(JpegDialog, AFailedTrialLeavesNoBytesForOk) {
  TJpegTrials trials(TBgrRows{}, [](std::shared_ptr<TTrialResult>) {});
  trials.Encode(80, TTrialView{});
  Integer quality = -1;
  EXPECT_EQ(trials.Finish(quality), nullptr);
  EXPECT_EQ(quality, 80);
}

TEST(JpegDialog, SizeTextHasAFixedThousandsSeparatorAndTruncatedKilobytes) {
  EXPECT_EQ(JpegSizeText(123456), "123,456byte ( 120KB )");
  EXPECT_EQ(JpegSizeText(1023), "1,023byte ( 0KB )");
  EXPECT_EQ(JpegSizeText(999), "999byte ( 0KB )");
  EXPECT_EQ(JpegSizeText(12345678), "12,345,678byte ( 12,056KB )");
}

TEST(RasterOperations, EveryItemOfTheDialogNamesAnOperation) {
  const DWORD codes[] = {SRCPAINT,   SRCAND,    SRCINVERT, SRCERASE, MERGECOPY,
                         MERGEPAINT, DSTINVERT, BLACKNESS, WHITENESS};
  ASSERT_EQ(RasterOperationNames().size(), 9u);
  for (size_t i = 0; i < 9; ++i)
    EXPECT_EQ(kernel::RasterOperationByName(RasterOperationNames()[i]), codes[i])
        << RasterOperationNames()[i];
}
}  // namespace
