/*
 * Tests TBigBitmap, an image kept as a list of strip bitmaps with global row numbers. The tests
 * check how rows divide into strips, then BMP streams, clipboard blocks and assignment, and last
 * drawing, both of the image onto another canvas and through its own canvas onto the strips. Paint
 * and At share one position code, so a pixel read back after a copy or a stretch tells which
 * source pixel it came from. Many images are sized so that rows on both sides of a strip boundary
 * can be compared.
 */
#include "imaging/BigBitmap/BigBitmap.h"

#include <gtest/gtest.h>

#include <string>

#include "imaging/BigBitmap/DIBUtils.h"
#include "platform/ui/Clipboard.h"
#include "tests/imaging/BigBitmap/BmpWriter.h"

namespace {

// Runs f and turns the outcome into a string: the message of an EBigBitmapError, the message of an
// EInvalidGraphic behind "graphic: ", or "" when nothing was thrown. The prefix lets one
// comparison check both the text and which of the two was thrown; exceptions of other types pass
// through to the test.
template <typename F>
std::string BigError(F f) {
  try {
    f();
  } catch (const EBigBitmapError& e) {
    return e.what();
  } catch (const EInvalidGraphic& e) {
    return std::string("graphic: ") + e.what();
  }
  return "";
}

// Heights in strip order, top strip first; their sum is the image height.
std::vector<Integer> StripHeights(const TBigBitmap& b) {
  std::vector<Integer> h;
  for (const auto& s : b.Strips()) h.push_back(s->Height());
  return h;
}

// A 24-bit image whose pixel (x, y) encodes its own position.
void Paint(TBigBitmap& b) {
  for (Integer y = 0; y < b.Height(); ++y) {
    Byte* row = b.GetScanline(y);
    for (Integer x = 0; x < b.Width(); ++x) {
      // Rows are stored blue, green, red, so pixel (3, 2) gets the bytes 3, 2, 1. Each value keeps
      // its low 8 bits only, so the code repeats every 256 pixels. Three bytes are written per
      // pixel, so the image must be 24-bit.
      row[3 * x] = Byte(x), row[3 * x + 1] = Byte(y), row[3 * x + 2] = Byte(x ^ y);
    }
  }
}

// The colour Paint gives pixel (x, y). RGB takes red first, so the arguments run opposite to the
// bytes in the row; the two must change together.
TColor At(Integer x, Integer y) { return RGB(Byte(x ^ y), Byte(y), Byte(x)); }

// The geometry of one DrawTile call: the target rectangle (x, y, w, h), then the source rectangle
// (sx, sy, sw, sh). A negative w means the tile runs leftwards from x.
struct TileCall {
  Integer x, y, w, h, sx, sy, sw, sh;
};

// Notes the geometry of each DrawTile call and then lets the base class paint as usual, so
// recording does not alter the picture.
class TRecordingBigBitmap : public TBigBitmap {
 public:
  std::vector<TileCall> calls;

 protected:
  void DrawTile(TCanvas& canvas, Integer x, Integer y, Integer w, Integer h, Integer sx, Integer sy,
                Integer sw, Integer sh, const void* bits, const BITMAPINFO* info, DWORD rop) override {
    calls.push_back({x, y, w, h, sx, sy, sw, sh});
    TBigBitmap::DrawTile(canvas, x, y, w, h, sx, sy, sw, sh, bits, info, rop);
  }
};

}  // namespace

TEST(BigBitmap, StripArithmetic) {
  TBigBitmap b;
  EXPECT_EQ(b.PixelFormat(), bbpf8bit);
  EXPECT_EQ(b.DrawMode(), bbdmStretchDraw);
  // A strip holds as many whole rows as fit in 8 MB: 8388608 / 30000 gives 279, and 600 rows leave
  // 600 - 2 * 279 = 42 for the last strip.
  b.SetBitmaps(10000, 600, bbpf24bit);  // 30000-byte rows: 279 per strip
  EXPECT_EQ(StripHeights(b), (std::vector<Integer>{279, 279, 42}));
  // 8388608 / 6000 gives 1398 rows, so global row 1398 is row 0 of strip 1, and row 2999 is row
  // 2999 - 2 * 1398 = 203 of strip 2. The writes below go in by global row and are read back
  // through the strips.
  b.SetBitmaps(2000, 3000, bbpf24bit);  // 6000-byte rows
  EXPECT_EQ(StripHeights(b), (std::vector<Integer>{1398, 1398, 204}));
  EXPECT_EQ(b.Strips()[0]->GetPixelColor(0, 0), clWhite);  // new strips are white
  b.GetScanline(1398)[0] = 0x5A;
  EXPECT_EQ(b.Strips()[1]->ScanLine(0)[0], 0x5A);
  b.GetScanline(2999)[5] = 0xA5;
  EXPECT_EQ(b.Strips()[2]->ScanLine(203)[5], 0xA5);
  // 21759 * 3 = 65277 bytes, padded to a multiple of 4.
  b.SetBitmaps(21759, 1, bbpf24bit);  // 65280-byte rows are fine on this platform
  EXPECT_EQ(b.Width(), 21759);
  b.SetBitmaps(64, 3, bbpf1bit);
  EXPECT_EQ(b.Strips()[0]->PixelFormat(), pf1bit);

  // 2796203 * 3 = 8388609 bytes, one more than 8 MB, so not even a single row fits in a strip.
  const struct {
    Integer w, h;
    const char* error;
  } bad[] = {
      {-1, 5, "TBigBitmap.SetBitmaps: Negative Width"},
      {5, -1, "TBigBitmap.SetBitmaps: Negative Height"},
      {2796203, 1, "TBigBitmap.SetBitmaps: Too Big Width or Too Many Pixel Bits"}};  // a row beyond 8 MB
  for (const auto& c : bad) {
    EXPECT_EQ(BigError([&] { b.SetBitmaps(c.w, c.h, bbpf24bit); }), c.error);
    EXPECT_EQ(b.Width(), 64);  // unchanged
  }
  EXPECT_EQ(BigError([&] { b.GetScanline(3); }), "TBigBitmap.GetScanline: Index is out of Range");
  EXPECT_EQ(BigError([&] { b.GetScanline(-1); }), "TBigBitmap.GetScanline: Index is out of Range");
  // Assigning nullptr drops the strips but keeps the pixel format, here the 1-bit one set last.
  b.Assign(nullptr);
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(BigError([&] { b.GetScanline(0); }), "TBigBitmap.GetScanline: No Bitomaps");
  EXPECT_EQ(b.PixelFormat(), bbpf1bit);
  EXPECT_EQ(BigError([&] { TBigBitmap::GetPixelBits(TBBPixelFormat(7)); }),
            "TBigBitmap.GetPixelBits: Invalid Pixel Format");
  EXPECT_EQ(BigError([&] { PixelFormatToBBPixelFormat(pf16bit); }),
            "PixelFormatToBBPixelFormat: Invalid Pixel Format");
}

TEST(BigBitmap, BmpRoundTripsAndTallTopDownFiles) {
  // 100000 pixels wide: 27 rows per strip, so 60 rows make three strips.
  TBigBitmap b;
  b.SetBitmaps(100000, 60, bbpf24bit);
  EXPECT_EQ(StripHeights(b), (std::vector<Integer>{27, 27, 6}));
  Paint(b);
  TMemoryStream m;
  b.SaveToStream(m);
  const Byte* f = m.Memory();
  EXPECT_EQ(f[0], 'B');
  DWORD size, offset;
  std::memcpy(&size, f + 2, 4);
  std::memcpy(&offset, f + 10, 4);
  // 14 bytes of file header and 40 of info header; a 24-bit image has no colour table.
  EXPECT_EQ(offset, 54u);
  EXPECT_EQ(Int64(size), m.Size());
  EXPECT_EQ(f[54], Byte(0));   // first stored row is the bottom one: x = 0 ...
  EXPECT_EQ(f[55], Byte(59));  // ... of row 59

  m.SetPosition(0);
  TBigBitmap c;
  c.LoadFromStream(m);
  ASSERT_EQ(c.Height(), 60);
  // The first and last rows and those on both sides of each boundary (26/27 and 53/54), where a
  // wrong strip or local row would show. A row is 300000 bytes, already a multiple of 4, so no
  // padding is compared.
  for (Integer y : {0, 26, 27, 53, 54, 59})
    ASSERT_EQ(std::memcmp(c.GetScanline(y), b.GetScanline(y), 300000), 0) << y;

  // The same picture stored top-down: row g from stored row g.
  bmptest::BmpSpec s;
  s.width = 100000;
  s.height = 60;
  s.topDown = true;
  for (Integer y = 0; y < 60; ++y) s.rows.emplace_back(b.GetScanline(y), b.GetScanline(y) + 300000);
  const auto file = bmptest::MakeBmp(s);
  TReadOnlyMemoryStream st(file.data(), Int64(file.size()));
  TBigBitmap d;
  d.LoadFromStream(st);
  for (Integer y : {0, 27, 54, 59})
    ASSERT_EQ(std::memcmp(d.GetScanline(y), b.GetScanline(y), 300000), 0) << y;

  // An 8-bit image keeps its colour table.
  TBigBitmap p;
  p.SetBitmaps(3, 2, bbpf8bit);
  p.GetScanline(0)[1] = 5;
  TMemoryStream m8;
  p.SaveToStream(m8);
  // Headers, 256 table entries of 4 bytes, and two rows of 3 pixels, each padded to 4 bytes.
  EXPECT_EQ(m8.Size(), 54 + 4 * 256 + 2 * 4);
  m8.SetPosition(0);
  TBitmap asBitmap;
  asBitmap.LoadFromStream(m8);
  // The byte 5 is a table index, so equal colours show that the table was stored along with the
  // pixels.
  EXPECT_EQ(asBitmap.GetPixelColor(1, 0), p.Strips()[0]->GetPixelColor(1, 0));

  // A failed load leaves the image as it was.
  const std::vector<Byte> junk = {'B', 'M', 0, 0};
  TReadOnlyMemoryStream js(junk.data(), 4);
  EXPECT_THROW(c.LoadFromStream(js), EReadError);
  EXPECT_EQ(c.Height(), 60);
}

TEST(BigBitmap, ClipboardBlocks) {
  TBigBitmap b;
  TClipboardFormat f = 0;
  // Starts non-empty so that the check below proves an empty image clears the block.
  TClipboardData data = {1, 2, 3};
  HPALETTE pal = nullptr;
  b.SaveToClipboardFormat(f, data, pal);
  EXPECT_EQ(f, CF_DIB);
  EXPECT_TRUE(data.empty());

  b.SetBitmaps(5, 4, bbpf24bit);
  Paint(b);
  b.SaveToClipboardFormat(f, data, pal);
  // A DIB block has no file header: 40 bytes of info header, then 4 rows of 15 bytes padded to 16.
  EXPECT_EQ(data.size(), 40u + 16 * 4);
  TBigBitmap c;
  c.LoadFromClipboardFormat(CF_DIB, data, nullptr);
  // Only the 15 pixel bytes are compared, not the padding byte.
  EXPECT_EQ(std::memcmp(c.GetScanline(3), b.GetScanline(3), 15), 0);

  // 11 bytes cannot hold even the smallest header, the 12-byte core one.
  EXPECT_EQ(BigError([&] { c.LoadFromClipboardFormat(CF_DIB, TClipboardData(11, 0), nullptr); }),
            "graphic: Invalid Clipbboard data");
  EXPECT_EQ(BigError([&] { c.LoadFromClipboardFormat(CF_BITMAP, data, nullptr); }),
            "graphic: Invalid Clipbboard Data");
  TClipboardData shortInfo(39, 0);
  shortInfo[0] = 40;  // claims an info header it does not hold
  EXPECT_EQ(BigError([&] { c.LoadFromClipboardFormat(CF_DIB, shortInfo, nullptr); }),
            "graphic: Invalid Clipbboard data");
  EXPECT_EQ(c.Width(), 5);

  // The pixel offset is 14 plus the header plus what follows it. A 40-byte header with compression
  // 3 is followed by 12 bytes of masks, while a 108-byte one holds them itself. Table entries take
  // 4 bytes, or 3 after a core header (16 * 3 = 48 at 4 bits); a non-zero used count replaces the
  // full table size (16 * 4 = 64).
  const struct {
    DWORD size;
    Word planes, bits;
    DWORD compression, used;
    DWORD offset;  // expected bfOffBits, 0: refused
  } headers[] = {
      {40, 1, 32, 3, 0, 14 + 40 + 12},
      {40, 1, 8, 0, 0, 14 + 40 + 1024},
      {40, 1, 8, 0, 16, 14 + 40 + 64},
      {108, 1, 16, 3, 0, 14 + 108},
      {40, 1, 2, 0, 0, 0},
      {12, 1, 4, 0, 0, 14 + 12 + 48},
      {12, 1, 24, 0, 0, 14 + 12},
      {12, 1, 16, 0, 0, 0},
  };
  for (const auto& h : headers) {
    std::vector<Byte> dib(2000, 0);
    std::memcpy(dib.data(), &h.size, 4);
    // A core header has 16-bit width and height, so planes and bit count sit at 8 and 10 instead
    // of 12 and 14, and it has no compression or used fields.
    if (h.size == 12) {
      std::memcpy(dib.data() + 8, &h.planes, 2);
      std::memcpy(dib.data() + 10, &h.bits, 2);
    } else {
      std::memcpy(dib.data() + 12, &h.planes, 2);
      std::memcpy(dib.data() + 14, &h.bits, 2);
      std::memcpy(dib.data() + 16, &h.compression, 4);
      std::memcpy(dib.data() + 32, &h.used, 4);
    }
    BITMAPFILEHEADER fh;
    if (h.offset == 0) {
      EXPECT_THROW(MakeBitmapFileHeaderForDIB(dib.data(), 2000, fh), EInvalidGraphic) << h.bits;
      continue;
    }
    MakeBitmapFileHeaderForDIB(dib.data(), 2000, fh);
    const DWORD offBits = fh.bfOffBits, fileSize = fh.bfSize;  // packed fields: copy before comparing
    EXPECT_EQ(offBits, h.offset) << h.size << "/" << h.bits;
    // The 2000 bytes of the block plus the 14-byte file header.
    EXPECT_EQ(fileSize, 2014u);
  }
}

TEST(BigBitmap, AssignFromEverySource) {
  TBigBitmap b;
  b.SetBitmaps(4, 3, bbpf24bit);
  b.SetDrawMode(bbdmSampledTiles);
  Paint(b);
  TBigBitmap copy;
  copy.Assign(&b);
  EXPECT_EQ(copy.DrawMode(), bbdmSampledTiles);
  EXPECT_EQ(std::memcmp(copy.GetScanline(2), b.GetScanline(2), 12), 0);

  TBitmap bitmap;
  bitmap.Assign(&b);  // through BMP
  EXPECT_EQ(bitmap.GetPixelColor(3, 2), At(3, 2));
  // Marks one pixel with a colour Paint did not give it, so the copies below must come from this
  // bitmap. Red is byte 2 of a pixel, hence the checks of GetScanline(0)[2].
  bitmap.SetPixelColor(0, 0, clRed);
  TBigBitmap fromBitmap;
  fromBitmap.Assign(&bitmap);
  EXPECT_EQ(fromBitmap.PixelFormat(), bbpf24bit);
  EXPECT_EQ(fromBitmap.GetScanline(0)[2], 255);

  Clipboard().Assign(&bitmap);
  TBigBitmap fromClipboard;
  fromClipboard.Assign(&Clipboard());
  EXPECT_EQ(fromClipboard.Width(), 4);
  EXPECT_EQ(fromClipboard.GetScanline(0)[2], 255);

  // Emptying the image keeps its draw mode as well as its pixel format.
  copy.Assign(nullptr);
  EXPECT_TRUE(copy.Empty());
  EXPECT_EQ(copy.PixelFormat(), bbpf24bit);
  EXPECT_EQ(copy.DrawMode(), bbdmSampledTiles);
}

TEST(BigBitmap, SampledTilesAsRecorded) {
  // In each expected call sy is 1024 less the sampled rows sh: 1024 - 10 = 1014 in the first case.
  const struct {
    const char* name;
    Integer imageW, imageH;
    TRect dest;
    Integer canvasW;
    std::vector<TileCall> calls;
  } cases[] = {
      // 300 wide of 100: factor 2, 150 sampled columns each drawn 2 wide.
      {"enlarged twice", 100, 10, {0, 0, 300, 10}, 400, {{0, 0, 300, 10, 0, 1014, 150, 10}}},
      // 256 wide of 64: factor 4 (tiles of 256); 256 high of 64: factor 1.
      {"256 wide and high", 64, 64, {0, 0, 256, 256}, 300, {{0, 0, 256, 256, 0, 1024 - 256, 64, 256}}},
      // 1027 wide of 256: factor 4, the last 3 pixels are absorbed by the one tile column.
      {"remainder absorbed", 256, 4, {0, 0, 1027, 4}, 1100, {{0, 0, 1027, 4, 0, 1020, 256, 4}}},
      // Mirrored: the tile starts at Left and runs leftwards.
      {"mirrored", 10, 2, {9, 0, -1, 2}, 20, {{9, 0, -10, 2, 0, 1022, 10, 2}}},
      // 3000 wide at 1:1 into a 500-wide canvas: only the first tile column meets the clip box.
      {"clipped", 3000, 2, {0, 0, 3000, 2}, 500, {{0, 0, 1024, 2, 0, 1022, 1024, 2}}},
  };
  for (const auto& c : cases) {
    TRecordingBigBitmap b;
    b.SetBitmaps(c.imageW, c.imageH, bbpf24bit);
    b.SetDrawMode(bbdmSampledTiles);
    TBitmap canvas(c.canvasW, std::max(c.dest.Bottom, c.dest.Top) + 1, pf24bit);
    canvas.Canvas().StretchDraw(c.dest, &b);
    // Must stop the test on a mismatch, as the loop below indexes both lists with the same i.
    ASSERT_EQ(b.calls.size(), c.calls.size()) << c.name;
    for (size_t i = 0; i < c.calls.size(); ++i) {
      const TileCall &g = b.calls[i], &e = c.calls[i];
      EXPECT_EQ(std::vector<Integer>({g.x, g.y, g.w, g.h, g.sx, g.sy, g.sw, g.sh}),
                std::vector<Integer>({e.x, e.y, e.w, e.h, e.sx, e.sy, e.sw, e.sh}))
          << c.name << " tile " << i;
    }
  }
}

TEST(BigBitmap, DrawModesPaintTheSamplesAndCopyRectClips) {
  for (TBBDrawMode mode : {bbdmSampledTiles, bbdmStretchDraw}) {
    TBigBitmap b;
    b.SetBitmaps(4, 4, bbpf24bit);
    b.SetDrawMode(mode);
    Paint(b);
    TBitmap out(10, 10, pf24bit);
    out.Canvas().StretchDraw({1, 1, 9, 9}, &b);  // each pixel 2 x 2
    for (Integer y = 0; y < 8; ++y)
      for (Integer x = 0; x < 8; ++x) ASSERT_EQ(out.GetPixelColor(1 + x, 1 + y), At(x / 2, y / 2)) << mode;
    EXPECT_EQ(out.GetPixelColor(0, 0), clBlack);
    EXPECT_EQ(out.GetPixelColor(9, 9), clBlack);

    // Source (1, 1, 1, 3) is one pixel wide: column 1, rows 1 and 2, into 3 x 4 at (5, 5); the rest of
    // the canvas stays as it was.
    TBitmap view(10, 10, pf24bit);
    // The one column is widened 3 times and the two rows are doubled, so target row y shows source
    // row 1 + y / 2. Columns 0 and 2 of the source must not bleed in.
    CopyRectBigBitmap({5, 5, 8, 9}, view.Canvas(), {1, 1, 1, 3}, b);
    EXPECT_FALSE(b.InCopyRect);
    for (Integer y = 0; y < 4; ++y)
      for (Integer x = 0; x < 3; ++x) ASSERT_EQ(view.GetPixelColor(5 + x, 5 + y), At(1, 1 + y / 2)) << mode;
    EXPECT_EQ(view.GetPixelColor(4, 5), clBlack);
    EXPECT_EQ(view.GetPixelColor(8, 5), clBlack);
    EXPECT_EQ(view.GetPixelColor(5, 9), clBlack);
    EXPECT_EQ(view.Canvas().ClipRect(), Rect(0, 0, 10, 10));  // clip restored
  }
}

TEST(BigBitmap, CanvasCallsReachEveryStrip) {
  TBigBitmap b;
  b.SetBitmaps(100000, 60, bbpf24bit);  // strips of 27 rows
  TBigBitmapCanvas& c = b.Canvas();
  c.Pen().Color = clRed;
  c.Brush().Color = clBlue;
  c.MoveTo(5, 0);
  // The end point of a line is not drawn, so going to 60 covers rows 0 to 59, the whole image.
  c.LineTo(5, 60);
  // Right and bottom are exclusive: the red border runs through columns 10 and 13 and rows 20 and
  // 39, with blue inside; (14, 30) and (11, 40) stay white.
  c.Rectangle(10, 20, 14, 40);  // across the first strip boundary
  const auto px = [&](Integer x, Integer y) {
    const Byte* p = b.GetScanline(y) + 3 * x;
    return RGB(p[2], p[1], p[0]);
  };
  for (Integer y : {0, 26, 27, 53, 54, 59}) EXPECT_EQ(px(5, y), clRed) << y;
  EXPECT_EQ(px(10, 20), clRed);
  EXPECT_EQ(px(13, 39), clRed);
  EXPECT_EQ(px(11, 26), clBlue);
  EXPECT_EQ(px(11, 27), clBlue);
  EXPECT_EQ(px(14, 30), clWhite);
  EXPECT_EQ(px(11, 40), clWhite);
  EXPECT_TRUE(b.Modified());
  // Drawing must leave each strip's origin at (0, 0), or later drawing on that strip would land
  // shifted.
  for (const auto& s : b.Strips()) EXPECT_EQ(s->Canvas().WindowOrg(), Point(0, 0));

  // Text across the boundary lands in both strips.
  c.Font().Height = -20;
  c.Font().Color = clBlack;
  // Without a background fill, the pixels that are not white in the counted area are glyph pixels.
  // That area starts at column 20, clear of the line and rectangle drawn above.
  c.Brush().Style = bsClear;
  c.TextOut(20, 18, "ＡＢＣ");
  int above = 0, below = 0;
  // Row 27 is the first row of the second strip, so the two counters separate the strips.
  for (Integer y = 18; y < 40; ++y)
    for (Integer x = 20; x < 80; ++x)
      if (px(x, y) != clWhite) (y < 27 ? above : below)++;
  EXPECT_GT(above, 0);
  EXPECT_GT(below, 0);
}

// Tiles are sampled only where they can show; whatever the clip, the pixels inside it must be those of
// an unclipped draw (every depth, enlarged, mirrored, several tiles).
TEST(BigBitmap, SampledTilesShowTheSamePixelsWhateverTheClip) {
  // A fixed seed makes each run repeat the same sequence, so a failing round can be reproduced.
  UInt64 seed = 12345;
  auto next = [&](Integer n) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    // Gives 0 to n - 1; n must be positive. The high bits are used because the low bits of such a
    // generator repeat after short periods.
    return static_cast<Integer>((seed >> 33) % static_cast<UInt64>(n));
  };
  const TBBPixelFormat formats[] = {bbpf1bit, bbpf4bit, bbpf8bit, bbpf24bit};
  for (int round = 0; round < 24; ++round) {
    TBigBitmap b;
    const TBBPixelFormat pf = formats[round % 4];
    // The depth cycles every 4 rounds and the size every 3, so the 24 rounds meet each pairing of
    // depth and size twice.
    const bool large = round % 3 == 0;
    // Large images exceed 1024 pixels both ways and so need several tiles in each direction; small
    // ones are 20 to 219 by 10 to 159.
    b.SetBitmaps(large ? 1100 + next(300) : 20 + next(200), large ? 1050 + next(200) : 10 + next(150), pf);
    b.SetDrawMode(bbdmSampledTiles);
    // Rounded up to whole bytes: 21 pixels at 1 bit need (21 + 7) / 8 = 3.
    const Integer rowBytes = static_cast<Integer>((Int64{b.Width()} * TBigBitmap::GetPixelBits(pf) + 7) / 8);
    for (Integer y = 0; y < b.Height(); ++y) {
      Byte* row = b.GetScanline(y);
      for (Integer i = 0; i < rowBytes; ++i) row[i] = static_cast<Byte>(next(256));
    }
    // Destination: the image at 1:1, enlarged up to 4x, or shrunk; mirrored now and then.
    const Integer scale = large ? 1 : 1 + next(6);
    Integer w = b.Width() * scale / (large ? 1 : 1 + next(2)),
            h = b.Height() * scale / (large ? 1 : 1 + next(2));
    w = std::max(w, 1), h = std::max(h, 1);
    const Integer cw = std::min(w, 1400) + 20, ch = std::min(h, 1300) + 20;
    TRect dest{5, 7, 5 + w, 7 + h};
    // Swapped edges mirror the picture along that axis; each axis is swapped in about one round of
    // four.
    if (next(4) == 0) std::swap(dest.Left, dest.Right);
    if (next(4) == 0) std::swap(dest.Top, dest.Bottom);
    TBitmap full(cw, ch, pf24bit), clipped(cw, ch, pf24bit);
    full.Canvas().StretchDraw(dest, &b);
    const Integer l = next(cw), t = next(ch);
    // At least one pixel each way and never beyond the canvas: with l = cw - 1, next(1) gives 0
    // and the right edge is cw. The clip may also take in the margin around the picture.
    const TRect clip{l, t, l + 1 + next(cw - l), t + 1 + next(ch - t)};
    // Set before the draw and on this canvas only; full is the unclipped reference.
    IntersectClipRect(clipped.Canvas().Handle(), clip.Left, clip.Top, clip.Right, clip.Bottom);
    clipped.Canvas().StretchDraw(dest, &b);
    for (Integer y = clip.Top; y < clip.Bottom; ++y)
      for (Integer x = clip.Left; x < clip.Right; ++x)
        ASSERT_EQ(clipped.GetPixelColor(x, y), full.GetPixelColor(x, y))
            << "round " << round << " at " << x << "," << y;
  }
}
