// Start-up of the viewer window, in its fixed order.
#include "common/Folders.h"
#include "common/Helpers.h"
#include "common/Settings.h"
#include "common/WorkFiles.h"
#include "imaging/BigBitmap/BigBitmap.h"
#include "platform/core/Clock.h"
#include "platform/core/Files.h"
#include "platform/core/Process.h"
#include "platform/core/Text.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Graphic.h"
#include "platform/graphics/JpegImage.h"
#include "platform/shell/DialogCentring.h"
#include "platform/ui/Application.h"
#include "platform/ui/Monitors.h"
#include "viewer/document/Loading.h"
#include "viewer/form/Instance.h"
#include "viewer/form/Unit1.h"
#include "viewer/multiviewer/MultiViewer.h"

namespace {
std::unique_ptr<TBitmap> NewBitmap(bool bits24) {
  auto b = std::make_unique<TBitmap>();
  if (bits24) b->SetPixelFormat(pf24bit);
  return b;
}
}  // namespace

void TForm1::FormCreate() {
  TDocument& doc = Document();
  // The start-up mutex orders the creation of windows that other viewers start at the same moment.
  const bool oneArgument = args_.size() == 1;
  std::unique_ptr<TNamedMutex> mutex;
  if (oneArgument) mutex = AcquireStartupMutex();
  struct Release {
    std::unique_ptr<TNamedMutex>& m;
    ~Release() { ReleaseStartupMutex(m); }
  } release{mutex};

  // Image holders and buffers.
  doc.WorkBitmap = NewBitmap(true);
  doc.UndoBitmap = NewBitmap(false);
  View().DisplayBuffer = NewBitmap(false);
  Commands().ScreenshotBitmap = NewBitmap(true);
  View().VisiblePartBitmap = NewBitmap(true);
  Commands().RangeBitmap = NewBitmap(true);
  Item(mi::GIF1)->SetEnabled(false);
  doc.BigImage = NewBigImage();
  Chrome().RestoreGlyph = NewBitmap(true);
  Chrome().MaximiseGlyph = NewBitmap(true);
  doc.JpegHolder = NewJpegHolder();
  Slideshow().TileBitmap = NewBitmap(true);

  // The wheel hook. (The window-message filter has no counterpart here.)
  UpdateWheelGrab();

  // Folders.
  auto folders = ComputeFolders();
  if (!folders) {
    ShowErrorMessage("設定フォルダを決められません。\rHOME または XDG_CONFIG_HOME を設定して下さい。");
    closedDuringCreate_ = true;
    Close();
    return;
  }
  SetFolders(*folders);
  const TZelkorFolders& f = Folders();
  if (!DirectoryExists(f.SettingsFolder)) CreateDir(f.SettingsFolder);
  if (!FileExistsLongPath(f.SettingsFolder + zk::kSettingsFileName) &&
      FileExistsLongPath(f.ProgramFolder + zk::kSettingsFileName))
    CopyRegularFile(f.ProgramFolder + zk::kSettingsFileName, f.SettingsFolder + zk::kSettingsFileName);
  if (NoOtherViewerRuns() && DirectoryExists(f.WorkFolder)) DeleteFolderTree(f.WorkFolder);
  if (!DirectoryExists(f.WorkFolder)) CreateDir(f.WorkFolder);
  if (!DirectoryExists(f.TempFolder)) CreateDir(f.TempFolder);

  // Which of WMF, PNG and JPEG a loaded plug-in takes over (the form's plug-in manager loads them
  // as the form is created).
  CreatePluginManager();
  doc.PluginClaimsWmf = doc.PluginClaimsPng = doc.PluginClaimsJpeg = false;
  for (const std::string& ext : PluginFirstExtensions()) {
    std::string e = UpperCase(ext);
    if (e == ".WMF") doc.PluginClaimsWmf = true;
    if (e == ".PNG") doc.PluginClaimsPng = true;
    if (e == ".JPEG" || e == ".JPG") doc.PluginClaimsJpeg = true;
  }

  // Button settings, first pass.
  Chrome().ReadButtonSettings();
  UpdateButtonFontStyles();

  // Wheel lock: the first viewer clears a lock left behind.
  Pointer().WheelRotationLock = ReadSetting("WheelRotationLock", TSettingReader::MenuChecks);
  if (NoOtherViewerRuns()) {
    Pointer().WheelRotationLock = 0;
    WriteIniInteger(zk::kSection, "WheelRotationLock", 0);
  }
  HookApplicationMessages();
  if (Pointer().WheelRotationLock == 1) Pointer().WheelLockAll = ReadSetting("WheelRotationLockAll") == 1;

  // Menu state and flags.
  for (TMenuId id : {mi::S1, mi::N49, mi::Reload1, mi::N5, mi::N67}) Item(id)->SetEnabled(false);
  doc.CurrentName.clear();
  doc.SaveName.clear();
  Pointer().RgbPickMode = Pointer().LocateMode = Pointer().RangeMode = false;
  View().LayoutBusy = View().ScrollGuard = View().Scrolling = doc.HoldsJpeg = doc.BigLoaded =
      doc.GifAutoStart = false;
  doc.PmdLoaded = doc.NoImage = Slideshow().Running = Chrome().WelcomeShown = Commands().LibraryBusy = false;
  Chrome().TitleWidth = 300;
  Chrome().TitleHeight = 160;
  doc.WorkBitmap->SetSize(Chrome().TitleWidth, Chrome().TitleHeight);
  DrawTitleScreen();
  Controls().PanelSystem->SetTop(0);
  Item(mi::N50)->SetCaption("ランダム");
  doc.NeedsNewName = true;
  View().ZoomPercent = 100;
  View().FitZoom = 0.0;
  for (TMenuId id : {mi::Range2, mi::I5, mi::GIF1, mi::GIF2}) Item(id)->SetVisible(false);
  Item(mi::M4)->SetShortCut(ShortCut(VK_PAUSE, 0));

  // Display-only key texts.
  AppendKeyTexts();

  // Magnifier defaults and the system panel's size.
  Pointer().MagnifierPosition = 0;
  Pointer().MagnifierCentreLine = 1;
  Pointer().MagnifierSize = 300;
  Pointer().MagnifierScale = 5.0;
  if (Chrome().BtnMode != 0) {
    Chrome().PanelSystemHeight =
        Chrome().BtnZoom >= 1.0 ? 34
                                : static_cast<Integer>(Trunc(static_cast<Extended>(Chrome().BtnZoom) * 34));
    Chrome().PanelSystemWidth = static_cast<Integer>(Trunc(static_cast<Extended>(Chrome().BtnZoom) * 102));
    Chrome().PanelOffset = Chrome().BtnPosition == 1 ? Chrome().PanelSystemHeight : 0;
  } else {
    Chrome().PanelSystemHeight = 17;
    Chrome().PanelSystemWidth = 51;
  }
  LayoutSaveButtons(doc.CurrentName);
  HideButtonPanels();

  // Dialog centring and activation events.
  InstallDialogCentring([this] { return MonitorNumberOfWindow(*this); });
  Application()->OnActivate = [this](TObject* s) { AppActivate(s); };
  Application()->OnDeactivate = [this](TObject* s) { AppDeactivate(s); };
  for (TMenuId id : {mi::F1, mi::F2, mi::N55, mi::N56, mi::N19, mi::N20}) Item(id)->SetEnabled(false);

  // Window settings.
  Chrome().WindowMode = ReadSetting("CgOnlyMode");
  if (Chrome().WindowMode == 0) {
    Chrome().PanelOffset = 0;
    Controls().PanelBase1->SetTop(0);
  }
  ApplyWindowMode();
  Chrome().ChangeButton = ReadSetting("ChangeButton");
  Chrome().ReadButtonSettings();
  UpdateButtonFontStyles();
  Chrome().SystemButton = ReadSetting("SystemButton");

  // Lay out the empty view before the command line is read.
  ResetViewAfterLoad();

  // The command line.
  const bool fileOpened = OpenCommandLine();
  if (closedDuringCreate_) return;

  // Lay out again for whatever the command line opened.
  ResetViewAfterLoad();
  LayoutButtonPanels(doc.CurrentName);
  LayoutSystemPanel(doc.CurrentName);
  Show();
  BringMainFormToFront();
  SetAcceptDroppedFiles(true);

  CreatePointMarkers();

  // Keyboard and mouse settings, the lists.
  Pointer().WindowCursorMove = ReadSetting("WindowCursorMove");
  Pointer().WindowCursorMoveShift = ReadSetting("WindowCursorMoveShift");
  // Not used by the viewer: read only for the corrected value it writes back to the settings file.
  ReadSetting("WindowCursorMoveSide");
  Pointer().MouseMoveMode = ReadSetting("MouseMoveMode");
  Pointer().ZoomBoxShiftKey = ReadSetting("ZoomBoxShiftKey");
  if (ReadSetting("CgExtendMode") == 1) Item(mi::N23)->SetChecked(true);
  doc.FolderList = std::make_unique<TStringList>();
  Slideshow().List = std::make_unique<TStringList>();
  if (fileOpened) {
    RefreshFolderList();
    if (!IsRangeTempFile(doc.CurrentName)) DecodeNextAhead(2);
  }
  if (IsRangeTempFile(doc.CurrentName))
    for (TMenuId id : {mi::F1, mi::F2, mi::N55, mi::N56, mi::N19, mi::N20}) Item(id)->SetEnabled(false);
  if (doc.NoImage) {
    for (TMenuId id :
         {mi::SaveAs1, mi::I2, mi::Undo1, mi::R1, mi::Z1, mi::DLL1, mi::DLL2, mi::B1, mi::Copy1, mi::I1})
      Item(id)->SetEnabled(false);
    Controls().SpdBtnMax->SetEnabled(false);
  }

  doc.KeepRangePictureInUse();
  // Visible to other viewers; leftovers of earlier runs go.
  RegisterWindowHandle(*this);
  CleanWorkFolders(doc.CurrentName);
  timer1_->SetEnabled(true);
  timer3_->SetEnabled(true);
}

std::vector<std::string> ViewerCommandLine(const std::string& path) {
  return {Folders().ProgramFolder + zk::kProgramFile, path};
}

bool TForm1::OpenCommandLine() {
  TDocument& doc = Document();
  if (args_.empty()) {
    doc.NoImage = true;
    for (TPanel* p :
         {Controls().TitlePanel1.get(), Controls().TitlePanel2.get(), Controls().TitlePanel3.get()})
      p->Show();
    for (TMenuId id : {mi::RGBC1, mi::Locate1, mi::Range1}) Item(id)->SetEnabled(false);
    if (ReadSetting("DisplayManual") == 1) DrawWelcomeScreen();
    return false;
  }
  auto files = GetCommandLineFiles(args_);
  // Every further file gets a viewer of its own, before the first one is opened here.
  for (Integer i = 1; i < files->Count(); ++i) {
    SpawnViewer(ViewerCommandLine((*files)[i]));
    SleepMs(300);
  }
  std::string first = files->Count() > 0 ? (*files)[0] : std::string();
  // The raw first argument stands in; when it fails too, the loader's error then names it.
  if (!FileExistsLongPath(first)) first = args_[0];

  const TZelkorFolders& f = Folders();
  if (first == f.WorkFolder + zk::kDuplicateImageFile) {
    doc.CurrentName = first;
    OpenImage(first);
    doc.CurrentName = zk::kClipboardName;
    doc.NeedsNewName = true;
    for (TMenuId id : {mi::Reload1, mi::F1, mi::F2, mi::N55, mi::N56, mi::N5, mi::S1, mi::N49})
      Item(id)->SetEnabled(false);
    return false;
  }
  // File names are stored as given on Linux, so the path needs no respelling.
  if (StartsStr(zk::kPmdTempPrefix, ExtractFileName(first))) {
    bool loaded = OpenImage(first);
    doc.CurrentName = zk::kPmdEditName;
    // Only edit data that really loaded is removed, and never through a link to somewhere else.
    if (loaded && IsRegularFile(first) && !IsSymbolicLink(first)) DeleteFile(first);
    doc.NeedsNewName = true;
    for (TMenuId id : {mi::Reload1, mi::C1, mi::F1, mi::F2, mi::N55, mi::N56, mi::N5, mi::S1, mi::N49})
      Item(id)->SetEnabled(false);
    return false;
  }
  if (!OpenImage(first)) {
    closedDuringCreate_ = true;
    Close();
    return false;
  }
  opened_ = true;
  doc.CurrentName = first;
  if (IsRangeTempFile(first)) LayoutButtonPanels(first);
  Application()->ProcessMessages();
  return true;
}
