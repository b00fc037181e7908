#include "viewer/Seams.h"

#include "common/Folders.h"
#include "common/Helpers.h"
#include "common/WorkFiles.h"
#include "platform/core/Files.h"
#include "platform/core/Text.h"
#include "platform/graphics/Graphic.h"
#include "viewer/Unit1/Unit1.h"

namespace seam {
std::unique_ptr<TGraphic> CreateJpegHolder() { return nullptr; }
std::unique_ptr<TGraphic> CreateBigImage() { return nullptr; }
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

bool OpenImage(TForm1&, const std::string& name) {
  if (name == zk::kClipboardName || FileExists(name)) return true;
  ShowErrorMessage(name + "は開けません。");
  return false;
}

bool IsRangeTempFile(const std::string& path) {
  std::string name = ExtractFileName(path);
  return ExtractFilePath(path) + Utf8Left(name, Utf8Length(zk::kRangePrefix)) ==
         Folders().TempFolder + zk::kRangePrefix;
}

void RefreshFolderList(TForm1&) {}
void RegisterWindowHandle(TForm1&) {}
void AcceptDroppedFiles(TForm1&) {}
void CreatePointMarkers(TForm1&) {}
void FreePointMarkers(TForm1&) {}
}  // namespace seam
