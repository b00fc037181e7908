/*
 * Checks RotateBitmap and TransformBitmap pixel by pixel at depths from 1 to 32 bits. The tests
 * write raw values into a small source with Set, run the transform and read the result back
 * through Get or Grid, so palette indices and byte order are compared as stored, not as colours.
 * Expected layouts for the three turn modes come from one shared table, kTurned. Wider indexed
 * rows are checked by turning them back to the source instead.
 */
#include <gtest/gtest.h>

#include "imaging/nstretchf/BitmapUtils.h"
#include "tests/imaging/nstretchf/PixelRows.h"

namespace {

// Raw pixel values as the rows store them: 1-bit most significant bit first, 4-bit high nibble first,
// wider pixels little-endian.
Cardinal Get(const TBitmap& b, Integer x, Integer y) {
  const Byte* row = b.ScanLine(y);
  switch (b.BitsPerPixel()) {
    case 1:
      // Pixel 10 is bit 5 of byte 1: 10 >> 3 is 1 and 7 - (10 & 7) is 5.
      return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4:
      return (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
    default: {
      Cardinal v = 0;
      const int n = b.BitsPerPixel() / 8;
      // Runs from the highest byte down, so the first byte in memory ends up lowest: 03 02 01
      // reads as 0x010203.
      for (int i = n - 1; i >= 0; --i) v = (v << 8) | row[x * n + i];
      return v;
    }
  }
}

// Writes one raw value and keeps the neighbours that share its byte. A 4-bit v must stay below 16,
// since at an odd x larger bits would spill into the pixel to the left.
void Set(TBitmap& b, Integer x, Integer y, Cardinal v) {
  Byte* row = b.ScanLine(y);
  switch (b.BitsPerPixel()) {
    case 1: {
      const Byte m = static_cast<Byte>(0x80 >> (x & 7));
      row[x >> 3] = v ? (row[x >> 3] | m) : (row[x >> 3] & ~m);
      break;
    }
    case 4:
      row[x >> 1] = (x & 1) ? static_cast<Byte>((row[x >> 1] & 0xF0) | v)
                            : static_cast<Byte>((row[x >> 1] & 0x0F) | (v << 4));
      break;
    default:
      for (int i = 0; i < b.BitsPerPixel() / 8; ++i)
        row[x * (b.BitsPerPixel() / 8) + i] = static_cast<Byte>(v >> (8 * i));
  }
}

std::vector<std::vector<Cardinal>> Grid(const TBitmap& b) {
  std::vector<std::vector<Cardinal>> g(b.GetHeight(), std::vector<Cardinal>(b.GetWidth()));
  for (Integer y = 0; y < b.GetHeight(); ++y)
    for (Integer x = 0; x < b.GetWidth(); ++x) g[y][x] = Get(b, x, y);
  return g;
}

// Source 3 x 2:   a b c      mode 0 (clockwise)   d a     mode 1   f e d     mode 2   c f
//                 d e f                           e b              c b a              b e
//                                                 f c                                 a d
enum { a, b, c, d, e, f };
// Indexed as [mode][y][x]; each entry is a letter's position in the source, so it also indexes
// Depth::letter.
const std::vector<std::vector<int>> kTurned[3] = {
    {{d, a}, {e, b}, {f, c}}, {{f, e, d}, {c, b, a}}, {{c, f}, {b, e}, {a, d}}};

TEST(RotateBitmap, TurnsEveryDepth) {
  struct Depth {
    TPixelFormat pf;
    Cardinal letter[6];  // a distinct raw value per letter, using every byte of the pixel
  } depths[] = {
      {pf4bit, {1, 2, 3, 4, 5, 6}},
      {pf8bit, {10, 20, 30, 40, 50, 60}},
      {pf16bit, {0x1201, 0x3402, 0x5603, 0x7804, 0x9A05, 0xBC06}},
      {pf24bit, {0x010203, 0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F, 0x101112}},
      {pf32bit, {0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10, 0x11121314, 0x15161718}},
  };
  for (const Depth& dp : depths) {
    TBitmap src(3, 2, dp.pf);
    for (int i = 0; i < 6; ++i) Set(src, i % 3, i / 3, dp.letter[i]);
    for (Byte mode = 0; mode < 3; ++mode) {
      auto r = RotateBitmap(src, mode);
      // Stops here on a wrong format, because Grid decodes by the bitmap's own depth and the
      // comparison would mean nothing.
      ASSERT_EQ(r->PixelFormat(), dp.pf);
      const auto& want = kTurned[mode];
      std::vector<std::vector<Cardinal>> expected;
      for (const auto& row : want) {
        expected.emplace_back();
        for (int l : row) expected.back().push_back(dp.letter[l]);
      }
      EXPECT_EQ(Grid(*r), expected) << "bits " << src.BitsPerPixel() << " mode " << int(mode);
    }
  }
}

TEST(RotateBitmap, TurnsOneBitPixelsWithTheirPalette) {
  // One set pixel at a time shows where each of a .. f lands.
  for (int letter = 0; letter < 6; ++letter) {
    TBitmap src(3, 2, pf1bit);
    src.SetColorTable({{0, 0, 255, 0}, {255, 0, 0, 0}});  // red and blue
    Set(src, letter % 3, letter / 3, 1);
    for (Byte mode = 0; mode < 3; ++mode) {
      auto r = RotateBitmap(src, mode);
      EXPECT_EQ(r->PixelFormat(), pf1bit);
      EXPECT_EQ(r->ColorTable(), src.ColorTable());
      const auto& want = kTurned[mode];
      for (size_t y = 0; y < want.size(); ++y)
        for (size_t x = 0; x < want[y].size(); ++x)
          EXPECT_EQ(Get(*r, x, y), want[y][x] == letter ? 1u : 0u) << letter << " mode " << int(mode);
    }
  }
}

TEST(RotateBitmap, QuarterTurnsBackAndForthRestoreWideIndexedRows) {
  // Rows across several bytes and odd nibble counts.
  for (TPixelFormat pf : {pf1bit, pf4bit}) {
    // 19 pixels fill two bytes and three bits at 1 bit, or nine bytes and a nibble at 4 bits; the
    // turned rows of 5 end inside a byte as well.
    TBitmap src(19, 5, pf);
    std::mt19937 rng(3);
    for (Integer y = 0; y < 5; ++y)
      for (Integer x = 0; x < 19; ++x) Set(src, x, y, rng() & (pf == pf1bit ? 1 : 15));
    auto there = RotateBitmap(src, 0);
    EXPECT_EQ(there->GetWidth(), 5);
    EXPECT_EQ(there->GetHeight(), 19);
    EXPECT_EQ(Grid(*RotateBitmap(*there, 2)), Grid(src));
    EXPECT_EQ(Grid(*RotateBitmap(*RotateBitmap(src, 1), 1)), Grid(src));
    EXPECT_EQ(Grid(*RotateBitmap(*RotateBitmap(*RotateBitmap(*there, 0), 0), 0)), Grid(src));
  }
}

// Maps each target position to the source pixel on its right, so the last column asks for x equal
// to the width, just outside.
void ShiftLeft(TPoint dest, void*, TPoint& source) { source = TPoint(dest.X + 1, dest.Y); }

TEST(TransformBitmap, FillsPositionsOutsideTheSourceInThePixelsEncoding) {
  TBitmap rgb(3, 2, pf24bit);
  for (int i = 0; i < 6; ++i) Set(rgb, i % 3, i / 3, 0x111111u * (i + 1));
  auto r = TransformBitmap(rgb, 3, 2, nullptr, RGB(1, 2, 3), ShiftLeft);
  // RGB(1, 2, 3) lies in memory as blue, green, red, that is 03 02 01, which Get reads as
  // 0x010203.
  EXPECT_EQ(Grid(*r), (std::vector<std::vector<Cardinal>>{{0x222222, 0x333333, 0x010203},
                                                          {0x555555, 0x666666, 0x010203}}));

  TBitmap grey(2, 1, pf8bit);  // halftone table: white is entry 215
  Set(grey, 0, 0, 7);
  Set(grey, 1, 0, 9);
  EXPECT_EQ(Grid(*TransformBitmap(grey, 2, 1, nullptr, clWhite, ShiftLeft)),
            (std::vector<std::vector<Cardinal>>{{9, 215}}));

  // Pixel 8 is the first bit of the second byte. It takes the white fill as index 1, while pixel 7
  // takes source pixel 8, still 0 in the new bitmap.
  TBitmap mono(9, 1, pf1bit);
  auto m = TransformBitmap(mono, 9, 1, nullptr, clWhite, ShiftLeft);
  EXPECT_EQ(Get(*m, 8, 0), 1u);
  EXPECT_EQ(Get(*m, 7, 0), 0u);
}

}  // namespace
