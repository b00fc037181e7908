#pragma once
// TBitmapEx: a TBitmap that reads BMP files through DIBUtils, so core headers, long headers, bit-field
// masks, RLE data and top-down files load the same way everywhere.

#include "platform/graphics/Bitmap.h"

class TBitmapEx : public TBitmap {
 public:
  using TBitmap::TBitmap;
  // Replaces the pixels by the BMP read from the stream (1, 4, 8 or 24 bits); the bitmap is unchanged
  // when reading fails.
  void LoadFromStream(TStream& stream) override;
};
