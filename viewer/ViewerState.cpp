/*
 * Creates the one viewer state on first use and hands out that same object until a reset replaces
 * it. References taken before a reset must not be used after it.
 */
#include "viewer/ViewerState.h"

#include "imaging/BigBitmap/BigBitmap.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Graphic.h"
#include "platform/graphics/JpegImage.h"

namespace {
std::unique_ptr<TViewerState>& Slot() {
  static std::unique_ptr<TViewerState> s = std::make_unique<TViewerState>();
  return s;
}
}  // namespace

TViewerState& Viewer() { return *Slot(); }
void ResetViewerState() { Slot() = std::make_unique<TViewerState>(); }
