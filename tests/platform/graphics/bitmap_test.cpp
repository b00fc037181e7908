#include "platform/graphics/Bitmap.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/graphics/Canvas.h"

TEST(Bitmap, RowsAreTopDownAndFourByteAligned) {
  struct Case {
    TPixelFormat pf;
    Integer width;
    Integer stride;
  };
  const Case cases[] = {{pf1bit, 33, 8},  {pf4bit, 9, 8},   {pf8bit, 5, 8},  {pf15bit, 3, 8},
                        {pf24bit, 5, 16}, {pf32bit, 3, 12}, {pfDevice, 1, 4}};
  for (const auto& c : cases) {
    TBitmap b(c.width, 3, c.pf);
    EXPECT_EQ(b.RowBytes(), c.stride) << c.pf;
    EXPECT_EQ(b.ScanLine(1) - b.ScanLine(0), c.stride);
  }
  TBitmap b(2, 2, pf24bit);
  EXPECT_THROW(b.ScanLine(2), EInvalidGraphicOperation);
}

TEST(Bitmap, FormatConversionsKeepColours) {
  TBitmap b(4, 2, pf24bit);
  b.SetPixelColor(0, 0, clRed);
  b.SetPixelColor(1, 0, clWhite);
  b.SetPixelColor(2, 1, RGB(51, 102, 153));
  b.SetPixelFormat(pf8bit);  // halftone cube holds all three exactly
  EXPECT_EQ(b.GetPixelColor(0, 0), clRed);
  EXPECT_EQ(b.GetPixelColor(2, 1), RGB(51, 102, 153));
  b.SetPixelFormat(pf32bit);
  EXPECT_EQ(b.GetPixelColor(1, 0), clWhite);
  b.SetPixelFormat(pf1bit);
  EXPECT_EQ(b.GetPixelColor(1, 0), clWhite);
  EXPECT_EQ(b.GetPixelColor(3, 1), clBlack);
  EXPECT_TRUE(b.Monochrome());
}

TEST(Bitmap, BmpRoundTripEveryFormat) {
  for (TPixelFormat pf : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
    TBitmap b(7, 3, pf);
    b.SetPixelColor(0, 0, clWhite);
    b.SetPixelColor(6, 2, clWhite);
    TMemoryStream m;
    b.SaveToStream(m);
    m.SetPosition(0);
    TBitmap c;
    c.LoadFromStream(m);
    EXPECT_EQ(c.PixelFormat(), pf);
    ASSERT_EQ(c.Width(), 7);
    // 5- and 6-bit channels widen by shifting, as GDI does: white reads back as 248 (252 for 6-bit green).
    const TColor white = pf == pf15bit ? RGB(248, 248, 248) : pf == pf16bit ? RGB(248, 252, 248) : clWhite;
    EXPECT_EQ(c.GetPixelColor(0, 0), white) << pf;
    EXPECT_EQ(c.GetPixelColor(6, 2), white) << pf;
    EXPECT_EQ(c.GetPixelColor(3, 1), clBlack) << pf;
  }
}

TEST(Bitmap, BadBmpIsRefused) {
  // A 40-byte header of the given size and bit count, then 4 pixel bytes.
  auto bmp = [](Integer w, Integer h, Word bits) {
    std::vector<Byte> f(58, 0);
    f[0] = 'B', f[1] = 'M', f[10] = 54, f[14] = 40, f[26] = 1;
    std::memcpy(&f[18], &w, 4);
    std::memcpy(&f[22], &h, 4);
    std::memcpy(&f[28], &bits, 2);
    return f;
  };
  const struct {
    const char* name;
    std::vector<Byte> file;
  } cases[] = {{"zero width", bmp(0, 1, 24)},
               {"zero height", bmp(1, 0, 24)},
               {"rows beyond the file", bmp(2, 2, 24)},
               {"row bytes times height beyond 64 bits", bmp(0x7FFFFFFF, 0x7FFFFFFF, 32)},
               {"bit count 7", bmp(1, 1, 7)}};
  for (const auto& c : cases) {
    TReadOnlyMemoryStream s(c.file.data(), Int64(c.file.size()));
    TBitmap b;
    EXPECT_THROW(b.LoadFromStream(s), Exception) << c.name;
    EXPECT_TRUE(b.Empty()) << c.name;
  }
  TBitmap b;
  EXPECT_THROW(b.LoadFromClipboardFormat(CF_DIB, TClipboardData(11, 0), nullptr), EInvalidGraphic);
  TClipboardData info(20, 0);
  info[0] = 40;  // an info header the block does not hold
  EXPECT_THROW(b.LoadFromClipboardFormat(CF_DIB, info, nullptr), EInvalidGraphic);
}

TEST(Canvas, LineToLeavesOutEndPoint) {
  TBitmap b(5, 1, pf24bit);
  b.Canvas().Pen().Color = clWhite;
  b.Canvas().MoveTo(0, 0);
  b.Canvas().LineTo(3, 0);
  EXPECT_EQ(b.GetPixelColor(2, 0), clWhite);
  EXPECT_EQ(b.GetPixelColor(3, 0), clBlack);
}
