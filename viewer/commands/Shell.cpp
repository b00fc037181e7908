// The viewer's ties to the desktop: wallpaper, properties, open with, help, screenshots, the version box
// and dragging the file out.
#include <QDialog>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QScopedValueRollback>
#include <QVBoxLayout>

#include "common/Folders.h"
#include "common/Helpers.h"
#include "common/Settings.h"
#include "common/WorkFiles.h"
#include "imaging/BigBitmap/BigBitmap.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Streams.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/JpegImage.h"
#include "platform/shell/DesktopEntries.h"
#include "platform/shell/DragOut.h"
#include "platform/shell/FileManager.h"
#include "platform/shell/Runner.h"
#include "platform/shell/ScreenCapture.h"
#include "platform/shell/Wallpaper.h"
#include "platform/ui/Application.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/Cursors.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Monitors.h"
#include "viewer/document/Loading.h"
#include "viewer/form/Unit1.h"

namespace {
// Carries out the desktop commands for the image shown. Wallpaper goes through a BMP file written
// here, while the properties, open-with and drag commands pass on the document's own file and
// first check that it exists. TakeScreenshot fills the shared ScreenshotBitmap and then hands it
// to the clipboard or to the save dialog; copyScreenshot_ chooses between them for the menu
// commands. The shell menu reuses these handlers and the form's own menu items.
std::string WallpaperFile() { return DataHome() + "/Zelkor/ZelkorWallPaper.bmp"; }

// The image shown, as the bytes of a BMP file.
bool CurrentImageAsBmp(const TDocument& doc, TMemoryStream& out) {
  switch (CurrentHolder(doc)) {
    case ihkBigBitmap:
      doc.BigImage->SaveToStream(out);
      break;
    // The JPEG is drawn into a 24-bit bitmap of its own size, so the stream receives BMP data as
    // in the other cases.
    case ihkJpeg: {
      TBitmap b;
      b.SetPixelFormat(pf24bit);
      b.SetSize(doc.JpegHolder->Width(), doc.JpegHolder->Height());
      b.Canvas().Draw(0, 0, doc.JpegHolder.get());
      b.SaveToStream(out);
      break;
    }
    case ihkBitmap:
      // Without a picture the caller reports a failed save and leaves the desktop setting alone.
      if (doc.WorkBitmap->GetEmpty()) return false;
      doc.WorkBitmap->SaveToStream(out);
      break;
  }
  return out.Size() > 0;
}

// Rows are added in the order of names, so the row returned is also the index into names;
// cancelling gives -1. The widgets are children of the dialog on the stack and are deleted with
// it.
int ChooseFromList(const std::vector<std::string>& names) {
  QDialog dialog;
  dialog.setProperty("zkStandardDialog", true);
  dialog.setWindowTitle("プログラムから開く");
  auto* layout = new QVBoxLayout(&dialog);
  auto* list = new QListWidget(&dialog);
  for (const std::string& n : names) list->addItem(QString::fromStdString(n));
  list->setCurrentRow(0);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
  layout->addWidget(list);
  layout->addWidget(buttons);
  return dialog.exec() == QDialog::Accepted ? list->currentRow() : -1;
}

}  // namespace

void TForm1::SetDesktopWallpaper(Integer mode) {
  const std::string file = WallpaperFile();
  std::string error;
  // Removal needs no image, so it is done before the hourglass and the encoding.
  if (mode == wpRemove) {
    DeleteFile(file);
    if (!ApplyWallpaper(file, wpRemove, nullptr, error))
      ShowErrorMessage("壁紙を解除できませんでした。\r" + error);
    return;
  }
  SetScreenCursor(crHourGlass);
  // Brings the default cursor back on each return below, including the one after a failed write.
  struct Restore {
    ~Restore() { SetScreenCursor(crDefault); }
  } restore;
  // The file is complete before any desktop setting names it; a failed write changes nothing.
  TMemoryStream bmp;
  ForceDirectories(ExtractFileDir(file));
  if (!CurrentImageAsBmp(Document(), bmp) ||
      !WriteFileAtomic(file, std::string_view(reinterpret_cast<const char*>(bmp.Memory()),
                                              static_cast<size_t>(bmp.Size())))) {
    ShowErrorMessage("壁紙ファイルを保存できませんでした。\r" + file);
    return;
  }
  TBitmap image;
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  // Only the root pixmap backend is given the pixels; the others work from the file name. getenv
  // returns null for an unset variable, hence the empty string.
  const bool rootPixmap = WallpaperBackendFor(desktop ? desktop : "") == wbRootPixmap;
  if (rootPixmap) {
    // The stream stands at its end after the BMP was written, so it has to be rewound before it is
    // read.
    bmp.SetPosition(0);
    image.LoadFromStream(bmp);
  }
  if (!ApplyWallpaper(file, static_cast<TWallpaperMode>(mode), rootPixmap ? &image : nullptr, error))
    ShowErrorMessage("壁紙を設定できませんでした。\r" + error);
}

void TForm1::C4Click(TObject*) { SetDesktopWallpaper(wpCentre); }
void TForm1::Tile2Click(TObject*) { SetDesktopWallpaper(wpTile); }
void TForm1::Z4Click(TObject*) { SetDesktopWallpaper(wpStretch); }
void TForm1::N59Click(TObject*) { SetDesktopWallpaper(wpRemove); }

void TForm1::N37Click(TObject*) {
  if (!Slideshow().Running) DisplayProperty();
}

void TForm1::DisplayProperty() {
  // Only a reference, but the capture below copies the string, so the callback keeps its name even
  // if another image is loaded by then.
  const std::string& name = Document().CurrentName;
  if (name.empty()) return;
  if (name == zk::kClipboardName) {
    ShowErrorMessage("クリップボードにはファイルのプロパティはありません。");
    return;
  }
  if (!FileExistsLongPath(name)) {
    ShowErrorMessage("読込みファイルが存在しません。");
    return;
  }
  // The file manager's own dialog, else ours; the window does not wait for the file manager.
  ShowItemPropertiesAsync(name, Widget(), [name] {
    MessageBox(FilePropertiesText(name), "プロパティ", MB_OK | MB_ICONINFORMATION);
  });
}

void TForm1::N5Click(TObject*) {
  // A copy, because the list dialog runs its own event loop and the document's name could change
  // before the program is started.
  const std::string name = Document().CurrentName;
  if (!FileExistsLongPath(name)) return;
  const std::vector<TDesktopEntry> apps = ApplicationsForMimeType(MimeTypeOfFile(name));
  // With no program registered for the type there is nothing to choose from, so the default opener
  // is tried.
  if (apps.empty()) {
    if (!OpenWithDefaultApplication(name)) ShowErrorMessage("このファイルを開くプログラムがありません。");
    return;
  }
  std::vector<std::string> names;
  for (const TDesktopEntry& e : apps) names.push_back(e.Name);
  // ChooseApplication takes the place of the dialog when it is set. Its answer may be any number,
  // so the next line checks both ends of the range before it is used as an index.
  const int chosen = ChooseApplication ? ChooseApplication(names) : ChooseFromList(names);
  if (chosen < 0 || chosen >= static_cast<int>(apps.size())) return;
  const std::vector<std::string> argv = ExecArguments(apps[static_cast<size_t>(chosen)], name);
  // An entry that yields no arguments is reported like a program that failed to start.
  if (argv.empty() || !StartDetached(argv)) ShowErrorMessage("プログラムを起動できませんでした。");
}

void TForm1::H2Click(TObject*) {
  const std::string help = Folders().ProgramFolder + "HelpPX/index.html";
  if (!FileExistsLongPath(help)) {
    ShowErrorMessage("ヘルプファイルが存在しません。");
    return;
  }
  OpenWithDefaultApplication(help);
}

// Hides the panels if the setting asks for it, waits for the desktop to repaint, captures the
// window's monitor and then shows the panels again. They stay hidden while the save dialog is
// open, since they return only after the picture has been handed on.
void TForm1::TakeScreenshot(bool toClipboard) {
  TViewerControls& c = *controls_;
  const Integer monitor = MonitorNumberOfWindow(*this);
  // Notes only the panels that were visible, so one that was already hidden does not appear
  // afterwards.
  std::vector<TControl*> hidden;
  const bool panelsOff = ReadSetting("ScreenShotBtnOff") == 1;
  // Until the shot is taken and handed on, however that ends.
  const QScopedValueRollback running(Chrome().ScreenshotRunning);
  if (panelsOff) {
    c.PanelSystem->Hide();
    Chrome().ScreenshotRunning = true;
    for (TPanel* p : {c.PanelBaseChange.get(), c.PanelBase1.get(), c.PanelBase2.get()})
      if (p->Visible()) {
        p->Hide();
        hidden.push_back(p);
      }
    if (Pointer().ZoomBoxOn) HideZoomBox();
  }
  // The desktop repaints what the panels covered.
  Application()->ProcessMessages();
  // The two waits add up to one second, with messages handled before, between and after them so
  // that the viewer can repaint too.
  WaitMs(500);
  Application()->ProcessMessages();
  WaitMs(500);
  Application()->ProcessMessages();
  TBitmap shot;
  // Nothing that failed or came back empty is saved or copied.
  if (!CaptureMonitor(monitor, shot) || shot.GetEmpty()) {
    ShowErrorMessage("指定されたモニターが見つかりませんでした。");
  } else {
    // SaveScreenshotAs reads this shared bitmap and not the local one, so it has to be filled
    // before the dialog opens.
    Commands().ScreenshotBitmap->Assign(&shot);
    if (toClipboard)
      Clipboard().Assign(Commands().ScreenshotBitmap.get());
    else
      SaveAsDialog(1, 0);
  }
  if (panelsOff) {
    // PanelSystem was hidden without being noted in the list, so the window mode decides whether
    // it comes back.
    if (Chrome().WindowMode == wmoImageOnly) c.PanelSystem->Show();
    for (TControl* p : hidden) p->Show();
    if (Pointer().ZoomBoxOn) {
      HideZoomBox();
      ShowZoomBox();
    }
  }
}

void TForm1::N22Click(TObject*) { TakeScreenshot(copyScreenshot_); }

void TForm1::N39Click(TObject*) {
  // The flag holds for this one call. The guard clears it even after an exception, so the next
  // N22Click goes to the save dialog again.
  copyScreenshot_ = true;
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{copyScreenshot_};
  N22Click(nullptr);
}

void TForm1::About1Click(TObject*) {
  MessageBox(std::string(zk::kTitle) + "\rVersion 5.10", zk::kTitle, MB_OK | MB_ICONINFORMATION);
}

void TForm1::StartDragOut() {
  const std::string name = Document().CurrentName;
  // Only a file on disk can be dropped elsewhere; an image from the clipboard has a name but no
  // file.
  if (name.empty() || name == zk::kClipboardName || !FileExistsLongPath(name)) return;
  Document().DragOutName = name;
  DragFileOut(Widget(), name);
}

void TForm1::ShowShellMenu(Integer fromKeyboard) {
  // A copy that the menu actions capture, so they work on the file the menu was opened for.
  const std::string name = Document().CurrentName;
  // The clipboard and edit names and the temporary range file are left out, because the menu is
  // meant for a file of the user's own.
  if (Document().NoImage || Slideshow().Running || name.empty() || name == zk::kClipboardName ||
      name == zk::kPmdEditName || IsRangeTempFile(name) || !FileExistsLongPath(name))
    return;
  const TPoint at = MenuPosition(fromKeyboard);
  TPopupMenu menu("ShellMenu");
  TMenuItem& m = *menu.Items();
  // The action is copied into the click handler, so it does not depend on the temporary passed in
  // here.
  auto add = [&m](const char* caption, std::function<void()> run) {
    auto* item = new TMenuItem({}, caption);
    item->SetOnClick([run](TObject*) { run(); });
    m.Add(item);
  };
  add("開く(&O)", [name] {
    if (!OpenWithDefaultApplication(name)) ShowErrorMessage("このファイルを開くプログラムがありません。");
  });
  add("プログラムから開く(&H)...", [this] { N5Click(nullptr); });
  add("フォルダを開く(&F)", [name] {
    // If the file manager cannot point at the file itself, its folder is opened instead.
    if (!ShowItemInFolder(name)) OpenWithDefaultApplication(ExtractFileDir(name));
  });
  m.Add(new TMenuItem({}, "-"));
  // Copying and moving to the bin go through the form's own menu items, so both menus run the same
  // code.
  add("コピー(&C)", [this] { Item(mi::F4)->Click(); });
  add("ゴミ箱に移動(&D)", [this] { Item(mi::D1)->Click(); });
  m.Add(new TMenuItem({}, "-"));
  add("プロパティ(&R)", [this] { DisplayProperty(); });
  menu.Popup(at.X, at.Y);
}
