#include "platform/graphics/Bitmap.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <utility>

#include "platform/core/Streams.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/PixelRows.h"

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

// New pixels read as zero without being written first, also where freed memory held other pixels; a
// grown bitmap keeps its rows; a copy owns its own pixels.
TEST(Bitmap, NewPixelsAreZeroGrownKeepRowsCopiesAreTheirOwn) {
  for (Integer side : {3, 3000}) {
    {
      TBitmap dirty(side, side, pf24bit);
      std::memset(dirty.ScanLine(side - 1), 0xAB, static_cast<size_t>(dirty.RowBytes()));
    }
    TBitmap b(side, side, pf24bit);
    const Byte* last = b.ScanLine(side - 1);
    EXPECT_TRUE(std::all_of(last, last + b.RowBytes(), [](Byte v) { return v == 0; })) << side;
    b.ScanLine(0)[0] = 7;
    b.SetSize(side + 1, side + 2);
    EXPECT_EQ(b.ScanLine(0)[0], 7);
    EXPECT_EQ(b.ScanLine(side + 1)[3 * side], 0);
    TBitmap copy;
    copy.Assign(&b);
    copy.ScanLine(0)[0] = 9;
    EXPECT_EQ(b.ScanLine(0)[0], 7);
    EXPECT_EQ(copy.ScanLine(0)[0], 9);
  }
}

// A size for overwriting leaves the pixels to the caller but clears the padding no pixel covers, also
// where freed memory held other bytes.
TEST(Bitmap, SizeForOverwriteClearsOnlyTheRowPadding) {
  {
    TBitmap dirty(5, 100, pf24bit);
    for (Integer y = 0; y < 100; ++y) std::memset(dirty.ScanLine(y), 0xAB, 16);
  }
  struct Case {
    TPixelFormat pf;
    Integer width, used;
  } cases[] = {{pf24bit, 5, 15}, {pf8bit, 6, 6}, {pf1bit, 9, 2}, {pf24bit, 4, 12}};
  for (const auto& c : cases) {
    TBitmap b;
    b.SetPixelFormat(c.pf);
    b.SetSizeForOverwrite(c.width, 100);
    ASSERT_EQ(b.Width(), c.width);
    ASSERT_EQ(b.Height(), 100);
    for (Integer y = 0; y < 100; ++y) {
      const Byte* row = b.ScanLine(y);
      ASSERT_TRUE(std::all_of(row + c.used, row + b.RowBytes(), [](Byte v) { return v == 0; }))
          << c.pf << " row " << y;
    }
  }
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

TEST(Bitmap, TheClipboardBlockIsTheBmpFileWithoutItsFileHeader) {
  for (TPixelFormat pf : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
    TBitmap b(7, 3, pf);
    b.SetPixelColor(0, 0, clWhite);
    b.SetPixelColor(6, 2, RGB(200, 100, 50));
    TMemoryStream m;
    b.SaveToStream(m);
    TClipboardFormat format = 0;
    TClipboardData dib;
    HPALETTE palette = nullptr;
    b.SaveToClipboardFormat(format, dib, palette);
    EXPECT_EQ(format, CF_DIB) << pf;
    EXPECT_EQ(dib, TClipboardData(m.Memory() + 14, m.Memory() + m.Size())) << pf;
  }
}

TEST(Bitmap, ClipboardBlocksKeepTheirBytesAndZeroTheRest) {
  // Small, and large enough for the block that large pages back.
  for (size_t size : {size_t{10}, size_t{5} << 20}) {
    TClipboardData d = {1, 2, 3};
    ResizeClipboardBlock(d, size);
    ASSERT_EQ(d.size(), size);
    EXPECT_EQ(d[0], 1);
    EXPECT_EQ(d[2], 3);
    EXPECT_EQ(d[3], 0);
    EXPECT_EQ(d.back(), 0);
  }
  TClipboardData d(100, 7);
  ResizeClipboardBlock(d, 4);
  EXPECT_EQ(d, TClipboardData(4, 7));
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

namespace {
// A bottom-up BMP of w x h with a grey table and the given RLE8 (bits 8) or RLE4 (bits 4) codes.
std::vector<Byte> RleBmp(int w, int h, int bits, const std::vector<Byte>& codes) {
  const int colors = 1 << bits, offBits = 14 + 40 + 4 * colors;
  std::vector<Byte> b;
  auto le = [&](uint32_t v, int n) {
    for (int k = 0; k < n; ++k) b.push_back(static_cast<Byte>(k < 4 ? v >> (8 * k) : 0));
  };
  b.push_back('B');
  b.push_back('M');
  le(static_cast<uint32_t>(offBits + codes.size()), 4);
  le(0, 4);
  le(static_cast<uint32_t>(offBits), 4);
  le(40, 4);
  le(static_cast<uint32_t>(w), 4);
  le(static_cast<uint32_t>(h), 4);
  le(1, 2);
  le(static_cast<uint32_t>(bits), 2);
  le(bits == 8 ? 1 : 2, 4);
  le(static_cast<uint32_t>(codes.size()), 4);
  le(0, 16);
  for (int i = 0; i < colors; ++i) le(static_cast<uint32_t>(i * 0x010101), 4);
  b.insert(b.end(), codes.begin(), codes.end());
  return b;
}

// The index of pixel x in row y (top-down) of a 4- or 8-bit bitmap.
int IndexAt(TBitmap& b, int x, int y) {
  const Byte* row = b.ScanLine(y);
  return b.PixelFormat() == pf8bit ? row[x] : (x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F);
}
}  // namespace

// Read as the window system reads them: pixels past the row end dropped, an early end allowed, what
// no code reaches left at index 0.
TEST(Bitmap, RleFilesReadAsTheWindowSystemReadsThem) {
  struct Case {
    const char* what;
    int w, bits;
    std::vector<Byte> codes;
    std::vector<std::vector<int>> rows;  // top row first; entries beyond the listed ones are 0
  };
  std::vector<int> wide8(257, 1), wide4(257, 0);
  wide8[255] = wide8[256] = 2;
  for (int x = 0; x < 255; ++x) wide4[static_cast<size_t>(x)] = x % 2 == 0 ? 3 : 4;
  wide4[256] = 5;
  const Case cases[] = {
      {"rle8 width 3: a run and an absolute run past the row end, then an early end of bitmap",
       3,
       8,
       {2, 5, 0, 3, 7, 8, 9, 0, 0, 0, 4, 6, 0, 1},
       {{6, 6, 6}, {5, 5, 7}}},
      {"rle8 width 257: runs past the row end, data ending without an end code",
       257,
       8,
       {255, 1, 2, 2, 3, 3, 0, 0},
       {{}, wide8}},
      {"rle4 width 3: a run of alternating nibbles past the row end, an absolute run, no end code",
       3,
       4,
       {5, 0x12, 0, 0, 0, 3, 0xAB, 0xC0},
       {{0xA, 0xB, 0xC}, {1, 2, 1}}},
      {"rle4 width 257: a delta over one pixel, then an end of bitmap",
       257,
       4,
       {255, 0x34, 0, 2, 1, 0, 1, 0x50, 0, 0, 0, 1},
       {{}, wide4}},
  };
  for (const Case& c : cases) {
    const std::vector<Byte> bytes = RleBmp(c.w, 2, c.bits, c.codes);
    TReadOnlyMemoryStream s(bytes.data(), static_cast<Int64>(bytes.size()));
    TBitmap b;
    ASSERT_NO_THROW(b.LoadFromStream(s)) << c.what;
    ASSERT_EQ(b.Width(), c.w) << c.what;
    ASSERT_EQ(b.Height(), 2) << c.what;
    EXPECT_EQ(b.PixelFormat(), c.bits == 8 ? pf8bit : pf4bit) << c.what;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < c.w; ++x) {
        const auto& row = c.rows[static_cast<size_t>(y)];
        const int expected = x < static_cast<int>(row.size()) ? row[static_cast<size_t>(x)] : 0;
        ASSERT_EQ(IndexAt(b, x, y), expected) << c.what << " at " << x << "," << y;
      }
  }
  // Top-down RLE is no bitmap the window system reads.
  std::vector<Byte> topDown = RleBmp(3, 2, 8, {0, 1});
  topDown[22] = 0xFE, topDown[23] = topDown[24] = topDown[25] = 0xFF;  // height -2
  TReadOnlyMemoryStream s(topDown.data(), static_cast<Int64>(topDown.size()));
  TBitmap b;
  EXPECT_THROW(b.LoadFromStream(s), EInvalidGraphic);
}

namespace {
// A picture whose every byte differs from its neighbours', so that any write shows.
void FillPattern(TBitmap& b, Byte seed) {
  for (Integer y = 0; y < b.Height(); ++y) {
    Byte* row = b.ScanLine(y);
    for (Integer i = 0; i < b.RowBytes(); ++i) row[i] = static_cast<Byte>(seed + 7 * y + 13 * i);
  }
}

std::vector<Byte> BytesOf(const TBitmap& b) { return {b.ConstBits(), b.ConstBits() + b.ImageSize()}; }
}  // namespace

// A copy shares the pixels until one side writes. Every way of writing, on either side, leaves the other
// side's picture as it was, and the writer sees its change.
TEST(Bitmap, CopiesSharePixelsUntilEitherSideWrites) {
  TBitmap stamp(4, 4, pf24bit);
  FillPattern(stamp, 99);
  const struct Write {
    const char* name;
    std::function<void(TBitmap&)> apply;
  } writes[] = {
      {"ScanLine", [](TBitmap& b) { b.ScanLine(3)[5] ^= 0xFF; }},
      {"Bits", [](TBitmap& b) { b.Bits()[0] ^= 0xFF; }},
      {"SetPixelColor", [](TBitmap& b) { b.SetPixelColor(1, 1, RGB(1, 2, 3)); }},
      {"canvas FillRect",
       [](TBitmap& b) {
         b.Canvas().Brush().Color = clRed;
         b.Canvas().FillRect(TRect{0, 0, 5, 5});
       }},
      {"canvas line",
       [](TBitmap& b) {
         b.Canvas().Pen().Color = clLime;
         b.Canvas().MoveTo(0, 2);
         b.Canvas().LineTo(20, 2);
       }},
      {"canvas pixel", [](TBitmap& b) { b.Canvas().SetPixel(2, 2, clBlue); }},
      {"canvas text",
       [](TBitmap& b) {
         b.Canvas().Font().Color = clWhite;
         b.Canvas().Brush().Color = clBlack;
         b.Canvas().TextOut(1, 1, "WW");
       }},
      {"blit into it",
       [&stamp](TBitmap& b) {
         BitBlt(b.Canvas().Handle(), 3, 3, 4, 4, stamp.Canvas().Handle(), 0, 0, SRCCOPY);
       }},
      {"blit within itself",
       [](TBitmap& b) { BitBlt(b.Canvas().Handle(), 0, 0, 8, 8, b.Canvas().Handle(), 4, 4, SRCCOPY); }},
      {"memory view",
       [](TBitmap& b) {
         QImage view = b.MemoryView();
         view.setPixel(0, 0, 0xFF123456u);
       }},
  };
  for (const Write& w : writes)
    for (bool writeCopy : {true, false}) {
      TBitmap original(20, 12, pf24bit);
      FillPattern(original, 1);
      TBitmap copy;
      copy.Assign(&original);
      EXPECT_TRUE(copy.SharesPixels() && original.SharesPixels()) << w.name;
      EXPECT_EQ(copy.ConstBits(), original.ConstBits()) << w.name;
      const std::vector<Byte> before = BytesOf(original);
      TBitmap& writer = writeCopy ? copy : original;
      const TBitmap& other = writeCopy ? original : copy;
      w.apply(writer);
      EXPECT_EQ(BytesOf(other), before) << w.name << (writeCopy ? " on the copy" : " on the original");
      EXPECT_NE(BytesOf(writer), before) << w.name;
      EXPECT_FALSE(writer.SharesPixels() || other.SharesPixels()) << w.name;
    }
}

// Reading a shared picture (rows, colours, drawing it elsewhere, saving it) never copies it.
TEST(Bitmap, ReadingASharedPictureKeepsItShared) {
  for (TPixelFormat pf : {pf8bit, pf24bit, pf32bit}) {
    TBitmap original(30, 20, pf);
    FillPattern(original, 3);
    TBitmap copy;
    copy.Assign(&original);
    const Byte* shared = original.ConstBits();
    EXPECT_EQ(std::as_const(original).ScanLine(5), copy.ConstScanLine(5));
    EXPECT_EQ(original.GetPixelColor(7, 7), copy.GetPixelColor(7, 7));

    TBitmap target(30, 20, pf24bit);
    BitBlt(target.Canvas().Handle(), 0, 0, 30, 20, copy.Canvas().Handle(), 0, 0, SRCCOPY);
    target.Canvas().StretchDrawBitmap(TRect{0, 0, 15, 10}, copy);
    MaskBlt(target.Canvas().Handle(), 0, 0, 30, 20, copy.Canvas().Handle(), 0, 0, &copy, 0, 0,
            MAKEROP4(SRCCOPY, SRCPAINT));
    EXPECT_EQ(target.GetPixelColor(29, 19), original.GetPixelColor(29, 19)) << pf;

    const QImage shown = copy.ConstMemoryView().isNull() ? copy.ToQImage() : copy.ConstMemoryView();
    QImage screen(30, 20, QImage::Format_RGB32);
    QPainter(&screen).drawImage(0, 0, shown);
    EXPECT_EQ(screen.pixel(4, 4) & 0xFFFFFFu,
              ColorRefToPixel(static_cast<DWORD>(original.GetPixelColor(4, 4))));

    TMemoryStream saved;
    copy.SaveToStream(saved);
    EXPECT_TRUE(copy.SharesPixels()) << pf;
    EXPECT_EQ(copy.ConstBits(), shared) << pf;
    EXPECT_EQ(original.ConstBits(), shared) << pf;
  }
}

// A format change or a release of rows on one side converts from the shared pixels without touching
// them: the other side keeps its format and every row.
TEST(Bitmap, ConvertingOrReleasingASharedPictureLeavesTheOtherWhole) {
  TBitmap original(2400, 1800, pf8bit);  // large enough for released rows to go back to the system
  FillPattern(original, 5);
  const std::vector<Byte> before = BytesOf(original);
  {
    TBitmap copy;
    copy.Assign(&original);
    copy.SetPixelFormat(pf24bit);
    EXPECT_EQ(copy.GetPixelColor(600, 1700), original.GetPixelColor(600, 1700));
  }
  {
    TBitmap copy;
    copy.Assign(&original);
    copy.ReleaseRowsAbove(1700);
    copy.SetPixelFormat(pf4bit);
  }
  EXPECT_EQ(original.PixelFormat(), pf8bit);
  EXPECT_FALSE(original.SharesPixels());
  EXPECT_EQ(BytesOf(original), before);
}

// Copies handed to other threads, which write into them or drop them while this thread writes into its
// own: the share count never frees a block twice or one still read.
TEST(Bitmap, CopiesOnOtherThreadsDetachAndDropSafely) {
  TBitmap original(64, 64, pf24bit);
  FillPattern(original, 9);
  const std::vector<Byte> before = BytesOf(original);
  for (int round = 0; round < 50; ++round) {
    TBitmap mine;
    mine.Assign(&original);
    std::vector<std::unique_ptr<TBitmap>> copies;
    for (int i = 0; i < 4; ++i) {
      copies.push_back(std::make_unique<TBitmap>());
      copies.back()->Assign(&mine);
    }
    std::vector<std::thread> workers;
    std::atomic<int> wrong{0};
    for (int i = 0; i < 4; ++i)
      workers.emplace_back([&, i, copy = std::move(copies[i])]() mutable {
        if (i % 2) {
          copy->ScanLine(10)[i] = 0;
          if (copy->ConstScanLine(11)[i] != before[11 * copy->RowBytes() + i]) ++wrong;
        } else {
          if (BytesOf(*copy) != before) ++wrong;
          copy.reset();
        }
      });
    mine.SetPixelColor(0, 0, clWhite);
    for (auto& t : workers) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(mine.GetPixelColor(0, 0), clWhite);
  }
  EXPECT_EQ(BytesOf(original), before);
  EXPECT_FALSE(original.SharesPixels());
}
