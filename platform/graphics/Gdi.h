#pragma once
// The GDI calls the system's code makes on device contexts, over our own canvas. A device context is a
// canvas (HDC = TCanvas*): a bitmap's canvas is its memory DC. Coordinates are logical; the window origin
// maps logical (ox, oy) to device (0, 0). Regions are rectangles, which is all the code ever makes.

#include <cstdint>

#include "platform/core/Types.h"
#include "platform/graphics/Palette.h"

class TCanvas;
class TBitmap;
using HDC = TCanvas*;
using UINT = std::uint32_t;
using LONG = std::int32_t;
using BOOL = int;

#pragma pack(push, 1)
struct BITMAPFILEHEADER {
  Word bfType = 0;
  DWORD bfSize = 0;
  Word bfReserved1 = 0, bfReserved2 = 0;
  DWORD bfOffBits = 0;
};
struct BITMAPCOREHEADER {
  DWORD bcSize = 12;
  Word bcWidth = 0, bcHeight = 0;
  Word bcPlanes = 1, bcBitCount = 0;
};
struct BITMAPINFOHEADER {
  DWORD biSize = 40;
  LONG biWidth = 0;
  LONG biHeight = 0;  // negative: the first stored row is the top row
  Word biPlanes = 1;
  Word biBitCount = 0;
  DWORD biCompression = 0;
  DWORD biSizeImage = 0;
  LONG biXPelsPerMeter = 0, biYPelsPerMeter = 0;
  DWORD biClrUsed = 0, biClrImportant = 0;
};
// The header and as many colour entries (or the three masks of BI_BITFIELDS) as follow it in memory.
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  TRGBQuad bmiColors[1];
};
struct BLENDFUNCTION {
  Byte BlendOp = 0;  // AC_SRC_OVER
  Byte BlendFlags = 0;
  Byte SourceConstantAlpha = 255;
  Byte AlphaFormat = 0;  // AC_SRC_ALPHA: the source has premultiplied per-pixel alpha
};
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14 && sizeof(BITMAPCOREHEADER) == 12 &&
              sizeof(BITMAPINFOHEADER) == 40);

constexpr DWORD BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3;
constexpr UINT DIB_RGB_COLORS = 0, DIB_PAL_COLORS = 1;
constexpr Byte AC_SRC_OVER = 0, AC_SRC_ALPHA = 1;

// Raster operations (ROP3: bits 16..23 are the truth table over pattern, source and destination).
constexpr DWORD SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, SRCAND = 0x008800C6, SRCINVERT = 0x00660046,
                SRCERASE = 0x00440328, NOTSRCCOPY = 0x00330008, NOTSRCERASE = 0x001100A6,
                MERGECOPY = 0x00C000CA, MERGEPAINT = 0x00BB0226, PATCOPY = 0x00F00021, PATPAINT = 0x00FB0A09,
                PATINVERT = 0x005A0049, DSTINVERT = 0x00550009, BLACKNESS = 0x00000042,
                WHITENESS = 0x00FF0062;
// MaskBlt's four-operand code: the foreground operation where the mask is 1, the background where it is 0.
constexpr DWORD MAKEROP4(DWORD fore, DWORD back) { return ((back << 8) & 0xFF000000u) | fore; }

// Stretch modes. COLORONCOLOR (and every other mode here) samples the nearest source pixel.
constexpr int BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4;
constexpr int STRETCH_DELETESCANS = COLORONCOLOR;
// Background modes.
constexpr int TRANSPARENT = 1, OPAQUE = 2;
// Binary raster operations of pens (SetROP2).
constexpr int R2_BLACK = 1, R2_NOTMERGEPEN = 2, R2_MASKNOTPEN = 3, R2_NOTCOPYPEN = 4, R2_MASKPENNOT = 5,
              R2_NOT = 6, R2_XORPEN = 7, R2_NOTMASKPEN = 8, R2_MASKPEN = 9, R2_NOTXORPEN = 10, R2_NOP = 11,
              R2_MERGENOTPEN = 12, R2_COPYPEN = 13, R2_MERGEPENNOT = 14, R2_MERGEPEN = 15, R2_WHITE = 16;

// A rectangular region (device coordinates of the DC it is selected into).
struct TRegionObject {
  TRect rect;
};
using HRGN = TRegionObject*;
constexpr int ERROR_REGION = 0, NULLREGION = 1, SIMPLEREGION = 2;
constexpr int RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5;

HRGN CreateRectRgn(Integer left, Integer top, Integer right, Integer bottom);
void DeleteObject(HRGN region);
// RGN_COPY takes a; RGN_AND intersects; the other modes give the bounding box of the rectangles.
int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode);
int OffsetRgn(HRGN region, Integer dx, Integer dy);

// Device context state.
int SaveDC(HDC dc);                 // the new save level, 0 on failure
BOOL RestoreDC(HDC dc, int saved);  // saved < 0: relative to the current level (-1 = the last save)
BOOL SetWindowOrgEx(HDC dc, Integer x, Integer y, TPoint* old);
BOOL GetWindowOrgEx(HDC dc, TPoint* out);
int SetStretchBltMode(HDC dc, int mode);  // the previous mode, 0 on failure
int GetStretchBltMode(HDC dc);
COLORREF SetTextColor(HDC dc, COLORREF color);  // previous value
COLORREF SetBkColor(HDC dc, COLORREF color);
int SetBkMode(HDC dc, int mode);
int SetROP2(HDC dc, int mode);
// Clipping: GetClipBox gives the box in logical coordinates; IntersectClipRect takes logical ones.
int GetClipBox(HDC dc, TRect* out);
int IntersectClipRect(HDC dc, Integer left, Integer top, Integer right, Integer bottom);
int SelectClipRgn(HDC dc, HRGN region);  // nullptr removes the clip region
int ExtSelectClipRgn(HDC dc, HRGN region, int mode);
int GetClipRgn(HDC dc, HRGN region);  // 1 with a clip region (copied into region), 0 without, -1 on error
// Palettes: our bitmaps carry their colours, so selecting a palette changes nothing; kept for callers.
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground);
UINT RealizePalette(HDC dc);
// Bits per pixel of the screen the system draws on (BITSPIXEL) and planes.
constexpr int BITSPIXEL = 12, PLANES = 14, LOGPIXELSX = 88, LOGPIXELSY = 90;
int GetDeviceCaps(HDC dc, int index);

// Blits. Extents may be negative: a negative width covers x + width + 1 .. x and mirrors the picture
// when the signs of source and destination differ. Destination pixels are clipped to the DC's clip box
// and the bitmap; destination pixels whose source pixel lies outside the source bitmap are left alone.
BOOL BitBlt(HDC dest, Integer x, Integer y, Integer width, Integer height, HDC src, Integer srcX,
            Integer srcY, DWORD rop);
BOOL StretchBlt(HDC dest, Integer x, Integer y, Integer width, Integer height, HDC src, Integer srcX,
                Integer srcY, Integer srcWidth, Integer srcHeight, DWORD rop);
BOOL PatBlt(HDC dest, Integer x, Integer y, Integer width, Integer height, DWORD rop);
// Source rectangle in DIB coordinates: for a bottom-up DIB srcY counts rows from the bottom. The bits
// must hold |biHeight| rows of the DIB's row size; returns the number of rows drawn, 0 on failure.
int StretchDIBits(HDC dest, Integer x, Integer y, Integer width, Integer height, Integer srcX, Integer srcY,
                  Integer srcWidth, Integer srcHeight, const void* bits, const BITMAPINFO* info, UINT usage,
                  DWORD rop);
// Copies source pixels whose colour is not key (stretched as StretchBlt).
BOOL TransparentBlt(HDC dest, Integer x, Integer y, Integer width, Integer height, HDC src, Integer srcX,
                    Integer srcY, Integer srcWidth, Integer srcHeight, COLORREF key);
// Source over destination: with AC_SRC_ALPHA the source is 32-bit premultiplied (alpha in the 4th byte):
// d = s * k + d * (1 - a * k), k = SourceConstantAlpha / 255, rounded to nearest.
BOOL AlphaBlend(HDC dest, Integer x, Integer y, Integer width, Integer height, HDC src, Integer srcX,
                Integer srcY, Integer srcWidth, Integer srcHeight, BLENDFUNCTION blend);
// Per pixel: mask bit 1 applies the foreground ROP3 of rop, 0 the background one (MAKEROP4).
BOOL MaskBlt(HDC dest, Integer x, Integer y, Integer width, Integer height, HDC src, Integer srcX,
             Integer srcY, TBitmap* mask, Integer maskX, Integer maskY, DWORD rop);
COLORREF GetPixel(HDC dc, Integer x, Integer y);  // CLR_INVALID outside the clip box
COLORREF SetPixel(HDC dc, Integer x, Integer y, COLORREF color);

// The result of a ROP3 code on one pixel value (any width; each bit independently).
inline DWORD ApplyRop3(Byte rop, DWORD p, DWORD s, DWORD d) {
  DWORD r = 0;
  for (int i = 0; i < 8; ++i)
    if ((rop >> i) & 1) r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  return r;
}
// The result of a ROP2 code (R2_BLACK .. R2_WHITE) on one pixel value.
inline DWORD ApplyRop2(int rop2, DWORD p, DWORD d) {
  const int t = (rop2 - 1) & 15;
  DWORD r = 0;
  for (int i = 0; i < 4; ++i)
    if ((t >> i) & 1) r |= ((i & 2) ? p : ~p) & ((i & 1) ? d : ~d);
  return r;
}
