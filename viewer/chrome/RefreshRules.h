#pragma once
// The rules of the 500 ms refresh that need no window.

#include <string>

#include "platform/core/Pascal.h"
#include "platform/core/Types.h"
#include "platform/graphics/Graphic.h"

// Which arrange commands fit a work area of that height: n per column need n units.
struct TArrangeFits {
  bool Five = false, Four = false, Three = false, Two = false;
};
TArrangeFits ArrangeFitsFor(Integer workAreaHeight, Integer unit);
// The colour the fill-colour dialog writes into the work colour file (0 for what is missing).
TColor ReadWorkColour(const std::string& path);

// The floating panels at a tick of an active window.
struct TPanelTickInput {
  bool ImageOnly = false;
  bool RgbPick = false, Locate = false, Range = false;  // the mouse modes of window mode (Range1)
  bool ImageOnlyRange = false;                          // Range2
  bool Screenshot = false;
  bool FrameVisible = false;
  bool NoImage = false;
  bool HasName = false;  // a current name
  bool LeftButtonDown = false;
  bool ShiftStar = false;  // Shift or NumPad 5 held
  bool CursorOutside = false;
  Integer ChangeButton = 2, SystemButton = 2;
};
enum TPanelChange { pcKeep, pcShow, pcHide };
struct TPanelTick {
  TPanelChange Navigation = pcKeep;  // the navigation panels of the button set in use
  TPanelChange System = pcKeep;      // PanelSystem
  bool Park = false;                 // the cursor left the window: panels back to their placements
  bool RangeButtons = false;         // PanelRangeExit laid out and shown; else hidden
};
TPanelTick PanelTickFor(const TPanelTickInput& in);
// The cursor (screen) has left the window (Left, Top, Width, Height); 20 px to the left count as inside,
// and in image-only mode 20 px above as well.
bool CursorOutsideWindow(TPoint cursor, Integer left, Integer top, Integer width, Integer height,
                         bool imageOnly);

// The three range buttons of either button set: square, side by side.
struct TRangeButtons {
  Integer Side = 17;
  bool Flat = false;
  Integer FontSize = 9;
  const char* Captions[3] = {"N", "C", "―"};
};
TRangeButtons RangeButtonsFor(Integer btnMode, double btnZoom);
