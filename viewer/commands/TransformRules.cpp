/*
 * Changes 24-bit pictures in place: colour operations, mirroring, rotation and a numbered grid.
 * RowsOf turns a plain or a big bitmap into a table of row pointers, so the same row functions
 * serve both. A pixel is three bytes in the order blue, green, red, and widths count pixels, not
 * bytes. Operations that treat each channel by itself fill 256-entry tables and run them through
 * TablesOnRows; the others walk the pixels directly. The area flips and the grid take the bitmap
 * itself instead of rows.
 */
#include <algorithm>
#include <cstring>

#include "common/PixelKernels.h"
#include "imaging/BigBitmap/BigBitmap.h"
#include "imaging/HSVLibrary/HSVLibrary.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Gdi.h"
#include "viewer/commands/Transforms.h"

// The pointers are borrowed: they hold only while the bitmap lives and keeps its pixel memory. A
// bitmap without height gives an empty table, which the loops over rows pass over.
std::vector<Byte*> RowsOf(TBitmap& bitmap) {
  std::vector<Byte*> rows(static_cast<size_t>(std::max(bitmap.GetHeight(), 0)));
  for (Integer y = 0; y < bitmap.GetHeight(); ++y) rows[static_cast<size_t>(y)] = bitmap.ScanLine(y);
  return rows;
}

std::vector<Byte*> RowsOf(TBigBitmap& bitmap) {
  std::vector<Byte*> rows(static_cast<size_t>(std::max(bitmap.GetHeight(), 0)));
  for (Integer y = 0; y < bitmap.GetHeight(); ++y) rows[static_cast<size_t>(y)] = bitmap.GetScanline(y);
  return rows;
}

namespace {
// The tables come in byte order, blue first, while the I1 to I3 parameters start with red.
void TablesOnRows(const std::vector<Byte*>& rows, Integer width, const kernel::TByteTable& tb,
                  const kernel::TByteTable& tg, const kernel::TByteTable& tr) {
  for (Byte* row : rows)
    for (Integer x = 0; x < width; ++x, row += 3) {
      row[0] = tb[row[0]];
      row[1] = tg[row[1]];
      row[2] = tr[row[2]];
    }
}
}  // namespace

// Each case fills just the tables it hands on. An unknown op, such as the -1 of
// PixelOperationOfCode, leaves the pixels as they are.
void PixelOperationOnRows(const std::vector<Byte*>& rows, Integer width, Integer op,
                          const TPixelOpParams& p) {
  kernel::TByteTable tb, tg, tr;
  switch (op) {
    case poGrey:
      for (Byte* row : rows)
        for (Integer x = 0; x < width; ++x, row += 3)
          row[0] = row[1] = row[2] = kernel::Grey(row[2], row[1], row[0]);
      return;
    case poInvert:
      for (int c = 0; c < 256; ++c) tb[c] = static_cast<Byte>(255 - c);
      TablesOnRows(rows, width, tb, tb, tb);
      return;
    case poBrightnessContrast:
      kernel::BrightnessContrastTable(p.P1, p.P2, tb);
      TablesOnRows(rows, width, tb, tb, tb);
      return;
    case poGamma:
      kernel::GammaTable(p.P1, tb);
      TablesOnRows(rows, width, tb, tb, tb);
      return;
    case poColorBalance:
      // I1 is the red offset, I2 green and I3 blue.
      kernel::OffsetTable(p.I1, tr);
      kernel::OffsetTable(p.I2, tg);
      kernel::OffsetTable(p.I3, tb);
      TablesOnRows(rows, width, tb, tg, tr);
      return;
    case poHsv:
      for (Byte* row : rows)
        for (Integer x = 0; x < width; ++x, row += 3) {
          double h = 0, s = 0, v = 0;
          // No table can do this, since each new channel depends on all three old ones. The
          // conversion gets the channels as 0 to 1, and AdjustHsv writes the new bytes straight
          // back into the row.
          RGBtoHSV(row[2] / 255.0, row[1] / 255.0, row[0] / 255.0, h, s, v);
          kernel::AdjustHsv(h, s, v, p.P1, p.P2, p.P3, p.I1, p.I2, row[2], row[1], row[0]);
        }
      return;
    case poBlackToGrey:
      // Just pure black turns grey; a pixel of 0, 0, 1 stays.
      for (Byte* row : rows)
        for (Integer x = 0; x < width; ++x, row += 3)
          if (row[0] == 0 && row[1] == 0 && row[2] == 0) row[0] = row[1] = row[2] = 192;
      return;
    case poMirror:
      // Whole pixels are swapped, so the channel order survives. With width 5 the pairs are 0 and
      // 4, 1 and 3, and pixel 2 stays.
      for (Byte* row : rows)
        for (Integer i = 0, j = width - 1; i < j; ++i, --j)
          std::swap_ranges(row + i * 3, row + i * 3 + 3, row + j * 3);
      return;
    case poFlip: {
      const size_t bytes = static_cast<size_t>(std::max(width, 0)) * 3;
      // j is one past the lower row, so an empty table ends the loop at once without going below
      // zero. Four rows swap 0 with 3, then 1 with 2. The bytes are swapped, as swapping pointers
      // would change just the table.
      for (size_t i = 0, j = rows.size(); i + 1 < j; ++i, --j)
        std::swap_ranges(rows[i], rows[i] + bytes, rows[j - 1]);
      return;
    }
    default:
      return;
  }
}

// The operand is constant per channel, so each result depends on the old byte alone and a table is
// enough.
void RasterOperationOnRows(const std::vector<Byte*>& rows, Integer width, const TPixelOpParams& p) {
  kernel::TByteTable tb, tg, tr;
  kernel::RasterOperationTable(p.Rop, static_cast<Byte>(p.I1), tr);
  kernel::RasterOperationTable(p.Rop, static_cast<Byte>(p.I2), tg);
  kernel::RasterOperationTable(p.Rop, static_cast<Byte>(p.I3), tb);
  TablesOnRows(rows, width, tb, tg, tr);
}

// 90 turns clockwise, any other angle counterclockwise. In a source 3 wide and 2 high, the top
// left pixel goes to row 0, column 1 for 90, otherwise to row 2, column 0. The two tables must not
// share pixels.
void RotateRows(const std::vector<Byte*>& source, Integer width, const std::vector<Byte*>& dest,
                Integer angle) {
  const Integer h = static_cast<Integer>(source.size());
  // Just the number of rows is checked; the caller must provide rows as wide as the source is
  // high.
  if (static_cast<Integer>(dest.size()) != width) return;
  for (Integer y = 0; y < h; ++y) {
    const Byte* s = source[static_cast<size_t>(y)];
    for (Integer x = 0; x < width; ++x, s += 3) {
      Byte* d = angle == 90 ? dest[static_cast<size_t>(x)] + (h - 1 - y) * 3
                            : dest[static_cast<size_t>(width - 1 - x)] + y * 3;
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    }
  }
}

// The area is clipped first and then mirrored about the middle of what remains: x -2 with width 6
// swaps columns 0 and 3, then 1 and 2. Right and bottom are exclusive.
void FlipAreaHorizontal(TBitmap& bitmap, Integer x, Integer y, Integer width, Integer height) {
  const Integer left = std::max(x, 0), top = std::max(y, 0);
  const Integer right = std::min(x + width, bitmap.GetWidth()),
                bottom = std::min(y + height, bitmap.GetHeight());
  for (Integer r = top; r < bottom; ++r) {
    Byte* row = bitmap.ScanLine(r);
    for (Integer i = left, j = right - 1; i < j; ++i, --j)
      std::swap_ranges(row + i * 3, row + i * 3 + 3, row + j * 3);
  }
}

void FlipAreaVertical(TBitmap& bitmap, Integer x, Integer y, Integer width, Integer height) {
  const Integer left = std::max(x, 0), top = std::max(y, 0);
  const Integer right = std::min(x + width, bitmap.GetWidth()),
                bottom = std::min(y + height, bitmap.GetHeight());
  // A negative difference would become a huge byte count in size_t.
  if (left >= right) return;
  const size_t bytes = static_cast<size_t>(right - left) * 3;
  for (Integer i = top, j = bottom - 1; i < j; ++i, --j)
    std::swap_ranges(bitmap.ScanLine(i) + left * 3, bitmap.ScanLine(i) + left * 3 + bytes,
                     bitmap.ScanLine(j) + left * 3);
}

// Besides giving a default, this keeps the step of GridPositions above zero, without which its
// loop would not end.
Integer GridSpacing(Integer setting) { return setting >= 1 ? setting : 40; }

std::vector<Integer> GridPositions(Integer extent, Integer spacing) {
  std::vector<Integer> out;
  spacing = GridSpacing(spacing);
  // Extent 100 with spacing 40 gives 0, 40, 80. The 64-bit counter cannot wrap when the last step
  // passes the extent.
  for (Int64 p = 0; p < extent; p += spacing) out.push_back(static_cast<Integer>(p));
  return out;
}

// Builds two masks of the same grid and combines them with the image, so that the lines stay
// readable on light and dark pictures.
void DrawGridOnBitmap(TBitmap& bitmap, Integer spacing, bool withNumbers) {
  const Integer w = bitmap.GetWidth(), h = bitmap.GetHeight();
  if (w <= 0 || h <= 0) return;
  // A: white lines and numbers on black.
  TBitmap a(w, h, pf24bit);
  TCanvas& ca = a.Canvas();
  ca.Brush().Color = clBlack;
  ca.FillRect(Rect(0, 0, w, h));
  ca.Pen().Color = clWhite;
  ca.Font().Color = clWhite;
  // Set after the black fill, so that the numbers are drawn without a background box over the
  // lines.
  ca.Brush().Style = bsClear;
  for (Integer y : GridPositions(h, spacing)) {
    ca.MoveTo(0, y);
    ca.LineTo(w, y);
    if (withNumbers) ca.TextOut(2, y + 1, std::to_string(y));
  }
  for (Integer x : GridPositions(w, spacing)) {
    ca.MoveTo(x, 0);
    ca.LineTo(x, h);
    if (withNumbers) ca.TextOut(x + 2, 1, std::to_string(x));
  }
  // B: the same black on white.
  TBitmap b(w, h, pf24bit);
  b.Canvas().Brush().Color = clWhite;
  b.Canvas().FillRect(Rect(0, 0, w, h));
  // White XOR the first mask inverts it.
  BitBlt(b.Canvas().Handle(), 0, 0, w, h, ca.Handle(), 0, 0, SRCINVERT);
  // The shadow below and to the right, then the white on top.
  TCanvas& image = bitmap.Canvas();
  // AND with white keeps a pixel and with black clears it, so the shifted copies darken just the
  // shadow. OR then adds the white lines; done earlier, they would be cut by the shadow.
  BitBlt(image.Handle(), 1, 1, w, h, b.Canvas().Handle(), 0, 0, SRCAND);
  BitBlt(image.Handle(), 0, 1, w, h, b.Canvas().Handle(), 0, 0, SRCAND);
  BitBlt(image.Handle(), 0, 0, w, h, ca.Handle(), 0, 0, SRCPAINT);
}

// Draws straight onto the canvas in two passes instead of through masks of the full image size.
// Black goes first so that white covers it where they meet, and the caller's pen mode and brush
// style are put back at the end.
void DrawGridOnBigBitmap(TBigBitmap& bitmap, Integer spacing, bool withNumbers) {
  const Integer w = bitmap.GetWidth(), h = bitmap.GetHeight();
  if (w <= 0 || h <= 0) return;
  TBigBitmapCanvas& c = bitmap.Canvas();
  const TPenMode oldMode = c.Pen().Mode;
  const TBrushStyle oldStyle = c.Brush().Style;
  c.Pen().Mode = pmCopy;
  c.Brush().Style = bsClear;
  for (int pass = 0; pass < 2; ++pass) {
    const TColor colour = pass == 0 ? clBlack : clWhite;
    const Integer d = pass == 0 ? 1 : 0;  // the black pass lies one pixel lower and further right
    c.Pen().Color = colour;
    c.Font().Color = colour;
    for (Integer y : GridPositions(h, spacing)) {
      c.MoveTo(0, y + d);
      c.LineTo(w, y + d);
      if (withNumbers) c.TextOut(2 + d, y + 1 + d, std::to_string(y));
    }
    for (Integer x : GridPositions(w, spacing)) {
      c.MoveTo(x + d, 0);
      c.LineTo(x + d, h);
      if (withNumbers) c.TextOut(x + 2 + d, 1 + d, std::to_string(x));
    }
  }
  c.Pen().Mode = oldMode;
  c.Brush().Style = oldStyle;
}
