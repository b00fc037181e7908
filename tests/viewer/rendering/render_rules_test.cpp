// The renderer's rules and its pixel work, without a window.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QLocale>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <memory>
#include <vector>

#include "imaging/BigBitmap/BigBitmap.h"
#include "imaging/nstretchf/BitmapUtils.h"
#include "imaging/nstretchf/StretchKernels.h"
#include "imaging/nstretchf/nstretchf.h"
#include "platform/graphics/Canvas.h"
#include "tests/support/AllocationProbe.h"
#include "tests/support/TestSupport.h"
#include "viewer/view/Rendering.h"

extern char** environ;

namespace {
// Runs a program with arguments and waits for it; its exit status, -1 when it could not run.
int RunProgram(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// (B, G, R) = (x * 7 + y, y * 5 + x, x ^ y): neighbours differ in every channel.
std::unique_ptr<TBitmap> Pattern(Integer w, Integer h) {
  auto b = std::make_unique<TBitmap>(w, h, pf24bit);
  for (Integer y = 0; y < h; ++y)
    for (Integer x = 0; x < w; ++x) {
      Byte* p = b->ScanLine(y) + 3 * x;
      p[0] = static_cast<Byte>(x * 7 + y);
      p[1] = static_cast<Byte>(y * 5 + x);
      p[2] = static_cast<Byte>(x ^ y);
    }
  return b;
}

TZoomedView View(Integer iw, Integer ih, Integer vw, Integer vh, Integer zoom) {
  TZoomedView v;
  v.ImageWidth = iw;
  v.ImageHeight = ih;
  v.ViewWidth = vw;
  v.ViewHeight = vh;
  v.ZoomPercent = zoom;
  return v;
}

// The render as first designed: the image widened by the pad (filled with the button face), the source
// rectangle copied out, resized, and blitted.
std::unique_ptr<TBitmap> Reference(const TBitmap& image, const TRenderPlan& p, Integer padW, Integer padH) {
  TBitmap widened(image.Width() + padW, image.Height() + padH, pf24bit);
  widened.Canvas().Brush().Color = clBtnFace;
  widened.Canvas().FillRect(TRect{0, 0, widened.Width(), widened.Height()});
  BitBlt(widened.Canvas().Handle(), 0, 0, image.Width(), image.Height(),
         const_cast<TBitmap&>(image).Canvas().Handle(), 0, 0, SRCCOPY);
  auto part = std::make_unique<TBitmap>(p.SourceWidth, p.SourceHeight, pf24bit);
  BitBlt(part->Canvas().Handle(), 0, 0, p.SourceWidth, p.SourceHeight, widened.Canvas().Handle(), p.SourceX,
         p.SourceY, SRCCOPY);
  if (p.Filter == 2) return ResizeBitmapAreaAverage(part.get(), p.DestWidth, p.DestHeight);
  if (p.TwoSteps) StretchBitmap(part.get(), 2 * p.DestWidth, 2 * p.DestHeight);
  StretchBitmap(part.get(), p.DestWidth, p.DestHeight);
  return part;
}

// dest's top-left w x h equals ref's.
void ExpectSameTopLeft(const TBitmap& dest, const TBitmap& ref, Integer w, Integer h) {
  for (Integer y = 0; y < h; ++y)
    ASSERT_EQ(std::memcmp(dest.ScanLine(y), ref.ScanLine(y), static_cast<size_t>(w) * 3), 0) << "row " << y;
}

TEST(RenderRules, FilterChoice) {
  struct Case {
    const char* what;
    Integer iw, ih, vw, vh, zoom, extend;
    Integer filter;
    bool twoSteps;
  } cases[] = {
      {"below 100 smooths", 400, 300, 200, 150, 50, 0, 1, false},
      {"above 100 by the setting", 400, 300, 200, 150, 150, 1, 1, false},
      {"above 100, setting off", 400, 300, 200, 150, 150, 0, 0, false},
      {"an unknown setting is off", 400, 300, 200, 150, 200, 7, 0, false},
      {"source over 40000 wide", 60000, 2000, 1700, 10, 4, 1, 0, false},
      {"just under 40000 still smooths", 60000, 2000, 1599, 10, 4, 1, 1, false},
      {"one destination pixel high", 400, 10, 16, 1, 8, 1, 2, false},
      {"1 % resamples twice", 1000, 1000, 9, 9, 1, 1, 1, true},
  };
  for (const auto& c : cases) {
    TZoomedView v = View(c.iw, c.ih, c.vw, c.vh, c.zoom);
    v.ExtendMode = c.extend;
    const TRenderPlan p = PlanZoomedView(v);
    EXPECT_EQ(p.Filter, c.filter) << c.what;
    EXPECT_EQ(p.TwoSteps, c.twoSteps) << c.what;
  }
}

TEST(RenderRules, SourceRectangleAtTheEdgesAndBeyond) {
  // 50 %, 400 x 300 view of a 1000 x 800 image scrolled to 900, 700: the source (801 x 601) is pulled
  // back from the far edge; with the bars it may reach 32 pixels into the button-face pad.
  TZoomedView v = View(1000, 800, 400, 300, 50);
  v.OriginX = 900;
  v.OriginY = 700;
  TRenderPlan p = PlanZoomedView(v);
  EXPECT_EQ(p.SourceWidth, 801);
  EXPECT_EQ(p.SourceHeight, 601);
  EXPECT_EQ(p.SourceX, 1000 - 801);
  EXPECT_EQ(p.SourceY, 800 - 601);
  EXPECT_EQ(p.DestWidth, 400);
  v.HorzBarVisible = v.VertBarVisible = true;
  p = PlanZoomedView(v);
  EXPECT_EQ(p.SourceX, 1000 + 32 - 801);
  EXPECT_EQ(p.SourceY, 800 + 32 - 601);
  v.Big = true;  // the big image has no pad
  p = PlanZoomedView(v);
  EXPECT_EQ(p.SourceX, 1000 - 801);

  // A view that holds the whole width (the bars show for the height) starts at its origin rather than
  // at the padded edge, so the first columns stay reachable; scrolled on, it may reach into the pad.
  v = View(240, 400, 480, 300, 200);
  v.HorzBarVisible = v.VertBarVisible = true;
  EXPECT_EQ(PlanZoomedView(v).SourceX, 0);
  v.OriginX = 17;
  EXPECT_EQ(PlanZoomedView(v).SourceX, 240 + 8 - 241);

  // An image smaller than the view: the view starts at its edge and shrinks to it.
  v = View(100, 80, 400, 300, 150);
  v.OriginX = 5;
  p = PlanZoomedView(v);
  EXPECT_TRUE(p.OriginXReset && p.OriginYReset);
  EXPECT_EQ(p.ViewWidth, 150);
  EXPECT_EQ(p.ViewHeight, 120);
  EXPECT_EQ(p.SourceX, 0);
  EXPECT_EQ(p.SourceWidth, 100);
  EXPECT_EQ(p.DestWidth, 150);

  // A destination of 0 becomes 1; the source grows by 1, except on the big image.
  v = View(100, 100, 0, 10, 4);
  p = PlanZoomedView(v);
  EXPECT_EQ(p.DestWidth, 1);
  EXPECT_EQ(p.SourceWidth, 2);
  v.Big = true;
  EXPECT_EQ(PlanZoomedView(v).SourceWidth, 1);

  // The fit zoom is the scale, except on the big image.
  v = View(400, 200, 1000, 500, 251);
  v.FitZoom = 250.0;
  EXPECT_EQ(PlanZoomedView(v).DestWidth, 1000);
  v.Big = true;
  EXPECT_EQ(PlanZoomedView(v).DestWidth, 1001);  // Trunc(399 x 2.51)
}

TEST(RenderRules, ZoomSteps) {
  struct Case {
    Integer zoom, direction, next;
  } cases[] = {
      {100, 1, 150}, {100, -1, 75}, {3, -1, 3},    {1, 1, 4},      {800, 1, 800}, {401, -1, 400}, {4, -1, 4},
      {5, -1, 4},    {799, 1, 800}, {149, 1, 150}, {150, -1, 100}, {33, -1, 25},  {34, -1, 33},   {32, 1, 33},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NextPresetZoom(c.zoom, c.direction), c.next) << c.zoom << " " << c.direction;
  EXPECT_EQ(PresetZoomItem(33), mi::N331);
  EXPECT_FALSE(PresetZoomItem(34));
}

TEST(RenderRules, EdgePadAndScrollBarRange) {
  EXPECT_EQ(EdgePad(4), 512);
  EXPECT_EQ(EdgePad(50), 32);
  EXPECT_EQ(EdgePad(100), 0);
  EXPECT_EQ(EdgePad(150), 0);
  EXPECT_EQ(EdgePad(800), 2);
  struct Case {
    Integer zoomed, view, other, limit, zoom, max;
  } cases[] = {
      {1000, 400, 17, 400, 100, 600 + 1 + 17},  // 100 %: one image pixel per screen pixel
      {2000, 400, 17, 400, 200, 800 + 2 + 17},  // 200 %: image pixels
      {500, 400, 17, 400, 50, 200 + 0 + 17},    // 50 %
      {300, 400, 17, 200, 100, 17},             // the view is larger: only the other bar's share
      {300, 400, 17, 400, 100, 0},              // less than the limit: nothing to scroll
  };
  for (const auto& c : cases)
    EXPECT_EQ(ScrollBarMax(c.zoomed, c.view, c.other, c.limit, c.zoom), c.max) << c.zoomed << " " << c.zoom;
}

TEST(RenderRules, ZoomTextIgnoresTheUsersLocale) {
  // A German locale where one can be made: a comma is its decimal separator.
  zktest::TempDir locales;
  if (RunProgram({"/usr/bin/localedef", "-i", "de_DE", "-f", "UTF-8", locales.file("de_DE.UTF-8")}) == 0)
    ::setenv("LOCPATH", locales.path().c_str(), 1);
  const char* made = std::setlocale(LC_ALL, "de_DE.UTF-8");
  const std::string german = made ? made : "";
  struct Comma : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
  };
  const std::locale oldGlobal = std::locale::global(std::locale(std::locale::classic(), new Comma));
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

  // 700 x 300 on a 1920 x 1080 monitor: the width ratio is the fit zoom.
  EXPECT_EQ(FormatZoomText(275, static_cast<double>(1920.0L / 700.0L * 100.0L)), "274.285714%");
  EXPECT_EQ(FormatZoomText(193, 192.0), "192%");
  EXPECT_EQ(FormatZoomText(55, 0.0), "55%");

  QLocale::setDefault(QLocale::c());
  std::locale::global(oldGlobal);
  std::setlocale(LC_ALL, "C");
  ::unsetenv("LOCPATH");
  RecordProperty("locale", german.empty() ? "none made" : german);
}

class RenderPixels : public ::testing::Test {
 protected:
  std::unique_ptr<TBitmap> image = Pattern(250, 210);
  TBitmap dest{0, 0, pf24bit};
  void Prepare(const TRenderPlan& p) {
    dest.SetSize(std::max(p.DestWidth, 1), std::max(p.DestHeight, 1));
    dest.Canvas().Brush().Color = clBlack;
    dest.Canvas().FillRect(TRect{0, 0, dest.Width(), dest.Height()});
  }
};

TEST_F(RenderPixels, NearestPixelsWithThePadBeyondTheImage) {
  TZoomedView v = View(250, 210, 40, 30, 200);
  v.ExtendMode = 0;
  v.OriginX = 245;  // the source reaches past the right edge into the 8-pixel pad
  v.HorzBarVisible = v.VertBarVisible = true;
  const TRenderPlan p = PlanZoomedView(v);
  ASSERT_EQ(p.Filter, 0);
  ASSERT_EQ(p.SourceX, 250 + 8 - 21);
  Prepare(p);
  DrawPlannedView(*image, p, clBtnFace, dest);
  for (Integer x = 0; x < p.DestWidth; ++x) {
    const Integer sx = p.SourceX + x / 2;
    const TColor want = sx < 250 ? image->GetPixelColor(sx, 0) : ColorToRGB(clBtnFace);
    ASSERT_EQ(dest.GetPixelColor(x, 1), want) << x;
  }
  EXPECT_EQ(image->Width(), 250);  // the pad is never added to the image itself
}

TEST_F(RenderPixels, NearestPixelsAsStretchBltDrawsThem) {
  struct Case {
    Integer sx, sy, sw, sh, dw, dh;
  } cases[] = {
      {0, 0, 250, 210, 600, 500},   {7, 3, 101, 77, 303, 154}, {0, 0, 250, 210, 83, 70},
      {190, 150, 80, 70, 160, 140}, {0, 0, 250, 210, 1, 1},    {33, 21, 17, 13, 700, 9},
  };
  for (const auto& c : cases) {
    TRenderPlan p;
    p.SourceX = c.sx, p.SourceY = c.sy, p.SourceWidth = c.sw, p.SourceHeight = c.sh;
    p.DestWidth = c.dw, p.DestHeight = c.dh;
    TBitmap ref(std::min(c.dw, 400), std::min(c.dh, 300), pf24bit);
    Prepare(p);
    dest.SetSize(ref.Width(), ref.Height());
    for (TBitmap* b : {&dest, &ref}) {
      b->Canvas().Brush().Color = clTeal;
      b->Canvas().FillRect(TRect{0, 0, b->Width(), b->Height()});
    }
    SetStretchBltMode(ref.Canvas().Handle(), COLORONCOLOR);
    StretchBlt(ref.Canvas().Handle(), 0, 0, c.dw, c.dh, image->Canvas().Handle(), c.sx, c.sy, c.sw, c.sh,
               SRCCOPY);
    DrawPlannedView(*image, p, clTeal, dest);
    SCOPED_TRACE(c.sx);
    ExpectSameTopLeft(dest, ref, ref.Width(), ref.Height());
  }
}

TEST_F(RenderPixels, SmoothedAndAveragedAsTheWidenedImageWould) {
  struct Case {
    const char* what;
    Integer vw, vh, zoom, ox, oy, extend;
    bool bars;
  } cases[] = {
      {"enlarged inside", 30, 20, 150, 3, 4, 1, false},
      {"reduced into the pad", 20, 16, 50, 240, 200, 1, true},
      {"enlarged into the pad", 16, 16, 200, 249, 209, 1, true},
      {"area average of a one-pixel row", 40, 1, 8, 0, 0, 1, false},
      {"1 % in two steps", 2, 2, 1, 0, 0, 1, false},
  };
  for (const auto& c : cases) {
    TZoomedView v = View(250, 210, c.vw, c.vh, c.zoom);
    v.OriginX = c.ox;
    v.OriginY = c.oy;
    v.ExtendMode = c.extend;
    v.HorzBarVisible = v.VertBarVisible = c.bars;
    const TRenderPlan p = PlanZoomedView(v);
    if (c.zoom == 1) {
      ASSERT_TRUE(p.TwoSteps && p.Filter == 1);
    }
    if (c.vh == 1) {
      ASSERT_EQ(p.Filter, 2);
    }
    Prepare(p);
    DrawPlannedView(*image, p, clBtnFace, dest);
    const Integer pad = c.bars ? EdgePad(c.zoom) : 0;
    auto ref = Reference(*image, p, pad, pad);
    SCOPED_TRACE(c.what);
    ExpectSameTopLeft(dest, *ref, p.DestWidth, p.DestHeight);
  }
}

TEST_F(RenderPixels, BigImageResamplesACopyOfThePart) {
  TBigBitmap big;
  big.SetPixelFormat(bbpf24bit);
  big.SetDrawMode(bbdmSampledTiles);
  big.Assign(image.get());
  TZoomedView v = View(250, 210, 30, 20, 75);
  v.Big = true;
  v.OriginX = 10;
  v.OriginY = 5;
  const TRenderPlan p = PlanZoomedView(v);
  ASSERT_EQ(p.Filter, 1);
  Prepare(p);
  DrawPlannedBigView(big, p, dest, true);
  auto ref = Reference(*image, p, 0, 0);
  ExpectSameTopLeft(dest, *ref, p.DestWidth, p.DestHeight);

  // 1:1 from the strips as CopyRectBigBitmap draws it, partly beyond the image.
  TBitmap a(80, 60, pf24bit), b(80, 60, pf24bit);
  CopyBigView(big, 200, 170, 80, 60, a);
  CopyRectBigBitmap(TRect{0, 0, 80, 60}, b.Canvas(), Bounds(200, 170, 80, 60), big);
  ExpectSameTopLeft(a, b, 80, 60);

  TZoomedView n = v;
  n.ZoomPercent = 300;
  n.ExtendMode = 0;
  const TRenderPlan q = PlanZoomedView(n);
  Prepare(q);
  DrawPlannedBigView(big, q, dest, false);
  EXPECT_EQ(dest.GetPixelColor(4, 7), image->GetPixelColor(10 + 1, 5 + 2));
}

TEST_F(RenderPixels, BigImageAcrossStripsAsFromOneBitmap) {
  // 8400-byte rows: 998 rows to a strip, so the part below crosses from the first strip to the second.
  auto whole = Pattern(2800, 1200);
  TBigBitmap big;
  big.SetPixelFormat(bbpf24bit);
  big.Assign(whole.get());
  ASSERT_EQ(big.Strips().size(), 2u);
  for (Integer zoom : {30, 1, 150}) {
    TZoomedView v = View(2800, 1200, 300, 200, zoom);
    v.Big = true;
    v.ExtendMode = 1;
    v.OriginX = 7;
    v.OriginY = 900;
    const TRenderPlan p = PlanZoomedView(v);
    ASSERT_EQ(p.Filter, 1);
    Prepare(p);
    DrawPlannedBigView(big, p, dest, false);
    auto ref = Reference(*whole, p, 0, 0);
    SCOPED_TRACE(zoom);
    ExpectSameTopLeft(dest, *ref, p.DestWidth, p.DestHeight);
  }
}

// With a progress procedure StretchPlane runs each pass over the whole plane: the plain form the threads
// and bands must match.
void WholePasses(Integer) {}

TEST(RenderResample, BandsOfRowsGiveTheSameBytesAsOnePlane) {
  struct Case {
    Integer sw, sh, dw, dh;
    std::vector<Integer> bands;  // heights, top to bottom
  } cases[] = {
      {2000, 1500, 301, 203, {700, 700, 100}},  // reduced, on threads
      {300, 200, 701, 499, {1, 150, 49}},       // enlarged
      {9000, 40, 101, 700, {13, 27}},           // beyond one reducing pass in width
      {640, 480, 640, 1000, {240, 240}},        // height alone
      {900, 600, 300, 600, {300, 300}},         // width alone
      {50, 40, 50, 40, {10, 30}},               // same size
      {60, 40, 20, 10, {39, 1}},                // too little work for threads
      {3000, 2000, 811, 540, {7, 993, 1000}},   // fitted to a screen
      {500, 300, 1203, 797, {150, 150}},        // enlarged, on threads
  };
  for (const auto& c : cases) {
    auto source = Pattern(c.sw, c.sh);
    // Each band in a bitmap of its own, wider than the part and at another column, as strips are.
    std::vector<std::unique_ptr<TBitmap>> held;
    std::vector<nstretchf::TPixelPlane> bands;
    Integer top = 0;
    for (Integer h : c.bands) {
      const Integer x = static_cast<Integer>(bands.size()) + 1;
      auto b = std::make_unique<TBitmap>(c.sw + x + 3, h, pf24bit);
      for (Integer y = 0; y < h; ++y)
        std::memcpy(b->ScanLine(y) + 3 * x, source->ScanLine(top + y), static_cast<size_t>(c.sw) * 3);
      nstretchf::TPixelPlane band = nstretchf::PlaneOf(*b);
      band.bits += 3 * x;
      band.width = c.sw;
      bands.push_back(band);
      held.push_back(std::move(b));
      top += h;
    }
    ASSERT_EQ(top, c.sh);
    TBitmap one(c.dw, c.dh, pf24bit), many(c.dw, c.dh, pf24bit);
    nstretchf::StretchPlane(nstretchf::PlaneOf(*source), nstretchf::PlaneOf(one), &WholePasses);
    ParallelStretch(bands, nstretchf::PlaneOf(many));
    SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " -> " + std::to_string(c.dw));
    ExpectSameTopLeft(many, one, c.dw, c.dh);
  }
}

TEST(RenderResample, ThreadsGiveTheSameBytesAsOnePass) {
  struct Case {
    Integer sw, sh, dw, dh;
  } cases[] = {
      {700, 500, 1401, 999},   // enlarged both ways
      {2000, 1500, 301, 203},  // reduced
      {900, 600, 2003, 301},   // wider and lower
      {9000, 40, 101, 700},    // beyond one reducing pass in width
      {640, 480, 640, 1000},   // height alone
      {640, 900, 1500, 900},   // width alone
      {3000, 2000, 811, 540},  // fitted to a screen
      {1200, 2400, 1201, 3},   // wider, much lower
  };
  for (const auto& c : cases) {
    auto source = Pattern(c.sw, c.sh);
    TBitmap one(c.dw, c.dh, pf24bit), many(c.dw, c.dh, pf24bit);
    nstretchf::StretchPlane(nstretchf::PlaneOf(*source), nstretchf::PlaneOf(one), &WholePasses);
    ParallelStretch(nstretchf::PlaneOf(*source), nstretchf::PlaneOf(many));
    SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " -> " + std::to_string(c.dw));
    ExpectSameTopLeft(many, one, c.dw, c.dh);
  }
}

TEST(RenderResample, AFittedViewHoldsNoPlaneOfTheSourceHeightBetweenThePasses) {
  auto source = Pattern(3000, 2000);
  TBitmap target(811, 540, pf24bit);
  const nstretchf::TPixelPlane from = nstretchf::PlaneOf(*source), to = nstretchf::PlaneOf(target);
  zktest::AllocationProbe probe;
  ParallelStretch(from, to);
  if (probe.PeakLive() == 0) GTEST_SKIP() << "the heap is watched under the address sanitizer only";
  // The width-pass rows between the passes of 811 x 2000 would be 4.9 MB.
  EXPECT_LT(probe.PeakLive(), size_t{1} << 20);
}

TEST(RenderDraw, InclusiveHelpers) {
  TBitmap b(8, 8, pf24bit);
  FrameRectOnBitmap(&b, 1, 1, 3, 3, clRed);
  EXPECT_EQ(b.GetPixelColor(3, 3), clRed);  // right and bottom are inside
  EXPECT_EQ(b.GetPixelColor(2, 2), clBlack);
  EXPECT_EQ(b.GetPixelColor(4, 4), clBlack);
  DrawLineOnBitmap(&b, 0, 6, 5, 6, clLime);
  EXPECT_EQ(b.GetPixelColor(4, 6), clLime);
  EXPECT_EQ(b.GetPixelColor(5, 6), clBlack);  // a line leaves out its end point

  TBigBitmap big;
  big.SetBitmaps(8, 8, bbpf24bit);
  FillRectOnBigBitmap(&big, 2, 2, 4, 5, clBlue);
  DrawLineOnBigBitmap(&big, 0, 7, 3, 7, clRed);
  TBitmap out(8, 8, pf24bit);
  big.Draw(out.Canvas(), TRect{0, 0, 8, 8});
  EXPECT_EQ(out.GetPixelColor(4, 5), clBlue);
  EXPECT_EQ(out.GetPixelColor(5, 5), clWhite);
  EXPECT_EQ(out.GetPixelColor(2, 7), clRed);
  EXPECT_EQ(out.GetPixelColor(3, 7), clWhite);
}
}  // namespace
