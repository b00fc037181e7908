/*
 * Checks the pixel kernels, the grid, the rotations and the image menu commands against worked
 * values. The kernel tests feed single pixels straight to row functions, while the form tests put
 * a small marked image into the document, run a command and read the pixels back. Most of the form
 * tests run once with the working bitmap and once with the big image, since a command must give
 * the same result in both. The document's holder flags decide which of the two is read, so they
 * have to be set together with the image.
 */
#include "viewer/commands/Transforms.h"

#include "common/PixelKernels.h"
#include "common/Settings.h"
#include "common/WorkFiles.h"
#include "imaging/BigBitmap/BigBitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Gdi.h"
#include "tests/viewer/PixelRgb.h"
#include "tests/viewer/loading/loading_images.h"
#include "tests/viewer/viewer_fixture.h"
#include "viewer/document/Loading.h"

namespace {
using namespace loadtest;

using pixeltest::At;
using pixeltest::Rgb;
// Rows are in blue, green, red byte order, three bytes per pixel, so pixel 1 starts at byte 3.
// There is no bounds check: x must lie inside the row.
void Put(Byte* row, Integer x, Rgb c) {
  row[x * 3] = c.b;
  row[x * 3 + 1] = c.g;
  row[x * 3 + 2] = c.r;
}

// A 3 x 2 image with six different pixels: (x, y) -> (10x + y, 100 + y, 200 - x).
Rgb Marked(Integer x, Integer y) {
  // The red values alone, 0, 10, 20 and 1, 11, 21, tell all six pixels apart, so a pixel that
  // lands in the wrong place shows up. Example: (2, 1) gives (21, 101, 198).
  return {static_cast<Byte>(10 * x + y), static_cast<Byte>(100 + y), static_cast<Byte>(200 - x)};
}

// Each test starts with a created form; the base fixture owns it and destroys it in TearDown, so f
// is just a borrowed pointer.
struct Transforms : ViewerFixture {
  TForm1* f = nullptr;
  void SetUp() override {
    // The base goes first: it installs the message box hook and the viewer count that must be in
    // place before the form is created.
    ViewerFixture::SetUp();
    f = &Create({});
  }
  // The marked image in the working bitmap, or in the big image.
  void Hold(bool big) {
    TBitmap b(3, 2, pf24bit);
    for (Integer y = 0; y < 2; ++y)
      for (Integer x = 0; x < 3; ++x) Put(b.ScanLine(y), x, Marked(x, y));
    if (big) {
      Form1->Document().BigImage = NewBigImage();
      Form1->Document().BigImage->Assign(&b);
    } else {
      Form1->Document().WorkBitmap->Assign(&b);
      // The pixel reads below step three bytes per pixel, so the bitmap has to be 24-bit whatever
      // format it had before.
      Form1->Document().WorkBitmap->SetPixelFormat(pf24bit);
    }
    // Pixel and the commands choose the holder by these flags; an image assigned without them
    // would leave the tests looking at the other one.
    Form1->Document().HoldsBig = Form1->Document().BigLoaded = big;
    Form1->Document().HoldsJpeg = false;
    Form1->Document().NoImage = false;
  }
  Rgb Pixel(Integer x, Integer y) {
    // The flag is read at each call, so this follows an image that a command has moved into the
    // other holder.
    return Form1->Document().HoldsBig ? At(Form1->Document().BigImage->GetScanline(y), x)
                                      : At(Form1->Document().WorkBitmap->ScanLine(y), x);
  }
  void Size(Integer& w, Integer& h) { CurrentImageSize(Form1->Document(), w, h); }
};
}  // namespace

TEST(PixelOperations, OneTableOfWorkedValues) {
  struct Case {
    const char* what;
    Integer op;
    // Real parameters come first, then the integers. The colour balance case {0, 0, 0, 10, -10, 0}
    // adds 10 to red and takes 10 from green: 250 becomes 260 and is held at 255, 5 becomes -5 and
    // is held at 0, and blue stays 77.
    TPixelOpParams p;
    Rgb in, out;
  } cases[] = {
      {"grey of white", poGrey, {}, {255, 255, 255}, {255, 255, 255}},
      {"grey of red", poGrey, {}, {255, 0, 0}, {76, 76, 76}},
      {"grey of green", poGrey, {}, {0, 255, 0}, {150, 150, 150}},
      {"grey of blue", poGrey, {}, {0, 0, 255}, {29, 29, 29}},
      {"invert", poInvert, {}, {0, 100, 255}, {255, 155, 0}},
      {"brightness/contrast 0 keeps", poBrightnessContrast, {}, {1, 127, 254}, {1, 127, 254}},
      // 101 x 1.5 = 151.5 -> 152 and 3 x 1.5 = 4.5 -> 4: ties to even
      {"brightness ties to even", poBrightnessContrast, {0.5, 0, 0}, {101, 3, 0}, {152, 4, 0}},
      {"contrast 1", poBrightnessContrast, {0, 1, 0}, {200, 100, 3}, {255, 72, 0}},
      {"gamma 0 keeps", poGamma, {}, {64, 17, 200}, {64, 17, 200}},
      {"gamma 1", poGamma, {1, 0, 0}, {64, 255, 0}, {128, 255, 0}},
      {"colour balance clamps", poColorBalance, {0, 0, 0, 10, -10, 0}, {250, 5, 77}, {255, 0, 77}},
      {"hsv shift of grey changes only its value",
       poHsv,
       {180, 0.5, 0.2, 0, 360},
       {128, 128, 128},
       {179, 179, 179}},
      {"hsv hue 300 + 180", poHsv, {180, 0, 0, 0, 360}, {255, 0, 255}, {0, 255, 0}},
      {"hsv outside the hue range", poHsv, {180, 0, -1, 0, 100}, {255, 0, 255}, {255, 0, 255}},
      {"black to grey", poBlackToGrey, {}, {0, 0, 0}, {192, 192, 192}},
      {"almost black stays", poBlackToGrey, {}, {0, 0, 1}, {0, 0, 1}},
      {"unknown op", 6, {}, {1, 2, 3}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    Byte px[3];
    Put(px, 0, c.in);
    // One row of one pixel, changed in place, so the result is read from the same three bytes.
    PixelOperationOnRows({px}, 1, c.op, c.p);
    EXPECT_EQ(At(px, 0), c.out) << c.what;
  }
}

TEST(PixelOperations, EveryRasterOperationNameHasItsCode) {
  struct Case {
    const char* name;
    DWORD code;
  } cases[] = {{"SrcPaint", SRCPAINT},   {"SrcAnd", SRCAND},         {"SrcInvert", SRCINVERT},
               {"SrcErase", SRCERASE},   {"MergePaint", MERGEPAINT}, {"MergeCopy", MERGECOPY},
               {"DstInvert", DSTINVERT}, {"Blackness", BLACKNESS},   {"Whiteness", WHITENESS},
               {"SrcCopy", SRCCOPY},     {"srcpaint", SRCCOPY},      {"", SRCCOPY},
               {"PatInvert", SRCCOPY}};
  // The lookup is exact about case, and a name it doesn't know, the empty one included, gives
  // SRCCOPY rather than an error.
  for (const Case& c : cases) EXPECT_EQ(kernel::RasterOperationByName(c.name), c.code) << c.name;

  // The combination, with the colour as source and white as pattern, as a blit would give it.
  struct Rop {
    // Worked for SRCERASE, source and not destination: red 0xF0 & ~0x0F = 0xF0, green 0x3C & ~0x0C
    // = 0x30, blue 0xFF & ~0x0F = 0xF0.
    DWORD code;
    Rgb out;
  } rops[] = {{SRCPAINT, {0xFF, 0x3C, 0xFF}},   {SRCAND, {0x00, 0x0C, 0x0F}},
              {SRCINVERT, {0xFF, 0x30, 0xF0}},  {SRCERASE, {0xF0, 0x30, 0xF0}},
              {MERGEPAINT, {0x0F, 0xCF, 0x0F}}, {MERGECOPY, {0xF0, 0x3C, 0xFF}},
              {DSTINVERT, {0xF0, 0xF3, 0xF0}},  {BLACKNESS, {0, 0, 0}},
              {WHITENESS, {255, 255, 255}},     {SRCCOPY, {0xF0, 0x3C, 0xFF}}};
  for (const Rop& r : rops) {
    Byte px[3];
    // This is the destination; the source colour goes in through I1, I2 and I3 as red, green and
    // blue.
    Put(px, 0, {0x0F, 0x0C, 0x0F});
    TPixelOpParams p;
    p.I1 = 0xF0;
    p.I2 = 0x3C;
    p.I3 = 0x1FF;  // only the low byte counts
    p.Rop = r.code;
    RasterOperationOnRows({px}, 1, p);
    EXPECT_EQ(At(px, 0), r.out) << std::hex << r.code;

    // The blit itself agrees.
    TBitmap dest(1, 1, pf24bit), src(1, 1, pf24bit);
    Put(dest.ScanLine(0), 0, {0x0F, 0x0C, 0x0F});
    Put(src.ScanLine(0), 0, {0xF0, 0x3C, 0xFF});
    // MERGECOPY combines the source with the brush, so the brush must be white, all bits set, to
    // leave the source unchanged as the table expects.
    dest.Canvas().Brush().Color = clWhite;
    BitBlt(dest.Canvas().Handle(), 0, 0, 1, 1, src.Canvas().Handle(), 0, 0, r.code);
    EXPECT_EQ(At(dest.ScanLine(0), 0), r.out) << std::hex << r.code;
  }
}

TEST(Grid, SpacingBelowOneTakesTheDefaultAndLinesStopAtTheEdge) {
  EXPECT_EQ(GridSpacing(0), 40);
  EXPECT_EQ(GridSpacing(-5), 40);
  EXPECT_EQ(GridSpacing(1), 1);
  // A position equal to the extent is left out: 80 fits into 100, but for an extent of 80 the last
  // line is at 40.
  EXPECT_EQ(GridPositions(100, 40), (std::vector<Integer>{0, 40, 80}));
  EXPECT_EQ(GridPositions(80, 40), (std::vector<Integer>{0, 40}));
  EXPECT_EQ(GridPositions(90, 0).size(), 3u);
  EXPECT_TRUE(GridPositions(0, 40).empty());
}

TEST(Grid, WhiteLinesWithABlackShadowOnBothHolders) {
  auto grey = [](TBitmap& b) {
    for (Integer y = 0; y < b.GetHeight(); ++y)
      for (Integer x = 0; x < b.GetWidth(); ++x) Put(b.ScanLine(y), x, {128, 128, 128});
  };
  TBitmap small(50, 50, pf24bit);
  grey(small);
  DrawGridOnBitmap(small, 20, false);
  TBigBitmap big;
  big.Assign(&small);  // already gridded: draw again onto a fresh grey one
  // Both holders must start from the same plain grey, or old grid lines would hide a line that one
  // of them fails to draw.
  grey(small);
  big.Assign(&small);
  DrawGridOnBitmap(small, 20, false);
  DrawGridOnBigBitmap(big, 20, false);
  // With spacing 20 a white line lies at 20 and its black shadow at 21, in both directions. (25,
  // 25) is between the lines and keeps its grey; (0, 0) is where the first two lines cross and
  // must stay white.
  struct Case {
    Integer x, y;
    Rgb c;
  } cases[] = {{10, 20, {255, 255, 255}}, {10, 21, {0, 0, 0}},       {20, 25, {255, 255, 255}},
               {21, 25, {0, 0, 0}},       {25, 25, {128, 128, 128}}, {0, 0, {255, 255, 255}}};
  for (const Case& c : cases) {
    EXPECT_EQ(At(small.ScanLine(c.y), c.x), c.c) << "bitmap " << c.x << "," << c.y;
    EXPECT_EQ(At(big.GetScanline(c.y), c.x), c.c) << "big " << c.x << "," << c.y;
  }
  // Drawing must not leave another pen mode behind, since later drawing on this canvas would use
  // it.
  EXPECT_EQ(big.Canvas().Pen().Mode, pmCopy);
}

TEST_F(Transforms, RotationsOfA3x2ImageAgreeOnBothHolders) {
  for (bool big : {false, true}) {
    for (Integer angle : {90, 270}) {
      // Loaded afresh for each angle, because the turn before has left a 2 x 3 image.
      Hold(big);
      f->RotateImage(angle);
      Integer w = 0, h = 0;
      Size(w, h);
      // Fatal on purpose: with the wrong size the pixel reads below could run outside the image.
      ASSERT_EQ(w, 2);
      ASSERT_EQ(h, 3);
      for (Integer y = 0; y < 2; ++y)
        for (Integer x = 0; x < 3; ++x) {
          // A turn by 90 sends (x, y) to (1 - y, x), so (2, 1) goes to (0, 2). A turn by 270 sends
          // it to (y, 2 - x), so (2, 1) goes to (1, 0).
          const Integer nx = angle == 90 ? 2 - 1 - y : y, ny = angle == 90 ? x : 3 - 1 - x;
          EXPECT_EQ(Pixel(nx, ny), Marked(x, y))
              << (big ? "big " : "bitmap ") << angle << " " << x << "," << y;
        }
    }
  }
  // Not during a slideshow, not for other angles.
  Hold(false);
  Form1->Slideshow().Running = true;
  f->RotateImage(90);
  // Cleared before the next call, so that 180 is turned down for its angle and not for the
  // slideshow.
  Form1->Slideshow().Running = false;
  f->RotateImage(180);
  Integer w = 0, h = 0;
  Size(w, h);
  // A quarter turn would have made the width 2.
  EXPECT_EQ(w, 3);
}

TEST_F(Transforms, MenuCommandsChangeEitherHolderAlike) {
  struct Cmd {
    TMenuId item;
    Integer x, y;  // the pixel that (0, 0) becomes
  } cmds[] = {{mi::H1, 2, 0}, {mi::V2, 0, 1}};
  for (const Cmd& c : cmds)
    for (bool big : {false, true}) {
      // Each command gets a fresh image, so one mirroring can't cancel or shift the next.
      Hold(big);
      f->Item(c.item)->Click();
      EXPECT_EQ(Pixel(c.x, c.y), Marked(0, 0)) << c.item << (big ? " big" : " bitmap");
    }
  for (bool big : {false, true}) {
    Hold(big);
    f->Item(mi::I3)->Click();
    // Marked(1, 1) is (11, 101, 199), and 255 minus each channel gives the expected values.
    EXPECT_EQ(Pixel(1, 1), (Rgb{244, 154, 56})) << big;
    Hold(big);
    f->Item(mi::G2)->Click();
    const Rgb m = Marked(2, 1);
    // Taken from the kernel, so this checks that the command applies the same grey to both
    // holders; the kernel's own values are checked in the table test.
    const Byte g = kernel::Grey(m.r, m.g, m.b);
    EXPECT_EQ(Pixel(2, 1), (Rgb{g, g, g})) << big;
  }
}

TEST_F(Transforms, AJpegMovesToTheBigImageAndTheCaptionComesBack) {
  // A JPEG in its holder, as a large one shown at 50 % is kept.
  const std::string path = files.file("small.jpg");
  WriteJpeg(path, 3, 2);
  Form1->Document().JpegHolder = NewJpegHolder();
  Form1->Document().JpegHolder->LoadFromFile(path);
  Form1->Document().HoldsJpeg = true;
  Form1->Document().HoldsBig = Form1->Document().BigLoaded = false;
  Form1->Document().NoImage = false;
  // Read before the command runs, since afterwards the image is no longer held as a JPEG. It is
  // taken from the decoded bitmap, so JPEG losses don't enter the comparison.
  const Rgb before = At(Form1->Document().JpegHolder->Bitmap().ScanLine(1), 2);
  const std::string caption = f->Caption();
  f->Item(mi::I3)->Click();
  EXPECT_FALSE(Form1->Document().HoldsJpeg);
  EXPECT_TRUE(Form1->Document().HoldsBig);
  // HoldsBig is now set, so Pixel reads the big image: the command has to have moved the picture
  // and inverted it.
  EXPECT_EQ(Pixel(2, 1), (Rgb{static_cast<Byte>(255 - before.r), static_cast<Byte>(255 - before.g),
                              static_cast<Byte>(255 - before.b)}));
  EXPECT_EQ(f->Caption(), caption);
}
