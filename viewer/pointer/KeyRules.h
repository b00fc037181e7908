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
  Word Key = 0;                    // the key code of the message
  std::function<bool(Word)> Held;  // held now (the message's own key counts as held)
  bool ShiftInCharacter = false;   // Shift held, but it chose the key's character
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

// The rows of the key table, in the order they are tried; each named by the keys that choose it.
// krNone: nothing at all (a list window is open). krArrowStage: the arrow keys by the arrow-key mode.
enum TKeyRow : Integer {
  krNone = 0,
  krShiftDigit = 1,
  krCtrlShiftS = 2,
  krShiftHome = 3,
  krShiftF = 4,
  krAltSpace = 5,
  krAltEnter = 6,
  krAlt = 7,
  krF1 = 8,
  krF5 = 9,
  krInsert = 10,
  krDecimal = 11,
  krDelete = 12,
  krEscape = 13,
  krSlideshowSpace = 14,
  krSlideshowM = 15,
  krF12 = 16,
  krTab = 17,
  krPlus = 18,    // or "."
  krMinus = 19,   // or ","
  krAtMark = 20,  // the "@" key of a Japanese keyboard
  krYen = 21,     // the yen key
  krP = 22,
  krMultiply = 23,  // or ":" ("*" with Shift)
  krDivide = 24,    // or "/"
  krApps = 25,
  krEnter = 26,
  krNumPad1 = 27,
  krBackspace = 28,
  krEnd = 29,
  krHome = 30,
  krNumPad9 = 31,  // or "["
  krNumPad3 = 32,  // or "]"
  krNumPad7 = 33,
  krCaret = 34,  // the "^" key
  krSlideshowCtrl = 35,
  krImageOnlyCtrl = 36,
  krRangeNudge = 37,
  krNumPadMove = 38,
  krArrowMoveWindow = 40,
  krSpace = 41,
  krPageUpDown = 42,
  krArrowStage = 43
};

struct TKeyChoice {
  TKeyRow Row = krNone;
  bool Consumed = false;
  bool ShiftStar = false;  // Shift or NumPad5 held at entry
  Word Key = 0;            // after the letter arrows are rewritten
  TNudgeDirection Nudge = ndNone;
  TArrowAction Arrow = TArrowAction::None;
  Integer PresetZoom = 0;
};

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
