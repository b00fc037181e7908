/*
 * Checks the registry of picture classes and clipboard formats, icon decoding and drawing, and the
 * service that loads images and writes JPEG files. Icon files are built byte by byte in memory:
 * one helper makes a BMP image with its mask, another puts a directory in front of a list of
 * images, and the result is read through a memory stream. Icon colours are checked by drawing over
 * a filled bitmap and reading pixels back. The registry outlives a single test, so the test that
 * fills it clears it before and after.
 */
#include "platform/graphics/Picture.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <cstring>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Icon.h"
#include "platform/graphics/ImageService.h"
#include "tests/support/TestSupport.h"

namespace {

// Low byte first, as ICO and BMP fields are stored: 40 becomes the bytes 28 00 00 00 in hex.
void Put32(std::vector<Byte>& v, DWORD x) {
  for (int i = 0; i < 4; ++i) v.push_back(Byte(x >> (8 * i)));
}
void Put16(std::vector<Byte>& v, Word x) {
  v.push_back(Byte(x));
  v.push_back(Byte(x >> 8));
}

// A BMP icon entry: BGRA pixels top-down (alpha used at 32 bits) and the AND mask (1 = transparent).
std::vector<Byte> BmpEntry(int w, int h, int bits, const std::vector<DWORD>& bgra,
                           const std::vector<int>& mask) {
  std::vector<Byte> e;
  Put32(e, 40);
  Put32(e, w);
  // The height in an icon's BMP header counts the colour rows and the mask rows together, so an
  // image 2 pixels high is stored as 4.
  Put32(e, 2 * h);
  Put16(e, 1);
  Put16(e, bits);
  for (int i = 0; i < 6; ++i) Put32(e, 0);
  // Rows are padded to whole 4-byte units: 2 pixels at 24 bits need 6 bytes and take 8, and a mask
  // row of up to 32 pixels takes 4.
  const int stride = ((w * bits + 31) / 32) * 4, mstride = ((w + 31) / 32) * 4;
  // Both bitmaps are stored bottom row first, while the arguments are top-down.
  for (int y = h - 1; y >= 0; --y) {
    std::vector<Byte> row(stride);
    // Copies the low bytes of the DWORD, which on a little-endian machine are blue, green, red and
    // then alpha; at 8 bits only the index byte is taken.
    for (int x = 0; x < w; ++x) std::memcpy(row.data() + x * bits / 8, &bgra[y * w + x], bits / 8);
    e.insert(e.end(), row.begin(), row.end());
  }
  for (int y = h - 1; y >= 0; --y) {
    std::vector<Byte> row(mstride);
    for (int x = 0; x < w; ++x)
      if (mask[y * w + x]) row[x / 8] |= Byte(0x80 >> (x % 8));
    e.insert(e.end(), row.begin(), row.end());
  }
  return e;
}

std::vector<Byte> IcoFile(const std::vector<std::vector<Byte>>& entries) {
  std::vector<Byte> f;
  Put16(f, 0);
  Put16(f, 1);
  Put16(f, Word(entries.size()));
  // Images follow the 6-byte header and the 16-byte directory records, so with two entries the
  // first image starts at 38.
  DWORD offset = 6 + 16 * DWORD(entries.size());
  for (const auto& e : entries) {
    for (int i = 0; i < 8; ++i) f.push_back(0);  // size and depth bytes: the loader reads the entry itself
    Put32(f, DWORD(e.size()));
    Put32(f, offset);
    offset += DWORD(e.size());
  }
  for (const auto& e : entries) f.insert(f.end(), e.begin(), e.end());
  return f;
}

void LoadIcon(TIcon& icon, const std::vector<Byte>& bytes) {
  TReadOnlyMemoryStream s(bytes.data(), Int64(bytes.size()));
  icon.LoadFromStream(s);
}

}  // namespace

TEST(PictureRegistry, ExtensionsAndClipboardFormats) {
  ResetPictureRegistry();
  InitializeGraphicsUnit();
  InitializeGraphicsUnit();  // idempotent
  // Still six after the second call; registering again would have doubled the count.
  EXPECT_EQ(RegisteredFileFormats().size(), 6u);
  EXPECT_EQ(FindGraphicClassForExtension(".BMP").name, "TBitmap");
  EXPECT_EQ(FindGraphicClassForExtension("ico").name, "TIcon");
  EXPECT_EQ(FindGraphicClassForExtension(".Jpg").name, "TJPEGImage");
  EXPECT_EQ(FindGraphicClassForExtension("emf").name, "TMetafile");
  EXPECT_FALSE(FindGraphicClassForExtension("gif"));
  EXPECT_TRUE(TPicture::SupportsClipboardFormat(CF_DIB));

  // A later registration of the same extension wins; unregistering the class removes all of its entries.
  struct TOtherBitmap : TBitmap {};
  TPicture::RegisterFileFormat<TOtherBitmap>("bmp", "Other");
  EXPECT_EQ(FindGraphicClassForExtension("bmp").name, "TOtherBitmap");
  TPicture::UnregisterGraphicClass<TOtherBitmap>();
  EXPECT_EQ(FindGraphicClassForExtension("bmp").name, "TBitmap");

  const TClipboardFormat gif = RegisterClipboardFormat("GIF Image");
  EXPECT_GE(gif, 0xC000);
  // Names match without regard to case, and the spelling registered first is the one reported
  // back.
  EXPECT_EQ(RegisterClipboardFormat("gif image"), gif);
  EXPECT_EQ(GetClipboardFormatName(gif), "GIF Image");

  zktest::TempDir dir;
  TBitmap b(3, 2, pf24bit);
  b.SetPixelColor(2, 1, clRed);
  b.SaveToFile(dir.file("a.BMP"));
  TPicture p;
  p.LoadFromFile(dir.file("a.BMP"));
  ASSERT_NE(dynamic_cast<TBitmap*>(p.Graphic()), nullptr);
  EXPECT_EQ(p.Bitmap()->GetPixelColor(2, 1), clRed);
  TBitmap copy;
  copy.Assign(&p);
  EXPECT_EQ(copy.Width(), 3);
  try {
    // No such file exists, so this message also shows that the extension is judged before a
    // missing file is reported.
    p.LoadFromFile(dir.file("a.xyz"));
    FAIL();
  } catch (const EInvalidGraphic& e) {
    EXPECT_STREQ(e.what(), "Unknown picture file extension (.xyz)");
  }
  ResetPictureRegistry();
  EXPECT_TRUE(RegisteredFileFormats().empty());
}

TEST(Icon, AndMaskKeepsAndXorInverts) {
  // 2 x 2, 24-bit (0x00RRGGBB): red opaque, transparent, inverting white, blue opaque.
  const std::vector<DWORD> px = {0x00FF0000, 0, 0x00FFFFFF, 0x000000FF};
  TIcon icon;
  // Each result is (destination AND mask) XOR colour, with a mask bit of 1 keeping the
  // destination. Mask 0 leaves the plain colour, mask 1 with black leaves the lime, and mask 1
  // with white inverts it.
  LoadIcon(icon, IcoFile({BmpEntry(2, 2, 24, px, {0, 1, 1, 0})}));
  EXPECT_EQ(icon.Width(), 2);
  EXPECT_FALSE(icon.HasAlpha());
  TBitmap b(2, 2, pf24bit);
  b.Canvas().Brush().Color = clLime;
  b.Canvas().FillRect({0, 0, 2, 2});
  b.Canvas().Draw(0, 0, &icon);
  EXPECT_EQ(b.GetPixelColor(0, 0), clRed);
  EXPECT_EQ(b.GetPixelColor(1, 0), clLime);
  EXPECT_EQ(b.GetPixelColor(0, 1), clFuchsia);  // lime XOR white
  EXPECT_EQ(b.GetPixelColor(1, 1), clBlue);
  EXPECT_THROW(icon.SetWidth(5), EInvalidGraphicOperation);
}

TEST(Icon, LargestEntryWithAlphaAndPngEntries) {
  // A 1 x 1 8-bit entry and a 2 x 1 32-bit entry with alpha: the larger one is shown.
  std::vector<Byte> small = BmpEntry(1, 1, 8, {0}, {0});
  const std::vector<DWORD> px = {0x80FF0000u, 0x00000000u};  // half-covered red (straight), clear
  TIcon icon;
  LoadIcon(icon, IcoFile({small, BmpEntry(2, 1, 32, px, {0, 0})}));
  EXPECT_EQ(icon.CurrentEntry(), 1);
  ASSERT_TRUE(icon.HasAlpha());
  TBitmap b(2, 1, pf24bit);
  b.Canvas().Brush().Color = clBlue;
  b.Canvas().FillRect({0, 0, 2, 1});
  b.Canvas().Draw(0, 0, &icon);
  // Alpha 0x80 is 128 of 255, so red gives 255 * 128 / 255 = 128 and the blue below keeps 127.
  EXPECT_EQ(b.GetPixelColor(0, 0), RGB(128, 0, 127));
  // The mask bit here is 0 and the colour black, so the mask rule would paint black; blue shows
  // that alpha decides instead.
  EXPECT_EQ(b.GetPixelColor(1, 0), clBlue);

  // A PNG entry decodes to its own size.
  QImage q(3, 2, QImage::Format_ARGB32);
  q.fill(QColor(0, 255, 0, 255));
  QByteArray png;
  QBuffer buf(&png);
  buf.open(QIODevice::WriteOnly);
  q.save(&buf, "PNG");
  const std::vector<Byte> pngEntry(png.begin(), png.end());
  const auto file = IcoFile({small, pngEntry});
  TIcon p;
  LoadIcon(p, file);
  ASSERT_EQ(p.Entries().size(), 2u);
  EXPECT_TRUE(p.Entries()[1].png);
  EXPECT_EQ(p.Width(), 3);
  EXPECT_EQ(p.Height(), 2);
  TMemoryStream out;
  p.SaveToStream(out);
  // Must stop the test on a mismatch, because the memcmp below reads file.size() bytes from the
  // stream.
  ASSERT_EQ(out.Size(), Int64(file.size()));
  // The comparison includes the zeroed size and depth bytes of the directory, so saving must not
  // fill them in from the decoded image.
  EXPECT_EQ(std::memcmp(out.Memory(), file.data(), file.size()), 0);
}

TEST(Icon, CorruptFilesAreRefused) {
  auto good = IcoFile({BmpEntry(1, 1, 24, {0}, {0})});
  std::vector<std::vector<Byte>> bad;
  bad.push_back({0, 0, 1, 0, 0, 0});  // no entries
  bad.push_back({0, 0, 2, 0, 1, 0});  // a cursor, and no directory
  auto past = good;
  past[6 + 12] = 0xF0;  // image offset far past the end
  bad.push_back(past);
  auto shortImage = good;
  // Of the 70 bytes, 64 remain: 22 of directory, 40 of header and 2 of the 4-byte colour row.
  shortImage.resize(shortImage.size() - 6);  // colour bits cut
  bad.push_back(shortImage);
  auto hugeWidth = good;
  // Sets the top byte of the little-endian width, turning 1 into 0x40000001.
  hugeWidth[22 + 4 + 3] = 0x40;  // biWidth beyond any icon
  bad.push_back(hugeWidth);
  for (const auto& b : bad) {
    TIcon icon;
    EXPECT_THROW(LoadIcon(icon, b), EInvalidGraphic) << b.size();
    EXPECT_TRUE(icon.Empty());
  }
}

TEST(ImageService, LoadsOverBackgroundAndSavesJpeg) {
  zktest::TempDir dir;
  QImage q(2, 1, QImage::Format_ARGB32);
  // The hidden colour is blue, so a loader that ignored alpha would give blue here and not the red
  // background.
  q.setPixel(0, 0, qRgba(0, 0, 255, 0));    // transparent
  q.setPixel(1, 0, qRgba(0, 0, 255, 255));  // blue
  ASSERT_TRUE(q.save(QString::fromStdString(dir.file("t.png"))));
  TBitmap b;
  ASSERT_TRUE(LoadImageOverBackground(dir.file("t.png"), 0x00FF0000, b));  // red, as 0xRRGGBB
  EXPECT_EQ(b.PixelFormat(), pf24bit);
  EXPECT_EQ(b.GetPixelColor(0, 0), clRed);
  EXPECT_EQ(b.GetPixelColor(1, 0), clBlue);
  // A name that is not UTF-8 opens as itself.
  const std::string shiftJis = dir.file("\x8E\xCA\x90\x5E.png");
  zktest::WriteFile(shiftJis, zktest::ReadFile(dir.file("t.png")));
  TBitmap named;
  EXPECT_TRUE(LoadImageOverBackground(shiftJis, 0, named));
  EXPECT_EQ(named.Width(), 2);
  zktest::WriteFile(dir.file("bad.png"), "not an image");
  EXPECT_FALSE(LoadImageOverBackground(dir.file("bad.png"), 0, b));
  EXPECT_EQ(b.Width(), 2);  // untouched

  TBitmap photo(64, 64, pf24bit);
  // The largest value is 63 * 4 = 252, so no channel wraps; x ^ y also stays below 64.
  for (Integer y = 0; y < 64; ++y)
    for (Integer x = 0; x < 64; ++x)
      photo.SetPixelColor(x, y, RGB(Byte(x * 4), Byte(y * 4), Byte((x ^ y) * 4)));
  ASSERT_TRUE(SaveBitmapAsJpegFile(photo, dir.file("q90.jpg"), 90));
  ASSERT_TRUE(SaveBitmapAsJpegFile(photo, dir.file("q10.jpg"), 10));
  const std::string hi = zktest::ReadFile(dir.file("q90.jpg")), lo = zktest::ReadFile(dir.file("q10.jpg"));
  // FF D8 is the marker that starts a JPEG stream.
  EXPECT_EQ(hi.substr(0, 2), "\xFF\xD8");
  EXPECT_LT(lo.size(), hi.size());
  TBitmap back;
  ASSERT_TRUE(LoadImageAs24Bit(dir.file("q90.jpg"), back));
  EXPECT_EQ(back.Width(), 64);
  EXPECT_FALSE(SaveBitmapAsJpegFile(photo, dir.file("no/such/dir.jpg"), 90));
}

// The format counts entries to 65,535: a small file of that many entries sharing one image is read up to
// the cap, keeps one copy per entry it read, and writes back as an icon of those entries.
TEST(Icon, EntriesAreCapped) {
  const std::vector<Byte> image =
      BmpEntry(4, 4, 24, std::vector<DWORD>(16, 0x00FF0000), std::vector<int>(16, 0));
  // Built by hand because IcoFile stores a separate image for each entry, while here 65,535
  // records point at the same 104 bytes.
  std::vector<Byte> f;
  Put16(f, 0);
  Put16(f, 1);
  Put16(f, 0xFFFF);
  const DWORD offset = 6 + 16 * DWORD{0xFFFF};
  for (int i = 0; i < 0xFFFF; ++i) {
    for (int k = 0; k < 8; ++k) f.push_back(0);
    Put32(f, DWORD(image.size()));
    Put32(f, offset);
  }
  f.insert(f.end(), image.begin(), image.end());
  TIcon icon;
  LoadIcon(icon, f);
  EXPECT_EQ(icon.Entries().size(), 256u);
  EXPECT_EQ(icon.Width(), 4);
  TMemoryStream saved;
  icon.SaveToStream(saved);
  TIcon again;
  // Writing leaves the position at the end, so the stream is rewound before it is read.
  saved.SetPosition(0);
  again.LoadFromStream(saved);
  EXPECT_EQ(again.Entries().size(), 256u);
}
