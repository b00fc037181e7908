#pragma once
// One pixel of the screen as the display shows it, whatever window lies there.

#include "platform/core/Types.h"

// The colour at a point of the virtual screen; black (0) when there is no X display to read from or the
// point lies on no screen.
TColor GetScreenPixelColor(TPoint p);
