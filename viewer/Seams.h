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

// Tool command 19 (IconLoad of the second tools library) on the file named by "DllFileName". Default:
// nothing, so no icon bitmaps appear and the icon fails to load.
void LoadIconThroughLibrary(TForm1& form);

// The commands for all viewers call these parts of other commands.
// A mouse button (left, right or middle) is down now. Default: as the window system last reported.
bool MouseButtonDown();

// The tools dispatcher calls these parts of other commands.
// The range frame ShapeR (its rectangle is the form's RangeShapeRect): painted as the fill-colour preview
// (solid brush of the colour, clear pen, copy); given back its rubber-band look (clear brush, solid pen,
// XOR); after a fill, shown again in window mode and the range mode ended (SpdBtnRangeExit). Default:
// nothing.
void PaintRangeShape(TForm1& form, TColor colour);
void RestoreRangeShapeLook(TForm1& form);
void EndRangeAfterFill(TForm1& form);
// The folder shown in the desktop's file manager. Default: xdg-open with the folder as its argument.
void ShowFolderInFileManager(const std::string& folder);

// The slideshow calls these parts of other commands.
// The list window of that kind (4 the file list, 5 the chooser, 0 by setting and Shift): the form's
// OpenListWindow.
void OpenListWindow(TForm1& form, Integer kind);

// The mouse calls these parts of other commands.
// Whether a list window of the tools library is open (the guard of OpenListWindow).
bool ListWindowOpen();
// The floating panels brought in or parked for the cursor, the mouse mode and Shift, and the range
// buttons placed, as the refresh does every 500 ms. Default: nothing.
void RefreshButtonPanels(TForm1& form);
// The layer slots of the shown print-manager document (103 slots). Default: none.
std::vector<TLayerSlot> PmdLayerSlots(TForm1& form);
}  // namespace seam
