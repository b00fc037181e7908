// Printing is the print manager's job: the viewer starts it with the file to print.
#include "viewer/commands/Print.h"
#include "common/Folders.h"
#include "common/Helpers.h"
#include "common/WorkFiles.h"
#include "platform/core/Files.h"
#include "platform/core/Process.h"
#include "platform/graphics/Bitmap.h"
#include "platform/ui/BusyPaint.h"
#include "platform/ui/Dialogs.h"
#include "viewer/form/Unit1.h"

std::string PrintManagerPath() { return Folders().ProgramFolder + zk::kPrintManagerFile; }

bool StartPrintManager(const std::string& file) {
  // An argument vector: the file reaches the print manager as one argument, blanks and quotes included.
  return SpawnProcess({PrintManagerPath(), file}) > 0;
}

void TForm1::PrintWithManager() {
  if (Document().CurrentName.empty()) return;
  if (!FileExistsLongPath(PrintManagerPath())) {
    ShowErrorMessage("プリントマネージャー ZelkorPM がありません。");
    // The application has no help file of its own, so the help request shows nothing.
    MessageBox("\rZelkorPXのヘルプを表示しますか？", zk::kTitle, MB_YESNO | MB_ICONQUESTION);
    return;
  }
  if (RangeSelected()) {
    CopyImageOrRange(1, 0);
    return;
  }
  if (Document().CurrentName == zk::kClipboardName) {
    const std::string file = Folders().WorkFolder + zk::kPrintClipboardFile;
    {
      TBusyPaint paint(*this);
      Document().WorkBitmap->SaveToFile(file);
    }
    StartPrintManager(file);
    return;
  }
  StartPrintManager(Document().CurrentName);
}

void TForm1::Print1Click(TObject*) {
  if (!Document().CurrentName.empty())
    PrintWithManager();
  else
    ShowErrorMessage("ファイルが読み込まれていません。");
}
