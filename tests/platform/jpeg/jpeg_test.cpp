#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/graphics/JpegImage.h"
#include "tests/support/TestSupport.h"

#include <jpeglib.h>
#include <cstdio>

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
  struct Case {
    TJPEGScale scale;
    Integer w, h;
  };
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

// The fast decode asks for two rows a call; every row still lands where libjpeg read one row at a time
// puts it, the odd last row too.
TEST(JpegImage, FastDecodeEqualsLibjpegRowByRow) {
  auto bytes = Encode(50, 31, 80);
  TBitmap ref(50, 31, pf24bit);
  jpeg_decompress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&c, TRUE);
  c.out_color_space = JCS_EXT_BGR;
  c.dct_method = JDCT_IFAST;
  c.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&c);
  while (c.output_scanline < c.output_height) {
    JSAMPROW row = ref.ScanLine(static_cast<Integer>(c.output_scanline));
    jpeg_read_scanlines(&c, &row, 1);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);

  TReadOnlyMemoryStream s(bytes.data(), static_cast<Int64>(bytes.size()));
  TJPEGImage j;
  j.Performance = jpBestSpeed;
  j.LoadFromStream(s);
  TBitmap rows(50, 31, pf24bit);
  j.DecodeRows([&](Integer y) { return rows.ScanLine(y); });
  EXPECT_EQ(MaxDiff(rows, ref), 0);
  EXPECT_EQ(MaxDiff(j.Bitmap(), ref), 0);
}

TEST(JpegImage, HandingTheBitmapOverLeavesTheHolderAsFreeBitmapWould) {
  auto bytes = Encode(40, 30, 90);
  TReadOnlyMemoryStream s(bytes.data(), static_cast<Int64>(bytes.size()));
  TJPEGImage j;
  j.LoadFromStream(s);
  TBitmap expected;
  expected.Assign(&j.Bitmap());
  TBitmap dest(5, 5, pf8bit);
  j.HandBitmapTo(dest);
  ASSERT_EQ(dest.Width(), 40);
  EXPECT_EQ(dest.PixelFormat(), pf24bit);
  EXPECT_EQ(MaxDiff(dest, expected), 0);
  ASSERT_EQ(j.Bitmap().Width(), 40);  // decoded again from its bytes
  EXPECT_EQ(MaxDiff(j.Bitmap(), expected), 0);

  // A holder given a bitmap keeps it: it is all the holder has.
  auto source = MakeGradient(8, 6);
  TJPEGImage a;
  a.Assign(source.get());
  TBitmap out;
  a.HandBitmapTo(out);
  EXPECT_EQ(MaxDiff(out, *source), 0);
  ASSERT_EQ(a.Bitmap().Width(), 8);
  EXPECT_EQ(MaxDiff(a.Bitmap(), *source), 0);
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

namespace {
// The file with the size in its frame header replaced.
std::vector<Byte> Declaring(std::vector<Byte> j, unsigned w, unsigned h) {
  for (size_t i = 2; i + 9 < j.size(); i += 2u + (static_cast<size_t>(j[i + 2]) << 8 | j[i + 3])) {
    if (j[i] != 0xFF || (j[i + 1] & 0xF0) != 0xC0 || j[i + 1] == 0xC4 || j[i + 1] == 0xC8 || j[i + 1] == 0xCC)
      continue;
    j[i + 5] = static_cast<Byte>(h >> 8);
    j[i + 6] = static_cast<Byte>(h);
    j[i + 7] = static_cast<Byte>(w >> 8);
    j[i + 8] = static_cast<Byte>(w);
    return j;
  }
  ADD_FAILURE() << "no frame header";
  return j;
}
}  // namespace

// A header that declares more than its file's bytes can hold is refused before any pixel memory is
// taken; a stream cut short that still covers its first scan decodes as before.
TEST(JpegImage, AClaimTheFileCannotHoldIsRefused) {
  struct Case {
    const char* what;
    std::vector<Byte> bytes;
    bool opens;
  };
  const Case cases[] = {
      {"16384 x 16384 in a few hundred bytes", Declaring(Encode(16, 16, 50), 16384, 16384), false},
      {"progressive, 8000 x 8000", Declaring(EncodeJpegBgr(*MakeGradient(16, 16), 50, true), 8000, 8000),
       false},
      {"2048 x 2048 in a small file", Declaring(Encode(16, 16, 50), 2048, 2048), false},
      {"a photo cut to a third",
       [] {
         auto b = EncodeJpegBgr(*MakeGradient(1024, 768), 90, false);
         b.resize(b.size() / 3);
         return b;
       }(),
       true},
      {"a progressive photo cut to a third",
       [] {
         auto b = EncodeJpegBgr(*MakeGradient(1024, 768), 90, true);
         b.resize(b.size() / 3);
         return b;
       }(),
       true},
  };
  zktest::TempDir dir;
  // A pipe under a JPEG's name is refused at once, never waited on.
  ASSERT_EQ(::mkfifo(dir.file("pipe.jpg").c_str(), 0600), 0);
  EXPECT_THROW(ReadJpegFileHeader(dir.file("pipe.jpg")), EJPEG);
  for (const Case& c : cases) {
    TReadOnlyMemoryStream s(c.bytes.data(), static_cast<Int64>(c.bytes.size()));
    TJPEGImage j;
    const std::string file = dir.path() + "/a.jpg";
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
    std::fclose(f);
    if (c.opens) {
      EXPECT_NO_THROW(j.LoadFromStream(s)) << c.what;
      EXPECT_NO_THROW(j.DIBNeeded()) << c.what;
      EXPECT_EQ(ReadJpegFileHeader(file).Size.cx, 1024) << c.what;
    } else {
      EXPECT_THROW(j.LoadFromStream(s), EJPEG) << c.what;
      EXPECT_THROW(ReadJpegFileHeader(file), EJPEG) << c.what;
    }
  }
}

namespace {
// A flat w x h JPEG of one sample value per component, written with libjpeg directly: grey (1
// component) or CMYK (4), with or without Adobe's APP14 marker.
std::vector<Byte> FlatJpeg(Integer w, Integer h, J_COLOR_SPACE space, std::vector<Byte> sample, bool adobe) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = static_cast<int>(sample.size());
  c.in_color_space = space;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  jpeg_set_colorspace(&c, space);
  c.write_Adobe_marker = adobe ? TRUE : FALSE;
  jpeg_start_compress(&c, TRUE);
  std::vector<Byte> row;
  for (Integer x = 0; x < w; ++x) row.insert(row.end(), sample.begin(), sample.end());
  while (c.next_scanline < c.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<Byte> bytes(out, out + size);
  std::free(out);
  return bytes;
}

// The file with a broken table segment after its scan: the error comes once every row has been read.
std::vector<Byte> DamagedAfterScan(std::vector<Byte> j) {
  j.resize(j.size() - 2);  // EOI
  j.insert(j.end(), {0xFF, 0xC4, 0x00, 0x03, 0xFF, 0xFF, 0xD9});
  return j;
}
}  // namespace

// Every colour space decodes to 24-bit BGR: grey spread over three channels, CMYK read inverted only
// when Adobe's marker says so; progressive gives what baseline gives.
TEST(JpegImage, ColourSpacesDecodeToTheSameColours) {
  struct Case {
    const char* what;
    std::vector<Byte> bytes;
    Byte b, g, r;
  };
  const Case cases[] = {
      {"grey", FlatJpeg(24, 16, JCS_GRAYSCALE, {100}, false), 100, 100, 100},
      // Adobe's inverted CMYK: 255 is no ink, so (255, 0, 0, 255) is cyan-free, full magenta and yellow.
      {"cmyk with the Adobe marker", FlatJpeg(24, 16, JCS_CMYK, {255, 0, 0, 255}, true), 0, 0, 255},
      // Plain CMYK: 0 is no ink.
      {"cmyk without the marker", FlatJpeg(24, 16, JCS_CMYK, {0, 255, 255, 0}, false), 0, 0, 255},
  };
  for (const Case& c : cases) {
    TReadOnlyMemoryStream s(c.bytes.data(), static_cast<Int64>(c.bytes.size()));
    TJPEGImage j;
    j.LoadFromStream(s);
    const TBitmap& b = j.Bitmap();
    ASSERT_EQ(b.Width(), 24) << c.what;
    ASSERT_EQ(b.PixelFormat(), pf24bit) << c.what;
    const Byte* p = b.ScanLine(0);
    EXPECT_NEAR(p[0], c.b, 3) << c.what;
    EXPECT_NEAR(p[1], c.g, 3) << c.what;
    EXPECT_NEAR(p[2], c.r, 3) << c.what;
  }
  // Progressive gives what baseline gives.
  const auto gradient = MakeGradient(40, 24);
  const auto baseline = EncodeJpegBgr(*gradient, 100), progressive = EncodeJpegBgr(*gradient, 100, true);
  TReadOnlyMemoryStream bs(baseline.data(), static_cast<Int64>(baseline.size()));
  TReadOnlyMemoryStream ps(progressive.data(), static_cast<Int64>(progressive.size()));
  TJPEGImage a, b;
  a.LoadFromStream(bs);
  b.LoadFromStream(ps);
  EXPECT_LE(MaxDiff(a.Bitmap(), b.Bitmap()), 4);
}

// Damaged grey and CMYK files fail with the decoder's error and free everything they took (the test
// runs under LeakSanitizer); row decoding fails the same way.
TEST(JpegImage, DamagedGreyAndCmykFailWithoutLeaking) {
  for (const auto& bytes : {DamagedAfterScan(FlatJpeg(32, 32, JCS_CMYK, {10, 20, 30, 40}, true)),
                            DamagedAfterScan(FlatJpeg(32, 32, JCS_GRAYSCALE, {77}, false))}) {
    TReadOnlyMemoryStream s(bytes.data(), static_cast<Int64>(bytes.size()));
    TJPEGImage j;
    j.LoadFromStream(s);
    EXPECT_THROW(j.DIBNeeded(), EJPEG);
    std::vector<Byte> rows(32 * 3);
    EXPECT_THROW(j.DecodeRows([&](Integer) { return rows.data(); }), EJPEG);
  }
}

// An encode stopped after its output buffer has grown frees what it wrote, once, and says why; the
// same encode run to its end gives a whole file.
TEST(JpegImage, AnEncodeStoppedHalfWayFreesItsOutputOnce) {
  TBitmap noise(512, 512, pf24bit);
  unsigned seed = 1;
  for (Integer y = 0; y < noise.Height(); ++y) {
    Byte* row = noise.ScanLine(y);
    for (Integer x = 0; x < 3 * noise.Width(); ++x)
      row[x] = static_cast<Byte>((seed = seed * 1103515245u + 12345u) >> 16);
  }
  int checks = 0;
  try {
    EncodeJpegBgrUntil(noise, 90, [&] { return ++checks > 4; });  // stops at row 256, well past 64 KiB out
    FAIL() << "a stopped encode returned a file";
  } catch (const EJPEG& e) {
    EXPECT_NE(std::string(e.what()).find("cancelled"), std::string::npos) << e.what();
  }
  EXPECT_EQ(checks, 5);
  const std::vector<Byte> whole = EncodeJpegBgrUntil(noise, 90, [] { return false; });
  EXPECT_EQ(whole, EncodeJpegBgr(noise, 90));
  EXPECT_GT(whole.size(), size_t{1} << 17);
}
