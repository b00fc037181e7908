// The form's life around start-up: construction, closing, destruction, the end of the session, and the
// process-wide helpers of start-up (mutex, command line, work-folder clean-up).
#include <unistd.h>

#include "common/Folders.h"
#include "common/Helpers.h"
#include "common/Settings.h"
#include "common/WorkFiles.h"
#include "imaging/BigBitmap/BigBitmap.h"
#include "imaging/GIFImage/GIFImage.h"
#include "platform/core/Clock.h"
#include "platform/core/DateTime.h"
#include "platform/core/Files.h"
#include "platform/core/Process.h"
#include "platform/core/Text.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Graphic.h"
#include "platform/graphics/JpegImage.h"
#include "platform/ipc/ViewerIpc.h"
#include "platform/shell/DialogCentring.h"
#include "platform/ui/Application.h"
#include "viewer/form/Unit1.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(std::vector<std::string> args) : TForm("Form1"), args_(std::move(args)) {
  // Everything later (folder browsing, further viewers, the caption) needs the file's own folder, so a
  // bare name given in a terminal becomes a full path before anything uses it.
  for (std::string& a : args_)
    if (!a.empty()) a = ExpandFileName(a);
  SpawnViewer = [](const std::vector<std::string>& argv) { return static_cast<int>(SpawnProcess(argv)); };
  SleepMs = [](DWORD ms) { Sleep(ms); };
  Clock = [] { return Now(); };
  timer1_ = std::make_unique<TTimer>(500);
  timer1_->OnTimer = [this](TObject* sender) { Timer1Timer(sender); };
  timer3_ = std::make_unique<TTimer>(1500);
  timer3_->OnTimer = [this](TObject* sender) { Timer3Timer(sender); };
  BuildMenus();
  SetCaption(zk::kTitle);
  SetBounds(100, 100, 480, 360);
}

TForm1::~TForm1() {
  if (!destroyed_) FormDestroy();
  SetMenu(nullptr);
}

Integer TForm1::Handle() const { return static_cast<Integer>(::getpid()) | 0x40000000; }

void TForm1::FormClose(TCloseAction& action) {
  closing_ = true;
  // A running slideshow ends the process at once, without the last-process clean-up; its workers first
  // remove the private copies they read from.
  if (Slideshow().Running) {
    Slideshow().Ahead.Drop();
    ::_exit(0);
  }
  Application()->Terminate();
}

Integer TForm1::WMQueryEndSession() {
  closing_ = true;
  return 1;
}

void TForm1::FormDestroy() {
  TDocument& doc = Document();
  if (destroyed_) return;
  destroyed_ = true;
  doc.Ahead.Drop();
  Slideshow().Ahead.Drop();
  timer1_->SetEnabled(false);
  timer3_->SetEnabled(false);
  // No other viewer can reach this one any more.
  TMessageEndpoint::Local().Close();
  if (Chrome().WindowMode == wmoImageOnly) Hide();
  RemoveDialogCentring();
  Application()->OnActivate = nullptr;
  Application()->OnDeactivate = nullptr;
  DropHandOverPicture();
  const TZelkorFolders& f = Folders();
  if (!f.WorkFolder.empty() && NoOtherViewerRuns()) {
    WriteIniInteger(zk::kSection, "WheelRotationLock", 0);
    ReleaseWheelGrab();
    if (DirectoryExists(f.WorkFolder)) DeleteFolderTree(f.WorkFolder);
  }
  doc.WorkBitmap.reset();
  doc.UndoBitmap.reset();
  View().DisplayBuffer.reset();
  Commands().ScreenshotBitmap.reset();
  View().VisiblePartBitmap.reset();
  Commands().RangeBitmap.reset();
  Slideshow().TileBitmap.reset();
  Chrome().RestoreGlyph.reset();
  Chrome().MaximiseGlyph.reset();
  doc.JpegHolder.reset();
  doc.BigImage.reset();
  doc.FolderList.reset();
  Slideshow().List.reset();
  FreePointMarkers();
  spis1_.reset();
  StopWheelGrab();
}

std::unique_ptr<TNamedMutex> AcquireStartupMutex() {
  auto m = std::make_unique<TNamedMutex>(zk::kStartupMutexName);
  if (!m->Acquire()) return nullptr;
  return m;
}

void ReleaseStartupMutex(std::unique_ptr<TNamedMutex>& mutex) {
  if (mutex) mutex->Release();
  mutex.reset();
}

namespace {
std::function<Integer()>& ViewerCount() {
  static std::function<Integer()> count = [] { return CountSameExeProcesses(); };
  return count;
}
}  // namespace

void SetViewerCountSource(std::function<Integer()> count) {
  ViewerCount() = count ? std::move(count) : [] { return CountSameExeProcesses(); };
}

// The own process always counts, so 1 means alone; 0 means the count failed.
bool NoOtherViewerRuns() { return ViewerCount()() == 1; }

std::unique_ptr<TStringList> GetCommandLineFiles(const std::vector<std::string>& args) {
  auto list = std::make_unique<TStringList>();
  for (const std::string& a : args) {
    if (a.empty()) continue;
    if (FileExists(a)) list->Add(a);
  }
  return list;
}

void CleanWorkFolders(const std::string& currentName) {
  const TZelkorFolders& f = Folders();
  if (f.WorkFolder.empty()) return;
  std::string ext = UpperCase(ExtractFileExt(currentName));
  std::string dup = f.WorkFolder + zk::kDuplicateImageFile;
  if (FileExists(dup)) DeleteFile(dup);
  std::string listFile = f.WorkFolder + zk::kWindowListFile;
  if (!FileExists(listFile)) return;
  TStringList list;
  try {
    list.LoadFromFile(listFile);
  } catch (const Exception&) {
    return;
  }
  if (list.Count() != 1) return;
  for (const char* sub : {zk::kClipboardFolder, zk::kGifFolder})
    if (DirectoryExists(f.WorkFolder + sub)) DeleteFolderTree(f.WorkFolder + sub);
  if (ext != ".ICO" && DirectoryExists(f.WorkFolder + zk::kIconFolder))
    DeleteFolderTree(f.WorkFolder + zk::kIconFolder);
}

void BringWindowToFront(TForm& form) { form.BringToFront(); }

void BringMainFormToFront() {
  if (Form1) BringWindowToFront(*Form1);
}
