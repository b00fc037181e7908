#pragma once
// TCanvas: drawing on a TBitmap with GDI rules (LineTo leaves out the end point, FillRect fills
// [Left, Right) x [Top, Bottom), Rectangle outlines to Right-1/Bottom-1, COLORONCOLOR stretching is
// nearest neighbour).

#include <string>

#include "platform/graphics/Bitmap.h"

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TPenMode {
  pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot,
  pmMergeNotPen, pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor
};
enum TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };
enum TFontStyle { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = Integer;  // a set of TFontStyle bits

// Raster operation codes (ROP3) as CopyMode values.
using TCopyMode = DWORD;
constexpr TCopyMode cmBlackness = 0x00000042;
constexpr TCopyMode cmDstInvert = 0x00550009;
constexpr TCopyMode cmMergeCopy = 0x00C000CA;
constexpr TCopyMode cmMergePaint = 0x00BB0226;
constexpr TCopyMode cmNotSrcCopy = 0x00330008;
constexpr TCopyMode cmNotSrcErase = 0x001100A6;
constexpr TCopyMode cmPatCopy = 0x00F00021;
constexpr TCopyMode cmPatInvert = 0x005A0049;
constexpr TCopyMode cmPatPaint = 0x00FB0A09;
constexpr TCopyMode cmSrcAnd = 0x008800C6;
constexpr TCopyMode cmSrcCopy = 0x00CC0020;
constexpr TCopyMode cmSrcErase = 0x00440328;
constexpr TCopyMode cmSrcInvert = 0x00660046;
constexpr TCopyMode cmSrcPaint = 0x00EE0086;
constexpr TCopyMode cmWhiteness = 0x00FF0062;

class TPen {
 public:
  TColor Color = clBlack;
  Integer Width = 1;
  TPenStyle Style = psSolid;
  TPenMode Mode = pmCopy;
  void Assign(const TPen& other) { *this = other; }
};

class TBrush {
 public:
  TColor Color = clWhite;
  TBrushStyle Style = bsSolid;
  TBitmap* Bitmap = nullptr;  // pattern brush, not owned
  void Assign(const TBrush& other) { *this = other; }
};

class TFont {
 public:
  std::string Name = "IPAPGothic";
  Integer Height = -12;  // pixels at 96 ppi; negative = character height, as the class library has it
  TColor Color = clBlack;
  TFontStyles Style = 0;
  Integer Size() const { return MulDiv(Height < 0 ? -Height : Height, 72, 96); }
  void SetSize(Integer points) { Height = -MulDiv(points, 96, 72); }
  void Assign(const TFont& other) { *this = other; }
};

class TCanvas : public TPersistent {
 public:
  explicit TCanvas(TBitmap* target);
  TBitmap* Target() const { return target_; }

  TPen& Pen() { return pen_; }
  TBrush& Brush() { return brush_; }
  TFont& Font() { return font_; }
  TCopyMode CopyMode = cmSrcCopy;
  TPoint PenPos;

  void MoveTo(Integer x, Integer y);
  void LineTo(Integer x, Integer y);
  void Rectangle(Integer left, Integer top, Integer right, Integer bottom);
  void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
  void FillRect(const TRect& r);
  void FrameRect(const TRect& r);

  TColor GetPixel(Integer x, Integer y) const;
  void SetPixel(Integer x, Integer y, TColor color);

  void TextOut(Integer x, Integer y, const std::string& text);
  Integer TextWidth(const std::string& text);
  Integer TextHeight(const std::string& text);

  // Draws a graphic at its own size / stretched into r.
  void Draw(Integer x, Integer y, TGraphic* graphic);
  void StretchDraw(const TRect& r, TGraphic* graphic);
  // Copies srcRect of source into destRect (stretched, nearest neighbour) with CopyMode.
  void CopyRect(const TRect& destRect, TCanvas& source, const TRect& srcRect);

  // TBitmap::Draw lands here.
  void StretchDrawBitmap(const TRect& r, const TBitmap& bitmap);

  TRect ClipRect() const;

 private:
  TBitmap* target_;
  TPen pen_;
  TBrush brush_;
  TFont font_;
};

