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
void LoadIconThroughLibrary(TForm1&) {}

bool MouseButtonDown() {
  return QGuiApplication::mouseButtons() & (Qt::LeftButton | Qt::RightButton | Qt::MiddleButton);
}

void PaintRangeShape(TForm1&, TColor) {}
void RestoreRangeShapeLook(TForm1&) {}
void EndRangeAfterFill(TForm1&) {}
void ShowFolderInFileManager(const std::string& folder) { SpawnProcess({"xdg-open", folder}); }
bool ListWindowOpen() { return Viewer().ListWindowGuard == 1; }
void RefreshButtonPanels(TForm1&) {}
std::vector<TLayerSlot> PmdLayerSlots(TForm1&) { return {}; }
}  // namespace seam

namespace seam {
void OpenListWindow(TForm1& form, Integer kind) { form.OpenListWindow(kind); }
}  // namespace seam
