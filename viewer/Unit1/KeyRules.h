#pragma once
// The keyboard command table as pure rules: which row a key-down runs, given the key, the keys held and
// the window's state; the range nudge and the window moves the rows compute.

#include <functional>

#include "platform/core/Pascal.h"
#include "platform/core/Types.h"

constexpr Word VK_TAB = 0x09, VK_END = 0x23, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28,
               VK_F10 = 0x79;

enum TArrowKeyMode {
  akmBrowseZoom = 0,
  akmScroll = 1,
  akmRotateZoom = 2,
  akmZoomPreset = 3,
  akmMoveWindow = 4,
  akmBrowseRotate = 5
};

struct TKeyContext {
  Word Key = 0;                      // the key code of the message
  std::function<bool(Word)> Held;    // held now (the message's own key counts as held)
  bool ShiftInCharacter = false;     // Shift held, but it chose the key's character
  Integer CurSorMode = akmMoveWindow;
  bool ListWindowOpen = false;
  bool SlideshowRunning = false;
  bool ImageOnly = false;
  bool RangeFrameVisible = false;
  bool MouseButtonHeld = false;   // left, right or middle
  bool VerticalBarShown = false;  // ScrollBar2
  Integer Zoom = 100;
};

enum class TArrowAction {
  None,
  Previous,
  Next,
  ZoomOut,
  ZoomIn,
  Preset,  // the preset item of PresetZoom
  ScrollLeft,
  ScrollRight,
  ScrollUp,
  ScrollDown,
  Rotate90,
  Rotate270
};

enum TNudgeDirection { ndNone, ndUp, ndDown, ndLeft, ndRight };

struct TKeyChoice {
  // 1..42 the row that acts, 43 the arrow stage, 0 nothing at all (a list window is open).
  Integer Row = 0;
  bool Consumed = false;
  bool ShiftStar = false;  // Shift or NumPad5 held at entry
  Word Key = 0;            // after the letter arrows are rewritten
  TNudgeDirection Nudge = ndNone;
  TArrowAction Arrow = TArrowAction::None;
  Integer PresetZoom = 0;
};

constexpr Integer kArrowStage = 43;

TKeyChoice ChooseKeyRow(const TKeyContext& c);

// The corner of a frame nearest to the cursor (0 top-left, 1 bottom-left, 2 top-right, 3 bottom-right);
// a corner wins only when strictly nearer than the other three, in that test order.
Integer NearestFrameCorner(const TRect& frame, TPoint cursor);
// The frame after a one-pixel nudge of that corner; the opposite edges stay. frame: Left, Top and
// Right = Left + Width, Bottom = Top + Height.
TRect NudgeFrame(const TRect& frame, Integer corner, TNudgeDirection direction, Integer clientWidth,
                 Integer clientHeight);
// dx and dy of a window move by the held keys: NumPad 8/2/4/6 (row 38) or Up/W, Down/S, Left/A, Right/D
// (mode 4), each that is held one step.
TPoint NumPadMoveDelta(const std::function<bool(Word)>& held, Integer step);
TPoint ArrowMoveDelta(const std::function<bool(Word)>& held, Integer step);
// |b - a| in each direction, each 0 counted as 1; Trunc(sqrt(dx^2 + dy^2)) with each square as
// exp(2 ln d).
Integer PointDistance(TPoint a, TPoint b);
