#pragma once
// The renderer's rules and pixel work without a window: which part of the image a zoomed view reads,
// through which filter, and how that part is drawn into the display buffer; the zoom steps, the scroll
// bar ranges and the zoom text.

#include <span>
#include <string>

#include "platform/core/Pascal.h"
#include "platform/core/Types.h"
#include "viewer/form/Ids.h"

class TBitmap;
class TBigBitmap;
namespace nstretchf {
struct TPixelPlane;
}

// A zoomed view as the renderer sees it.
struct TZoomedView {
  Integer ImageWidth = 0, ImageHeight = 0;
  Integer OriginX = 0, OriginY = 0;       // top-left of the view, image pixels
  Integer ViewWidth = 0, ViewHeight = 0;  // screen pixels
  Integer ZoomPercent = 100;
  double FitZoom = 0.0;
  bool HorzBarVisible = false, VertBarVisible = false;
  Integer ExtendMode = 1;  // "CgExtendMode": smoothing above 100 %
  bool Big = false;        // the big image: no edge pad, no fit zoom, the source never enlarged
};

// What one zoomed render does. The source rectangle lies in the image widened by the edge pad; pixels
// beyond the image read as the button face.
struct TRenderPlan {
  double Scale = 1.0;
  Integer SourceX = 0, SourceY = 0, SourceWidth = 0, SourceHeight = 0;
  Integer DestWidth = 0, DestHeight = 0;
  Integer Filter = 0;     // 0 nearest pixel, 1 resampled, 2 area average (big image: 1 and 2 resample)
  bool TwoSteps = false;  // at 1 % the resampler goes to twice the size first
  // An image narrower (lower) than the view: the view starts at its edge and shrinks to it.
  bool OriginXReset = false, OriginYReset = false;
  Integer ViewWidth = 0, ViewHeight = 0;  // the view size after that
};

TRenderPlan PlanZoomedView(const TZoomedView& view);

// Image pixels of button face beyond the right and bottom edges while a scroll bar shows: 4 %: 512,
// 8 %: 256, 16 %: 128, 25 %: 64, 50 %: 32, 75 %: 16, 200 %: 8, 400 %: 4, 800 %: 2, otherwise 0.
Integer EdgePad(Integer zoom);

// Renders plan's source part of image (pf24bit) into dest (pf24bit) at (0, 0); pixels beyond the image
// are padColor. Filter 0 stretches, 1 resamples (twice at 1 %), 2 averages areas; another filter draws
// nothing.
void DrawPlannedView(const TBitmap& image, const TRenderPlan& plan, TColor padColor, TBitmap& dest);
// The same from the big image: filter 0 copies with nearest pixels, any other filter resamples the part
// (where it lies inside the image, read in place from the strips). A failed resample with fallBack set draws
// as filter 0 instead.
void DrawPlannedBigView(TBigBitmap& image, const TRenderPlan& plan, TBitmap& dest, bool fallBack);

// The w x h part at (x, y) of the big image 1:1 into dest at (0, 0), as CopyRectBigBitmap draws it;
// pixels outside the image are left as they are.
void CopyBigView(TBigBitmap& image, Integer x, Integer y, Integer w, Integer h, TBitmap& dest);

// nstretchf::StretchPlane, byte for byte, on several threads when the work is large enough.
void ParallelStretch(const nstretchf::TPixelPlane& source, const nstretchf::TPixelPlane& target);
// The same for a source held in bands of rows of one width, stacked top to bottom.
void ParallelStretch(std::span<const nstretchf::TPixelPlane> bands, const nstretchf::TPixelPlane& target);

// The preset a Shift zoom step goes to (4 .. 800); the zoom itself where the step stays.
Integer NextPresetZoom(Integer zoom, Integer direction);
// The menu item of a preset zoom (mi::N41 .. mi::N8001), none for other zooms.
TMenuId PresetZoomItem(Integer zoom);

// The zoom for captions: "<zoom>%", or the fit zoom with six decimals (a point, whatever the user's
// locale) when it has a fraction, else its whole number.
std::string FormatZoomText(Integer zoom, double fitZoom);

// The range of a scroll bar: (zoomed - view) / scale + Trunc(scale) when the view is smaller, plus the
// other bar's thickness; 0 when the zoomed extent is less than limit (the client width for the
// horizontal bar, the view height for the vertical one).
Integer ScrollBarMax(Integer zoomedExtent, Integer viewExtent, Integer otherBar, Integer limit, Integer zoom);

// Fills r of bitmap with the button-face colour.
void FillButtonFace(TBitmap& bitmap, const TRect& r);

// Inclusive drawing on bitmaps and on the big image's canvas.
void FrameRectOnBitmap(TBitmap* bitmap, Integer left, Integer top, Integer right, Integer bottom,
                       TColor color);
void FillRectOnBigBitmap(TBigBitmap* bitmap, Integer left, Integer top, Integer right, Integer bottom,
                         TColor color);
void DrawLineOnBitmap(TBitmap* bitmap, Integer x1, Integer y1, Integer x2, Integer y2, TColor color);
void DrawLineOnBigBitmap(TBigBitmap* bitmap, Integer x1, Integer y1, Integer x2, Integer y2, TColor color);
