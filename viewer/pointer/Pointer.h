#pragma once
// What the mouse is doing on the picture: the measuring modes and the panels they hid, the range frame's
// state (its place is the ShapeR control's), the frame being moved, drag scrolling and the press it
// started from, the mouse modes, the magnifier, the wheel lock and the cursor keys' window steps. The
// form owns one.

#include "platform/core/Pascal.h"
#include "viewer/pointer/MouseRules.h"

struct TPointer {
  // The measuring modes: the colour under the cursor, its place, and a range frame.
  bool RgbPickMode = false, LocateMode = false, RangeMode = false;
  // Range mode of image-only mode (Range2): a left press draws a frame.
  bool RangeImageOnlyMode = false;
  // A measuring mode hid the navigation panel: switching it off shows the panel again.
  bool RgbHidPanel = false, LocateHidPanel = false, RangeHidPanel = false;

  TRangeFrameState RangeFrameState = rfsNone;
  // The next range press removes the frame instead of anchoring a new one.
  bool RangeClickArmed = false;
  // The frame follows the mouse from where it was grabbed.
  bool FrameMoving = false;
  Integer FrameGrabX = 0, FrameGrabY = 0;

  // Drag scrolling: the press point in view coordinates plus the view's origin, and where the view last
  // followed the mouse.
  bool DragScrolling = false;
  Integer DragAnchorX = 0, DragAnchorY = 0, DragLastX = 0, DragLastY = 0;
  // The last press; -1, -1 after a release.
  Integer PressX = -1, PressY = -1;
  // The move after an activating click is no drag.
  bool SkipNextMove = false;

  // Mouse settings read at start: "MouseMoveMode" 1 drags to scroll; "ZoomBoxShiftKey" says what Shift does
  // to the magnifier.
  Integer MouseMoveMode = 1, ZoomBoxShiftKey = 1;

  // Keyboard settings read at start: how far the cursor keys move the window, without and with Shift.
  Integer WindowCursorMove = 9, WindowCursorMoveShift = 1;

  // The magnifier: on, only brought up to date (not toggled), shown even outside the image, to be placed
  // again after a window move.
  bool ZoomBoxOn = false, ZoomBoxRefresh = false, ZoomBoxForce = false, ZoomBoxMoved = false;
  // Its settings, read each time it shows.
  Integer MagnifierPosition = 0, MagnifierCentreLine = 1, MagnifierSize = 300;
  double MagnifierScale = 5.0;
  // The magnifier box's size for the monitor under the cursor; 0: too small to show.
  Integer ZoomBoxWidth = 0, ZoomBoxHeight = 0;

  // Wheel lock: this viewer's own, and whether it holds for all programs.
  Integer WheelRotationLock = 0;
  bool WheelLockAll = false;
  // The hit test runs once at a time; the wheel notice of the title screen shows once.
  Integer HitTestGuard = 0;
  bool WheelNoticeShown = false;

  // The frame is gone: no state, and no armed click to remove it.
  void ClearFrame() {
    RangeFrameState = rfsNone;
    RangeClickArmed = false;
  }
  // A left press in drag mode: a new drag anchors at the press, one in progress carries on from it.
  void PressForDrag(Integer originX, Integer originY) {
    if (!DragScrolling) {
      DragAnchorX = PressX + originX;
      DragAnchorY = PressY + originY;
      DragLastX = PressX;
      DragLastY = PressY;
      DragScrolling = true;
    } else {
      DragAnchorX += PressX - DragLastX;
      DragAnchorY += PressY - DragLastY;
    }
  }
};
