/*
 * Runs ExtractShellThumbnail on real files with a test thumbnail cache and checks which source the
 * picture came from. Together the cases fix the order: a fresh cache entry of x-large or above,
 * then decoding the file, then a smaller entry, then the theme icon of the file type. Results are
 * shrunk to fit the box but never enlarged, and on failure the bitmap keeps its size and pixels.
 * Icon search paths and the working folder are process-wide, so tests that point them elsewhere
 * put them back before an assertion can return early.
 */
#include "imaging/plImageExtract/plImageExtract.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QIcon>
#include <cstdlib>

#include "platform/core/Streams.h"
#include "platform/graphics/Canvas.h"
#include "tests/platform/thumbnails/ThumbnailCacheFixture.h"

namespace {

using zktest::ThumbnailCache;

// Close enough for a colour that went through JPEG and smooth scaling.
bool Near(TColor a, TColor b, int tolerance = 6) {
  return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance &&
         std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
         std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

TEST(ExtractShellThumbnail, PicksCacheThenFileAndFitsInto512) {
  struct Case {
    const char* name;
    bool jpeg;       // the file is an 800 x 600 JPEG (blue), else undecodable bytes
    int cacheClass;  // 0: no entry
    int cw, ch;      // entry size
    bool stale;
    bool ok;
    int w, h;
    TColor color;
  };
  // Cache entries are red and the decodable file blue, so the colour tells which source was used
  // even where both give 512 x 384.
  const TColor red = RGB(220, 20, 30), blue = RGB(20, 40, 200);
  const Case cases[] = {
      {"valid x-large entry", false, tcsXLarge, 512, 300, false, true, 512, 300, red},
      {"only an xx-large entry, shrunk", false, tcsXXLarge, 1024, 768, false, true, 512, 384, red},
      {"stale entry, file decoded instead", true, tcsXLarge, 512, 300, true, true, 512, 384, blue},
      {"uncached JPEG", true, 0, 0, 0, false, true, 512, 384, blue},
      {"x-large entry wins over decoding", true, tcsXLarge, 400, 300, false, true, 400, 300, red},
      {"small entry only when nothing decodes", false, tcsLarge, 256, 192, false, true, 256, 192, red},
      {"small entry loses to decoding", true, tcsLarge, 256, 192, false, true, 512, 384, blue},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ThumbnailCache cache;
    const std::string file = c.jpeg ? cache.ImageFile("photo.jpg", 800, 600, QColor(20, 40, 200), "JPG")
                                    : cache.File("photo.raw", "no reader knows this");
    // A stamp 60 away from kMTime makes the entry stale, as the file no longer matches it.
    if (c.cacheClass)
      cache.Put(file, TThumbnailCacheSize(c.cacheClass), c.cw, c.ch, QColor(220, 20, 30), {},
                std::to_string(ThumbnailCache::kMTime + (c.stale ? 60 : 0)));
    QIcon::setThemeSearchPaths({});  // no icon to fall back on
    TBitmap bmp(3, 3, pf24bit);
    ASSERT_EQ(ExtractShellThumbnail(file, &bmp, 512, 512, 0), c.ok);
    EXPECT_EQ(bmp.GetWidth(), c.w);
    EXPECT_EQ(bmp.GetHeight(), c.h);
    EXPECT_EQ(bmp.PixelFormat(), pf24bit);
    EXPECT_TRUE(Near(bmp.GetPixelColor(c.w / 2, c.h / 2), c.color))
        << std::hex << bmp.GetPixelColor(c.w / 2, c.h / 2);
  }
}

TEST(ExtractShellThumbnail, KeepsTheTargetFormatAndNeverEnlarges) {
  ThumbnailCache cache;
  const std::string png = cache.ImageFile("small.png", 100, 50, QColor(255, 0, 0), "PNG");
  // The size must come from the image and the format from the caller's bitmap; exact red is
  // expected even at 8 bits, where it has to be a palette entry.
  for (TPixelFormat pf : {pf24bit, pf32bit, pf8bit}) {
    TBitmap bmp(1, 1, pf);
    ASSERT_TRUE(ExtractShellThumbnail(png, &bmp, 512, 512, 0)) << pf;
    EXPECT_EQ(bmp.PixelFormat(), pf);
    EXPECT_EQ(bmp.GetWidth(), 100);
    EXPECT_EQ(bmp.GetHeight(), 50);
    EXPECT_EQ(bmp.GetPixelColor(10, 10), RGB(255, 0, 0));
  }

  // BMPs go through our own reader; a relative name is taken against the working folder.
  TBitmap src(700, 350, pf24bit);
  src.Canvas().Brush().Color = RGB(0, 128, 0);
  src.Canvas().FillRect(Rect(0, 0, 700, 350));
  const std::string bmpFile = cache.File("tall.bmp", "");
  {
    // The inner block closes the stream before the extractor opens the file.
    TFileStream out(bmpFile, fmCreate);
    src.SaveToStream(out);
  }
  // RLE data only our reader knows.
  std::string rle;
  auto le = [&rle](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) rle += char(v >> (8 * i));
  };
  // The explicit length keeps the zero bytes, at which a plain literal would end. The data holds
  // two rows, each a run of four pixels of palette entry 1.
  const std::string data("\x04\x01\x00\x00\x04\x01\x00\x01", 8);
  rle += "BM";
  // The file is 70 bytes long and its pixels start at 62, after the 14-byte and 40-byte headers
  // and two palette entries of 4 bytes.
  le(14 + 40 + 8 + 8, 4), le(0, 4), le(14 + 40 + 8, 4);
  le(40, 4), le(4, 4), le(2, 4), le(1, 2), le(8, 2), le(1 /* BI_RLE8 */, 4), le(8, 4), le(0, 4), le(0, 4),
      le(2, 4), le(0, 4);
  // Entry 1 is stored as 20 80 C0 00, blue first, which gives the RGB(0xC0, 0x80, 0x20) expected
  // below.
  le(0, 4), le(0x00C08020, 4);
  rle += data;
  TBitmap rleThumb(1, 1, pf24bit);
  ASSERT_TRUE(ExtractShellThumbnail(cache.File("rle.bmp", rle), &rleThumb, 512, 512, 0));
  EXPECT_EQ(rleThumb.GetWidth(), 4);
  EXPECT_EQ(rleThumb.GetHeight(), 2);
  EXPECT_EQ(rleThumb.GetPixelColor(3, 0), RGB(0xC0, 0x80, 0x20));

  const QString old = QDir::currentPath();
  QDir::setCurrent(QString::fromStdString(ExtractFileDir(bmpFile)));
  TBitmap bmp(1, 1, pf24bit);
  // Kept in a variable so the working folder is restored before ASSERT_TRUE can leave the test.
  const bool ok = ExtractShellThumbnail("tall.bmp", &bmp, 512, 512, 0);
  QDir::setCurrent(old);
  ASSERT_TRUE(ok);
  EXPECT_EQ(bmp.GetWidth(), 512);
  EXPECT_EQ(bmp.GetHeight(), 256);
  EXPECT_EQ(bmp.GetPixelColor(256, 128), RGB(0, 128, 0));
}

TEST(ExtractShellThumbnail, FailuresLeaveTheBitmapUntouched) {
  ThumbnailCache cache;
  // Without this an icon for the file type could turn an expected failure into success.
  QIcon::setThemeSearchPaths({});
  const std::string undecodable = cache.File("data.raw", "no reader knows this");
  // Begins like a JPEG but stops after 10 bytes, so recognising the type isn't enough to succeed.
  const std::string truncatedJpeg = cache.File("cut.jpg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10));
  for (const std::string& name :
       {cache.File("x", "") + ".missing", std::string(), undecodable, truncatedJpeg}) {
    // One marked pixel in a 2 x 1 bitmap reveals both a resize and an overwrite.
    TBitmap bmp(2, 1, pf24bit);
    bmp.SetPixelColor(1, 0, RGB(1, 2, 3));
    EXPECT_FALSE(ExtractShellThumbnail(name, &bmp, 512, 512, 0)) << name;
    EXPECT_EQ(bmp.GetWidth(), 2);
    EXPECT_EQ(bmp.GetHeight(), 1);
    EXPECT_EQ(bmp.GetPixelColor(1, 0), RGB(1, 2, 3));
  }
  EXPECT_FALSE(ExtractShellThumbnail(undecodable, nullptr, 512, 512, 0));
}

TEST(ExtractShellThumbnail, FallsBackToTheThemeIconOfTheFileType) {
  zktest::TempDir themes;
  const std::string dir = themes.path() + "/zktest";
  ForceDirectories(dir + "/48x48/mimetypes");
  zktest::WriteFile(dir + "/index.theme",
                    "[Icon Theme]\nName=zktest\nDirectories=48x48/mimetypes\n\n"
                    "[48x48/mimetypes]\nSize=48\nType=Fixed\n");
  QImage icon(48, 48, QImage::Format_ARGB32);
  icon.fill(QColor(0, 0, 0, 0));
  // An opaque 32 x 32 square inside a transparent border of 8 pixels, so both kinds can be
  // sampled.
  for (int y = 8; y < 40; ++y)
    for (int x = 8; x < 40; ++x) icon.setPixelColor(x, y, QColor(250, 200, 0));
  icon.save(QString::fromStdString(dir + "/48x48/mimetypes/application-octet-stream.png"));

  ThumbnailCache cache;
  // These bytes and the unknown extension leave only the generic binary type, whose name the icon
  // file above carries.
  const std::string file = cache.File("blob.zkbin", std::string("\x01\x02\x03\x00\xFE", 5));
  QIcon::setThemeSearchPaths({QString::fromStdString(themes.path())});
  QIcon::setThemeName("zktest");
  TBitmap bmp(1, 1, pf24bit);
  const bool ok = ExtractShellThumbnail(file, &bmp, 512, 512, 0);
  QIcon::setThemeSearchPaths({});
  ASSERT_TRUE(ok);
  EXPECT_EQ(bmp.GetWidth(), 48);
  EXPECT_EQ(bmp.GetHeight(), 48);
  EXPECT_EQ(bmp.GetPixelColor(20, 20), RGB(250, 200, 0));
  EXPECT_EQ(bmp.GetPixelColor(2, 2), RGB(0, 0, 0));  // transparent parts over black
}

}  // namespace

// An uncached JPEG decodes at the smallest libjpeg scale that still covers the fitted size.
TEST(ExtractShellThumbnail, JpegScaleIsTheSmallestThatCoversTheThumbnail) {
  const struct {
    Integer w, h, expected;
  } cases[] = {
      {8000, 6000, 8},  // fits as 512 x 384; an eighth is 1000 x 750
      {2000, 1000, 2},  // fits as 512 x 256; a quarter (500) is too narrow
      {800, 600, 1},    // a half (400) is already narrower than 512
      {300, 200, 1},    // smaller than the box: never enlarged, decoded whole
      {4097, 10, 8},    // an eighth rounds up to 513 x 2
  };
  // Takes only sizes, so no file is needed. A divisor one step too large would leave the decoded
  // image short of the fitted size and force enlarging.
  for (const auto& c : cases) EXPECT_EQ(ThumbnailJpegDenominator(c.w, c.h, 512, 512), c.expected) << c.w;
}
