// Device-context state calls and rectangular regions over TCanvas.
#include "platform/graphics/Gdi.h"

#include <algorithm>

#include "platform/graphics/Canvas.h"

// The caller owns the returned region and frees it with DeleteObject. Selecting it into a DC hands
// over its rectangle, not the object.
HRGN CreateRectRgn(Integer left, Integer top, Integer right, Integer bottom) {
  auto* r = new TRegionObject;
  // Corners may come in either order: (10, 5, 2, 8) is stored as left 2, top 5, right 10, bottom
  // 8.
  r->rect = {std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
  return r;
}

void DeleteObject(HRGN region) { delete region; }

namespace {
int Kind(const TRect& r) { return r.IsEmpty() ? NULLREGION : SIMPLEREGION; }
}  // namespace

// dest is written only at the end, so it may be the same region as a or b, and it keeps its old
// rectangle when ERROR_REGION is returned.
int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode) {
  if (!dest || !a) return ERROR_REGION;
  TRect r;
  switch (mode) {
    case RGN_COPY:
      r = a->rect;
      break;
    case RGN_AND:
      if (!b) return ERROR_REGION;
      IntersectRect(r, a->rect, b->rect);
      break;
    default:
      if (!b) return ERROR_REGION;
      // An empty operand is left out of the bounding box. Otherwise 0, 0, 0, 0 joined with 50, 50,
      // 60, 60 would grow to 0, 0, 60, 60.
      if (a->rect.IsEmpty())
        r = b->rect;
      else if (b->rect.IsEmpty())
        r = a->rect;
      else
        r = {std::min(a->rect.Left, b->rect.Left), std::min(a->rect.Top, b->rect.Top),
             std::max(a->rect.Right, b->rect.Right), std::max(a->rect.Bottom, b->rect.Bottom)};
      break;
  }
  dest->rect = r;
  return Kind(r);
}

int OffsetRgn(HRGN region, Integer dx, Integer dy) {
  if (!region) return ERROR_REGION;
  TRect& r = region->rect;
  r = {r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy};
  return Kind(r);
}

int SaveDC(HDC dc) { return dc ? dc->SaveDC() : 0; }

BOOL RestoreDC(HDC dc, int saved) { return dc && dc->RestoreDC(saved); }

BOOL SetWindowOrgEx(HDC dc, Integer x, Integer y, TPoint* old) {
  if (!dc) return 0;
  // Read before the new origin is set, so the caller can put the old one back later.
  if (old) *old = dc->WindowOrg();
  dc->SetWindowOrg(x, y);
  return 1;
}

BOOL GetWindowOrgEx(HDC dc, TPoint* out) {
  if (!dc || !out) return 0;
  *out = dc->WindowOrg();
  return 1;
}

int SetStretchBltMode(HDC dc, int mode) { return dc ? dc->SetStretchBltMode(mode) : 0; }

int GetStretchBltMode(HDC dc) { return dc ? dc->StretchBltMode() : 0; }

COLORREF SetTextColor(HDC dc, COLORREF color) {
  if (!dc) return CLR_INVALID;
  const COLORREF old = dc->TextColor();
  dc->SetTextColor(color);
  return old;
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
  if (!dc) return CLR_INVALID;
  const COLORREF old = dc->BkColor();
  dc->SetBkColor(color);
  return old;
}

int SetBkMode(HDC dc, int mode) {
  // 0 is not a valid mode, so it marks a refused call, which leaves the DC unchanged.
  if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  const int old = dc->BkMode();
  dc->SetBkMode(mode);
  return old;
}

int SetROP2(HDC dc, int mode) {
  if (!dc || mode < R2_BLACK || mode > R2_WHITE) return 0;
  const int old = dc->Rop2();
  dc->SetRop2(mode);
  return old;
}

int GetClipBox(HDC dc, TRect* out) {
  if (!dc || !out) return ERROR_REGION;
  *out = dc->ClipRect();
  return Kind(*out);
}

int IntersectClipRect(HDC dc, Integer left, Integer top, Integer right, Integer bottom) {
  if (!dc) return ERROR_REGION;
  dc->IntersectClipRect({left, top, right, bottom});
  // The kind describes the device clip box after the change, not the rectangle passed in.
  return Kind(dc->DeviceClipBox());
}

int SelectClipRgn(HDC dc, HRGN region) {
  if (!dc) return ERROR_REGION;
  dc->SelectClipRect(region ? &region->rect : nullptr);
  return Kind(dc->DeviceClipBox());
}

int ExtSelectClipRgn(HDC dc, HRGN region, int mode) {
  if (!dc) return ERROR_REGION;
  if (mode == RGN_COPY || !region) {
    // A null region is accepted with RGN_COPY alone, where it removes the clip.
    if (!region && mode != RGN_COPY) return ERROR_REGION;
    return SelectClipRgn(dc, region);
  }
  if (mode != RGN_AND) return ERROR_REGION;
  if (dc->HasClipRect()) {
    TRect r;
    IntersectRect(r, dc->DeviceClipRect(), region->rect);
    // Disjoint rectangles leave r empty, and it is still selected as the clip; nullptr here would
    // lift clipping instead.
    dc->SelectClipRect(&r);
  } else {
    // With no clip rectangle set there is nothing to intersect, so the region becomes the clip
    // itself.
    dc->SelectClipRect(&region->rect);
  }
  return Kind(dc->DeviceClipBox());
}

int GetClipRgn(HDC dc, HRGN region) {
  if (!dc || !region) return -1;
  // region keeps its old rectangle when there is no clip to copy.
  if (!dc->HasClipRect()) return 0;
  region->rect = dc->DeviceClipRect();
  return 1;
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL) {
  // The stock palette stands in as the previous one, so a caller that tests the result or selects
  // it back has a non-null handle.
  return dc && palette ? StockDefaultPalette() : nullptr;
}

UINT RealizePalette(HDC) { return 0; }

int GetDeviceCaps(HDC, int index) {
  switch (index) {
    case BITSPIXEL:
      return 32;
    case PLANES:
      return 1;
    case LOGPIXELSX:
    case LOGPIXELSY:
      return 96;
    default:
      return 0;
  }
}

COLORREF GetPixel(HDC dc, Integer x, Integer y) {
  if (!dc) return CLR_INVALID;
  const TColor c = dc->GetPixel(x, y);
  return c < 0 ? CLR_INVALID : static_cast<COLORREF>(c);
}

COLORREF SetPixel(HDC dc, Integer x, Integer y, COLORREF color) {
  if (!dc) return CLR_INVALID;
  const TPoint o = dc->WindowOrg();
  // The clip box is in device coordinates, so the window origin is subtracted first: with origin
  // (10, 20), logical (15, 25) is tested as (5, 5).
  if (!dc->DeviceClipBox().Contains({x - o.X, y - o.Y})) return CLR_INVALID;
  // Dropping the top byte keeps the TColor a plain 24-bit value that is never negative.
  dc->SetPixel(x, y, static_cast<TColor>(color & 0xFFFFFF));
  // Read back from the canvas, so the caller gets the colour the pixel really holds, which may
  // differ from the one asked for.
  return static_cast<COLORREF>(dc->GetPixel(x, y));
}
