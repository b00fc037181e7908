#pragma once
// Calls from start-up and shutdown into parts of the viewer that are not built yet. Each seam has the
// default written beside it: the least its caller needs. The issue that builds the real code replaces
// the seam's body or removes the seam and calls the code directly.

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Types.h"
#include "viewer/Unit1/MouseRules.h"

class TBigBitmap;
class TBitmap;
class TForm1;

namespace seam {

// The tools dispatcher calls these parts of other commands.
// After a fill in window mode: the range frame ShapeR shown again and the range mode ended
// (SpdBtnRangeExit). Default: nothing.
void EndRangeAfterFill(TForm1& form);
}  // namespace seam
