#pragma once
// The slideshow of a window: whether it runs, the state its rules keep, the files it draws from, the
// tile being composed and the pictures of the next frame prepared meanwhile. The form owns one.

#include <memory>

#include "platform/core/StringList.h"
#include "platform/graphics/Bitmap.h"
#include "viewer/slideshow/SlideAhead.h"
#include "viewer/slideshow/SlideshowRules.h"

struct TSlideshow {
  bool Running = false;
  TSlideshowState State;
  // Every file of the show's cycle (the folder list keeps those not shown yet).
  std::unique_ptr<TStringList> List;
  // The picture of the tile being composed.
  std::unique_ptr<TBitmap> TileBitmap;
  TSlideAhead Ahead;
};
