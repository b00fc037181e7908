/*
 * Holds geometry as half-open integer rectangles and colour in two byte orders. A TColor keeps red
 * in its low byte, while TRGBQuad and TRGBTriple store blue first, so code moving between them has
 * to swap channels. The rectangle helpers build from edges or from an origin and a size, and
 * IntersectRect relies on the emptiness test for its result.
 */
#pragma once
// Plain records shared by every layer: points, rectangles, colours and palette entries.

#include <algorithm>
#include <cstdint>

#include "platform/core/Pascal.h"

struct TPoint {
  Integer X = 0, Y = 0;
  constexpr TPoint() = default;
  constexpr TPoint(Integer x, Integer y) : X(x), Y(y) {}
  friend constexpr bool operator==(const TPoint&, const TPoint&) = default;
};

struct TSize {
  Integer cx = 0, cy = 0;
  friend constexpr bool operator==(const TSize&, const TSize&) = default;
};

// Right and Bottom are exclusive, as GDI rectangles are.
struct TRect {
  Integer Left = 0, Top = 0, Right = 0, Bottom = 0;
  constexpr TRect() = default;
  constexpr TRect(Integer l, Integer t, Integer r, Integer b) : Left(l), Top(t), Right(r), Bottom(b) {}
  // Negative when the edges are inverted; nothing here normalises them, so test IsEmpty before
  // using the width as a count.
  constexpr Integer Width() const { return Right - Left; }
  constexpr Integer Height() const { return Bottom - Top; }
  constexpr TPoint TopLeft() const { return {Left, Top}; }
  constexpr TPoint BottomRight() const { return {Right, Bottom}; }
  // Inverted rectangles count as empty too, which lets IntersectRect test an overlap without
  // checking each axis first.
  constexpr bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  // For Rect(0, 0, 10, 10) the point (9, 9) is inside and (10, 9) is not, so adjoining rectangles
  // never share a point.
  constexpr bool Contains(TPoint p) const { return p.X >= Left && p.X < Right && p.Y >= Top && p.Y < Bottom; }
  friend constexpr bool operator==(const TRect&, const TRect&) = default;
};

constexpr TRect Rect(Integer l, Integer t, Integer r, Integer b) { return {l, t, r, b}; }
// Takes a size, not edges: Bounds(10, 20, 30, 40) has Right 40 and Bottom 60.
constexpr TRect Bounds(Integer l, Integer t, Integer w, Integer h) { return {l, t, l + w, t + h}; }
constexpr TPoint Point(Integer x, Integer y) { return {x, y}; }

// Empty intersections give false and an all-zero rectangle, as IntersectRect does.
inline bool IntersectRect(TRect& out, const TRect& a, const TRect& b) {
  // Built in a local, so out may be the same object as a or b. Spans 0..10 and 10..20 only touch:
  // both edges become 10, which is empty.
  TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
          std::min(a.Bottom, b.Bottom)};
  if (r.IsEmpty()) {
    out = {};
    return false;
  }
  out = r;
  return true;
}

// 0x00BBGGRR; negative values are system colours (0x80000000 | index).
using TColor = Integer;
using COLORREF = DWORD;

// RGB(0x12, 0x34, 0x56) gives 0x563412. Widening to DWORD first keeps the shifts unsigned.
constexpr TColor RGB(Byte r, Byte g, Byte b) {
  return static_cast<TColor>(static_cast<DWORD>(r) | (static_cast<DWORD>(g) << 8) |
                             (static_cast<DWORD>(b) << 16));
}
// The getters ignore the top byte, so flag bits there do no harm, but a system colour must go
// through ColorToRGB first.
constexpr Byte GetRValue(DWORD c) { return static_cast<Byte>(c & 0xFF); }
constexpr Byte GetGValue(DWORD c) { return static_cast<Byte>((c >> 8) & 0xFF); }
constexpr Byte GetBValue(DWORD c) { return static_cast<Byte>((c >> 16) & 0xFF); }

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
// Positive, so a test for negative values does not take it for a system colour.
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

constexpr TColor clSystemColor = static_cast<TColor>(0x80000000u);
constexpr TColor clBtnFace = static_cast<TColor>(0x80000000u | 15);
constexpr TColor clWindow = static_cast<TColor>(0x80000000u | 5);
constexpr TColor clWindowText = static_cast<TColor>(0x80000000u | 8);
constexpr TColor clHighlight = static_cast<TColor>(0x80000000u | 13);
constexpr TColor clHighlightText = static_cast<TColor>(0x80000000u | 14);
constexpr TColor clBtnText = static_cast<TColor>(0x80000000u | 18);

// Resolves system colours to RGB (the values come from the system metrics stand-in).
TColor ColorToRGB(TColor c);

#pragma pack(push, 1)
// Blue comes first, as in the colour table of a DIB.
struct TRGBQuad {
  Byte rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
  friend constexpr bool operator==(const TRGBQuad&, const TRGBQuad&) = default;
};
struct TRGBTriple {
  Byte rgbtBlue = 0, rgbtGreen = 0, rgbtRed = 0;
  friend constexpr bool operator==(const TRGBTriple&, const TRGBTriple&) = default;
};
// Red comes first here, so an entry cannot be copied bytewise into a TRGBQuad.
struct TPaletteEntry {
  Byte peRed = 0, peGreen = 0, peBlue = 0, peFlags = 0;
  friend constexpr bool operator==(const TPaletteEntry&, const TPaletteEntry&) = default;
};
#pragma pack(pop)
// Stops the build if padding creeps in, since arrays of these records must match their packed byte
// layout.
static_assert(sizeof(TRGBQuad) == 4 && sizeof(TRGBTriple) == 3 && sizeof(TPaletteEntry) == 4);
