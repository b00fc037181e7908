/*
 * Checks the bitmap helpers pixel by pixel: the rectangle fill against a computed expectation, and
 * the icon and image loaders with small files written to a temporary directory. The loader test
 * reuses one bitmap throughout, so its later checks depend on the loads before them.
 */
#include "common/BitmapHelpers.h"

#include <gtest/gtest.h>

#include <QImage>

#include "platform/graphics/Canvas.h"
#include "tests/support/TestSupport.h"

TEST(BitmapHelpers, FillRectWithColorFillsTheInclusiveArea) {
  // Right and bottom are part of the area: the first case paints 3 x 2 pixels, the second a single
  // one. The last starts outside the bitmap, and only its 2 x 2 visible corner may turn red.
  const struct { Integer l, t, r, b; } cases[] = {{1, 1, 3, 2}, {0, 0, 0, 0}, {2, 0, 5, 3}, {-2, -2, 1, 1}};
  for (const auto& c : cases) {
    TBitmap b(6, 4, pf24bit);
    b.Canvas().Brush().Style = bsClear;  // made solid by the fill
    FillRectWithColor(&b, c.l, c.t, c.r, c.b, clRed);
    for (Integer y = 0; y < 4; ++y)
      for (Integer x = 0; x < 6; ++x) {
        const bool inside = x >= c.l && x <= c.r && y >= c.t && y <= c.b;
        ASSERT_EQ(b.GetPixelColor(x, y), inside ? clRed : clBlack)
            << c.l << "," << c.t << " at " << x << "," << y;
      }
  }
}

TEST(BitmapHelpers, IconAndImageLoaders) {
  zktest::TempDir dir;
  // A 2 x 1 icon: opaque blue, then transparent through its AND mask.
  const unsigned char ico[] = {0,    0, 1, 0, 1, 0,                                     // directory
                               2,    1, 0, 0, 1, 0, 24, 0, 52,  0, 0, 0, 22, 0, 0,  0,  // one entry
                               40,   0, 0, 0, 2, 0, 0,  0, 2,   0, 0, 0, 1,  0, 24, 0,  // header
                               0,    0, 0, 0, 0, 0, 0,  0, 0,   0, 0, 0, 0,  0, 0,  0,
                               0,    0, 0, 0, 0, 0, 0,  0, 255, 0, 0, 0, 0,  0, 0,  0,  // colour row
                               0x40, 0, 0, 0};                                          // mask row
  // The explicit size matters: the data begins with a zero byte, at which a plain C string would
  // end.
  zktest::WriteFile(dir.file("a.ico"), std::string(reinterpret_cast<const char*>(ico), sizeof ico));
  TBitmap b(1, 1, pf24bit);
  ASSERT_TRUE(LoadIconAsBitmap(dir.file("a.ico"), &b, clLime));
  EXPECT_EQ(b.Width(), 2);
  EXPECT_EQ(b.GetPixelColor(0, 0), clBlue);
  // Mask byte 0x40 has its second-highest bit set, which makes pixel 1 transparent, so the
  // background colour shows there.
  EXPECT_EQ(b.GetPixelColor(1, 0), clLime);
  EXPECT_FALSE(LoadIconAsBitmap(dir.file("missing.ico"), &b, clLime));
  EXPECT_FALSE(LoadIconAsBitmap("", &b, clLime));
  zktest::WriteFile(dir.file("bad.ico"), "not an icon");
  EXPECT_FALSE(LoadIconAsBitmap(dir.file("bad.ico"), &b, clLime));

  QImage png(1, 1, QImage::Format_ARGB32);
  png.fill(Qt::transparent);
  ASSERT_TRUE(png.save(QString::fromStdString(dir.file("t.png"))));
  // Callers pass the colour with red and blue exchanged: 0x0000FF here means blue.
  ASSERT_TRUE(LoadBitmapWithGdiplusHandle(dir.file("t.png"), &b, 0x0000FF));
  EXPECT_EQ(b.GetPixelColor(0, 0), clBlue);
  EXPECT_FALSE(LoadBitmapWithGdiplusHandle(dir.file("bad.ico"), &b, 0));
  // The width is still that of the 1 x 1 image, so the failed load left it alone.
  EXPECT_EQ(b.Width(), 1);
}
