#pragma once
// The arithmetic of fit-to-screen without a window.

#include "platform/core/Pascal.h"

struct TFitZoom {
  double FitZoom = 0.0;  // the real zoom the image is shown at
  Integer Zoom = 0;      // the integer zoom beside it
};

// The image scaled to the monitor area: the smaller of the two ratios (as reals, side / image side x
// 100) becomes the fit zoom; the integer zoom is its whole part + 1, or the whole part alone when the
// monitor side is a whole multiple of the image side.
TFitZoom ComputeFitZoom(Integer monitorWidth, Integer monitorHeight, Integer imageWidth, Integer imageHeight);
