/*
 * Exercises the steps that turn a true-colour bitmap into palette indices. A lookup maps one
 * colour to an index and to the palette's own colour, the dither engine works through a row with
 * such a lookup, and ApplyColorReduction runs the whole bitmap, with a palette taken from the
 * method, the caller or an octree. Reduction can convert the source bitmap in place, so tests that
 * try several methods build or copy a source for each. The last test covers the DIB writer, which
 * fills a bitmap through row pointers.
 */
#include <gtest/gtest.h>

#include <map>

#include "tests/imaging/GIFImage/GifTestUtil.h"

using namespace giftest;

namespace {

std::unique_ptr<TBitmap> Filled(int w, int h, TColor c, TPixelFormat pf = pf24bit) {
  auto b = std::make_unique<TBitmap>(w, h, pf);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->SetPixelColor(x, y, c);
  return b;
}

}  // namespace

TEST(GifReduction, Lookups) {
  TNetscapeColorLookup net;
  Byte r, g, b;
  // With red and green at 0 the index is the blue level itself. The figures fit (c + 3) / 51 in
  // whole numbers: 47 gives 50 / 51 = 0, 48 gives 1, 252 gives 5.
  const std::pair<int, int> levels[] = {{0, 0}, {47, 0}, {48, 1}, {99, 2}, {251, 4}, {252, 5}, {255, 5}};
  for (auto [c, level] : levels) EXPECT_EQ(net.MatchColor(0, 0, static_cast<Byte>(c), r, g, b), level) << c;
  EXPECT_EQ(net.MatchColor(255, 0, 0, r, g, b), 180);
  // The index is 36 * red level + 6 * green level + blue level. 100, 160, 40 have levels 2, 3, 0,
  // so the index is 90, and r, g, b return each level times 51.
  EXPECT_EQ(net.MatchColor(100, 160, 40, r, g, b), 36 * 2 + 6 * 3 + 0);
  EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{102, 153, 0}));

  TGrayScaleLookup grey;
  EXPECT_EQ(grey.MatchColor(255, 255, 255, r, g, b), 255);
  // Red alone counts for about three tenths of the grey value, so 100 gives 30.
  EXPECT_EQ(grey.MatchColor(100, 0, 0, r, g, b), 30);
  TMonochromeLookup mono;
  EXPECT_EQ(mono.MatchColor(127, 127, 127, r, g, b), 0);
  EXPECT_EQ(mono.MatchColor(128, 128, 128, r, g, b), 1);
  EXPECT_EQ(r, 255);

  // Entries 1 and 2 are the same red, which shows how a tie between equal entries is settled.
  TPaletteHandle pal(CreatePalette({{0, 0, 0, 0}, {255, 0, 0, 0}, {255, 0, 0, 0}, {0, 0, 250, 0}}));
  TFastColorLookup fast(pal.get());
  EXPECT_EQ(fast.Colors(), 4);
  EXPECT_EQ(fast.MatchColor(255, 0, 0, r, g, b), 1) << "first of equal entries";
  EXPECT_EQ(fast.MatchColor(240, 20, 10, r, g, b), 1);
  EXPECT_EQ(fast.MatchColor(10, 10, 200, r, g, b), 3);
  EXPECT_EQ(b, 250);
  // Every later colour of a cached cell gets that cell's entry.
  EXPECT_EQ(fast.MatchColor(9, 9, 201, r, g, b), 3);
}

TEST(GifReduction, NearestEngineScansSerpentine) {
  TNetscapeColorLookup lookup;
  TDitherEngine e(3, lookup);
  Byte r, g, b;
  e.DitherPixel(0, 0, 0, r, g, b);
  EXPECT_EQ(e.Column(), 1);
  // Advancing reverses the direction and restarts at the end of the row, column 2 of 3, even
  // though only one pixel of the first row was dithered.
  e.AdvanceLine();
  EXPECT_EQ(e.Direction(), -1);
  EXPECT_EQ(e.Column(), 2);
  e.AdvanceLine();
  EXPECT_EQ(e.Column(), 0);

  TBitmap src(2, 2, pf24bit);
  const TColor colors[] = {RGB(255, 0, 0), RGB(0, 250, 0), RGB(10, 10, 200), RGB(140, 140, 140)};
  // i % 2 is the column and i / 2 the row: red and green on top, blue and grey below.
  for (int i = 0; i < 4; ++i) src.SetPixelColor(i % 2, i / 2, colors[i]);
  auto out = ApplyColorReduction(src, gcr216Colors, gdmNearest, nullptr, 8);
  ASSERT_EQ(out->PixelFormat(), pf8bit);
  ASSERT_EQ(out->Width(), 2);
  EXPECT_EQ(out->ColorTable()[215], (TRGBQuad{255, 255, 255, 0}));
  EXPECT_EQ(out->ScanLine(0)[0], 180);
  // 250 stays at level 4, as (250 + 3) / 51 truncates, although it is closer to 255 than to 204.
  EXPECT_EQ(out->ScanLine(0)[1], 4 * 6);
  EXPECT_EQ(out->ScanLine(1)[0], 3);
  // 140 is level 2 in each channel, index 86. The second row is scanned from the right, so this
  // row also shows that each index lands in its own column.
  EXPECT_EQ(out->ScanLine(1)[1], 2 * 36 + 2 * 6 + 2);
}

TEST(GifReduction, SourceBecomesTwentyFourBit) {
  for (int method = 1; method <= 9; ++method) {
    TBitmap& src = *Filled(3, 2, RGB(90, 30, 200), pf32bit).release();
    // Takes the released bitmap back at once, so it is freed at the end of each round.
    std::unique_ptr<TBitmap> own(&src);
    TPaletteHandle pal(CreatePalette({{90, 30, 200, 0}}));
    // Only 4 bits are asked for, yet the result is pf8bit for all nine methods. The pf32bit source
    // comes back as pf24bit, so a caller who needs the original must pass a copy.
    auto out = ApplyColorReduction(src, static_cast<TGIFColorReduction>(method), gdmNearest, pal.get(), 4);
    EXPECT_EQ(src.PixelFormat(), pf24bit) << method;
    EXPECT_EQ(out->PixelFormat(), pf8bit) << method;
    EXPECT_EQ(out->Width(), 3) << method;
  }
  auto srcp = Filled(2, 2, clRed, pf32bit);
  TBitmap& src = *srcp;
  // gcrNone is the exception: it returns a pf24bit copy and leaves the source in its own format.
  auto copy = ApplyColorReduction(src, gcrNone, gdmNearest, nullptr, 8);
  EXPECT_EQ(copy->PixelFormat(), pf24bit);
  EXPECT_EQ(src.PixelFormat(), pf32bit);
  EXPECT_EQ(copy->GetPixelColor(1, 1), clRed);
  // Methods and modes outside the enumerations, and a palette with no colours, give an empty bitmap.
  EXPECT_TRUE(ApplyColorReduction(src, static_cast<TGIFColorReduction>(10), gdmNearest, nullptr, 8)->Empty());
  EXPECT_TRUE(ApplyColorReduction(src, gcr216Colors, static_cast<TGIFDitherMode>(7), nullptr, 8)->Empty());
  EXPECT_TRUE(ApplyColorReduction(src, gcrPalette, gdmNearest, nullptr, 8)->Empty());
}

TEST(GifReduction, FixedPalettesAndOctree) {
  TBitmap src(4, 1, pf24bit);
  const TColor colors[] = {clBlack, RGB(200, 200, 200), clRed, clRed};
  for (int i = 0; i < 4; ++i) src.SetPixelColor(i, 0, colors[i]);
  struct Case {
    TGIFColorReduction method;
    std::vector<int> indices;
  };
  // Red has grey value 76, below the monochrome threshold of 128. The gcrGray4 figures fit
  // truncating division by 85: 200 gives 2, 76 gives 0. gcrHalftone puts 200 at level 4 (204),
  // where the 216-colour lookup gives level 3.
  const Case cases[] = {{gcrMonochrome, {0, 1, 0, 0}},
                        {gcrGray256, {0, 200, 76, 76}},
                        {gcrGray4, {0, 2, 0, 0}},
                        {gcrHalftone, {0, 4 * 36 + 4 * 6 + 4, 180, 180}}};
  for (const Case& c : cases) {
    TBitmap s;
    s.Assign(&src);
    auto out = ApplyColorReduction(s, c.method, gdmNearest, nullptr, 8);
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(out->ScanLine(0)[x], c.indices[static_cast<size_t>(x)]) << c.method << " " << x;
  }
  // The octree with room for every colour reproduces them exactly.
  TBitmap s;
  s.Assign(&src);
  // Two bits leave room for four entries, enough for the three distinct colours. Colours are
  // compared rather than indices, so the order of the octree's entries does not matter.
  auto q = ApplyColorReduction(s, gcrQuantize, gdmNearest, nullptr, 2);
  ASSERT_EQ(q->PixelFormat(), pf8bit);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(q->GetPixelColor(x, 0), colors[x]) << x;
  // With system colours: 256 entries, the default colours at both ends.
  TPaletteHandle sys(BuildOctreePaletteForBitmap(s, 256, 8, true));
  ASSERT_EQ(sys->entries.size(), 256u);
  EXPECT_EQ(sys->entries[255], (TPaletteEntry{255, 255, 255, 0}));
  // Merging keeps the number of colours within the limit.
  TBitmap many(64, 4, pf24bit);
  // 64 * 4 = 256 distinct colours, far above the limit of 8.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 64; ++x) many.SetPixelColor(x, y, RGB(x * 4, y * 60, 255 - x * 4));
  TDIBReader reader(many, pf24bit);
  TPaletteHandle eight(BuildOctreePalette(reader, 8, 8, false));
  EXPECT_EQ(eight->entries.size(), 8u);
}

TEST(GifReduction, ErrorDiffusion) {
  // A flat area of an exact palette colour produces no error.
  {
    auto srcp = Filled(8, 4, RGB(102, 102, 102));
    TBitmap& src = *srcp;
    auto out = ApplyColorReduction(src, gcr216Colors, gdmFloydSteinberg, nullptr, 8);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x) ASSERT_EQ(out->ScanLine(y)[x], 2 * 36 + 2 * 6 + 2);
  }
  // Grey 128 lies between 102 and 153: every ditherer mixes the two and keeps the mean close.
  for (int mode = gdmFloydSteinberg; mode <= gdmBurkes; ++mode) {
    auto srcp = Filled(32, 32, RGB(128, 128, 128));
    TBitmap& src = *srcp;
    auto out = ApplyColorReduction(src, gcr216Colors, static_cast<TGIFDitherMode>(mode), nullptr, 8);
    std::map<int, int> counts;
    long sum = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        ++counts[out->ScanLine(y)[x]];
        sum += GetRValue(out->GetPixelColor(x, y));
      }
    EXPECT_EQ(counts.size(), 2u) << mode;
    // Without diffusion each pixel would become 102, a mean 26 too low; the tolerance of 6
    // therefore fails a mode that drops its error.
    EXPECT_NEAR(sum / 1024.0, 128.0, 6.0) << mode;
  }
}

TEST(GifReduction, DIBWriter) {
  TBitmap b;
  auto raises = [&](TPixelFormat pf, int w, int h, const char* text) {
    try {
      TDIBWriter w1(b, pf, w, h, nullptr);
      FAIL() << text;
    } catch (const GIFException& e) {
      EXPECT_STREQ(e.what(), text);
    }
  };
  raises(pf4bit, 2, 2, "Unsupported PixelFormat");
  raises(pf8bit, 0, 2, "Invalid image dimensions");
  TPaletteHandle pal(CreatePalette({{1, 2, 3, 0}}));
  {
    // The writer's scope ends before b is read: its destruction is what hands the finished picture
    // to b here.
    TDIBWriter w(b, pf8bit, 3, 2, pal.get());
    w.RowPointer(1)[2] = 7;
    EXPECT_THROW(w.RowPointer(2), EInvalidGraphicOperation);
  }
  EXPECT_EQ(b.PixelFormat(), pf8bit);
  EXPECT_EQ(b.ScanLine(1)[2], 7);
  ASSERT_EQ(b.ColorTable().size(), 1u) << "the palette's entries, no padding";
  EXPECT_EQ(b.ColorTable()[0], (TRGBQuad{3, 2, 1, 0}));
  TBitmap c;
  TDIBWriter w(c, pf24bit, 2, 1, nullptr);
  w.RowPointer(0)[3] = 9;
  // An explicit update delivers the picture while the writer still lives, but leaves it without a
  // DIB, so row pointers must be fetched and used before this call.
  w.UpdateBitmap();
  EXPECT_EQ(c.PixelFormat(), pf24bit);
  EXPECT_EQ(c.ScanLine(0)[3], 9);
  try {
    w.RowPointer(0);
    FAIL();
  } catch (const GIFException& e) {
    EXPECT_STREQ(e.what(), "Image has no DIB");
  }
}
