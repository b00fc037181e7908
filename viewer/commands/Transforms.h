#pragma once
// The pixel work of the image transforms without a window: per-pixel operations, rotations and raster
// operations over the rows of a 24-bit image (blue, green, red), whichever holder the rows come from.

#include <string>
#include <vector>

#include "platform/core/Pascal.h"

class TBitmap;
class TBigBitmap;

// The parameters the dispatcher sets from a dialog's result right before an operation.
struct TPixelOpParams {
  double P1 = 0, P2 = 0, P3 = 0;
  Integer I1 = 0, I2 = 0, I3 = 0;
  DWORD Rop = 0x00CC0020;  // SRCCOPY
};

// Pixel operations by number: 1 grey, 2 invert, 3 brightness and contrast, 4 gamma, 5 colour balance,
// 7 hue/saturation/value, 9 black to grey, 10 mirror, 11 flip; any other number changes nothing.
enum TPixelOp {
  poGrey = 1,
  poInvert = 2,
  poBrightnessContrast = 3,
  poGamma = 4,
  poColorBalance = 5,
  poHsv = 7,
  poBlackToGrey = 9,
  poMirror = 10,
  poFlip = 11,
};

// The rows of an image, collected once: top row first.
std::vector<Byte*> RowsOf(TBitmap& bitmap);
std::vector<Byte*> RowsOf(TBigBitmap& bitmap);

void PixelOperationOnRows(const std::vector<Byte*>& rows, Integer width, Integer op, const TPixelOpParams& p);
// Every pixel combined with the colour RGB(I1, I2, I3) (low bytes) by the ROP3 code, a white pattern.
void RasterOperationOnRows(const std::vector<Byte*>& rows, Integer width, const TPixelOpParams& p);
// A W x H image into the H x W rows of dest: 90 turns clockwise ((x, y) -> (H - 1 - y, x)), 270
// counter-clockwise ((x, y) -> (y, W - 1 - x)).
void RotateRows(const std::vector<Byte*>& source, Integer width, const std::vector<Byte*>& dest,
                Integer angle);
// Mirror or flip the area (x, y, width, height) of a 24-bit bitmap, cut at its edges.
void FlipAreaHorizontal(TBitmap& bitmap, Integer x, Integer y, Integer width, Integer height);
void FlipAreaVertical(TBitmap& bitmap, Integer x, Integer y, Integer width, Integer height);

// The grid: line positions 0, s, 2s, ... below the extent. A spacing below 1 takes the default 40.
Integer GridSpacing(Integer setting);
std::vector<Integer> GridPositions(Integer extent, Integer spacing);
// Draws the grid onto a 24-bit bitmap: white lines and numbers, each with a black shadow below and to
// the right (numbers when withNumbers).
void DrawGridOnBitmap(TBitmap& bitmap, Integer spacing, bool withNumbers);
// The same on the big image: a black pass one pixel lower and further right, then a white pass.
void DrawGridOnBigBitmap(TBigBitmap& bitmap, Integer spacing, bool withNumbers);
