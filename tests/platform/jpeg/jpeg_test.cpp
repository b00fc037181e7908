#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/graphics/JpegImage.h"

namespace {
std::unique_ptr<TBitmap> MakeGradient(Integer w, Integer h) {
  auto bp = std::make_unique<TBitmap>(w, h, pf24bit);
  TBitmap& b = *bp;
  for (Integer y = 0; y < h; ++y) {
    Byte* p = b.ScanLine(y);
    for (Integer x = 0; x < w; ++x) {
      p[3 * x] = static_cast<Byte>(x * 255 / std::max(1, w - 1));
      p[3 * x + 1] = static_cast<Byte>(y * 255 / std::max(1, h - 1));
      p[3 * x + 2] = 128;
    }
  }
  return bp;
}

std::vector<Byte> Encode(Integer w, Integer h, Integer quality) {
  return EncodeJpegBgr(*MakeGradient(w, h), quality);
}

int MaxDiff(const TBitmap& a, const TBitmap& b) {
  int worst = 0;
  for (Integer y = 0; y < a.Height(); ++y)
    for (Integer x = 0; x < a.Width() * 3; ++x)
      worst = std::max(worst, std::abs(a.ScanLine(y)[x] - b.ScanLine(y)[x]));
  return worst;
}
}  // namespace

TEST(JpegImage, HeaderSizeAndScaledDecode) {
  auto bytes = Encode(37, 21, 95);
  TReadOnlyMemoryStream s(bytes.data(), static_cast<Int64>(bytes.size()));
  TJPEGImage j;
  j.LoadFromStream(s);
  EXPECT_EQ(j.Width(), 37);
  EXPECT_EQ(j.Height(), 21);
  struct Case { TJPEGScale scale; Integer w, h; };
  for (const Case& c : {Case{jsHalf, 19, 11}, Case{jsQuarter, 10, 6}, Case{jsEighth, 5, 3}}) {
    j.SetScale(c.scale);
    EXPECT_EQ(j.Width(), c.w);
    EXPECT_EQ(j.Bitmap().Width(), c.w);
    EXPECT_EQ(j.Bitmap().Height(), c.h);
  }
}

TEST(JpegImage, DecodeMatchesSourceAndKeepsBytes) {
  auto srcp = MakeGradient(64, 48);
  const TBitmap& src = *srcp;
  auto bytes = EncodeJpegBgr(src, 100);
  for (TJPEGPerformance perf : {jpBestQuality, jpBestSpeed}) {
    TReadOnlyMemoryStream s(bytes.data(), static_cast<Int64>(bytes.size()));
    TJPEGImage j;
    j.Performance = perf;
    j.LoadFromStream(s);
    EXPECT_LE(MaxDiff(j.Bitmap(), src), 12) << perf;
    TMemoryStream out;
    j.SaveToStream(out);
    ASSERT_EQ(out.Size(), static_cast<Int64>(bytes.size()));
    EXPECT_EQ(0, std::memcmp(out.Memory(), bytes.data(), bytes.size()));
  }
}

TEST(JpegImage, RowDecodeEqualsBitmapDecode) {
  auto bytes = Encode(50, 30, 80);
  TReadOnlyMemoryStream s(bytes.data(), static_cast<Int64>(bytes.size()));
  TJPEGImage j;
  j.LoadFromStream(s);
  TBitmap rows(50, 30, pf24bit);
  j.DecodeRows([&](Integer y) { return rows.ScanLine(y); });
  EXPECT_EQ(MaxDiff(rows, j.Bitmap()), 0);
}

TEST(JpegImage, AssignBitmapCompressesWithQuality) {
  auto srcp = MakeGradient(40, 40);
  TBitmap& src = *srcp;
  TJPEGImage lo, hi;
  lo.Assign(&src);
  hi.Assign(&src);
  lo.CompressionQuality = 5;
  hi.CompressionQuality = 100;
  TMemoryStream a, b;
  lo.SaveToStream(a);
  hi.SaveToStream(b);
  EXPECT_LT(a.Size(), b.Size());
  TBitmap back;
  hi.SetScale(jsFullSize);
  back.Assign(&hi);
  EXPECT_EQ(back.Width(), 40);
  EXPECT_LE(MaxDiff(back, src), 12);
}

TEST(JpegImage, CorruptAndTruncatedData) {
  const Byte junk[] = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x01, 0x02};
  TReadOnlyMemoryStream s(junk, sizeof junk);
  TJPEGImage j;
  EXPECT_THROW(j.LoadFromStream(s), EJPEG);
  EXPECT_TRUE(j.Empty());

  // A stream cut in the middle of its entropy data still decodes (the rest is grey).
  auto bytes = Encode(64, 64, 90);
  bytes.resize(bytes.size() * 2 / 3);
  TReadOnlyMemoryStream t(bytes.data(), static_cast<Int64>(bytes.size()));
  j.LoadFromStream(t);
  EXPECT_EQ(j.Bitmap().Width(), 64);
}
