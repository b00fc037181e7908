// The preview engine without a dialog: sizing and drawing by zoom, the pan clamp, zoom changes that
// keep the centre, dragging, and the trial JPEG.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "common/PixelKernels.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Gdi.h"
#include "tests/support/TestSupport.h"
#include "tools/LibraryState.h"
#include "tools/Preview.h"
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
  } cases[] = {{30, 30, 4, {1, 1}},           {12000, 500, 50, {400, 250}}, {1000, 1000, 200, {400, 300}},
               {100, 50, 100, {100, 50}},     {1000, 1000, 33, {330, 300}}, {20, 20, 4, {0, 0}}};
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

TEST_F(PreviewTest, FailedTrialRemovesTheOldTrialAndReportsMinusOne) {
  zktest::TempDir dir;
  Preview().TempJpegPath = dir.file("ZelkorTemp1.jpg");
  Source(64, 48);
  Library().HelperBitmap = Ramp(64, 48);
  const Integer size = UpdateJpegPreview(80);
  ASSERT_GT(size, 0);
  EXPECT_EQ(size, GetFileSizeByName(Preview().TempJpegPath));
  // An encode that cannot succeed: the trial of the previous quality is gone, so OK cannot copy it.
  Library().HelperBitmap = std::make_unique<TBitmap>(0, 0, pf24bit);
  EXPECT_EQ(UpdateJpegPreview(50), -1);
  EXPECT_EQ(GetFileSizeByName(Preview().TempJpegPath), -1);
  EXPECT_EQ(Preview().SourceBitmap->GetPixelColor(5, 5), ColorToRGB(clBtnFace));
}

TEST(JpegDialog, SizeTextHasAFixedThousandsSeparatorAndTruncatedKilobytes) {
  EXPECT_EQ(JpegSizeText(123456), "123,456byte ( 120KB )");
  EXPECT_EQ(JpegSizeText(1023), "1,023byte ( 0KB )");
  EXPECT_EQ(JpegSizeText(999), "999byte ( 0KB )");
  EXPECT_EQ(JpegSizeText(12345678), "12,345,678byte ( 12,056KB )");
}

TEST(RasterOperations, EveryItemOfTheDialogNamesAnOperation) {
  const DWORD codes[] = {SRCPAINT, SRCAND, SRCINVERT, SRCERASE, MERGECOPY, MERGEPAINT, DSTINVERT, BLACKNESS, WHITENESS};
  ASSERT_EQ(RasterOperationNames().size(), 9u);
  for (size_t i = 0; i < 9; ++i)
    EXPECT_EQ(kernel::RasterOperationByName(RasterOperationNames()[i]), codes[i]) << RasterOperationNames()[i];
}
}  // namespace
