/*
 * Builds small PNG files in memory and checks what TPNGObject makes of them: gamma maps,
 * transparency, drawing, exchange with bitmaps, pixel access, resizing, the clipboard and the
 * picture registry. A typical test gets file bytes from Encode, fills an object through Load, then
 * reads rows, colours or a canvas. The tests that assign from a bitmap go the other way, through
 * Save and the chunk readers. Expected pixels are literal values or come from Blend, computed
 * apart from the drawing code. The format registry outlives a single test, so the test that
 * unregisters PNG registers it again at its end.
 */
#include <gtest/gtest.h>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Picture.h"
#include "tests/imaging/pngimage/PngTestUtil.h"
#include "tests/support/TestSupport.h"

using namespace pngtest;

namespace {

// The chunk body is one big-endian 32-bit number, the gamma times 100000, so 100000 stands for a
// gamma of 1.
std::string Gama(uint32_t value) { return Chunk("gAMA", BE32(value)); }

// Sets each pixel directly instead of painting through a canvas, so a test's background does not
// depend on the drawing it checks.
void Fill(TBitmap& bmp, TColor c) {
  for (Integer y = 0; y < bmp.Height(); ++y)
    for (Integer x = 0; x < bmp.Width(); ++x) bmp.SetPixelColor(x, y, c);
}

// Adding 255 before the shift makes both ends exact: with a = 0 the result is (255 * d + 255) >> 8
// = d, with a = 255 it is s. In between it rounds down: s = 100, a = 128, d = 255 gives 45440 >> 8
// = 177. The sum is at most 65280, so the result fits a byte.
Byte Blend(int s, int a, int d) { return static_cast<Byte>((s * a + (255 - a) * d + 255) >> 8); }

}  // namespace

// The expected points fit 255 * (i / 255) ^ (1 / (2.2 * value / 100000)), rounded. For value
// 100000 and i = 64 that is 255 * 0.251 ^ 0.4545, about 136. For 0x80000000 the exponent is nearly
// 0, so any index above 0 lands on 255 while 0 stays 0.
TEST(PngGamma, MapsFollowTheGammaValue) {
  struct Case {
    uint32_t value;
    std::vector<std::pair<int, int>> points;
  };
  const std::vector<Case> cases = {
      {100000, {{0, 0}, {1, 21}, {64, 136}, {128, 186}, {200, 228}, {255, 255}}},
      // Read unsigned: a huge value brightens everything but black; it never goes negative.
      {0x80000000u, {{0, 0}, {1, 255}, {255, 255}}},
  };
  for (const auto& c : cases) {
    TPNGObject png;
    // A single black grey pixel is enough, since only the map built from the gAMA chunk is read.
    Load(png, Encode(RawImage{1, 1, 0, 8, {0}}, false, Gama(c.value)));
    for (auto [i, g] : c.points) EXPECT_EQ(png.GammaMap[static_cast<size_t>(i)], g) << c.value << " at " << i;
  }
  TPNGObject png;
  Load(png, Encode(RawImage{1, 1, 0, 8, {0}}, false, Gama(100000)));
  // The inverse map undoes the forward one: 64 went to 136 above, so 136 must come back as 64.
  EXPECT_EQ(png.InverseGammaMap[136], 64);
  // 45455 is a display gamma of one; a gAMA of the wrong length says nothing.
  for (const std::string& gama : {Gama(45455), Chunk("gAMA", BE32(100000) + "x")}) {
    // A fresh object for each chunk, so that an identity map cannot be left over from the previous
    // load. The second chunk has five data bytes instead of four and must leave the map as if it
    // were absent.
    TPNGObject same;
    Load(same, Encode(RawImage{1, 1, 0, 8, {0}}, false, gama));
    for (int i = 0; i < 256; ++i) ASSERT_EQ(same.GammaMap[static_cast<size_t>(i)], i);
  }
}

// Gamma is applied at a different place for each kind of image: to the stored row for true colour,
// to the colour table for palette and grey. Applying it in both places would brighten a pixel
// twice.
TEST(PngGamma, AppliesToColourSamplesAndPalettesNotGreySamples) {
  const std::string gama = Gama(100000);
  TPNGObject rgb, pal, grey;
  Load(rgb, Encode(RawImage{1, 1, 2, 8, {64, 128, 200}}, false, gama));
  // Rows are stored blue, green, red, so the file's 200 comes first, mapped to 228, and its red 64
  // comes last, mapped to 136.
  EXPECT_EQ(rgb.GetScanline(0)[0], 228);
  EXPECT_EQ(rgb.GetScanline(0)[1], 186);
  EXPECT_EQ(rgb.GetScanline(0)[2], 136);
  Load(pal, Encode(RawImage{1, 1, 3, 8, {64}}, false, gama + Plte(256)));
  const TRGBQuad e = pal.GetHeader()->DibHandle()->ColorTable()[64];  // file entry (64, 128, 192)
  EXPECT_EQ(e.rgbRed, 136);
  EXPECT_EQ(e.rgbGreen, 186);
  // The colour of a palette pixel is its table entry: no second pass through the map.
  EXPECT_EQ(pal.GetPixels(0, 0), RGB(136, 186, e.rgbBlue));
  Load(grey, Encode(RawImage{1, 1, 0, 8, {64}}, false, gama));
  // The grey row keeps the raw sample 64, because it serves as an index into the table. The
  // table's entry 64 carries the corrected 136, and that is what GetPixels reports.
  EXPECT_EQ(grey.GetScanline(0)[0], 64);
  EXPECT_EQ(grey.GetHeader()->DibHandle()->ColorTable()[64].rgbRed, 136);
  EXPECT_EQ(grey.GetPixels(0, 0), RGB(136, 136, 136));
}

TEST(PngTransparency, KindAndColourOfEachFormat) {
  // Values containing a zero byte are passed with an explicit length, as a plain literal would end
  // at the first zero.
  auto trns = [](std::string bytes) { return Chunk("tRNS", bytes); };
  struct Case {
    std::string name, file;
    int kind;
    TColor color;
  };
  // A tRNS value for grey or true colour is 16 bits for each channel, and the colour is reported
  // as the rows hold it. Grey 2 with key 2 is stored as 2 x 5 = 10 of 15, shown as 170; grey 4
  // with key 7 shows as 7 x 17 = 119. The 16-bit colours keep their high bytes, and with gamma
  // 0x40, 0x80, 0xC8 pass through the map to 136, 186, 228. For palettes one zero among 255s is a
  // key colour, but the extra 0x80 makes it alpha, with entry 1 still reported as the colour.
  const std::vector<Case> cases = {
      {"grey 8 opaque", Encode(RawImage{1, 1, 0, 8, {0}}, false), ptkNone, 0},
      {"grey 8", Encode(RawImage{1, 1, 0, 8, {0}}, false, trns(std::string("\0\x80", 2))), ptkSingleColor,
       RGB(128, 128, 128)},
      // The rows hold the high byte of 16-bit grey and v x 5 of 2-bit grey.
      {"grey 16", Encode(RawImage{1, 1, 0, 16, {0}}, false, trns("\x12\x34")), ptkSingleColor,
       RGB(0x12, 0x12, 0x12)},
      {"grey 2", Encode(RawImage{1, 1, 0, 2, {0}}, false, trns(std::string("\0\2", 2))), ptkSingleColor,
       RGB(170, 170, 170)},
      {"grey 4", Encode(RawImage{1, 1, 0, 4, {0}}, false, trns(std::string("\0\7", 2))), ptkSingleColor,
       RGB(119, 119, 119)},
      {"rgb 8", Encode(RawImage{1, 1, 2, 8, {0, 0, 0}}, false, trns(std::string("\0\x10\0\x20\0\x30", 6))),
       ptkSingleColor, RGB(0x10, 0x20, 0x30)},
      {"rgb 16", Encode(RawImage{1, 1, 2, 16, {0, 0, 0}}, false, trns("\x11\x22\x33\x44\x55\x66")),
       ptkSingleColor, RGB(0x11, 0x33, 0x55)},
      {"rgb 16 gamma",
       Encode(RawImage{1, 1, 2, 16, {0, 0, 0}}, false,
              Gama(100000) + trns(std::string("\x40\1\x80\1\xc8\1", 6))),
       ptkSingleColor, RGB(136, 186, 228)},
      {"palette key", Encode(RawImage{1, 1, 3, 8, {0}}, false, Plte(4) + trns(std::string("\xff\0", 2))),
       ptkSingleColor, RGB(1, 2, 3)},
      {"palette alpha",
       Encode(RawImage{1, 1, 3, 8, {0}}, false, Plte(4) + trns(std::string("\xff\0\x80", 3))), ptkAlpha,
       RGB(1, 2, 3)},
      {"grey alpha", Encode(RawImage{1, 1, 4, 8, {0, 0}}, false), ptkAlpha, 0},
      {"rgb alpha", Encode(RawImage{1, 1, 6, 16, {0, 0, 0, 0}}, false), ptkAlpha, 0},
  };
  for (const auto& c : cases) {
    TPNGObject png;
    Load(png, c.file);
    EXPECT_EQ(png.GetTransparencyKind(), c.kind) << c.name;
    // The flag covers both kinds of transparency, the key colour and alpha.
    EXPECT_EQ(png.GetTransparent(), c.kind != ptkNone) << c.name;
    EXPECT_EQ(png.GetTransparentColor(), c.color) << c.name;
  }
}

TEST(PngDraw, AlphaBlendFormulaOverTheCanvas) {
  // Colours and alphas over a red canvas: a = 0 leaves it, a = 255 copies, in between the formula.
  const int alphas[] = {0, 255, 1, 128, 254, 77};
  // One row of six pixels that differ in colour and alpha; every channel stays within 0 to 255,
  // since i = 5 gives red 210 and green 50.
  RawImage img{6, 1, 6, 8, {}};
  for (int i = 0; i < 6; ++i)
    img.s.insert(img.s.end(), {uint16_t(10 + 40 * i), uint16_t(200 - 30 * i), 30, uint16_t(alphas[i])});
  TPNGObject png;
  Load(png, Encode(img, false));
  // The canvas is one pixel larger than the image on each side, so that drawing outside the target
  // rectangle would show.
  TBitmap dest(8, 3, pf24bit);
  Fill(dest, clRed);
  png.Draw(dest.Canvas(), Rect(1, 1, 7, 2));
  // The last argument of each Blend is the canvas channel, red being (255, 0, 0). For i = 3, alpha
  // 128, the colour (130, 110, 30) becomes (192, 55, 15).
  for (int i = 0; i < 6; ++i) {
    const int a = alphas[i];
    EXPECT_EQ(dest.GetPixelColor(1 + i, 1),
              RGB(Blend(10 + 40 * i, a, 255), Blend(200 - 30 * i, a, 0), Blend(30, a, 0)))
        << "alpha " << a;
  }
  // The right and bottom edges of a rectangle are exclusive, so column 7 must stay red as well as
  // column 0 and row 0.
  EXPECT_EQ(dest.GetPixelColor(0, 1), clRed);
  EXPECT_EQ(dest.GetPixelColor(7, 1), clRed);
  EXPECT_EQ(dest.GetPixelColor(3, 0), clRed);

  // Twice the size: each image pixel covers 2 x 2 canvas pixels.
  TPNGObject two;
  // Both pixels are opaque, the first blue and the second lime, so this checks the scaling alone.
  // The 32-bit target covers the other bitmap depth.
  Load(two, Encode(RawImage{2, 1, 6, 8, {0, 0, 255, 255, 0, 255, 0, 255}}, false));
  TBitmap big(4, 2, pf32bit);
  two.Draw(big.Canvas(), Rect(0, 0, 4, 2));
  for (int y = 0; y < 2; ++y) {
    EXPECT_EQ(big.GetPixelColor(0, y), clBlue);
    EXPECT_EQ(big.GetPixelColor(1, y), clBlue);
    EXPECT_EQ(big.GetPixelColor(2, y), clLime);
    EXPECT_EQ(big.GetPixelColor(3, y), clLime);
  }
  // A reversed rectangle draws the same as the normalised one.
  TBitmap rev(4, 2, pf24bit);
  two.Draw(rev.Canvas(), Rect(4, 2, 0, 0));
  EXPECT_EQ(rev.GetPixelColor(0, 0), clBlue);
  EXPECT_EQ(rev.GetPixelColor(3, 1), clLime);
}

TEST(PngDraw, GreyAlphaAndPaletteAlphaBlend) {
  TPNGObject grey;
  Load(grey, Encode(RawImage{1, 1, 4, 8, {100, 128}}, false));
  TBitmap dest(1, 1, pf24bit);
  Fill(dest, clRed);
  grey.Draw(dest.Canvas(), Rect(0, 0, 1, 1));
  // With alpha 128, grey 100 over red gives (177, 50, 50): the one grey sample serves all three
  // channels.
  EXPECT_EQ(dest.GetPixelColor(0, 0), RGB(Blend(100, 128, 255), Blend(100, 128, 0), Blend(100, 128, 0)));

  // tRNS 255, 0, 128: entry 1 vanishes, entry 2 is half blended, entry 3 (no value) is opaque.
  TPNGObject pal;
  // The indices 0 to 3 are packed at two bits each, so one row byte uses every palette entry, and
  // entry i has the colour (i, 2i, 3i).
  Load(pal, Encode(RawImage{4, 1, 3, 2, {0, 1, 2, 3}}, false,
                   Plte(4) + Chunk("tRNS", std::string("\xff\0\x80", 3))));
  // Stops here if the kind is wrong, because the pixel checks below hold only for blending by
  // alpha.
  ASSERT_EQ(pal.GetTransparencyKind(), ptkAlpha);
  TBitmap canvas(4, 1, pf24bit);
  Fill(canvas, clBlue);
  pal.Draw(canvas.Canvas(), Rect(0, 0, 4, 1));
  EXPECT_EQ(canvas.GetPixelColor(0, 0), RGB(0, 0, 0));
  EXPECT_EQ(canvas.GetPixelColor(1, 0), clBlue);
  // Entry 2 is (2, 4, 6); half blended over blue it becomes (1, 2, 130).
  EXPECT_EQ(canvas.GetPixelColor(2, 0), RGB(Blend(2, 128, 0), Blend(4, 128, 0), Blend(6, 128, 255)));
  EXPECT_EQ(canvas.GetPixelColor(3, 0), RGB(3, 6, 9));
}

// A key colour is all or nothing: its pixels leave the canvas alone and the others are copied,
// also when the image is stretched. Each case holds one pixel of either kind.
TEST(PngDraw, KeyColourShowsTheCanvasThrough) {
  struct Case {
    std::string name, file;
    int keyX;  // the pixel of the key colour
  };
  const std::vector<Case> cases = {
      {"palette 255 0",
       Encode(RawImage{2, 1, 3, 8, {0, 1}}, false, Plte(4) + Chunk("tRNS", std::string("\xff\0", 2))), 1},
      {"grey", Encode(RawImage{2, 1, 0, 8, {7, 9}}, false, Chunk("tRNS", std::string("\0\7", 2))), 0},
      {"rgb",
       Encode(RawImage{2, 1, 2, 8, {1, 2, 3, 4, 5, 6}}, false, Chunk("tRNS", std::string("\0\4\0\5\0\6", 6))),
       1},
  };
  for (const auto& c : cases) {
    TPNGObject png;
    Load(png, c.file);
    ASSERT_EQ(png.GetTransparencyKind(), ptkSingleColor) << c.name;
    // There are two pixels, so 1 - keyX is the one that must be drawn.
    const TColor other = png.GetPixels(1 - c.keyX, 0);
    for (TPixelFormat pf : {pf24bit, pf32bit}) {
      TBitmap dest(4, 2, pf);
      // Fuchsia occurs in none of the images, so a canvas pixel showing through cannot be mistaken
      // for a drawn one.
      Fill(dest, clFuchsia);
      png.Draw(dest.Canvas(), Rect(0, 0, 4, 2));  // twice the size
      // At twice the size canvas columns 0 and 1 belong to image pixel 0, columns 2 and 3 to pixel
      // 1, hence x / 2.
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
          EXPECT_EQ(dest.GetPixelColor(x, y), x / 2 == c.keyX ? clFuchsia : other)
              << c.name << " " << pf << " " << x << "," << y;
    }
  }
}

TEST(PngDraw, OpaqueImageStretches) {
  TPNGObject png;
  Load(png, Encode(RawImage{2, 1, 2, 8, {255, 0, 0, 0, 0, 255}}, false));
  TBitmap dest(4, 1, pf24bit);
  dest.Canvas().CopyMode = cmSrcAnd;  // the plain draw is a copy whatever the canvas's mode
  png.Draw(dest.Canvas(), Rect(0, 0, 4, 1));
  // A new bitmap is black, and combining with black by AND would leave black, so red and blue here
  // show that the pixels were copied.
  EXPECT_EQ(dest.GetPixelColor(1, 0), clRed);
  EXPECT_EQ(dest.GetPixelColor(2, 0), clBlue);
  // The caller's mode must still be in place after the draw.
  EXPECT_EQ(dest.Canvas().CopyMode, cmSrcAnd);
}

// Bitmaps of up to 8 bits become palette images of the same depth, deeper ones become 8-bit true
// colour. The palette is full size, three bytes for each of 2 ^ depth entries: 6, 48 or 768.
TEST(PngAssign, FromBitmapBuildsTheChunksOfItsFormat) {
  struct Case {
    TPixelFormat pf;
    int type, depth;
    std::vector<std::string> names;
    size_t plteBytes;
  };
  const std::vector<Case> cases = {
      {pf1bit, 3, 1, {"IHDR", "PLTE", "IDAT", "IEND"}, 6},
      {pf4bit, 3, 4, {"IHDR", "PLTE", "IDAT", "IEND"}, 48},
      {pf8bit, 3, 8, {"IHDR", "PLTE", "IDAT", "IEND"}, 768},
      {pf16bit, 2, 8, {"IHDR", "IDAT", "IEND"}, 0},
      {pf24bit, 2, 8, {"IHDR", "IDAT", "IEND"}, 0},
      {pf32bit, 2, 8, {"IHDR", "IDAT", "IEND"}, 0},
  };
  for (const auto& c : cases) {
    // Five pixels do not fill a row to a four-byte boundary in any of these formats, so mixing up
    // row length and padding would show.
    TBitmap bmp(5, 3, c.pf);
    bmp.SetPixelColor(0, 0, clWhite);
    bmp.SetPixelColor(4, 2, RGB(255, 0, 0));
    TPNGObject png;
    png.Assign(&bmp);
    const std::string file = Save(png);
    EXPECT_EQ(ChunkNames(file), c.names) << c.pf;
    // The header data starts with width and height, four bytes each, which puts the bit depth at
    // offset 8 and the colour type at 9.
    const std::string ihdr = ChunkData(file, "IHDR").at(0);
    EXPECT_EQ(ihdr[8], c.depth) << c.pf;
    EXPECT_EQ(ihdr[9], c.type) << c.pf;
    if (c.plteBytes) {
      EXPECT_EQ(ChunkData(file, "PLTE").at(0).size(), c.plteBytes) << c.pf;
    }
    // The way back uses a new object and a new bitmap, so the pixels compared have passed through
    // the file. They are compared with what the source reads back, since a format with few colours
    // may not hold exactly the colour that was set.
    TPNGObject back;
    Load(back, file);
    TBitmap out;
    out.Assign(&back);
    for (auto [x, y] : {std::pair{0, 0}, {4, 2}, {2, 1}})
      EXPECT_EQ(out.GetPixelColor(x, y), bmp.GetPixelColor(x, y)) << c.pf << " " << x << "," << y;
  }
}

TEST(PngAssign, TransparentBitmapAddsATransparencyChunk) {
  TBitmap rgb(2, 1, pf24bit);
  rgb.SetPixelColor(1, 0, clLime);
  rgb.SetTransparent(true);
  rgb.SetTransparentColor(clLime);
  TPNGObject png;
  png.Assign(&rgb);
  const std::string file = Save(png);
  EXPECT_EQ(ChunkNames(file), (std::vector<std::string>{"IHDR", "tRNS", "IDAT", "IEND"}));
  // Lime is written as three 16-bit values with the 8-bit channel in the low byte: 0, 255, 0.
  EXPECT_EQ(ChunkData(file, "tRNS").at(0), std::string("\0\0\0\xff\0\0", 6));
  TPNGObject back;
  Load(back, file);
  EXPECT_EQ(back.GetTransparencyKind(), ptkSingleColor);
  EXPECT_EQ(back.GetTransparentColor(), clLime);

  // A palette bitmap marks the first entry of that colour, the entries before it opaque.
  TBitmap pal(2, 1, pf8bit);  // halftone table: index 30 is (0, 255, 0)
  pal.SetTransparent(true);
  pal.SetTransparentColor(clLime);
  png.Assign(&pal);
  // Entries 0 to 29 get 255 and entry 30 gets 0. The chunk ends there, as entries without a value
  // count as opaque.
  EXPECT_EQ(ChunkData(Save(png), "tRNS").at(0), std::string(30, '\xff') + std::string(1, '\0'));
  EXPECT_EQ(png.GetTransparencyKind(), ptkSingleColor);
  EXPECT_EQ(png.GetTransparentColor(), clLime);
  // A colour that is not in the table: no entry is transparent.
  pal.SetTransparentColor(RGB(1, 2, 3));
  // The same object is assigned again, so the key colour of the previous bitmap must be gone. The
  // chunk is still written, with a single opaque value.
  png.Assign(&pal);
  EXPECT_EQ(ChunkData(Save(png), "tRNS").at(0), "\xff");
  EXPECT_NE(png.GetTransparencyKind(), ptkSingleColor);
}

TEST(PngAssign, ToBitmapTakesTheFormatColoursAndTransparency) {
  // Colour type 6: 24-bit, blended over the bitmap's pixels.
  TPNGObject rgba;
  // The first pixel has alpha 0 and must leave the bitmap's green; the second is opaque yellow.
  // The bitmap is filled beforehand because this assignment reads its pixels.
  Load(rgba, Encode(RawImage{2, 1, 6, 8, {9, 9, 9, 0, 255, 255, 0, 255}}, false));
  TBitmap bmp(2, 1, pf24bit);
  Fill(bmp, clGreen);
  bmp.Assign(&rgba);
  EXPECT_EQ(bmp.PixelFormat(), pf24bit);
  EXPECT_EQ(bmp.GetPixelColor(0, 0), clGreen);
  EXPECT_EQ(bmp.GetPixelColor(1, 0), clYellow);

  // Palette and grey images land in an indexed bitmap with the image's own colour table.
  struct Case {
    std::string file;
    TPixelFormat pf;
  };
  // Two-bit images widen to 4 bits, there being no 2-bit bitmap format. Grey with 8 bits is the
  // exception among the indexed kinds and arrives as 24-bit, as do 16-bit colours, reduced to
  // their high bytes.
  const std::vector<Case> cases = {
      {Encode(RawImage{3, 1, 3, 8, {200, 5, 77}}, false, Plte(256)), pf8bit},
      {Encode(RawImage{3, 1, 3, 4, {15, 5, 7}}, false, Plte(16)), pf4bit},
      {Encode(RawImage{3, 1, 0, 4, {15, 5, 7}}, false), pf4bit},
      {Encode(RawImage{3, 1, 0, 2, {3, 1, 2}}, false), pf4bit},
      {Encode(RawImage{3, 1, 3, 1, {1, 0, 1}}, false, Plte(2)), pf1bit},
      {Encode(RawImage{3, 1, 0, 8, {200, 5, 77}}, false), pf24bit},
      {Encode(RawImage{3, 1, 2, 16, {1, 2, 3, 4, 5, 6, 7, 8, 9}}, false), pf24bit},
  };
  for (const auto& c : cases) {
    TPNGObject png;
    Load(png, c.file);
    TBitmap out;
    out.Assign(&png);
    EXPECT_EQ(out.PixelFormat(), c.pf) << c.file.size();
    for (int x = 0; x < 3; ++x) EXPECT_EQ(out.GetPixelColor(x, 0), png.GetPixels(x, 0)) << c.pf << " " << x;
    // A 24-bit bitmap has no colour table to compare.
    if (c.pf != pf24bit) {
      EXPECT_EQ(out.ColorTable(), png.GetHeader()->DibHandle()->ColorTable());
    }
  }

  // A key-colour image hands its colour over.
  TPNGObject key;
  Load(key, Encode(RawImage{2, 1, 2, 8, {1, 2, 3, 4, 5, 6}}, false,
                   Chunk("tRNS", std::string("\0\4\0\5\0\6", 6))));
  TBitmap keyed;
  keyed.Assign(&key);
  EXPECT_TRUE(keyed.Transparent());
  EXPECT_EQ(keyed.TransparentColor(), RGB(4, 5, 6));
}

TEST(PngAssign, CopyBetweenImagesKeepsEveryChunk) {
  // One chunk of each sort: text, transparency, time, and a private type that the PNG naming rules
  // mark as ancillary, so a reader may load the file without knowing it.
  const std::string extras = Chunk("tEXt", std::string("parameters\0a cat", 16)) +
                             Chunk("tRNS", std::string("\0\x61", 2)) +
                             Chunk("tIME", std::string("\x07\xe8\1\2\3\4\5", 7)) + Chunk("prIV", "raw");
  TPNGObject src;
  Load(src, Encode(RandomImage(9, 5, 0, 8, 4), false, extras));
  TPNGObject copy;
  copy.Assign(&src);
  EXPECT_EQ(copy.Chunks().Count(), src.Chunks().Count());
  // Comparing the saved bytes covers order, unknown chunks and pixel data at once, which the count
  // alone does not.
  EXPECT_EQ(Save(copy), Save(src));
  EXPECT_EQ(copy.GetTransparencyKind(), ptkSingleColor);
  // Assigning null empties the image, and is not an error.
  copy.Assign(nullptr);
  EXPECT_TRUE(copy.Empty());
  // Incompatible chunk copies are refused with the unit's text.
  TChunkPLTE plte(&src);
  TChunkgAMA gama(&src);
  try {
    plte.CopyFrom(gama);
    ADD_FAILURE();
  } catch (const EPngError& e) {
    EXPECT_STREQ(e.what(), "The chunks must be compatible to be assigned.");
  }
}

// Without a header, sizes are 0 and the transparency flag is false, while calls that need the
// header throw. Drawing and assigning an empty bitmap do nothing and must not throw.
TEST(PngImage, EmptyImageHasNoHeader) {
  TPNGObject png;
  EXPECT_TRUE(png.Empty());
  EXPECT_EQ(png.Width(), 0);
  EXPECT_EQ(png.Height(), 0);
  EXPECT_FALSE(png.Transparent());
  EXPECT_THROW(png.GetPalette(), EPNGHeaderNotPresent);
  EXPECT_THROW(png.GetHeader(), EPNGHeaderNotPresent);
  EXPECT_THROW(Save(png), EPNGHeaderNotPresent);
  TBitmap dest(2, 2, pf24bit);
  png.Draw(dest.Canvas(), Rect(0, 0, 2, 2));
  EXPECT_EQ(dest.GetPixelColor(0, 0), clBlack);
  TBitmap none;
  png.Assign(&none);
  EXPECT_TRUE(png.Empty());
  EXPECT_EQ(png.Canvas().Target(), nullptr);
}

TEST(PngImage, SettingsAndDefaults) {
  TPNGObject png;
  // FilterSet is a set of bits, one for each filter type, so a single filter is given as a shifted
  // one.
  EXPECT_EQ(png.FilterSet, 1 << pngFilterSub);
  EXPECT_EQ(png.DeflateLevel, 7);
  EXPECT_EQ(png.Interlacing, 0);
  EXPECT_EQ(png.IdatChunkLimit(), 65535);
  // A limit below 65535 leaves 65535 in force; a larger one is taken as given.
  png.SetIdatChunkLimit(1000);
  EXPECT_EQ(png.IdatChunkLimit(), 65535);
  png.SetIdatChunkLimit(100000);
  EXPECT_EQ(png.IdatChunkLimit(), 100000);
}

TEST(PngImage, PixelsScanlinesAndCanvas) {
  TPNGObject rgb;
  Load(rgb,
       Encode(RawImage{3, 2, 2, 8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}}, false));
  EXPECT_EQ(rgb.GetPixels(1, 0), RGB(4, 5, 6));
  // Reading a pixel outside the image gives 0 and writing one is ignored, but asking for a row
  // outside it throws.
  EXPECT_EQ(rgb.GetPixels(3, 0), 0);
  EXPECT_EQ(rgb.GetPixels(0, -1), 0);
  rgb.SetPixels(2, 1, RGB(100, 110, 120));
  // Pixel 2 occupies bytes 6 to 8 of the row, blue first: 120, 110, 100.
  EXPECT_EQ(rgb.GetScanline(1)[6], 120);
  EXPECT_EQ(rgb.GetScanline(1)[8], 100);
  rgb.SetPixels(5, 5, clWhite);  // outside: nothing
  // Only formats with alpha, or with 16-bit samples, have these extra rows; for 8-bit true colour
  // both are null.
  EXPECT_EQ(rgb.GetAlphaScanline(0), nullptr);
  EXPECT_EQ(rgb.GetLowByteScanline(0), nullptr);
  EXPECT_THROW(rgb.GetScanline(2), EInvalidGraphicOperation);
  // The canvas paints into the image's own pixels, so GetPixels sees the change at once.
  rgb.Canvas().SetPixel(0, 0, clYellow);
  EXPECT_EQ(rgb.GetPixels(0, 0), clYellow);

  TPNGObject pal;
  Load(pal, Encode(RawImage{2, 1, 3, 4, {0, 0}}, false, Plte(16)));
  pal.SetPixels(1, 0, RGB(10, 21, 29));  // nearest entry: 10 = (10, 20, 30)
  // Two pixels share a byte at 4 bits, and the second is in the low half.
  EXPECT_EQ(pal.GetScanline(0)[0] & 0x0F, 10);
  EXPECT_EQ(pal.GetPixels(1, 0), RGB(10, 20, 30));

  TPNGObject ga;
  Load(ga, Encode(RawImage{2, 1, 4, 8, {10, 20, 30, 40}}, false));
  EXPECT_EQ(ga.GetPixels(1, 0), RGB(30, 30, 30));
  // Alpha is kept in its own row, one byte for each pixel, so the grey row holds 10 and 30 side by
  // side and not 10, 20, 30, 40.
  EXPECT_EQ(ga.GetAlphaScanline(0)[1], 40);
  ga.SetPixels(0, 0, RGB(77, 1, 2));
  // A colour written to a grey image with alpha is reduced to its red channel.
  EXPECT_EQ(ga.GetScanline(0)[0], 77);
}

TEST(PngImage, ResizeKeepsTheTopLeftAndMakesNewPixelsOpaque) {
  TPNGObject png;
  Load(png, Encode(RawImage{2,
                            2,
                            6,
                            16,
                            {0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777, 0x8888, 0x9999, 0xAAAA,
                             0xBBBB, 0xCCCC, 0xDDDD, 0xEEEE, 0xFFFF, 0x0101}},
                   false));
  // Shrinks one side and grows the other at once: the second row goes and a third column comes.
  // Pixel 1 must survive in all three stores, colour, alpha and low bytes.
  png.Resize(3, 1);
  EXPECT_EQ(png.Width(), 3);
  EXPECT_EQ(png.Height(), 1);
  EXPECT_EQ(png.GetPixels(1, 0), RGB(0x55, 0x66, 0x77));
  EXPECT_EQ(png.GetPixels(2, 0), 0);
  EXPECT_EQ(png.GetAlphaScanline(0)[1], 0x88);
  EXPECT_EQ(png.GetAlphaScanline(0)[2], 255);
  EXPECT_EQ(png.GetLowByteScanline(0)[3], 0x77);  // low bytes of pixel 1, blue to red
  EXPECT_EQ(png.GetLowByteScanline(0)[5], 0x55);
  png.SetHeight(3);
  EXPECT_EQ(png.Height(), 3);
  // Rows added by growing the height are opaque too, so new area does not turn invisible.
  EXPECT_EQ(png.GetAlphaScanline(2)[0], 255);
  // Zero and negative sizes are refused before any pixel is lost: the image saved below still has
  // its old content.
  EXPECT_THROW(png.Resize(0, 1), EPNGInvalidNewSize);
  EXPECT_THROW(png.SetWidth(-1), EPNGInvalidNewSize);
  // The resized image saves and loads.
  TPNGObject back;
  Load(back, Save(png));
  EXPECT_EQ(back.Width(), 3);
  EXPECT_EQ(back.GetPixels(1, 0), RGB(0x55, 0x66, 0x77));
}

TEST(PngImage, ClipboardRoundTrip) {
  TPNGObject png;
  Load(png,
       Encode(RawImage{3, 2, 2, 8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}}, false));
  TClipboardFormat format = 0;
  TClipboardData data;
  HPALETTE palette = nullptr;
  png.SaveToClipboardFormat(format, data, palette);
  TPNGObject back;
  back.LoadFromClipboardFormat(format, data, palette);
  // The palette handle is handed to the caller, who releases it only after the load has used it.
  DeleteObject(palette);
  EXPECT_EQ(back.Width(), 3);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(back.GetPixels(x, y), png.GetPixels(x, y));
}

TEST(PngUnit, RegistersThePngPictureFormatOnce) {
  // The second call must find the format registered and add nothing; a duplicate would show in the
  // count below.
  InitializePngUnit();
  InitializePngUnit();
  int entries = 0;
  for (const auto& f : RegisteredFileFormats())
    if (f.graphicClass.name == "TPNGObject") {
      ++entries;
      EXPECT_EQ(f.extension, "PNG");
      EXPECT_EQ(f.description, "Portable Network Graphics");
    }
  EXPECT_EQ(entries, 1);
  // A picture loads a .png file through the registry.
  zktest::TempDir dir;
  zktest::WriteFile(dir.file("a.png"), Encode(RawImage{2, 1, 2, 8, {1, 2, 3, 4, 5, 6}}, false));
  TPicture picture;
  picture.LoadFromFile(dir.file("a.png"));
  // Checks that the registry created a TPNGObject from the extension; a picture of another class
  // could have the same width.
  ASSERT_NE(dynamic_cast<TPNGObject*>(picture.Graphic()), nullptr);
  EXPECT_EQ(picture.Width(), 2);
  // Removing the format must make the lookup fail. It is then registered again, so that later
  // tests in the same process find it. The lookup takes the extension in either case, with or
  // without the dot.
  FinalizePngUnit();
  EXPECT_FALSE(FindGraphicClassForExtension("png"));
  InitializePngUnit();
  EXPECT_TRUE(FindGraphicClassForExtension(".png"));
}
