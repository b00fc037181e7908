#pragma once
// Calls from start-up and shutdown into parts of the viewer that are not built yet. Each seam has the
// default written beside it: the least its caller needs. The issue that builds the real code replaces
// the seam's body or removes the seam and calls the code directly.

#include <memory>
#include <string>
#include <vector>

class TForm1;
class TGraphic;

namespace seam {
// The JPEG holder (best-speed decoding). Default: none yet.
std::unique_ptr<TGraphic> CreateJpegHolder();
// The big bitmap (24-bit strips, sampled tiles). Default: none yet.
std::unique_ptr<TGraphic> CreateBigImage();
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
// Loads a file (or the clipboard pseudo name) into the holders. Default: the file must exist as a
// non-folder, else the loader's error box "<name>は開けません。" and false; nothing is decoded.
bool OpenImage(TForm1& form, const std::string& name);
// A range image file: in the temp folder, its name beginning with "範囲指定". Default: that rule.
bool IsRangeTempFile(const std::string& path);
// The folder list of the current file. Default: nothing.
void RefreshFolderList(TForm1& form);
// Registers the window in "ZelkorList.dat". Default: nothing.
void RegisterWindowHandle(TForm1& form);
// Dropped files accepted by the window. Default: nothing.
void AcceptDroppedFiles(TForm1& form);
// The 20 point markers of the locate mode and their release. Default: nothing.
void CreatePointMarkers(TForm1& form);
void FreePointMarkers(TForm1& form);
}  // namespace seam
