#pragma once
// Bitmap transforms: a new bitmap whose every pixel is fetched from a source position that a mapping
// names (quarter and half turns use it), and resizing by exact area coverage in floating point.

#include <memory>

#include "platform/graphics/Bitmap.h"

// Names, for a destination position, the source position to copy. sourcePoint holds the destination
// position when the mapping is called.
using TPixelMapping = void (*)(TPoint destPoint, void* data, TPoint& sourcePoint);

// The data of RotationMapping: the source's extents and the turn (0 a quarter clockwise, 1 a half turn,
// 2 a quarter anticlockwise; others leave the position alone).
struct TRotationData {
  Integer Width;
  Integer Height;
  Byte Mode;
};

// A new bitmap of source's pixel format and palette, newWidth x newHeight; positions the mapping names
// outside the source get fillColor.
std::unique_ptr<TBitmap> TransformBitmap(const TBitmap& source, Integer newWidth, Integer newHeight,
                                         void* data, TColor fillColor, TPixelMapping mapping);

std::unique_ptr<TBitmap> RotateBitmap(const TBitmap& bitmap, Byte mode);
void RotationMapping(TPoint destPoint, void* data, TPoint& sourcePoint);

// A new pf24bit bitmap of the new size; every target pixel is the coverage-weighted mean of the source
// pixels under it. The source is not changed.
std::unique_ptr<TBitmap> ResizeBitmapAreaAverage(const TBitmap* bitmap, Integer newWidth, Integer newHeight);
