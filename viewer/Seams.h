#pragma once
// Calls from start-up and shutdown into parts of the viewer that are not built yet. Each seam has the
// default written beside it: the least its caller needs. The issue that builds the real code replaces
// the seam's body or removes the seam and calls the code directly.

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Types.h"

class TBigBitmap;
class TBitmap;
class TForm1;

namespace seam {
// The wheel hook for all programs and its removal. Default: nothing.
void InstallGlobalWheelHook(TForm1& form);
void RemoveGlobalWheelHook();
// The application's message event (wheel and keys before the form). Default: nothing.
void HookApplicationMessages(TForm1& form);
// The first extension of every loaded import plug-in, in the manager's order. Default: no plug-ins.
std::vector<std::string> PluginFirstExtensions();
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
// The view reset after a load. Default: the form's caption becomes the application title.
void ResetViewAfterLoad(TForm1& form);
// The folder list of the current file. Default: nothing.
void RefreshFolderList(TForm1& form);
// Registers the window in "ZelkorList.dat". Default: nothing.
void RegisterWindowHandle(TForm1& form);
// Dropped files accepted by the window. Default: nothing.
void AcceptDroppedFiles(TForm1& form);
// The 20 point markers of the locate mode and their release. Default: nothing.
void CreatePointMarkers(TForm1& form);
void FreePointMarkers(TForm1& form);

// Controls of the form that are not built yet (panels, buttons, the title panels, the GIF surface
// Image1): shown or hidden, enabled or disabled by name. Default: nothing.
void SetControlVisible(TForm1& form, const std::string& id, bool visible);
void SetControlEnabled(TForm1& form, const std::string& id, bool enabled);
// Height of the status bar, shown or not. Default: 19, the bar's height at 96 pixels per inch.
Integer StatusBarHeight(TForm1& form);
// The floating button panels and the system panel after a load: laid out again and shown unless
// parked. Default: nothing.
void ShowButtonPanelsAfterLoad(TForm1& form, const std::string& path);
// Decoders of formats that are not built yet. Each fills out (24-bit) and returns true, or returns
// false and the loader reports the file. Default: false.
bool DecodeGif(const std::string& path, TColor background, TBitmap& out, Integer& frameCount);
bool DecodeMag(const std::string& path, TBitmap& out);
bool DecodePmd(TForm1& form, const std::string& path);
// Plug-in images: out for images up to 1600 x 1600, big beyond. Default: false.
bool DecodeWithPlugins(const std::string& path, TBitmap& out, TBigBitmap& big, bool& isBig);
// Tool command 19 (IconLoad of the second tools library) on the file named by "DllFileName". Default:
// nothing, so no icon bitmaps appear and the icon fails to load.
void LoadIconThroughLibrary(TForm1& form);
}  // namespace seam
