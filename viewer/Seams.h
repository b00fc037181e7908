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
// Fonts of the floating buttons. Default: nothing.
void UpdateButtonFontStyles(TForm1& form);
// The title screen drawn into the work bitmap, and the welcome screen. Default: nothing.
void DrawTitleScreen(TForm1& form);
void DrawWelcomeScreen(TForm1& form);
// Button panels. Default: nothing.
void LayoutSaveButtons(TForm1& form);
void LayoutButtonPanels(TForm1& form, const std::string& name);
void LayoutSystemPanel(TForm1& form, const std::string& name);
void HideButtonPanels(TForm1& form);
// Centring of dialogs over the window, and its removal. Default: nothing.
void InstallDialogCentring(TForm1& form);
void RemoveDialogCentring(TForm1& form);
// Activation events of the application (panels). Default: nothing.
void HookApplicationActivation(TForm1& form);
// The window mode read from "CgOnlyMode". Default: the window shows its frame and menu bar whatever the
// mode (image-only mode is not built yet).
void ApplyWindowMode(TForm1& form, int mode);

// Controls of the form that are not built yet (panels, buttons, the title panels, the GIF surface
// Image1): shown or hidden, enabled or disabled by name. Default: nothing.
void SetControlVisible(TForm1& form, const std::string& id, bool visible);
void SetControlEnabled(TForm1& form, const std::string& id, bool enabled);
// The floating button panels and the system panel after a load: laid out again and shown unless
// parked. Default: nothing.
void ShowButtonPanelsAfterLoad(TForm1& form, const std::string& path);
// Tool command 19 (IconLoad of the second tools library) on the file named by "DllFileName". Default:
// nothing, so no icon bitmaps appear and the icon fails to load.
void LoadIconThroughLibrary(TForm1& form);

// Rendering, zoom and scrolling call these parts of other commands.
// The window caption for the current image. Default: the application title.
std::string BuildCaption(TForm1& form);
// The size of the close button SpdBtnClose. Default: a third of the system panel's width by its height.
TSize CloseButtonSize(TForm1& form);
// The size of the button panel PanelBase1. Default: 0 x 0 (no panel).
TSize ButtonPanelSize(TForm1& form);
// PanelSystem moved to the window's right edge, its title-bar buttons repainted. Default: nothing.
void MoveSystemPanelToRightEdge(TForm1& form);
// The maximise button's normal glyph and the hint "最大化". Default: nothing.
void ShowMaximiseGlyph(TForm1& form);
// The mark of a drag-out in progress cleared. Default: nothing.
void ClearDragOutMark(TForm1& form);

// The view reset and fit to screen call these parts of other commands.
// SetWindowMode (1 image-only, else window mode). Default: the mode is taken when the current one is 0
// or 1, and the window's style follows as ApplyWindowMode shows it.
void SetWindowMode(TForm1& form, int mode);
// The maximise button's restore glyph and the hint "元に戻す". Default: nothing.
void ShowRestoreGlyph(TForm1& form);

// The commands for all viewers call these parts of other commands.
// The notice panel PanelSlideShowStop: shows text (shortText where the window is narrow), hidden again
// after hideAfterMs (0: it stays); hidden. Default: the notices are recorded in ShownNotices(), which
// tests read, and nothing is shown.
struct TNotice {
  std::string Text, ShortText;
  Integer HideAfterMs = 0;
  bool Hide = false;  // a HideNotice call
};
void ShowNotice(TForm1& form, const std::string& text, const std::string& shortText, Integer hideAfterMs);
void HideNotice(TForm1& form);
std::vector<TNotice>& ShownNotices();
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
// The application losing the focus: the floating panels parked. Default: nothing.
void AppDeactivate(TForm1& form);
// The folder shown in the desktop's file manager. Default: xdg-open with the folder as its argument.
void ShowFolderInFileManager(const std::string& folder);

// The slideshow calls these parts of other commands.
// The large notice in PanelSlideShowStop, shown until HideNotice. Default: recorded in ShownNotices()
// with HideAfterMs 0, nothing shown.
void ShowNoticeLarge(TForm1& form, const std::string& text);
// The list window of that kind (4 the file list, 5 the chooser, 0 by setting and Shift): the form's
// OpenListWindow.
void OpenListWindow(TForm1& form, Integer kind);

// The mouse calls these parts of other commands.
// The visible floating navigation panel hidden (large set: PanelBase1 and PanelBase2; compact set:
// PanelBaseChange); true when one was visible. Default: no panels, false.
bool HideNavigationPanel(TForm1& form);
// The navigation panel laid out and shown again after a mode hid it. Default: nothing.
void ShowNavigationPanel(TForm1& form);
// A range press of image-only mode hides the floating panels (the save buttons come back unless the
// welcome screen is up). Default: nothing.
void HidePanelsForRange(TForm1& form);
// Parked panels brought into view or parked again for the cursor at a client point. Default: nothing.
void HoverButtonPanels(TForm1& form, TPoint client);
// The viewer's popup menu (kind 0: at the cursor). Default: nothing.
void ShowViewerMenu(TForm1& form, int kind);
// Whether a list window of the tools library is open (the guard of OpenListWindow).
bool ListWindowOpen();
// The floating panels brought in or parked for the cursor, the mouse mode and Shift, and the range
// buttons placed, as the refresh does every 500 ms. Default: nothing.
void RefreshButtonPanels(TForm1& form);
// The file manager's menu of the current file (kind 1: at the window). Default: nothing.
void ShowShellMenu(TForm1& form, int kind);
// The floating panels parked as when the window loses the focus. Default: nothing.
void ParkPanelsOnDeactivate(TForm1& form);
// A drag of the named file out of the window. Default: nothing.
void StartFileDragOut(TForm1& form, const std::string& name);
// The layer slots of the shown print-manager document (103 slots). Default: none.
std::vector<TLayerSlot> PmdLayerSlots(TForm1& form);
}  // namespace seam
