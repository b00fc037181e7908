// The current image opened in a new viewer process, placed 20 pixels right and down of this window and
// at this zoom when its image has the same size (the placement hand-over).
#include "common/Folders.h"
#include "common/Helpers.h"
#include "common/Settings.h"
#include "common/WorkFiles.h"
#include "platform/core/DateTime.h"
#include "platform/core/Files.h"
#include "platform/graphics/Bitmap.h"
#include "platform/ui/BusyPaint.h"
#include "viewer/document/Loading.h"
#include "viewer/form/Unit1.h"

namespace {
constexpr const char* kNoSource = "複製元のCGファイルがありません。";
}  // namespace

void TForm1::C1Click(TObject*) {
  TDocument& doc = Document();
  const TZelkorFolders& f = Folders();
  // No image: a plain new viewer.
  if (doc.CurrentName.empty()) {
    SpawnViewer({f.ProgramFolder + zk::kProgramFile});
    return;
  }
  // What the new viewer opens.
  std::string file;
  if (doc.CurrentName == zk::kClipboardName) {
    file = f.WorkFolder + zk::kDuplicateImageFile;
    try {
      TBusyPaint paint(*this);
      doc.WorkBitmap->SaveToFile(file);
    } catch (const Exception& e) {
      ShowErrorMessage(e.what());
      return;
    }
  } else if (IsRangeTempFile(doc.CurrentName)) {
    file = f.TempFolder + zk::kRangePrefix + FormatDateTime("yyyymmddhhnnsszz", Now()) + " .bmp";
    if (!CopyFileLongPath(doc.CurrentName, file)) {
      ShowErrorMessage(kNoSource);
      return;
    }
  } else if (FileExistsLongPath(doc.CurrentName)) {
    file = doc.CurrentName;
  } else {
    // No viewer starts, so no placement is left behind for whichever viewer opens an image next.
    ShowErrorMessage(kNoSource);
    return;
  }
  // The new viewer opens the same image at this size.
  Integer w = 0, h = 0;
  CurrentImageSize(Document(), w, h);
  WriteIniInteger(zk::kSection, "CopyOpen", 1);
  WriteIniInteger(zk::kSection, "CopyOpenLeft", Left());
  WriteIniInteger(zk::kSection, "CopyOpenTop", Top());
  WriteIniInteger(zk::kSection, "CopyOpenOldWidth", w);
  WriteIniInteger(zk::kSection, "CopyOpenOldHeight", h);
  WriteIniInteger(zk::kSection, "CopyOpenOldZoomMode", View().ZoomPercent);
  SpawnViewer(ViewerCommandLine(file));
}
