#include <gtest/gtest.h>

#include <QImage>
#include <cstring>

#include "imaging/BigBitmap/BigBitmap.h"
#include "imaging/BigBitmap/BitmapEx.h"
#include "tests/support/TestSupport.h"

// The committed BMP files against Qt's own BMP reader (an independent decoder), and through both of our
// readers. Left out of the comparison: bit-field files (Qt widens 5-bit channels by shifting, 31 reads
// 248, where ours scale to the full range) and RLE files that skip pixels (Qt leaves them undefined,
// ours are colour index 0).
TEST(BmpFixtures, MatchAnIndependentDecoder) {
  for (const char* name : {"core_8bit.bmp", "v5_topdown_24.bmp", "info40_1bit.bmp"}) {
    const std::string path = zktest::FixturePath(std::string("bmp/") + name);
    const QImage oracle(QString::fromStdString(path), "BMP");
    ASSERT_FALSE(oracle.isNull()) << name;
    TBitmapEx ex;
    ex.LoadFromFile(path);
    TBigBitmap big;
    big.LoadFromFile(path);
    ASSERT_EQ(ex.Width(), oracle.width()) << name;
    ASSERT_EQ(big.Height(), oracle.height()) << name;
    TBitmap bigAsBitmap;
    bigAsBitmap.Assign(&big);
    for (Integer y = 0; y < ex.Height(); ++y)
      for (Integer x = 0; x < ex.Width(); ++x) {
        const QRgb q = oracle.pixel(x, y);
        const TColor expect = RGB(Byte(qRed(q)), Byte(qGreen(q)), Byte(qBlue(q)));
        ASSERT_EQ(ex.GetPixelColor(x, y), expect) << name << " " << x << "," << y;
        ASSERT_EQ(bigAsBitmap.GetPixelColor(x, y), expect) << name << " " << x << "," << y;
      }
  }
}

TEST(BmpFixtures, RleFilesReadTheSameByBothClasses) {
  for (const char* name : {"info40_rle8.bmp", "info40_rle4.bmp", "rle8_eob_missing.bmp"}) {
    const std::string path = zktest::FixturePath(std::string("bmp/") + name);
    TBitmapEx ex;
    ex.LoadFromFile(path);
    TBigBitmap big;
    big.LoadFromFile(path);
    for (Integer y = 0; y < ex.Height(); ++y)
      ASSERT_EQ(std::memcmp(ex.ScanLine(y), big.GetScanline(y), size_t(ex.RowBytes())), 0) << name;
  }
  TBitmapEx rle4;
  rle4.LoadFromFile(zktest::FixturePath("bmp/info40_rle4.bmp"));
  EXPECT_EQ(rle4.ScanLine(1)[0], 0x12);  // the bottom row: a run alternating 1 and 2
  EXPECT_EQ(rle4.ScanLine(1)[2], 0x10);
  EXPECT_EQ(rle4.ScanLine(0)[0], 0xAB);  // the top row: an absolute run, then nothing
  EXPECT_EQ(rle4.ScanLine(0)[1], 0xC0);
}

TEST(BmpFixtures, BitFieldFilesScaleToTheFullRange) {
  TBitmapEx b;
  b.LoadFromFile(zktest::FixturePath("bmp/v4_565_bitfields.bmp"));
  EXPECT_EQ(b.GetPixelColor(0, 1), clRed);  // stored first: the bottom row
  EXPECT_EQ(b.GetPixelColor(1, 1), clLime);
  EXPECT_EQ(b.GetPixelColor(0, 0), clBlue);
  EXPECT_EQ(b.GetPixelColor(1, 0), clWhite);
  b.LoadFromFile(zktest::FixturePath("bmp/info40_bitfields_32.bmp"));
  EXPECT_EQ(b.GetPixelColor(0, 0), RGB(0x56, 0x34, 0x12));  // red mask 0xFF takes the low byte
}

TEST(BmpFixtures, RefusedFiles) {
  for (const char* name :
       {"rows_overflow_64bit.bmp", "zero_width.bmp", "size_below_offset.bmp", "header_size_20.bmp"}) {
    TBitmapEx ex;
    EXPECT_THROW(ex.LoadFromFile(zktest::FixturePath(std::string("bmp/") + name)), Exception) << name;
    TBigBitmap big;
    EXPECT_THROW(big.LoadFromFile(zktest::FixturePath(std::string("bmp/") + name)), Exception) << name;
  }
  // The class library's own reader ignores the file size field but refuses the rest.
  for (const char* name : {"rows_overflow_64bit.bmp", "zero_width.bmp", "header_size_20.bmp"}) {
    TBitmap plain;
    EXPECT_THROW(plain.LoadFromFile(zktest::FixturePath(std::string("bmp/") + name)), Exception) << name;
  }
}
