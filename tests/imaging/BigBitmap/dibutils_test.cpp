/*
 * Exercises the DIB loading and RLE decoding code on BMP images built in memory, so every expected
 * pixel can be worked out by hand. The usual path runs from a BmpSpec through MakeBmp to file
 * bytes, then through LoadEx, LoadSep or a TBigBitmap, and ends in a check of pixels, rows or
 * header fields. RLE streams also go straight to the converters through RleDib, which needs no
 * file around them. DibError turns a thrown EDIBUtilsError into its text, so refusals are compared
 * by exact message and changing the wording of such an error breaks these tests.
 */
#include "imaging/BigBitmap/DIBUtils.h"
#include "platform/graphics/PixelLimit.h"

#include <gtest/gtest.h>

#include <string>

#include "imaging/BigBitmap/BigBitmap.h"
#include "imaging/BigBitmap/BitmapEx.h"
#include "tests/imaging/BigBitmap/BmpWriter.h"

using bmptest::BmpSpec;
using bmptest::MakeBmp;

namespace {

// Takes red first but fills the struct blue first, which is the order of TRGBQuad and of colour
// tables in the file.
TRGBQuad Quad(Byte r, Byte g, Byte b) { return {b, g, r, 0}; }

// Red, green and blue differ within each entry, so swapped channels show up as a wrong colour:
// entry 1 is (16, 247, 8). The largest values, 240, 255 and 78, all fit a Byte.
std::vector<TRGBQuad> Palette16() {
  std::vector<TRGBQuad> p;
  for (int i = 0; i < 16; ++i) p.push_back(Quad(Byte(i * 16), Byte(255 - i * 8), Byte(i * 5 + 3)));
  return p;
}

// Gives the palette index of a pixel, with y = 0 as the top row. With 16 colours the rows start at
// 0, 2 and 4, so a picture loaded upside down does not match.
int Index(Integer x, Integer y, int colors) { return (x + 2 * y) % colors; }

// Rows of the reference picture (5 x 3) packed at the given bit count.
std::vector<std::vector<Byte>> ReferenceRows(int bits) {
  const auto pal = Palette16();
  std::vector<std::vector<Byte>> rows;
  const int colors = bits == 1 ? 2 : 16;
  for (Integer y = 0; y < 3; ++y) {
    // Starts at zero because the 1-bit and 4-bit cases only OR their bits in, and because the
    // padding at the end of the row must have a known value for the memcmp of whole rows.
    std::vector<Byte> r(static_cast<size_t>(DIBRowBytes(5, bits)), 0);
    for (Integer x = 0; x < 5; ++x) {
      const int i = Index(x, y, colors);
      switch (bits) {
        case 1:
          // The leftmost pixel sits in the highest bit. Indices 0 1 0 1 0 set 0x40 and 0x10,
          // giving 0x50.
          r[x / 8] |= Byte(i << (7 - x % 8));
          break;
        case 4:
          // Even pixels take the high nibble and odd ones the low nibble, so indices 0 to 4 pack
          // as 0x01 0x23 0x40.
          r[x / 2] |= Byte(x % 2 ? i : i << 4);
          break;
        case 8:
          r[x] = Byte(i);
          break;
        default:
          // At 24 bits the row holds the colour itself, blue first, so the same palette entry
          // gives the expected pixel at every depth.
          r[3 * x] = pal[i].rgbBlue, r[3 * x + 1] = pal[i].rgbGreen, r[3 * x + 2] = pal[i].rgbRed;
          break;
      }
    }
    rows.push_back(r);
  }
  return rows;
}

// Exceptions from the load pass through to the caller; the error tests depend on that when they
// wrap this in DibError.
std::unique_ptr<TBitmapEx> LoadEx(const std::vector<Byte>& file) {
  auto b = std::make_unique<TBitmapEx>();
  TReadOnlyMemoryStream s(file.data(), Int64(file.size()));
  b->LoadFromStream(s);
  return b;
}

TSepDIB LoadSep(const std::vector<Byte>& file) {
  TSepDIB d;
  TReadOnlyMemoryStream s(file.data(), Int64(file.size()));
  LoadDIBFromStream(d, s);
  return d;
}

// The message of the EDIBUtilsError that f raises ("" when none).
template <typename F>
std::string DibError(F f) {
  // Only EDIBUtilsError is caught. A stream or range error escapes and fails the test instead of
  // passing for an empty message.
  try {
    f();
  } catch (const EDIBUtilsError& e) {
    return e.what();
  }
  return "";
}

// Builds a compressed DIB directly, without a colour table, since the converters are checked on
// indices alone. The compression follows from the bit count, so a caller that wants a mismatch
// must overwrite it afterwards.
TSepDIB RleDib(int bits, Integer w, Integer h, std::vector<Byte> data) {
  TSepDIB d;
  d.Header.biWidth = w;
  d.Header.biHeight = h;
  d.Header.biBitCount = Word(bits);
  d.Header.biCompression = bits == 8 ? BI_RLE8 : BI_RLE4;
  d.Bits.SetLength(Int64(data.size()));
  std::memcpy(d.Bits.Data(), data.data(), data.size());
  return d;
}

}  // namespace

TEST(DIBUtils, EveryHeaderKindAndOrientationGivesTheSamePixels) {
  const auto pal = Palette16();
  for (int bits : {1, 4, 8, 24}) {
    for (int header : {12, 40, 108, 124}) {
      for (bool topDown : {false, true}) {
        if (header == 12 && topDown) continue;  // core headers are always bottom-up
        BmpSpec s;
        s.width = 5;
        s.height = 3;
        s.bits = bits;
        s.headerSize = header;
        s.topDown = topDown;
        if (bits <= 8) s.colors.assign(pal.begin(), pal.begin() + (bits == 1 ? 2 : 16));
        if (bits == 8 && header == 12) s.colors.resize(256);  // core tables are always full
        // A short table has to be announced: a count of 0 at 8 bits means 256 entries. At 4 bits
        // the 16 entries are already the full table, so the count can stay unset.
        if (bits == 8 && header != 12) s.clrUsed = 16;
        s.rows = ReferenceRows(bits);
        const auto file = MakeBmp(s);
        const std::string what = std::to_string(bits) + " bits, header " + std::to_string(header) +
                                 (topDown ? ", top-down" : ", bottom-up");
        const auto loaded = LoadEx(file);
        const TBitmapEx& b = *loaded;
        ASSERT_EQ(b.Width(), 5) << what;
        ASSERT_EQ(b.Height(), 3) << what;
        EXPECT_EQ(b.BitsPerPixel(), bits) << what;
        for (Integer y = 0; y < 3; ++y)
          for (Integer x = 0; x < 5; ++x) {
            // The expected colour depends only on x and y, not on header or orientation, which is
            // what makes all the combinations comparable.
            const TRGBQuad q = pal[Index(x, y, bits == 1 ? 2 : 16)];
            ASSERT_EQ(b.GetPixelColor(x, y), RGB(q.rgbRed, q.rgbGreen, q.rgbBlue))
                << what << " at " << x << "," << y;
          }
        // The big bitmap reads the same rows.
        TBigBitmap big;
        TReadOnlyMemoryStream st(file.data(), Int64(file.size()));
        big.LoadFromStream(st);
        // Compares whole stored rows, padding included, so both classes must agree on every byte
        // and not just on the visible pixels.
        for (Integer y = 0; y < 3; ++y)
          ASSERT_EQ(std::memcmp(big.GetScanline(y), b.ScanLine(y), size_t(DIBRowBytes(5, bits))), 0) << what;
      }
    }
  }
}

TEST(DIBUtils, ReadersLeaveTheStreamAfterThePixelBytes) {
  // Two files back to back, the first with 6 bytes after its rows that its size field counts.
  bmptest::BmpSpec a;
  a.width = 2;
  a.height = 1;
  a.rows = {{1, 2, 3, 4, 5, 6, 0, 0}};
  auto first = MakeBmp(a);
  first.insert(first.end(), 6, 0xEE);
  const DWORD size = DWORD(first.size());
  // The file size field is the 4 bytes at offset 2. Without this patch it would not count the 6
  // extra bytes, and the second load would start on 0xEE instead of on "BM".
  std::memcpy(first.data() + 2, &size, 4);
  bmptest::BmpSpec b = a;
  b.bits = 8;
  b.colors = {Quad(0, 0, 0), Quad(9, 9, 9)};
  b.clrUsed = 2;
  b.rows = {{1, 0, 0, 0}};
  const auto second = MakeBmp(b);
  std::vector<Byte> both = first;
  both.insert(both.end(), second.begin(), second.end());
  // Each reader loads twice from one stream. The second load works only if the first stopped
  // exactly where the second file begins.
  for (int reader = 0; reader < 3; ++reader) {
    TReadOnlyMemoryStream s(both.data(), Int64(both.size()));
    if (reader == 0) {
      TBitmapEx x, y;
      x.LoadFromStream(s);
      y.LoadFromStream(s);
      EXPECT_EQ(y.GetPixelColor(0, 0), RGB(9, 9, 9));
    } else if (reader == 1) {
      TBigBitmap x, y;
      x.LoadFromStream(s);
      y.LoadFromStream(s);
      EXPECT_EQ(y.GetScanline(0)[0], 1);
    } else {
      TSepDIB x, y;
      LoadDIBFromStream(x, s);
      LoadDIBFromStream(y, s);
      // 8 bytes of row plus the 6 trailing bytes: everything up to the stated file size counts as
      // pixel data.
      EXPECT_EQ(x.Bits.Length(), 14);
    }
    EXPECT_EQ(s.Position(), Int64(both.size())) << reader;
  }
}

TEST(DIBUtils, CoreHeadersAndColourCounts) {
  BmpSpec s;
  s.headerSize = 12;
  s.bits = 8;
  s.colors.resize(256);
  s.rows = {std::vector<Byte>(4, 0)};
  TSepDIB d = LoadSep(MakeBmp(s));
  EXPECT_EQ(d.Header.biSize, 40u);
  EXPECT_EQ(d.Header.biClrUsed, 256u);
  EXPECT_EQ(d.Header.biXPelsPerMeter, 3780);
  EXPECT_EQ(d.Header.biYPelsPerMeter, 3780);

  // 300 colours read 256 entries and store 256.
  BmpSpec many;
  many.bits = 8;
  many.clrUsed = 300;
  many.colors.resize(300, Quad(1, 2, 3));
  // Marks the last entry that is kept; the others have red 1, so reading 9 back proves that entry
  // 255 came from its own place in the table.
  many.colors[255] = Quad(9, 8, 7);
  many.rows = {std::vector<Byte>(4, 255)};
  d = LoadSep(MakeBmp(many));
  EXPECT_EQ(d.Header.biClrUsed, 256u);
  EXPECT_EQ(d.Colors[255].rgbRed, 9);
  // Zero colours of an 8-bit file mean 256.
  many.clrUsed = 0;
  many.colors.resize(256);
  EXPECT_EQ(LoadSep(MakeBmp(many)).Header.biClrUsed, 256u);
  // d still holds the 300-colour file, so the palette is made from the clamped count. The caller
  // owns the handle and must delete it.
  HPALETTE p = CreatePaletteFromDIB(d);
  EXPECT_EQ(GetPaletteEntries(p, 0, 0, nullptr), 256u);
  DeleteObject(p);
}

TEST(DIBUtils, BitFieldsAsATable) {
  struct Case {
    const char* name;
    int bits, header;
    DWORD compression, masks[3];
    DWORD pixel;
    Byte r, g, b;
  } cases[] = {
      {"555 default, white", 16, 40, 0, {0, 0, 0}, 0x7FFF, 255, 255, 255},
      {"555 default, red 16", 16, 40, 0, {0, 0, 0}, 16 << 10, 131, 0, 0},
      {"565 after a 40-byte header", 16, 40, 3, {0xF800, 0x07E0, 0x001F}, 0x07E0, 0, 255, 0},
      {"565 in a 108-byte header, green 32", 16, 108, 3, {0xF800, 0x07E0, 0x001F}, 32 << 5, 0, 129, 0},
      {"565 in a 124-byte header, blue 31", 16, 124, 3, {0xF800, 0x07E0, 0x001F}, 31, 0, 0, 255},
      {"32-bit default", 32, 40, 0, {0, 0, 0}, 0x00112233, 0x11, 0x22, 0x33},
      {"32-bit 10-bit channels",
       32,
       56,
       3,
       {0x3FF00000, 0x000FFC00, 0x000003FF},
       (1023u << 20) | (512u << 10) | 4,
       255,
       128,
       1},
      {"32-bit swapped", 32, 40, 3, {0x000000FF, 0x0000FF00, 0x00FF0000}, 0x00AABBCC, 0xCC, 0xBB, 0xAA},
  };
  // A channel is first moved to the top of a byte and then scaled so that its largest value
  // becomes 255, dropping the fraction. Red 16 of 5 bits becomes 128, and 128 * 255 / 248 gives
  // 131; green 32 of 6 bits gives 128 * 255 / 252 = 129. Channels of 10 bits just lose their low
  // two bits: 512 becomes 128 and 4 becomes 1.
  for (const auto& c : cases) {
    BmpSpec s;
    s.bits = c.bits;
    s.headerSize = c.header;
    s.compression = c.compression;
    std::memcpy(s.masks, c.masks, 12);
    std::vector<Byte> row(4, 0);
    // Copies only the low bytes of the pixel; for 16 bits the other two bytes of the row remain as
    // padding.
    std::memcpy(row.data(), &c.pixel, c.bits / 8);
    s.rows = {row};
    const auto b = LoadEx(MakeBmp(s));
    EXPECT_EQ(b->PixelFormat(), pf24bit) << c.name;
    EXPECT_EQ(b->GetPixelColor(0, 0), RGB(c.r, c.g, c.b)) << c.name;
  }
  const struct {
    DWORD mask;
    Integer shift;
  } shifts[] = {{0x1F, -3}, {0x3E0, 2}, {0xFF0000, 16}, {0x80000000u, 24}, {1, -7}, {0xFF, 0}};
  // The shift brings the highest bit of the mask to bit 7, with a negative result meaning a left
  // shift. Mask 0x3E0 has its top bit at 9 and gives 2; 0x1F has it at 4 and gives -3.
  for (const auto& s : shifts) EXPECT_EQ(MaskTopBitShift(s.mask), s.shift) << std::hex << s.mask;

  BmpSpec zero;
  zero.bits = 16;
  zero.compression = 3;
  zero.masks[0] = 0xF800;  // green and blue masks 0
  zero.rows = {std::vector<Byte>(4, 0)};
  // The message names TBigBitmap although a TBitmapEx is loading, so the prefix does not tell
  // which class was called.
  EXPECT_EQ(DibError([&] { LoadEx(MakeBmp(zero)); }), "TBigBitmap.LoadFromStream: Invalid Masks");
}

// A pair is a count and a value; a count of 0 is an escape, followed by 0 for end of line, 1 for
// end of bitmap, 2 for a delta with its x and y steps, or a literal count from 3 up. The number
// closing an error tells which step was refused: 1 end of line, 2 delta, 3 absolute run, 4 run. An
// end of line may move just past the last row, but a second one, or a run there, is refused.
TEST(DIBUtils, Rle8StreamsAndTheirErrors) {
  const struct {
    const char* name;
    Integer w, h;
    std::vector<Byte> data;
    const char* error;       // nullptr: decodes to rows
    std::vector<Byte> rows;  // stored order, 4-byte rows for w <= 4
  } cases[] = {
      {"runs, end of line and end of bitmap",
       4,
       2,
       {2, 7, 0, 0, 1, 9, 0, 1},
       nullptr,
       {7, 7, 0, 0, 9, 0, 0, 0}},
      {"absolute run of 3 is padded", 4, 1, {0, 3, 4, 5, 6, 0, 1, 1, 0, 1}, nullptr, {4, 5, 6, 1}},
      {"delta skips to row 1, skipped pixels stay 0",
       4,
       2,
       {0, 2, 2, 1, 1, 5, 0, 1},
       nullptr,
       {0, 0, 0, 0, 0, 0, 5, 0}},
      {"end of line after the last row is accepted", 2, 1, {2, 1, 0, 0, 0, 1}, nullptr, {1, 1, 0, 0}},
      {"data ending without end of bitmap", 4, 1, {1, 8}, nullptr, {8, 0, 0, 0}},
      {"run after the last row", 2, 1, {2, 1, 0, 0, 1, 1}, "Convert8BitRLETo8BitRGB: Bad RLE Data 4", {}},
      {"run past the row end", 2, 1, {3, 1}, "Convert8BitRLETo8BitRGB: Bad RLE Data 4", {}},
      {"end of line beyond the picture", 2, 1, {0, 0, 0, 0}, "Convert8BitRLETo8BitRGB: Bad RLE Data 1", {}},
      {"delta beyond the picture", 2, 1, {0, 2, 3, 0}, "Convert8BitRLETo8BitRGB: Bad RLE Data 2", {}},
      {"absolute run past the row end",
       2,
       1,
       {0, 3, 1, 2, 3, 0},
       "Convert8BitRLETo8BitRGB: Bad RLE Data 3",
       {}},
  };
  for (const auto& c : cases) {
    const TSepDIB src = RleDib(8, c.w, c.h, c.data);
    TSepDIB out;
    const std::string err = DibError([&] { Convert8BitRLETo8BitRGB(src, out); });
    if (c.error) {
      EXPECT_EQ(err, c.error) << c.name;
      continue;
    }
    ASSERT_EQ(err, "") << c.name;
    ASSERT_EQ(out.Bits.Length(), Int64(c.rows.size())) << c.name;
    EXPECT_EQ(std::vector<Byte>(out.Bits.Data(), out.Bits.Data() + out.Bits.Length()), c.rows) << c.name;
    // The result must be marked uncompressed, or its plain rows would be taken for RLE data again.
    EXPECT_EQ(out.Header.biCompression, BI_RGB);
  }
  TSepDIB wrong = RleDib(4, 2, 1, {0, 1});
  // RleDib chose RLE4 for 4 bits; overwriting it makes a pair that the 8-bit converter must
  // refuse.
  wrong.Header.biCompression = BI_RLE8;
  TSepDIB out;
  EXPECT_EQ(DibError([&] { Convert8BitRLETo8BitRGB(wrong, out); }),
            "Convert8BitRLETo8BitRGB: Invalid Bitcount & Compression Combination");
}

// Counts are in pixels while values are nibbles. The run {5, 0x12} writes 1 2 1 2 1, stored as
// 0x12 0x12 0x10. After a delta to pixel 1, a run of one from 0x70 still takes the high nibble, 7,
// but stores it in the low half, giving 0x07. The numbers 5 to 8 stand for end of line, delta,
// absolute run and run.
TEST(DIBUtils, Rle4StreamsAndTheirErrors) {
  const struct {
    const char* name;
    Integer w, h;
    std::vector<Byte> data;
    const char* error;
    std::vector<Byte> rows;
  } cases[] = {
      {"a run alternates the nibbles", 5, 1, {5, 0x12, 0, 1}, nullptr, {0x12, 0x12, 0x10, 0}},
      {"absolute run of 3 takes a whole word",
       4,
       1,
       {0, 3, 0xAB, 0xC0, 1, 0xD0, 0, 1},
       nullptr,
       {0xAB, 0xCD, 0, 0}},
      {"delta lands on an odd pixel", 4, 1, {0, 2, 1, 0, 1, 0x70, 0, 1}, nullptr, {0x07, 0, 0, 0}},
      {"one pixel wide takes a run of 2", 1, 1, {2, 0x34, 0, 1}, nullptr, {0x34, 0, 0, 0}},
      {"one pixel wide refuses a run of 3", 1, 1, {3, 0x34}, "Convert4BitRLETo4BitRGB: Bad RLE Data 8", {}},
      {"end of line beyond the picture", 2, 1, {0, 0, 0, 0}, "Convert4BitRLETo4BitRGB: Bad RLE Data 5", {}},
      {"delta beyond the picture", 2, 1, {0, 2, 4, 0}, "Convert4BitRLETo4BitRGB: Bad RLE Data 6", {}},
      {"absolute run past the row end",
       2,
       1,
       {0, 3, 0x12, 0x30},
       "Convert4BitRLETo4BitRGB: Bad RLE Data 7",
       {}},
  };
  for (const auto& c : cases) {
    const TSepDIB src = RleDib(4, c.w, c.h, c.data);
    TSepDIB out;
    const std::string err = DibError([&] { Convert4BitRLETo4BitRGB(src, out); });
    if (c.error) {
      EXPECT_EQ(err, c.error) << c.name;
      continue;
    }
    ASSERT_EQ(err, "") << c.name;
    EXPECT_EQ(std::vector<Byte>(out.Bits.Data(), out.Bits.Data() + out.Bits.Length()), c.rows) << c.name;
    EXPECT_EQ(out.Header.biBitCount, 4);
  }
  TSepDIB out;
  EXPECT_EQ(DibError([&] {
              Convert4BitRLETo4BitRGB(RleDib(8, 2, 1, {0, 1}), out);
            }),
            "Convert4BitRLETo4BitRGB: Invalid Bitcount & Compression Combination");
}

TEST(DIBUtils, RleFilesLoadThroughTheBitmapClasses) {
  BmpSpec s;
  s.width = 3;
  s.height = 2;
  s.bits = 8;
  s.compression = BI_RLE8;
  s.colors = {Quad(0, 0, 0), Quad(255, 0, 0)};
  s.clrUsed = 2;
  // The stream stores the bottom row first, so its first run lands on y = 1. The top row ends
  // after one pixel and the other two keep index 0, which is black here.
  s.raw = {3, 1, 0, 0, 1, 1, 0, 1};  // bottom row red, top row one red pixel
  const auto file = MakeBmp(s);
  const auto b = LoadEx(file);
  EXPECT_EQ(b->GetPixelColor(0, 1), clRed);
  EXPECT_EQ(b->GetPixelColor(2, 1), clRed);
  EXPECT_EQ(b->GetPixelColor(0, 0), clRed);
  EXPECT_EQ(b->GetPixelColor(1, 0), clBlack);
  TBigBitmap big;
  TReadOnlyMemoryStream st(file.data(), Int64(file.size()));
  big.LoadFromStream(st);
  EXPECT_EQ(big.GetScanline(1)[2], 1);
}

TEST(DIBUtils, BadFilesGiveTheirErrorsAndLeaveTheBitmap) {
  BmpSpec good;
  good.width = 2;
  good.height = 2;
  good.rows = {std::vector<Byte>(8, 1), std::vector<Byte>(8, 2)};
  const auto whole = MakeBmp(good);
  // Builds a fresh file for each case, so exactly one byte differs from the good one. Offsets 2 to
  // 5 hold the file size, 14 the header size, 18 to 21 the width, 22 the height and 28 the bit
  // count. Byte 21 set to 0x80 turns on the sign bit of the width; height 9 needs 9 * 8 = 72 pixel
  // bytes where the file has 16.
  auto withByte = [&](size_t at, Byte v) {
    auto f = MakeBmp(good);
    f[at] = v;
    return f;
  };
  const struct {
    const char* name;
    std::vector<Byte> file;
    const char* error;  // EDIBUtilsError text, or "read" / "range" for the stream and range errors
  } cases[] = {
      {"not BM", withByte(0, 'X'), "LoadDIBFromStream: File type is invalid"},
      {"header size 20", withByte(14, 20), "LoadDIBFromStream: Invalid Bitmap Header Size"},
      {"bit count 0 (embedded JPEG)", withByte(28, 0), "LoadDIBFromStream: Invalid BitCout"},
      {"width 0", withByte(18, 0), "LoadDIBFromStream: Invalid Bitmap Size"},
      {"negative width", withByte(21, 0x80), "LoadDIBFromStream: Invalid Bitmap Size"},
      {"height 0", withByte(22, 0), "LoadDIBFromStream: Invalid Bitmap Size"},
      {"file size below the pixel offset", withByte(2, 10), "range"},
      {"file size far beyond the file", withByte(5, 0x7F), "read"},
      {"cut short", std::vector<Byte>(whole.begin(), whole.begin() + 30), "read"},
      {"rows longer than the pixel bytes", withByte(22, 9), "LoadDIBFromStream: Pixel Data Too Short"},
  };
  for (const auto& c : cases) {
    // A single red pixel stands for the earlier contents. A refused load must leave both size and
    // colour as they were, so a reader may replace the bitmap only once the file has been
    // accepted.
    TBitmapEx b(1, 1, pf24bit);
    b.SetPixelColor(0, 0, clRed);
    // Stays empty when nothing is thrown, which matches none of the expected texts, so a file that
    // is wrongly accepted fails here.
    std::string got;
    try {
      TReadOnlyMemoryStream s(c.file.data(), Int64(c.file.size()));
      b.LoadFromStream(s);
    } catch (const EDIBUtilsError& e) {
      got = e.what();
    } catch (const EReadError&) {
      got = "read";
    } catch (const ERangeError&) {
      got = "range";
    }
    EXPECT_EQ(got, c.error) << c.name;
    EXPECT_EQ(b.Width(), 1) << c.name;
    EXPECT_EQ(b.GetPixelColor(0, 0), clRed) << c.name;
  }
  // A core header of 16 bits names the big bitmap's reader.
  BmpSpec core;
  core.headerSize = 12;
  core.bits = 16;
  EXPECT_EQ(DibError([&] { LoadSep(MakeBmp(core)); }), "TBigBitmap.LoadFromStream: Invalid BitCount");
  // RLE data that claims a giant picture is refused before anything that size is made.
  BmpSpec giant;
  // 60000 * 60000 at 8 bits is 3.6 billion bytes, while the RLE data is only 2 bytes long. The
  // length of compressed data says nothing about the picture size, so the limit has to be checked
  // from the header.
  giant.width = 60000;
  giant.height = 60000;
  giant.bits = 8;
  giant.compression = BI_RLE8;
  giant.colors.resize(2);
  giant.clrUsed = 2;
  giant.raw = {0, 1};
  EXPECT_EQ(DibError([&] { LoadEx(MakeBmp(giant)); }), zk::kImageTooLargeMessage);
}
