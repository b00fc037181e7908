#include "platform/graphics/Canvas.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <string>

namespace {

TColor Grey(Byte v) { return RGB(v, v, v); }

// Row y of a bitmap as one character per pixel: the letter of a known colour, '.' for black.
std::string RowText(TBitmap& b, Integer y) {
  std::string s;
  for (Integer x = 0; x < b.Width(); ++x) {
    const TColor c = b.GetPixelColor(x, y);
    s += c == clBlack   ? '.'
         : c == clRed   ? 'R'
         : c == clLime  ? 'G'
         : c == clBlue  ? 'B'
         : c == clWhite ? 'W'
                        : '?';
  }
  return s;
}

void Fill(TBitmap& b, TColor c) {
  b.Canvas().Brush().Style = bsSolid;
  b.Canvas().Brush().Color = c;
  b.Canvas().FillRect({0, 0, b.Width(), b.Height()});
}

}  // namespace

// Pattern 0xF0, source 0xCC and destination 0xAA per byte make every ROP3 code produce its own index.
TEST(CanvasRop, EveryRop3CodeFollowsItsTruthTable) {
  TBitmap src(1, 1, pf24bit), dst(1, 1, pf24bit);
  src.SetPixelColor(0, 0, Grey(0xCC));
  for (int code = 0; code < 256; ++code) {
    dst.SetPixelColor(0, 0, Grey(0xAA));
    dst.Canvas().Brush().Color = Grey(0xF0);
    ASSERT_TRUE(BitBlt(dst.Canvas().Handle(), 0, 0, 1, 1, src.Canvas().Handle(), 0, 0, DWORD(code) << 16));
    ASSERT_EQ(dst.GetPixelColor(0, 0), Grey(Byte(code))) << code;
  }
  // The named codes through CopyMode.
  for (TCopyMode m :
       {cmSrcCopy, cmSrcAnd, cmSrcPaint, cmSrcInvert, cmNotSrcCopy, cmPatInvert, cmMergePaint}) {
    dst.SetPixelColor(0, 0, Grey(0xAA));
    dst.Canvas().CopyMode = m;
    dst.Canvas().Brush().Color = Grey(0xF0);
    dst.Canvas().CopyRect({0, 0, 1, 1}, src.Canvas(), {0, 0, 1, 1});
    EXPECT_EQ(dst.GetPixelColor(0, 0), Grey(Byte(m >> 16))) << std::hex << m;
  }
}

TEST(CanvasRop, PenModesApplyToLinesAndRectangleFills) {
  // Pen 0xCC over destination 0xAA gives the mode's ROP2 table in both nibbles.
  const struct {
    TPenMode mode;
    Byte expect;
  } cases[] = {{pmBlack, 0x00}, {pmWhite, 0xFF},   {pmNop, 0xAA},        {pmNot, 0x55},
               {pmCopy, 0xCC},  {pmNotCopy, 0x33}, {pmMask, 0x88},       {pmMerge, 0xEE},
               {pmXor, 0x66},   {pmNotXor, 0x99},  {pmMaskPenNot, 0x44}, {pmMergeNotPen, 0xBB}};
  for (const auto& c : cases) {
    TBitmap b(4, 4, pf24bit);
    Fill(b, Grey(0xAA));
    TCanvas& cv = b.Canvas();
    cv.Pen().Mode = c.mode;
    cv.Pen().Color = Grey(0xCC);
    cv.Brush().Color = Grey(0xCC);
    cv.MoveTo(0, 0);
    cv.LineTo(4, 0);
    cv.Rectangle(0, 1, 4, 4);  // outline and interior through the same mode
    EXPECT_EQ(b.GetPixelColor(1, 0), Grey(c.expect)) << c.mode;
    EXPECT_EQ(b.GetPixelColor(0, 1), Grey(c.expect)) << c.mode;
    EXPECT_EQ(b.GetPixelColor(1, 2), Grey(c.expect)) << c.mode;
  }
}

TEST(CanvasGeometry, EndPointsAndInclusiveFills) {
  TBitmap b(6, 6, pf24bit);
  TCanvas& c = b.Canvas();
  c.Pen().Color = clWhite;
  // Each direction leaves out its end point.
  c.MoveTo(1, 1);
  c.LineTo(4, 1);
  c.LineTo(4, 4);
  c.LineTo(1, 4);
  c.LineTo(1, 1);
  EXPECT_EQ(RowText(b, 0), "......");
  EXPECT_EQ(RowText(b, 1), ".WWWW.");
  EXPECT_EQ(RowText(b, 2), ".W..W.");
  EXPECT_EQ(RowText(b, 4), ".WWWW.");
  EXPECT_EQ(c.PenPos, Point(1, 1));

  // Rectangle: outline to right-1 / bottom-1, interior in the brush.
  Fill(b, clBlack);
  c.Pen().Color = clRed;
  c.Brush().Color = clLime;
  c.Rectangle(1, 1, 5, 4);
  EXPECT_EQ(RowText(b, 0), "......");
  EXPECT_EQ(RowText(b, 1), ".RRRR.");
  EXPECT_EQ(RowText(b, 2), ".RGGR.");
  EXPECT_EQ(RowText(b, 3), ".RRRR.");
  EXPECT_EQ(RowText(b, 4), "......");
  // Reversed corners draw the same rectangle; without a pen the fill stops one short.
  Fill(b, clBlack);
  c.Brush().Color = clLime;
  c.Pen().Style = psClear;
  c.Rectangle(5, 4, 1, 1);
  EXPECT_EQ(RowText(b, 1), ".GGG..");
  EXPECT_EQ(RowText(b, 2), ".GGG..");
  EXPECT_EQ(RowText(b, 3), "......");

  // FillRect fills [Left, Right) x [Top, Bottom) and nothing for a reversed rectangle; FrameRect outlines.
  Fill(b, clBlack);
  c.Brush().Color = clBlue;
  c.FillRect({2, 2, 4, 3});
  c.FillRect({4, 4, 2, 5});
  EXPECT_EQ(RowText(b, 2), "..BB..");
  EXPECT_EQ(RowText(b, 4), "......");
  Fill(b, clBlack);
  c.Brush().Color = clWhite;
  c.FrameRect({0, 0, 4, 3});
  EXPECT_EQ(RowText(b, 0), "WWWW..");
  EXPECT_EQ(RowText(b, 1), "W..W..");
  EXPECT_EQ(RowText(b, 2), "WWWW..");
}

TEST(CanvasGeometry, DottedPenGapsTakeTheSolidBrushColour) {
  TBitmap b(12, 1, pf24bit);
  TCanvas& c = b.Canvas();
  c.Pen().Style = psDot;
  c.Pen().Color = clRed;
  c.Brush().Color = clBlue;
  c.MoveTo(0, 0);
  c.LineTo(12, 0);
  EXPECT_EQ(RowText(b, 0), "RRRBBBRRRBBB");
  Fill(b, clBlack);
  c.Brush().Style = bsClear;
  c.MoveTo(0, 0);
  c.LineTo(12, 0);
  EXPECT_EQ(RowText(b, 0), "RRR...RRR...");
  // A line starting outside keeps its pattern: step s is at x = s - 5.
  c.Brush().Style = bsSolid;
  c.Brush().Color = clBlue;
  c.MoveTo(-5, 0);
  c.LineTo(100000, 0);
  EXPECT_EQ(RowText(b, 0), "BRRRBBBRRRBB");
}

TEST(CanvasState, OriginClipAndSaveRestore) {
  TBitmap b(6, 3, pf24bit);
  TCanvas& c = b.Canvas();
  const int level = SaveDC(c.Handle());
  c.SetWindowOrg(2, 0);  // logical x 2 is device x 0
  c.IntersectClipRect({3, 0, 6, 3});
  EXPECT_EQ(c.ClipRect(), Rect(3, 0, 6, 3));
  c.Brush().Color = clWhite;
  c.FillRect({0, 0, 100, 1});
  EXPECT_EQ(RowText(b, 0), ".WWW..");
  EXPECT_EQ(c.GetPixel(2, 0), -1);  // outside the clip box
  EXPECT_EQ(c.GetPixel(3, 0), clWhite);
  ASSERT_TRUE(RestoreDC(c.Handle(), -1));
  EXPECT_EQ(level, 1);
  EXPECT_EQ(c.WindowOrg(), Point(0, 0));
  EXPECT_EQ(c.ClipRect(), Rect(0, 0, 6, 3));
  EXPECT_FALSE(RestoreDC(c.Handle(), -1));  // nothing saved any more

  // A region intersected into the clip, as a strip of a big image is addressed.
  HRGN r = CreateRectRgn(1, 0, 3, 3);
  EXPECT_EQ(ExtSelectClipRgn(c.Handle(), r, RGN_AND), SIMPLEREGION);
  HRGN probe = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(GetClipRgn(c.Handle(), probe), 1);
  EXPECT_EQ(probe->rect, Rect(1, 0, 3, 3));
  SelectClipRgn(c.Handle(), nullptr);
  EXPECT_EQ(GetClipRgn(c.Handle(), probe), 0);
  DeleteObject(r);
  DeleteObject(probe);
}

TEST(CanvasBlit, StretchAndMirrorAsGdiDoes) {
  TBitmap src(3, 1, pf24bit);
  src.SetPixelColor(0, 0, clRed);
  src.SetPixelColor(1, 0, clLime);
  src.SetPixelColor(2, 0, clBlue);
  HDC s = src.Canvas().Handle();
  const struct {
    Integer x, w, sx, sw;
    const char* expect;
  } cases[] = {
      {0, 3, 0, 3, "RGB..."},    // 1:1
      {0, 6, 0, 3, "RRGGBB"},    // doubled
      {2, -3, 0, 3, "BGR..."},   // negative destination width covers x-2 .. x, mirrored
      {0, 3, 2, -3, "BGR..."},   // negative source width mirrors as well
      {5, -3, 2, -3, "...RGB"},  // both negative: not mirrored
      {1, 2, 0, 3, ".RG..."},    // shrunk: nearest pixel i * 3 / 2
      {0, 3, -1, 3, ".RG..."},   // source left of the bitmap: those destination pixels stay
      {4, 3, 0, 3, "....RG"},    // destination clipped at the right
      {-1, 3, 0, 3, "GB...."},   // and at the left
      {2, -3, -1, 3, "GR...."},  // mirrored with the source left of the bitmap
      {6, -3, 0, 3, "....BG"},   // mirrored and clipped at the right
      {1, -3, 2, -3, "GB...."},  // both negative and clipped at the left
  };
  for (const auto& c : cases) {
    TBitmap dst(6, 1, pf24bit);
    ASSERT_TRUE(StretchBlt(dst.Canvas().Handle(), c.x, 0, c.w, 1, s, c.sx, 0, c.sw, 1, SRCCOPY));
    EXPECT_EQ(RowText(dst, 0), c.expect) << c.x << "," << c.w << "," << c.sx << "," << c.sw;
  }
  // Vertical mirroring through StretchDraw of a bitmap into an upside-down rectangle.
  TBitmap col(1, 3, pf24bit);
  col.SetPixelColor(0, 0, clRed);
  col.SetPixelColor(0, 2, clBlue);
  TBitmap dst(1, 3, pf24bit);
  dst.Canvas().StretchDraw({0, 2, 1, -1}, &col);
  EXPECT_EQ(dst.GetPixelColor(0, 0), clBlue);
  EXPECT_EQ(dst.GetPixelColor(0, 2), clRed);
}

TEST(CanvasBlit, IndexedColumnStretchedAndMirroredDownwards) {
  TBitmap col(1, 2, pf8bit);
  col.SetColorTable({TRGBQuad{0, 0, 255, 0}, TRGBQuad{255, 0, 0, 0}});
  col.ScanLine(0)[0] = 0;
  col.ScanLine(1)[0] = 1;
  const struct {
    Integer y, h;
    TColor expect[5];
  } cases[] = {
      {0, 4, {clRed, clRed, clBlue, clBlue, clFuchsia}},
      {4, -4, {clFuchsia, clBlue, clBlue, clRed, clRed}},
      {-1, 3, {clRed, clBlue, clFuchsia, clFuchsia, clFuchsia}},
  };
  for (const auto& c : cases) {
    TBitmap dst(1, 5, pf24bit);
    Fill(dst, clFuchsia);
    ASSERT_TRUE(
        StretchBlt(dst.Canvas().Handle(), 0, c.y, 1, c.h, col.Canvas().Handle(), 0, 0, 1, 2, SRCCOPY));
    for (Integer y = 0; y < 5; ++y)
      EXPECT_EQ(dst.GetPixelColor(0, y), c.expect[y]) << c.y << "," << c.h << " row " << y;
  }
}

TEST(CanvasBlit, OverlappingCopyWithinOneBitmap) {
  TBitmap b(5, 1, pf24bit);
  b.SetPixelColor(0, 0, clRed);
  b.SetPixelColor(1, 0, clLime);
  b.SetPixelColor(2, 0, clBlue);
  BitBlt(b.Canvas().Handle(), 1, 0, 4, 1, b.Canvas().Handle(), 0, 0, SRCCOPY);
  EXPECT_EQ(RowText(b, 0), "RRGB.");
}

TEST(CanvasBlit, StretchDIBitsReadsBottomUpRowsFromTheBottom) {
  // A 2 x 3 bottom-up 8-bit DIB: stored rows are image rows 2, 1, 0.
  struct {
    BITMAPINFOHEADER h;
    TRGBQuad colors[3];
  } info{};
  info.h.biWidth = 2;
  info.h.biHeight = 3;
  info.h.biBitCount = 8;
  info.h.biClrUsed = 3;
  info.colors[1] = {0, 0, 255, 0};                             // red
  info.colors[2] = {255, 0, 0, 0};                             // blue
  const Byte bits[12] = {2, 2, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0};  // bottom row blue, top row red
  TBitmap dst(2, 3, pf24bit);
  // The top two image rows are source (0, 1) of extent 2 x 2.
  EXPECT_EQ(StretchDIBits(dst.Canvas().Handle(), 0, 0, 2, 2, 0, 1, 2, 2, bits,
                          reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, SRCCOPY),
            2);
  EXPECT_EQ(RowText(dst, 0), "RR");
  EXPECT_EQ(RowText(dst, 1), "..");
  EXPECT_EQ(RowText(dst, 2), "..");
  // A top-down DIB of the same rows counts from the top.
  info.h.biHeight = -3;
  StretchDIBits(dst.Canvas().Handle(), 0, 2, 2, 1, 0, 0, 2, 1, bits,
                reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, SRCCOPY);
  EXPECT_EQ(RowText(dst, 2), "BB");
}

TEST(CanvasBlit, KeyColourAlphaAndMonochromeRules) {
  TBitmap src(2, 1, pf24bit), dst(2, 1, pf24bit);
  src.SetPixelColor(0, 0, clFuchsia);
  src.SetPixelColor(1, 0, clRed);
  Fill(dst, clBlue);
  TransparentBlt(dst.Canvas().Handle(), 0, 0, 2, 1, src.Canvas().Handle(), 0, 0, 2, 1, clFuchsia);
  EXPECT_EQ(RowText(dst, 0), "BR");

  // A Transparent bitmap draws with its transparent colour left out (bottom-left pixel by default).
  Fill(dst, clBlue);
  src.SetTransparent(true);
  dst.Canvas().Draw(0, 0, &src);
  EXPECT_EQ(RowText(dst, 0), "BR");
  src.SetTransparent(false);

  // Premultiplied alpha: half-covered red over blue.
  TBitmap argb(1, 1, pf32bit);
  argb.ScanLine(0)[2] = 128;  // red, premultiplied by 128
  argb.ScanLine(0)[3] = 128;
  Fill(dst, clBlue);
  BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  AlphaBlend(dst.Canvas().Handle(), 0, 0, 1, 1, argb.Canvas().Handle(), 0, 0, 1, 1, bf);
  EXPECT_EQ(dst.GetPixelColor(0, 0), RGB(128, 0, 127));

  // Colour into a monochrome device bitmap: the source background colour becomes white, the rest black;
  // back onto colour, 0 takes the text colour and 1 the background colour.
  TBitmap mask(2, 1, pf1bit);
  mask.SetHandleType(bmDDB);
  SetBkColor(src.Canvas().Handle(), clFuchsia);
  BitBlt(mask.Canvas().Handle(), 0, 0, 2, 1, src.Canvas().Handle(), 0, 0, SRCCOPY);
  EXPECT_EQ(RowText(mask, 0), "W.");
  Fill(dst, clBlue);
  SetTextColor(dst.Canvas().Handle(), clRed);
  SetBkColor(dst.Canvas().Handle(), clLime);
  BitBlt(dst.Canvas().Handle(), 0, 0, 2, 1, mask.Canvas().Handle(), 0, 0, SRCCOPY);
  EXPECT_EQ(RowText(dst, 0), "GR");

  // MaskBlt: mask 1 keeps the destination, 0 takes the source.
  Fill(dst, clBlue);
  MaskBlt(dst.Canvas().Handle(), 0, 0, 2, 1, src.Canvas().Handle(), 0, 0, &mask, 0, 0,
          MAKEROP4(0x00AA0029, SRCCOPY));
  EXPECT_EQ(RowText(dst, 0), "BR");
}

// Copies into 24- and 32-bit rows, straight, stretched and mirrored, from every source layout: each
// pixel is the source pixel's colour as its format reads (an index beyond the table is black), pixels
// outside the copy stay, and the fourth byte of a 32-bit pixel is 0 unless it came from 32-bit source.
TEST(CanvasBlit, CopiesIntoTrueColourKeepTheSourceColours) {
  const TPixelFormat sources[] = {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit};
  const struct { Integer x, w, sx, sw; } spans[] = {{0, 7, 0, 7}, {1, 14, 0, 7}, {8, -7, 0, 7}, {2, 3, 1, 6}};
  for (TPixelFormat sf : sources) {
    TBitmap src(7, 2, sf);
    if (sf == pf1bit || sf == pf4bit || sf == pf8bit)
      src.SetColorTable({TRGBQuad{10, 20, 30, 0}, TRGBQuad{200, 100, 50, 0}, TRGBQuad{1, 2, 3, 0}});
    for (Integer y = 0; y < 2; ++y)
      for (Integer x = 0; x < 7; ++x) {
        Byte* row = src.ScanLine(y);
        const Byte v = static_cast<Byte>(x * 37 + y * 101);
        switch (sf) {
          case pf1bit:
            if ((x + y) & 1) row[x >> 3] |= static_cast<Byte>(0x80 >> (x & 7));
            break;
          case pf4bit:
            row[x >> 1] |= static_cast<Byte>((x & 1) ? (x + y) % 4 : ((x + y) % 4) << 4);
            break;
          case pf8bit:
            row[x] = static_cast<Byte>((x + y) % 5);  // 3 and 4 lie beyond the table
            break;
          default:
            for (int k = 0; k < PixelFormatBits(sf) / 8; ++k)
              row[x * PixelFormatBits(sf) / 8 + k] = v + k * 50;
        }
      }
    for (TPixelFormat df : {pf24bit, pf32bit})
      for (const auto& c : spans) {
        TBitmap dst(16, 2, df);
        Fill(dst, clFuchsia);
        ASSERT_TRUE(StretchBlt(dst.Canvas().Handle(), c.x, 0, c.w, 2, src.Canvas().Handle(), c.sx, 0, c.sw, 2,
                               SRCCOPY));
        const Integer lo = c.w < 0 ? c.x + c.w + 1 : c.x, n = c.w < 0 ? -c.w : c.w;
        for (Integer y = 0; y < 2; ++y)
          for (Integer x = 0; x < 16; ++x) {
            TColor want = clFuchsia;
            if (x >= lo && x < lo + n) {
              const Integer k = c.w < 0 ? n - 1 - (x - lo) : x - lo;
              want = src.GetPixelColor(c.sx + k * c.sw / n, y);
            }
            EXPECT_EQ(dst.GetPixelColor(x, y), want) << "source " << sf << " dest " << df << " span " << c.x
                                                     << "," << c.w << " at " << x << "," << y;
            if (df == pf32bit && sf != pf32bit && x >= lo && x < lo + n) {
              EXPECT_EQ(dst.ScanLine(y)[4 * x + 3], 0);
            }
          }
      }
  }
}

TEST(CanvasBlit, IndexedTargetsGetTheNearestEntry) {
  TBitmap src(2, 1, pf24bit), dst(2, 1, pf8bit);  // halftone table
  src.SetPixelColor(0, 0, RGB(50, 100, 160));
  src.SetPixelColor(1, 0, clWhite);
  dst.Canvas().Draw(0, 0, &src);
  EXPECT_EQ(dst.GetPixelColor(0, 0), RGB(51, 102, 153));
  EXPECT_EQ(dst.GetPixelColor(1, 0), clWhite);
  // Back to 24 bits through the colour table.
  TBitmap out(2, 1, pf24bit);
  out.Canvas().Draw(0, 0, &dst);
  EXPECT_EQ(out.GetPixelColor(0, 0), RGB(51, 102, 153));
}

TEST(CanvasText, JapaneseFontDrawsInsideItsCell) {
  EXPECT_TRUE(QFontDatabase::families().contains("IPAPGothic"));
  TBitmap b(200, 40, pf24bit);
  TCanvas& c = b.Canvas();
  Fill(b, clWhite);
  c.Font().Height = -16;
  c.Font().Color = clBlack;
  c.Brush().Style = bsClear;
  const std::string text = "この画像は開けません。";
  const Integer w = c.TextWidth(text), h = c.TextHeight(text);
  EXPECT_GT(w, 100);
  EXPECT_GE(h, 16);
  c.TextOut(10, 5, text);
  EXPECT_EQ(c.PenPos, Point(10 + w, 5));
  int dark = 0, outside = 0;
  for (Integer y = 0; y < b.Height(); ++y)
    for (Integer x = 0; x < b.Width(); ++x)
      if (b.GetPixelColor(x, y) != clWhite) {
        ++dark;
        if (x < 10 || x >= 10 + w || y < 5 || y >= 5 + h) ++outside;
      }
  EXPECT_GT(dark, 100);
  EXPECT_EQ(outside, 0);

  // An opaque brush fills the cell; the clip box cuts the text.
  Fill(b, clWhite);
  c.Brush().Style = bsSolid;
  c.Brush().Color = clRed;
  c.IntersectClipRect({0, 0, 50, 40});
  c.TextOut(10, 5, text);
  EXPECT_EQ(b.GetPixelColor(11, 6), clRed);
  for (Integer y = 0; y < b.Height(); ++y)
    for (Integer x = 50; x < b.Width(); ++x) ASSERT_EQ(b.GetPixelColor(x, y), clWhite) << x << "," << y;
  // Indexed targets keep their format.
  TBitmap idx(60, 20, pf8bit);
  idx.Canvas().Font().Color = clWhite;
  idx.Canvas().Brush().Style = bsClear;
  idx.Canvas().TextOut(0, 0, "ABC");
  EXPECT_EQ(idx.PixelFormat(), pf8bit);
  int lit = 0;
  for (Integer y = 0; y < 20; ++y)
    for (Integer x = 0; x < 60; ++x) lit += idx.GetPixelColor(x, y) == clWhite;
  EXPECT_GT(lit, 10);
}
