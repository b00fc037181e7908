#pragma once
// TCanvas: drawing on a TBitmap with GDI rules. LineTo leaves out the end point; FillRect fills
// [Left, Right) x [Top, Bottom); Rectangle outlines to Right-1/Bottom-1 and fills inside with the
// brush, both through the pen mode; stretching samples the nearest pixel; CopyMode is any ROP3 code.
// The canvas is also the bitmap's device context (Handle()): window origin, clip box, SaveDC/RestoreDC,
// text and background colours and the stretch mode live here, and the free functions of Gdi.h act on it.

#include <mutex>
#include <string>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Gdi.h"

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TPenMode {
  pmBlack,
  pmWhite,
  pmNop,
  pmNot,
  pmCopy,
  pmNotCopy,
  pmMergePenNot,
  pmMaskPenNot,
  pmMergeNotPen,
  pmMaskNotPen,
  pmMerge,
  pmNotMerge,
  pmMask,
  pmNotMask,
  pmXor,
  pmNotXor
};
enum TBrushStyle {
  bsSolid,
  bsClear,
  bsHorizontal,
  bsVertical,
  bsFDiagonal,
  bsBDiagonal,
  bsCross,
  bsDiagCross
};
enum TFontStyle { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = Integer;  // a set of TFontStyle bits

// The ROP2 code of a pen mode.
int PenModeToRop2(TPenMode mode);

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
  Integer Height = -12;  // pixels at 96 ppi; negative = character height, positive = cell height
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
  HDC Handle() { return this; }

  TPen& Pen() { return pen_; }
  TBrush& Brush() { return brush_; }
  TFont& Font() { return font_; }
  const TPen& Pen() const { return pen_; }
  const TBrush& Brush() const { return brush_; }
  const TFont& Font() const { return font_; }
  TCopyMode CopyMode = cmSrcCopy;
  TPoint PenPos;
  Integer TextFlags = 0;  // ETO_ flags of TextOut; kept for callers, text is always clipped to the clip box

  void MoveTo(Integer x, Integer y);
  void LineTo(Integer x, Integer y);
  void Rectangle(Integer left, Integer top, Integer right, Integer bottom);
  void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
  void FillRect(const TRect& r);
  void FrameRect(const TRect& r);

  // Pixels[x, y] in logical coordinates; reads outside the clip box give CLR_INVALID (-1).
  TColor GetPixel(Integer x, Integer y) const;
  void SetPixel(Integer x, Integer y, TColor color);

  // Text from its top-left corner in the font; the cell is filled with the brush unless it is bsClear.
  void TextOut(Integer x, Integer y, const std::string& text);
  // The same, clipped to r as well.
  void TextRect(const TRect& r, Integer x, Integer y, const std::string& text);
  Integer TextWidth(const std::string& text);
  Integer TextHeight(const std::string& text);
  TSize TextExtent(const std::string& text);

  // Draws a graphic at its own size / stretched into r.
  void Draw(Integer x, Integer y, TGraphic* graphic);
  void StretchDraw(const TRect& r, TGraphic* graphic);
  // Copies srcRect of source into destRect (stretched, nearest neighbour) with CopyMode.
  void CopyRect(const TRect& destRect, TCanvas& source, const TRect& srcRect);

  // TBitmap::Draw lands here: StretchBlt with CopyMode, or a key-colour draw when the bitmap is
  // Transparent.
  void StretchDrawBitmap(const TRect& r, const TBitmap& bitmap);

  // The clip box in logical coordinates.
  TRect ClipRect() const;

  // Device-context state.
  TPoint WindowOrg() const { return state_.origin; }
  void SetWindowOrg(Integer x, Integer y) { state_.origin = {x, y}; }
  // The clip rectangle in device coordinates (nullptr removes it); IntersectClipRect takes logical ones.
  void SelectClipRect(const TRect* deviceRect);
  void IntersectClipRect(const TRect& logical);
  bool HasClipRect() const { return state_.hasClip; }
  TRect DeviceClipRect() const { return state_.clip; }
  // The area drawing may touch, in device coordinates (bitmap bounds and clip rectangle).
  TRect DeviceClipBox() const;
  Integer SaveDC();
  bool RestoreDC(Integer saved);
  int StretchBltMode() const { return state_.stretchMode; }
  int SetStretchBltMode(int mode);
  COLORREF TextColor() const { return state_.textColor; }
  COLORREF BkColor() const { return state_.bkColor; }
  int BkMode() const { return state_.bkMode; }
  void SetTextColor(COLORREF c) { state_.textColor = c & 0xFFFFFF; }
  void SetBkColor(COLORREF c) { state_.bkColor = c & 0xFFFFFF; }
  void SetBkMode(int mode) { state_.bkMode = mode; }
  int Rop2() const { return state_.rop2; }
  void SetRop2(int rop2) { state_.rop2 = rop2; }

  // Threads that paint on a shared canvas hold its lock.
  void Lock() { lock_.lock(); }
  void Unlock() { lock_.unlock(); }
  bool TryLock() { return lock_.try_lock(); }

  TNotifyEvent OnChange, OnChanging;
  void Changing();
  void Changed();

 private:
  struct State {
    TPoint origin;
    bool hasClip = false;
    TRect clip;  // device coordinates
    int stretchMode = BLACKONWHITE;
    COLORREF textColor = 0x000000, bkColor = 0xFFFFFF;
    int bkMode = OPAQUE;
    int rop2 = R2_COPYPEN;
  };
  // What the class library selects before a call: the pen mode, brush background and font colour.
  void SelectPen();
  void SelectBrush();
  void FillDevice(const TRect& deviceRect, int rop2);  // brush through a ROP2, clipped
  void TextOutClipped(Integer x, Integer y, const std::string& text, const TRect* clipLogical);

  TBitmap* target_;
  TPen pen_;
  TBrush brush_;
  TFont font_;
  State state_;
  std::vector<State> saved_;
  std::recursive_mutex lock_;
};

// The pattern colour of a brush at device pixel (x, y): solid colour, hatch lines over the DC's
// background colour, or the brush bitmap tiled from (0, 0).
DWORD BrushPatternColor(const TBrush& brush, COLORREF bkColor, Integer x, Integer y);
