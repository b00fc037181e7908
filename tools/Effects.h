#pragma once
// The work buffers and the preview kernels of the adjustment dialogs. The preview engine stores the
// untouched preview into the buffers after every render; a kernel then rebuilds the preview from them,
// so slider moves never accumulate. The buffers hold at most 4000 x 4000 pixels; a kernel that works
// from them leaves every pixel beyond what was last stored as it is.

#include "platform/core/Pascal.h"

class TBitmap;

enum TEffectKind {
  ekRestoreRgb = 0,
  ekGrey = 1,
  ekNegative = 2,
  ekBrightnessContrast = 3,
  ekGamma = 4,
  ekColorBalance = 5,
  ekRestoreHsv = 6,
  ekHsvAdjust = 7,
};

inline constexpr Integer kWorkBufferSide = 4000;

// The first min(height, 4000) rows and min(width, 4000) pixels of a 24-bit bitmap, as bytes, or as hue,
// saturation and value (Round(x * 10000)).
void StoreRgbWorkBuffer(const TBitmap& bitmap);
void StoreHsvWorkBuffer(const TBitmap& bitmap);
// One kernel over a rectangle of a 24-bit bitmap, cut at the bitmap's edges; kernels 0 and 3 to 7 use
// the parameters of Library() and the stored buffers, 1 and 2 the bitmap's own pixels.
void ApplyEffect(TBitmap& bitmap, Integer x, Integer y, Integer width, Integer height, Integer kind);
// The rectangle restored from Library().HelperBitmap, then combined with the colour (EffectN1..N3) by
// the raster operation, the canvas's white brush as pattern.
void PreviewRasterOperation(TBitmap& bitmap, Integer x, Integer y, Integer width, Integer height, DWORD rop);
// The buffers' memory given back (the library stays loaded in the viewer between calls).
void ReleaseWorkBuffers();
