#include "viewer/Seams.h"

#include <QGuiApplication>

#include "common/Folders.h"
#include "common/Helpers.h"
#include "common/WorkFiles.h"
#include "platform/core/Files.h"
#include "platform/core/Process.h"
#include "platform/core/Text.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Graphic.h"
#include "platform/ui/Clipboard.h"
#include "viewer/Unit1/Unit1.h"
#include "viewer/ViewerState.h"

namespace seam {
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


void SetControlVisible(TForm1&, const std::string&, bool) {}
void SetControlEnabled(TForm1&, const std::string&, bool) {}
void ShowButtonPanelsAfterLoad(TForm1&, const std::string&) {}
void LoadIconThroughLibrary(TForm1&) {}

std::string BuildCaption(TForm1&) { return zk::kTitle; }
TSize CloseButtonSize(TForm1&) {
  const TViewerState& v = Viewer();
  return {v.PanelSystemWidth / 3, v.PanelSystemHeight};
}
TSize ButtonPanelSize(TForm1&) { return {0, 0}; }
void MoveSystemPanelToRightEdge(TForm1&) {}
void ShowMaximiseGlyph(TForm1&) {}
void ClearDragOutMark(TForm1&) {}

void SetWindowMode(TForm1& form, int mode) {
  TViewerState& v = Viewer();
  if (v.WindowMode != wmoWindow && v.WindowMode != wmoImageOnly) return;
  v.WindowMode = mode == 1 ? wmoImageOnly : wmoWindow;
  ApplyWindowMode(form, v.WindowMode);
}
void ShowRestoreGlyph(TForm1&) {}
std::vector<TNotice>& ShownNotices() {
  static std::vector<TNotice> notices;
  return notices;
}
void ShowNotice(TForm1&, const std::string& text, const std::string& shortText, Integer hideAfterMs) {
  ShownNotices().push_back({text, shortText, hideAfterMs, false});
}
void HideNotice(TForm1&) { ShownNotices().push_back({{}, {}, 0, true}); }
bool MouseButtonDown() {
  return QGuiApplication::mouseButtons() & (Qt::LeftButton | Qt::RightButton | Qt::MiddleButton);
}

void PaintRangeShape(TForm1&, TColor) {}
void RestoreRangeShapeLook(TForm1&) {}
void EndRangeAfterFill(TForm1&) {}
void AppDeactivate(TForm1&) {}
void ShowFolderInFileManager(const std::string& folder) { SpawnProcess({"xdg-open", folder}); }
bool HideNavigationPanel(TForm1&) { return false; }
void ShowNavigationPanel(TForm1&) {}
void HidePanelsForRange(TForm1&) {}
void HoverButtonPanels(TForm1&, TPoint) {}
void ShowViewerMenu(TForm1&, int) {}
bool ListWindowOpen() { return Viewer().ListWindowGuard == 1; }
void StartFileDragOut(TForm1&, const std::string&) {}
void ShowShellMenu(TForm1&, int) {}
void RefreshButtonPanels(TForm1&) {}
void ParkPanelsOnDeactivate(TForm1&) {}
std::vector<TLayerSlot> PmdLayerSlots(TForm1&) { return {}; }
}  // namespace seam

namespace seam {
void ShowNoticeLarge(TForm1&, const std::string& text) { ShownNotices().push_back({text, text, 0, false}); }
void OpenListWindow(TForm1& form, Integer kind) { form.OpenListWindow(kind); }
}  // namespace seam
