#pragma once
// The view of the picture: its zoom, the fit to screen and what it returns to, the view's place on the
// picture and its size, and the flags that keep a layout, a scroll and a zoom from re-entering each
// other. The form owns one; the zoom, the layout, the view resets and the scroll bars change it.

#include <memory>
#include <utility>

#include "platform/core/Pascal.h"
#include "platform/graphics/Bitmap.h"

struct TView {
  // The window's picture at the view's zoom, and the part of it in view (for the commands that take what
  // is shown).
  std::unique_ptr<TBitmap> DisplayBuffer, VisiblePartBitmap;

  Integer ZoomPercent = 100;
  double FitZoom = 0.0;
  // The view: its top-left in image pixels (the scroll positions), its size in screen pixels, and the
  // client size ApplyZoom computed for the image.
  Integer ViewOriginX = 0, ViewOriginY = 0, ViewWidth = 0, ViewHeight = 0;
  Integer ZoomedWidth = 0, ZoomedHeight = 0;
  bool SlowRender = false;  // the last zoomed render took more than 150 ms
  bool FitScreen = false;   // fit-to-screen mode is on

  // The zoom the next view reset and layout take, each once: the reset keeps the zoom instead of going
  // back to 100 %, and the layout restores a zoom the picture had (0: none).
  void KeepZoomAtNextReset(bool keep) { keepZoom_ = keep; }
  bool KeepsZoomAtNextReset() const { return keepZoom_; }
  bool TakeKeepZoom() { return std::exchange(keepZoom_, false); }
  void RestoreZoomAtNextLayout(Integer zoom) { restoreZoom_ = zoom; }
  Integer ZoomToRestore() const { return restoreZoom_; }
  Integer TakeZoomToRestore() { return std::exchange(restoreZoom_, 0); }

  // Fit to screen: the window's place and zoom before it (PreFitZoom 0: nothing to restore).
  Integer PreFitLeft = 0, PreFitTop = 0;
  Integer PreFitZoom = 0;
  bool FitMaximised = false;          // fit-to-screen maximised the framed window
  bool CaptionDoubleClicked = false;  // a maximise came from a caption double click

  // A layout runs; the scroll bars are set by code (their change handlers do nothing); a scroll bar
  // moves the view.
  bool LayoutBusy = false, ScrollGuard = false, Scrolling = false;

  // Trunc(extent x zoom / 100) with the fit zoom in place of the zoom when there is one.
  Int64 Zoomed(Integer extent) const {
    const Extended zoom =
        FitZoom != 0.0 ? static_cast<Extended>(FitZoom) : static_cast<Extended>(ZoomPercent);
    return Trunc(extent * zoom / 100.0L);
  }

 private:
  bool keepZoom_ = false;
  Integer restoreZoom_ = 0;
};
