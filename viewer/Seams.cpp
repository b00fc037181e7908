#include "viewer/Seams.h"

#include "common/Folders.h"
#include "common/Helpers.h"
#include "common/WorkFiles.h"
#include "platform/core/Files.h"
#include "platform/core/Text.h"
#include "platform/graphics/Graphic.h"
#include "viewer/Unit1/Unit1.h"

namespace seam {
void InstallGlobalWheelHook(TForm1&) {}
void RemoveGlobalWheelHook() {}
void HookApplicationMessages(TForm1&) {}
std::vector<std::string> PluginFirstExtensions() { return {}; }
void UpdateButtonFontStyles(TForm1&) {}
void DrawTitleScreen(TForm1&) {}
void DrawWelcomeScreen(TForm1&) {}
void LayoutSaveButtons(TForm1&) {}
void LayoutButtonPanels(TForm1&, const std::string&) {}
void LayoutSystemPanel(TForm1&, const std::string&) {}
void HideButtonPanels(TForm1&) {}
void InstallDialogCentring(TForm1&) {}
void RemoveDialogCentring(TForm1&) {}
void HookApplicationActivation(TForm1&) {}

void ApplyWindowMode(TForm1& form, int) { form.SetMenu(form.MainMenu1()); }

void ResetViewAfterLoad(TForm1& form) { form.SetCaption(zk::kTitle); }

void RefreshFolderList(TForm1&) {}
void RegisterWindowHandle(TForm1&) {}
void AcceptDroppedFiles(TForm1&) {}
void CreatePointMarkers(TForm1&) {}
void FreePointMarkers(TForm1&) {}

void SetControlVisible(TForm1&, const std::string&, bool) {}
void SetControlEnabled(TForm1&, const std::string&, bool) {}
Integer StatusBarHeight(TForm1&) { return 19; }
void ShowButtonPanelsAfterLoad(TForm1&, const std::string&) {}
bool DecodeGif(const std::string&, TColor, TBitmap&, Integer&) { return false; }
bool DecodeMag(const std::string&, TBitmap&) { return false; }
bool DecodePmd(TForm1&, const std::string&) { return false; }
bool DecodeWithPlugins(const std::string&, TBitmap&, TBigBitmap&, bool&) { return false; }
void LoadIconThroughLibrary(TForm1&) {}
}  // namespace seam
